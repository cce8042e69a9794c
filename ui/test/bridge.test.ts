import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  confirmDialog,
  convertFileSrc,
  invoke,
  invokeRaw,
  listen,
  NO_SHELL_TEXT,
  openDialog,
  showNotification,
  transformCallback,
} from '../src/ipc/bridge';
import { core } from '../src/ipc/commands';
import { flush, installFakeShell, Reject } from './fakeShell';

afterEach(() => {
  delete window.webkit;
});

describe('invoke', () => {
  it('posts one JSON call per command and resolves with the parsed answer', async () => {
    const shell = installFakeShell({ app_info: () => ({ version: '0.1.0-beta.8', os: 'linux x86_64' }) });
    await expect(invoke('app_info')).resolves.toEqual({ version: '0.1.0-beta.8', os: 'linux x86_64' });
    expect(shell.calls).toEqual([{ id: expect.any(Number), cmd: 'app_info', args: {} }]);
    expect(shell.calls[0]!.id).toBeGreaterThan(0);
  });

  it('rejects with a Message object or with the plain text of the shell', async () => {
    installFakeShell({
      wake_game: () => {
        throw new Reject({ code: 'busy', args: {} });
      },
    });
    await expect(invoke('wake_game', { appId: 1 })).rejects.toEqual({ code: 'busy', args: {} });
    await expect(invokeRaw('App_Info')).rejects.toBe('Command App_Info not found');
  });

  it('keeps concurrent calls apart when answers arrive out of order', async () => {
    const shell = installFakeShell();
    const handler = window.webkit!.messageHandlers!.ipc!;
    const posted: { id: number; cmd: string }[] = [];
    handler.postMessage = (text: string) => posted.push(JSON.parse(text));
    const a = invokeRaw('a');
    const b = invokeRaw('b');
    expect(new Set(posted.map((p) => p.id)).size).toBe(2);
    window.__IVRA_IPC__!.answer(posted[1]!.id, true, '"second"');
    window.__IVRA_IPC__!.answer(posted[0]!.id, true, '"first"');
    // an answer for an id that is no longer pending is dropped
    window.__IVRA_IPC__!.answer(posted[0]!.id, false, '"late"');
    await expect(a).resolves.toBe('first');
    await expect(b).resolves.toBe('second');
    expect(shell.calls).toHaveLength(0);
  });

  it('rejects with a readable text when an answer is not JSON', async () => {
    installFakeShell();
    window.webkit!.messageHandlers!.ipc!.postMessage = (text: string) =>
      window.__IVRA_IPC__!.answer(JSON.parse(text).id, true, '{not json');
    await expect(invoke('app_info')).rejects.toMatch(/not valid JSON/);
  });

  it('rejects with a clear text outside the program window', async () => {
    await expect(invoke('app_info')).rejects.toBe(NO_SHELL_TEXT);
  });

  it('sends the argument keys each command expects', async () => {
    const shell = installFakeShell({
      sleep_game: () => ({}),
      get_history: () => [],
      update_preferences: () => ({}),
      measure_drive: () => ({}),
    });
    await core.sleepGame(440, 'D:\\SteamLibrary', 5_000);
    await core.getHistory();
    await core.updatePreferences({ minimize_to_tray: true });
    await core.measureDrive('D:\\');
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['sleep_game', { appId: 440, library: 'D:\\SteamLibrary', sizeBytes: 5_000 }],
      ['get_history', { limit: 30 }],
      ['update_preferences', { patch: { minimize_to_tray: true } }],
      ['measure_drive', { root: 'D:\\' }],
    ]);
  });
});

describe('text that is not valid Unicode', () => {
  it.each<[string, Record<string, unknown>]>([
    ['a lone high surrogate', { name: 'Ada \uD83C' }],
    ['a lone low surrogate in a nested list', { patch: { list: ['ok', '\uDF2E!'] } }],
    ['two high surrogates', { name: '\uD83C\uD83C\uDF2E' }],
    ['a key with a lone surrogate', { ['k\uDC00']: 1 }],
  ])('%s is refused at once instead of being lost on the way', async (_what, args) => {
    const shell = installFakeShell({ set_profile: () => null });
    await expect(invokeRaw('set_profile', args)).rejects.toBe(
      'The arguments of set_profile hold text with a lone UTF-16 surrogate, which is not valid Unicode.',
    );
    expect(shell.calls).toEqual([]);
  });

  it.each<[string, string]>([
    ['a surrogate pair', 'Ada 🌮'],
    ['an escape written out as text', '\\uD83C'],
  ])('%s is sent as it is', async (_what, name) => {
    const shell = installFakeShell({ set_profile: (args) => args.name });
    await expect(invokeRaw('set_profile', { name })).resolves.toBe(name);
    expect(shell.calls).toHaveLength(1);
  });
});

