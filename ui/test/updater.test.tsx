import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { updatePercent, useUpdater } from '../src/hooks/useUpdater';
import { deferred, installFakeShell, Reject } from './fakeShell';

const handle = {
  rid: 7,
  currentVersion: '0.1.0-beta.8',
  version: '0.2.0',
  date: null,
  body: null,
  rawJson: {},
};

afterEach(() => {
  delete window.webkit;
});

describe('useUpdater', () => {
  it.each([
    ['an update', () => handle, { status: 'available', update: handle }],
    ['nothing newer', () => null, { status: 'none' }],
    [
      'a refused check',
      () => {
        throw new Reject('network');
      },
      { status: 'failed' },
    ],
  ])('a check that answers %s', async (_what, answer, expected) => {
    installFakeShell({ 'plugin:updater|check': answer });
    const { result } = renderHook(() => useUpdater());
    expect(result.current.state).toEqual({ status: 'idle' });
    await act(() => result.current.checkNow());
    expect(result.current.state).toEqual(expected);
  });

  it('reports the share received and restarts after the installation', async () => {
    const finished = deferred();
    let channel = 0;
    const shell = installFakeShell({
      'plugin:updater|download_and_install': async (args) => {
        channel = Number(args.onEvent);
        await finished.promise;
        return null;
      },
      'plugin:process|restart': () => null,
    });
    const { result } = renderHook(() => useUpdater());
    let done!: Promise<void>;
    act(() => {
      done = result.current.install(handle);
    });
    expect(result.current.state).toEqual({ status: 'downloading', update: handle, percent: 0 });
    await waitFor(() => expect(channel).toBeGreaterThan(0));
    const percents: number[] = [];
    act(() => shell.callChannel(channel, { event: 'Started', data: { contentLength: 50_000_000 } }));
    for (let i = 0; i < 4; i += 1) {
      act(() => shell.callChannel(channel, { event: 'Progress', data: { chunkLength: 12_500_000 } }));
      if (result.current.state.status === 'downloading') percents.push(result.current.state.percent);
    }
    expect(percents).toEqual([25, 50, 75, 100]);
    expect(shell.calls.find((c) => c.cmd === 'plugin:updater|download_and_install')!.args).toEqual({
      onEvent: channel,
      rid: 7,
    });
    expect(shell.commands()).not.toContain('plugin:process|restart');
    finished.resolve(null);
    await act(() => done);
    expect(shell.commands()).toContain('plugin:process|restart');
  });

  it('stays at 0 % while the length is unknown, and a refused install ends in failed', async () => {
    const refused = deferred();
    let channel = 0;
    const shell = installFakeShell({
      'plugin:updater|download_and_install': async (args) => {
        channel = Number(args.onEvent);
        await refused.promise;
      },
    });
    const { result } = renderHook(() => useUpdater());
    let done!: Promise<void>;
    act(() => {
      done = result.current.install(handle);
    });
    await waitFor(() => expect(channel).toBeGreaterThan(0));
    act(() => shell.callChannel(channel, { event: 'Started', data: { contentLength: null } }));
    act(() => shell.callChannel(channel, { event: 'Progress', data: { chunkLength: 1000 } }));
    expect(result.current.state).toEqual({ status: 'downloading', update: handle, percent: 0 });
    refused.reject(new Reject('bad signature'));
    await act(() => done);
    expect(result.current.state).toEqual({ status: 'failed' });
    expect(shell.commands()).not.toContain('plugin:process|restart');
  });

  it.each([
    [0, 0, 0],
    [12_500_000, 50_000_000, 25],
    [1, 200, 1], // 0.5 % rounds up
    [5, 0, 0],
  ])('updatePercent(%d of %d) is %d', (received, total, percent) => {
    expect(updatePercent(received, total)).toBe(percent);
  });
});