describe('events', () => {
  it('delivers payloads to the listener until it unsubscribes', async () => {
    const shell = installFakeShell();
    const seen: unknown[] = [];
    const stop = await listen<{ app_id: number }>('operation-progress', (e) => seen.push(e.payload));
    const listenCall = shell.calls.find((c) => c.cmd === 'plugin:event|listen')!;
    expect(listenCall.args).toEqual({
      event: 'operation-progress',
      target: { kind: 'Any' },
      handler: expect.any(Number),
    });

    shell.emit('operation-progress', { app_id: 1 });
    shell.emit('other-event', { app_id: 2 });
    expect(seen).toEqual([{ app_id: 1 }]);

    stop();
    await flush();
    expect(shell.calls.at(-1)).toMatchObject({
      cmd: 'plugin:event|unlisten',
      args: { event: 'operation-progress', eventId: expect.any(Number) },
    });
    expect(shell.listeners('operation-progress')).toBe(0);
    shell.emit('operation-progress', { app_id: 3 });
    expect(seen).toHaveLength(1);
  });

  it('drops the callback when the subscription is refused', async () => {
    installFakeShell({
      'plugin:event|listen': () => {
        throw new Reject('refused');
      },
    });
    await expect(listen('operation-progress', () => {})).rejects.toBe('refused');
  });

  it('a throwing callback does not break the shell call', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const id = transformCallback(() => {
      throw new Error('boom');
    });
    expect(() => window.__IVRA_IPC__!.callback(id, 'null')).not.toThrow();
    expect(errors).toHaveBeenCalled();
  });
});

describe('dialogs and helpers', () => {
  it.each([
    ['the OK label', 'Put to sleep', true],
    ['the cancel label', 'Cancel', false],
    ['anything else (window closed)', 'Close', false],
  ])('a confirmation answered with %s counts as %s', async (_what, answer, expected) => {
    const shell = installFakeShell({ 'plugin:dialog|message': () => answer });
    const result = await confirmDialog('Body', {
      title: 'T',
      kind: 'info',
      okLabel: 'Put to sleep',
      cancelLabel: 'Cancel',
    });
    expect(result).toBe(expected);
    expect(shell.calls[0]!.args).toEqual({
      message: 'Body',
      title: 'T',
      kind: 'info',
      buttons: { OkCancelCustom: ['Put to sleep', 'Cancel'] },
    });
  });

  it('a refused confirmation counts as declined', async () => {
    installFakeShell({
      'plugin:dialog|message': () => {
        throw new Reject('no dialog');
      },
    });
    await expect(
      confirmDialog('x', { title: 't', kind: 'warning', okLabel: 'OK', cancelLabel: 'No' }),
    ).resolves.toBe(false);
  });

  it.each([
    ['/mnt/games/Ivra', '/mnt/games/Ivra'],
    [null, null],
    [['a'], null],
  ])('the folder picker answering %j gives %j', async (answer, expected) => {
    const shell = installFakeShell({ 'plugin:dialog|open': () => answer });
    await expect(openDialog({ directory: true, title: 'Pick' })).resolves.toBe(expected);
    expect(shell.calls[0]!.args).toEqual({ options: { directory: true, title: 'Pick' } });
  });

  it('builds asset URLs with the whole path percent-encoded', () => {
    expect(convertFileSrc('/home/me/.steam/steam/appcache/librarycache/440 a.jpg')).toBe(
      'asset://localhost/%2Fhome%2Fme%2F.steam%2Fsteam%2Fappcache%2Flibrarycache%2F440%20a.jpg',
    );
    expect(convertFileSrc('C:\\Ivra\\440\\cover.jpg')).toBe(
      'asset://localhost/C%3A%5CIvra%5C440%5Ccover.jpg',
    );
  });

  it('swallows a notification that cannot be shown', () => {
    const original = globalThis.Notification;
    const made: unknown[] = [];
    globalThis.Notification = function (title: string, options: object) {
      made.push([title, options]);
    } as unknown as typeof Notification;
    showNotification('Portal is asleep', 'body');
    expect(made).toEqual([['Portal is asleep', { title: 'Portal is asleep', body: 'body' }]]);
    globalThis.Notification = function () {
      throw new Error('denied');
    } as unknown as typeof Notification;
    expect(() => showNotification('a', 'b')).not.toThrow();
    globalThis.Notification = original;
  });
});
