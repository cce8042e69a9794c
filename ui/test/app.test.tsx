import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../src/App';
import { I18nProvider } from '../src/i18n/I18nProvider';
import { startCalls, takeStartAnswers } from '../src/ipc/startCalls';
import type { ArchiveFolder, Game, OperationRecord, PreferencesView, ScanResult } from '../src/types';
import { deferred, flush, installFakeShell, Reject, type FakeShell, type Handler } from './fakeShell';
import { celeste } from './fixtures';
import startAnswersHeader from '../../src/shell/start_answers.hpp?raw';

const archive: ArchiveFolder = {
  path: '/mnt/backup/Ivra',
  online: true,
  writable: true,
  drive_label: '/mnt/backup/ (Backup)',
  kind: 'hdd',
  free_bytes: 900_000_000_000,
  total_bytes: 1_000_000_000_000,
  shares_drive_with_library: false,
};

const portal: Game = {
  app_id: 400,
  name: 'Portal',
  library: '/home/me/.steam/steam',
  size_bytes: 10_000_000_000,
  last_played: null,
  state: 'ready',
  cover: null,
};
const hades: Game = {
  ...portal,
  app_id: 1145360,
  name: 'Hades',
  library: '/mnt/games/SteamLibrary',
  size_bytes: 5_000_000_000,
};

const scan: ScanResult = {
  steam_path: '/home/me/.steam/steam',
  libraries: [
    { path: '/home/me/.steam/steam', online: true },
    { path: '/mnt/games/SteamLibrary', online: true },
  ],
  games: [portal, hades],
};

const preferences: PreferencesView = {
  profile: { name: '', email: '', avatar: null },
  start_with_windows: false,
  minimize_to_tray: false,
  notifications: true,
  compression: 'balanced',
};

function baseHandlers(): Record<string, Handler> {
  return {
    app_info: () => ({ version: '0.1.0-beta.8', os: 'linux x86_64' }),
    drive_speeds: () => ({}),
    get_preferences: () => preferences,
    recover_interrupted: () => ({ resolved: [], pending: [] }),
    'plugin:updater|check': () => null,
    list_sleeping: () => [celeste],
    set_tray_labels: () => null,
    scan_library: () => scan,
    get_archive_drive: () => archive,
    main_drive: () => ({ root: '/', kind: 'ssd', total_bytes: 500_000_000_000, free_bytes: 100_000_000_000 }),
    get_history: () => [],
    list_archive_drives: () => [
      {
        root: '/mnt/games/',
        name: 'Games',
        kind: 'ssd',
        removable: false,
        total_bytes: 2e12,
        free_bytes: 1e12,
        has_steam_library: true,
      },
      {
        root: '/mnt/backup/',
        name: 'Backup',
        kind: 'hdd',
        removable: true,
        total_bytes: 1e12,
        free_bytes: 9e11,
        has_steam_library: false,
      },
    ],
    measure_drive: () => ({
      read_bytes_per_sec: 500_000_000,
      write_bytes_per_sec: 400_000_000,
      measured_at: 1,
    }),
    cancel_operation: () => null,
    quit_app: () => null,
  };
}

let shell: FakeShell;

function start(overrides: Record<string, Handler> = {}) {
  shell = installFakeShell({ ...baseHandlers(), ...overrides });
  return render(
    <I18nProvider>
      <App />
    </I18nProvider>,
  );
}

beforeEach(() => {
  window.localStorage.clear();
  Object.defineProperty(window.navigator, 'language', { value: 'en-GB', configurable: true });
});

afterEach(() => {
  cleanup();
  delete window.webkit;
});

describe('start-up', () => {
  it('asks for recovery first and loads the rest only once it has answered', async () => {
    const recovery = deferred();
    start({ recover_interrupted: () => recovery.promise });
    await flush();
    expect(shell.commands()).toEqual([
      'app_info',
      'drive_speeds',
      'get_preferences',
      'recover_interrupted',
      'plugin:updater|check',
      'list_sleeping',
      'plugin:event|listen',
      'plugin:event|listen',
      'plugin:event|listen',
      'set_tray_labels',
    ]);
    expect(screen.getByTestId('library-title').textContent).toBe('Reading your Steam library…');
    expect(screen.getByTestId('rescan')).toHaveProperty('disabled', true);

    const before = shell.calls.length;
    await act(async () => recovery.resolve({ resolved: [], pending: [] }));
    await flush();
    expect(shell.commands().slice(before, before + 6)).toEqual([
      'scan_library',
      'get_archive_drive',
      'main_drive',
      'list_sleeping',
      'get_history',
      'list_archive_drives',
    ]);
    expect(shell.calls.find((c) => c.cmd === 'get_history')!.args).toEqual({ limit: 30 });
    expect(shell.calls.find((c) => c.cmd === 'set_tray_labels')!.args).toEqual({
      open: 'Open Ivra',
      quit: 'Quit Ivra',
    });
    await screen.findByText(/2 games ·/);
  });

  it.each([
    ['answers', (r: ReturnType<typeof deferred>) => r.resolve({ resolved: [], pending: [] }), 'none'],
    [
      'fails',
      (r: ReturnType<typeof deferred>) =>
        r.reject(new Reject({ code: 'internal', args: { detail: 'journal gone' } })),
      'error',
    ],
  ])(
    'sent before the first render, the recovery first and the loads once it %s, all taken by the page',
    async (_, settle, banner) => {
      const recovery = deferred();
      shell = installFakeShell({
        ...baseHandlers(),
        recover_interrupted: () => recovery.promise,
        // Rejected before the page listens: taken as the engine being down, not as unhandled.
        app_info: () => {
          throw new Reject({ code: 'internal', args: { detail: 'no engine' } });
        },
      });
      const start = startCalls();
      await flush();
      expect(shell.commands()).toEqual([
        'app_info',
        'drive_speeds',
        'get_preferences',
        'recover_interrupted',
      ]);
      settle(recovery);
      await flush();
      const loads = [
        'scan_library',
        'get_archive_drive',
        'main_drive',
        'list_sleeping',
        'get_history',
        'list_archive_drives',
      ];
      expect(shell.commands().slice(4)).toEqual(loads);

      render(
        <I18nProvider>
          <App start={start} />
        </I18nProvider>,
      );
      await screen.findByTestId('game-row-400');
      await flush();
      expect(screen.queryByTestId('notice-banner')?.dataset.kind ?? 'none').toBe(banner);
      const count = (cmd: string) => shell.commands().filter((c) => c === cmd).length;
      expect([
        ...['app_info', 'recover_interrupted', ...loads.filter((c) => c !== 'list_sleeping')].map(count),
      ]).toEqual([1, 1, 1, 1, 1, 1, 1]);
      expect(shell.commands()).toContain('plugin:updater|check');
      // The answers before the mount are the page's state: the stored preferences and the version.
      fireEvent.click(screen.getByTestId('nav-settings'));
      expect(screen.getByTestId('toggle-notifications')).toHaveProperty('disabled', false);
      expect(screen.getByTestId('settings-version').textContent).toBe('…');
      expect(screen.getByText('Beta build · engine offline')).toBeTruthy();
    },
  );

  it('a mount change before the recovery has answered loads nothing early', async () => {
    const recovery = deferred();
    start({ recover_interrupted: () => recovery.promise });
    await waitFor(() => expect(shell.listeners('volumes-changed')).toBe(1));
    act(() => shell.emit('volumes-changed', {}));
    await new Promise((r) => setTimeout(r, 400));
    expect(shell.commands()).not.toContain('scan_library');
    expect(shell.commands()).not.toContain('get_archive_drive');
    await act(async () => recovery.resolve({ resolved: [], pending: [] }));
    await screen.findByTestId('game-row-400');
  });

  it('issues the start-up loads once and keeps one subscription per event under strict mode', async () => {
    shell = installFakeShell(baseHandlers());
    render(
      <StrictMode>
        <I18nProvider>
          <App />
        </I18nProvider>
      </StrictMode>,
    );
    await screen.findByTestId('game-row-400');
    const count = (cmd: string) => shell.commands().filter((c) => c === cmd).length;
    expect([
      count('app_info'),
      count('recover_interrupted'),
      count('plugin:updater|check'),
      count('scan_library'),
    ]).toEqual([1, 1, 1, 1]);
    await waitFor(() => expect(shell.listeners('operation-progress')).toBe(1));
    expect(shell.listeners('close-requested-while-busy')).toBe(1);
  });

  it('shows pending recoveries as an error banner whose retry keeps it when nothing resolves', async () => {
    let reports = [
      {
        resolved: [{ code: 'recovered_sleep_finished', args: { game: 'Hades' } }],
        pending: [{ code: 'recovery_close_steam', args: { game: 'Portal' } }],
      },
      { resolved: [], pending: [] },
    ];
    start({ recover_interrupted: () => reports.shift() });
    const banner = await screen.findByTestId('notice-banner');
    expect(banner.dataset.kind).toBe('error');
    expect(within(banner).getByTestId('notice-text').textContent).toBe(
      "Close Steam so Ivra can finish waking up Portal. Hades was interrupted while freeing space. Ivra finished the job: it's asleep.",
    );
    fireEvent.click(within(banner).getByTestId('notice-action'));
    await flush();
    expect(shell.commands().filter((c) => c === 'recover_interrupted')).toHaveLength(2);
    expect(screen.getByTestId('notice-banner').dataset.kind).toBe('error');
    reports = [];
  });

  it('keys POSIX libraries by their volume: the measurement and the drive filter use mount points', async () => {
    start();
    await screen.findByTestId('drive-filter-button');
    await waitFor(() =>
      expect(shell.calls.filter((c) => c.cmd === 'measure_drive').map((c) => c.args.root)).toEqual([
        '/',
        '/mnt/backup/',
      ]),
    );
    fireEvent.click(screen.getByTestId('drive-filter-button'));
    const letters = screen.getAllByTestId('drive-filter-option').map((o) => o.dataset.letter);
    expect(letters).toEqual(['/', '/mnt/games']);
  });
});

describe('library', () => {
  it('filters by drive and stores the choice; selecting every drive means all drives', async () => {
    start();
    await screen.findByTestId('drive-filter-button');
    fireEvent.click(screen.getByTestId('drive-filter-button'));
    const option = (letter: string) =>
      screen.getAllByTestId('drive-filter-option').find((o) => o.dataset.letter === letter)!;
    fireEvent.click(option('/mnt/games'));
    expect(window.localStorage.getItem('ivra.libraryFilter')).toBe('["/mnt/games"]');
    expect(screen.queryByTestId('game-row-400')).toBeNull();
    expect(screen.getByTestId('game-row-1145360')).toBeTruthy();
    expect(screen.getByTestId('asleep-row-504230')).toBeTruthy();
    fireEvent.click(option('/'));
    expect(window.localStorage.getItem('ivra.libraryFilter')).toBe('[]');
    expect(screen.getByTestId('game-row-400')).toBeTruthy();
  });

  it('a cancelled sleep ends with the success notice and no desktop notification', async () => {
    const made: unknown[] = [];
    vi.stubGlobal('Notification', function (title: string) {
      made.push(title);
    });
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    const sleeping = deferred();
    start({
      'plugin:dialog|message': () => 'Put to sleep',
      sleep_game: () => sleeping.promise,
    });
    fireEvent.click(await screen.findByTestId('sleep-400'));
    await waitFor(() => expect(screen.getByTestId('cancel-400')).toBeTruthy());
    const dialog = shell.calls.find((c) => c.cmd === 'plugin:dialog|message')!;
    expect(dialog.args).toMatchObject({ title: 'Put Portal to sleep?', kind: 'info' });
    expect(String(dialog.args.message).split('\n')[0]).toBe(
      '10.0\u00a0GB will be compressed to /mnt/backup/Ivra, checked file by file, and only then removed from /home/me/.steam/steam.',
    );
    expect(shell.calls.find((c) => c.cmd === 'sleep_game')!.args).toEqual({
      appId: 400,
      library: '/home/me/.steam/steam',
      sizeBytes: 10_000_000_000,
    });
    // other games wait for this one
    expect(screen.getByTestId('wake-504230').getAttribute('title')).toBe(
      'Wait for the current game to finish.',
    );

    fireEvent.click(screen.getByTestId('cancel-400'));
    await act(async () => sleeping.reject(new Reject({ code: 'cancelled', args: {} })));
    const banner = await screen.findByTestId('notice-banner');
    expect(banner.dataset.kind).toBe('success');
    expect(banner.textContent).toContain('Stopped. Nothing was changed: the game is as it was.');
    expect(shell.commands()).toContain('cancel_operation');
    expect(made).toEqual([]);
    vi.unstubAllGlobals();
  });

  it('a declined confirmation sends nothing', async () => {
    start({ 'plugin:dialog|message': () => 'Cancel' });
    fireEvent.click(await screen.findByTestId('sleep-400'));
    await flush();
    expect(shell.commands()).not.toContain('sleep_game');
  });

  it('a woken game gets a banner offering Steam and a notification when the window is in the background', async () => {
    const made: unknown[] = [];
    vi.stubGlobal('Notification', function (title: string, options: { body: string }) {
      made.push([title, options.body]);
    });
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    start({ wake_game: () => ({ ...celeste }), open_steam: () => null });
    const wake = await screen.findByTestId('wake-504230');
    await waitFor(() => expect(wake.getAttribute('aria-disabled')).toBeNull());
    fireEvent.click(wake);
    const banner = await screen.findByTestId('notice-banner');
    const text =
      "Celeste is awake again in /mnt/games/SteamLibrary. Open Steam and it's ready to play, nothing to download.";
    expect(banner.textContent).toContain(text);
    expect(made).toEqual([['Celeste is awake', text]]);
    fireEvent.click(within(banner).getByTestId('notice-action'));
    await flush();
    expect(shell.commands()).toContain('open_steam');
    vi.unstubAllGlobals();
  });
});

describe('language and events', () => {
  it('switching the language rewords an open banner and sends the tray labels again', async () => {
    start({
      recover_interrupted: () => {
        throw new Reject({ code: 'busy', args: {} });
      },
    });
    const banner = await screen.findByTestId('notice-banner');
    expect(banner.textContent).toContain('Ivra is already working on another game.');
    fireEvent.click(screen.getByTestId('nav-settings'));
    fireEvent.click(screen.getByTestId('language-it'));
    expect(screen.getByTestId('notice-banner').textContent).toContain(
      'Ivra sta già lavorando su un altro gioco.',
    );
    expect(window.localStorage.getItem('ivra.lang')).toBe('it');
    await flush();
    expect(shell.calls.filter((c) => c.cmd === 'set_tray_labels').at(-1)!.args).toEqual({
      open: 'Apri Ivra',
      quit: 'Esci da Ivra',
    });
  });

  it('asks before quitting while busy and quits only on confirmation', async () => {
    const answers = ['Keep working', 'Stop and close'];
    start({ 'plugin:dialog|message': () => answers.shift() });
    await screen.findByTestId('game-row-400');
    await waitFor(() => expect(shell.listeners('close-requested-while-busy')).toBe(1));
    shell.emit('close-requested-while-busy', null);
    await flush();
    expect(shell.commands()).not.toContain('quit_app');
    shell.emit('close-requested-while-busy', null);
    await flush();
    expect(shell.calls.filter((c) => c.cmd === 'plugin:dialog|message').at(-1)!.args).toMatchObject({
      title: 'Stop and close Ivra?',
      kind: 'warning',
      buttons: { OkCancelCustom: ['Stop and close', 'Keep working'] },
    });
    expect(shell.commands()).toContain('quit_app');
  });

  it('shows progress events on the running row only', async () => {
    const sleeping = deferred();
    start({ 'plugin:dialog|message': () => 'Put to sleep', sleep_game: () => sleeping.promise });
    fireEvent.click(await screen.findByTestId('sleep-400'));
    await screen.findByTestId('cancel-400');
    expect(screen.getByTestId('progress').textContent).toContain('Step 1 of 2 · Compressing · 0%');
    act(() =>
      shell.emit('operation-progress', {
        app_id: 400,
        action: 'sleep',
        phase: 'verifying',
        done_bytes: 2_500_000_000,
        total_bytes: 10_000_000_000,
      }),
    );
    expect(screen.getByTestId('progress').textContent).toContain('Step 2 of 2 · Verifying · 25%');
    // The bar says the same to assistive technology, named after the game.
    const bar = screen.getByRole('progressbar', { name: 'Portal' });
    expect([bar.getAttribute('aria-valuenow'), bar.getAttribute('aria-valuemax')]).toEqual(['25', '100']);
    expect(bar.getAttribute('aria-valuetext')).toBe('Step 2 of 2 · Verifying · 25%');
    // Cancel, which has the focus meanwhile, is described by the progress beside it.
    const described = screen.getByTestId('cancel-400').getAttribute('aria-describedby');
    expect(document.getElementById(described!)?.textContent).toBe('Step 2 of 2 · Verifying · 25%');
    act(() =>
      shell.emit('operation-progress', {
        app_id: 999,
        action: 'sleep',
        phase: 'cleaning',
        done_bytes: 1,
        total_bytes: 1,
      }),
    );
    expect(screen.getByTestId('progress').textContent).toContain('Step 1 of 2 · Compressing · 0%');
    await act(async () =>
      sleeping.resolve({
        ...celeste,
        app_id: 400,
        name: 'Portal',
        size_bytes: 10_000_000_000,
        archive_bytes: 7_000_000_000,
      }),
    );
    expect((await screen.findByTestId('notice-banner')).textContent).toContain(
      'Portal is asleep. 10.0\u00a0GB freed, stored in 7.0\u00a0GB.',
    );
  });
});

// The shell's answers to the start-up calls, put into the page's head as the shell does.
const START_COMMANDS = [
  'app_info',
  'drive_speeds',
  'get_preferences',
  'recover_interrupted',
  'scan_library',
  'get_archive_drive',
  'main_drive',
  'list_sleeping',
  'get_history',
  'list_archive_drives',
];
type Given = { args?: Record<string, unknown>; ok?: boolean; value?: unknown };
function giveAnswers(overrides: Record<string, Given | undefined> = {}, text?: string): void {
  const handlers = baseHandlers();
  const answers: Record<string, Given> = {};
  for (const cmd of START_COMMANDS) {
    const args = cmd === 'get_history' ? { limit: 30 } : {};
    answers[cmd] = { args, ok: true, value: handlers[cmd]!(args, shell) };
  }
  for (const [cmd, given] of Object.entries(overrides)) {
    if (given) answers[cmd] = { ...answers[cmd], ...given };
    else delete answers[cmd];
  }
  const element = document.createElement('script');
  element.type = 'application/json';
  element.id = 'ivra-start-answers';
  element.textContent = text ?? JSON.stringify(answers);
  document.head.append(element);
}

/** Renders the page as its entry does: the answers taken from the document, rendered at once. */
function startWithAnswers(handlers: Record<string, Handler> = {}) {
  shell = installFakeShell({ ...baseHandlers(), ...handlers });
  const calls = startCalls(takeStartAnswers());
  const container = document.body.appendChild(document.createElement('div'));
  const root = createRoot(container);
  flushSync(() =>
    root.render(
      <I18nProvider>
        <App start={calls} />
      </I18nProvider>,
    ),
  );
  roots.push({ root, container });
  return calls;
}
const roots: { root: Root; container: HTMLElement }[] = [];
afterEach(() => {
  for (const { root, container } of roots.splice(0)) {
    act(() => root.unmount());
    container.remove();
  }
  document.getElementById('ivra-start-answers')?.remove();
});

describe('start-up answers given with the page', () => {
  const startSent = () => shell.commands().filter((c) => START_COMMANDS.includes(c) && c !== 'list_sleeping');

  it('draws the first rows within the first render and asks the core for none of them', async () => {
    giveAnswers();
    startWithAnswers();
    // Before any task or microtask has run.
    expect(screen.getByTestId('game-row-400')).toBeTruthy();
    expect(screen.getByTestId('library-title').textContent).toMatch(/^2 games ·/);
    expect(screen.getByTestId('rescan')).toHaveProperty('disabled', false);
    expect(document.getElementById('ivra-start-answers')).toBeNull();
    await flush();
    await flush();
    expect(startSent()).toEqual([]);
    expect(screen.getByTestId('game-row-400')).toBeTruthy();
    // The sleeping list follows the archive folder, as it does after any load of it.
    expect(shell.commands()).toContain('list_sleeping');
    expect(shell.commands()).toContain('plugin:updater|check');

    // Taken once: the page asks for everything at its next start.
    expect(takeStartAnswers()).toBeNull();
  });

  it('shows given failures and reports as the calls would have, from the first render or once settled', async () => {
    giveAnswers({
      scan_library: { ok: false, value: { code: 'internal', args: { detail: 'no library' } } },
      recover_interrupted: {
        value: { resolved: [{ code: 'recovered_sleep_finished', args: { game: 'Hades' } }], pending: [] },
      },
    });
    startWithAnswers();
    expect(screen.getByTestId('library-title').textContent).toBe("Couldn't read the Steam library");
    expect(screen.getByTestId('scan-failed')).toBeTruthy();
    expect((await screen.findByTestId('notice-banner')).dataset.kind).toBe('success');
    expect(startSent()).toEqual([]);
  });

  it('opens the setup from the first render when the given archive folder is none', () => {
    giveAnswers({ get_archive_drive: { value: null }, list_archive_drives: { value: [] } });
    startWithAnswers();
    expect(screen.getByTestId('screen-onboarding')).toBeTruthy();
  });

  it.each([
    ['none are given', null, START_COMMANDS.filter((c) => c !== 'list_sleeping')],
    ['they cannot be read', 'not json', START_COMMANDS.filter((c) => c !== 'list_sleeping')],
    // Listed before the recovery answered here: not taken, as they may list what it changed.
    [
      'the recovery is not among them',
      { recover_interrupted: undefined },
      START_COMMANDS.slice(3).filter((c) => c !== 'list_sleeping'),
    ],
    ['one was asked with other args', { get_history: { args: { limit: 5 } } }, ['get_history']],
  ] as const)('asks the core for what it was not given when %s', async (_, given, asked) => {
    if (given === 'not json') giveAnswers({}, given);
    else if (given) giveAnswers(given);
    startWithAnswers();
    await screen.findByTestId('game-row-400');
    await flush();
    expect(startSent()).toEqual(asked);
  });

  it('takes the answers of exactly the calls and args the shell asks for (src/shell/start_answers.hpp)', async () => {
    const shellCalls = [...startAnswersHeader.matchAll(/\{"(\w+)", (?:R"\((.*?)\)"|"(\{\})")\}/g)].map(
      (m) => `${m[1]} ${m[2] ?? m[3]}`,
    );
    shell = installFakeShell(baseHandlers());
    const calls = startCalls();
    await calls.loads;
    await flush();
    const pageCalls = shell.calls.map((c) => `${c.cmd} ${JSON.stringify(c.args ?? {})}`);
    expect(shellCalls).toEqual(pageCalls);
  });
});

describe('onboarding', () => {
  it('opens at the first start without an archive folder and is remembered once finished', async () => {
    start({ get_archive_drive: () => null, list_archive_drives: () => [] });
    await screen.findByTestId('screen-onboarding');
    expect(screen.getByTestId('onboarding-step-0')).toBeTruthy();
    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    expect(await screen.findByTestId('onboarding-step-1')).toBeTruthy();
    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    expect(await screen.findByTestId('onboarding-no-drives')).toBeTruthy();
    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    await screen.findByTestId('screen-library');
    expect(window.localStorage.getItem('ivra.onboardingDone')).toBe('1');
    expect(shell.commands()).not.toContain('use_drive_for_archive');
    expect(screen.getByTestId('archive-card').dataset.form).toBe('setup');
  });

  it('keeps the chosen folder when its drive is selected, and makes one on another drive', async () => {
    const made = { ...archive, path: '/mnt/games/Ivra' };
    start({ use_drive_for_archive: () => made, 'plugin:dialog|message': () => 'Change folder' });
    fireEvent.click(await screen.findByTestId('nav-settings'));
    fireEvent.click(screen.getByTestId('replay-onboarding'));
    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    const options = await screen.findAllByTestId('onboarding-drive');
    const backup = options.find((o) => o.dataset.root === '/mnt/backup/')!;
    expect(backup.getAttribute('aria-checked')).toBe('true');
    expect(screen.getByTestId('onboarding-where').textContent).toBe(
      'Sleeping games will be kept in /mnt/backup/Ivra',
    );
    fireEvent.click(options.find((o) => o.dataset.root === '/mnt/games/')!);
    expect(screen.getByTestId('onboarding-where').textContent).toBe(
      'Sleeping games will be kept in /mnt/games/Ivra',
    );
    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    await screen.findByTestId('screen-library');
    expect(shell.calls.find((c) => c.cmd === 'use_drive_for_archive')!.args).toEqual({ root: '/mnt/games/' });
    // Celeste sleeps in the folder left behind: the user was told before.
    expect(shell.calls.find((c) => c.cmd === 'plugin:dialog|message')!.args).toMatchObject({
      title: 'Change the archive folder?',
      kind: 'warning',
    });
  });
});

describe('drives that come and go', () => {
  const usb = {
    root: '/media/me/USB/',
    name: 'USB',
    kind: 'hdd' as const,
    removable: true,
    total_bytes: 2e12,
    free_bytes: 1.5e12,
    has_steam_library: false,
  };
  const onUsb: ArchiveFolder = {
    ...archive,
    path: '/media/me/USB/Ivra',
    drive_label: '/media/me/USB/ (USB)',
  };

  /** A measure_drive that answers only when the test says so, and counts how many run at once. */
  function slowMeasurements() {
    const state = { running: 0, most: 0, roots: [] as unknown[], finish: [] as (() => void)[] };
    const handler: Handler = (args) => {
      state.roots.push(args.root);
      state.running += 1;
      state.most = Math.max(state.most, state.running);
      const done = deferred();
      state.finish.push(() => {
        state.running -= 1;
        done.resolve({ read_bytes_per_sec: 2e8, write_bytes_per_sec: 1e8, measured_at: 1 });
      });
      return done.promise;
    };
    const finishNext = async () => {
      await waitFor(() => expect(state.finish.length).toBeGreaterThan(0));
      await act(async () => state.finish.shift()!());
      await flush();
    };
    return { state, handler, finishNext };
  }

  it('a drive plugged in during the onboarding gets its own key, and measurements never overlap', async () => {
    let plugged = false;
    const measure = slowMeasurements();
    let chosen: ArchiveFolder | null = null;
    start({
      get_archive_drive: () => chosen,
      list_archive_drives: () => (plugged ? [usb] : []),
      use_drive_for_archive: () => (chosen = onUsb),
      measure_drive: measure.handler,
      'plugin:dialog|message': () => 'Cancel',
    });
    fireEvent.click(await screen.findByTestId('onboarding-main-button'));
    fireEvent.click(await screen.findByTestId('onboarding-main-button'));
    await screen.findByTestId('onboarding-no-drives');

    plugged = true;
    fireEvent.click(screen.getByTestId('onboarding-check-again'));
    const option = await screen.findByTestId('onboarding-drive');
    expect(option.dataset.root).toBe('/media/me/USB/');
    expect(option.getAttribute('aria-checked')).toBe('true');

    // The system disk is being measured: the new drive waits for it instead of being refused.
    await waitFor(() => expect(measure.state.roots).toEqual(['/']));
    await flush();
    expect(measure.state.roots).toEqual(['/']);
    await measure.finishNext();
    await waitFor(() => expect(measure.state.roots).toEqual(['/', '/media/me/USB/']));
    expect(screen.getByTestId('onboarding-drive').textContent).toContain('Measuring speed…');
    await measure.finishNext();
    await waitFor(() =>
      expect(screen.getByTestId('onboarding-drive').textContent).toContain('200\u00a0MB/s'),
    );

    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    await screen.findByTestId('screen-library');
    expect(shell.calls.find((c) => c.cmd === 'use_drive_for_archive')!.args).toEqual({
      root: '/media/me/USB/',
    });
    await waitFor(() => expect(screen.getByTestId('meter-archive').textContent).toContain('HDD (USB)'));
    expect(screen.getByTestId('meter-main').textContent).toContain('SSD (This computer)');

    // A game on the system disk is not on the archive drive.
    fireEvent.click(await screen.findByTestId('sleep-400'));
    await waitFor(() => expect(shell.commands()).toContain('plugin:dialog|message'));
    const message = String(shell.calls.find((c) => c.cmd === 'plugin:dialog|message')!.args.message);
    expect(message).not.toContain('already on the archive drive');

    fireEvent.click(screen.getByTestId('nav-drives'));
    expect(screen.getAllByTestId('speed-row').map((r) => r.dataset.letter)).toEqual(['/', '/media/me/USB']);
    expect(measure.state.roots).toEqual(['/', '/media/me/USB/']);
    expect(measure.state.most).toBe(1);
  });

  it('a folder chosen on a drive plugged in later is keyed by that drive', async () => {
    let plugged = false;
    window.localStorage.setItem('ivra.onboardingDone', '1');
    start({
      get_archive_drive: () => null,
      list_archive_drives: () => (plugged ? [usb] : []),
      'plugin:dialog|open': () => '/media/me/USB/Games',
      set_archive_dir: () => ({ ...onUsb, path: '/media/me/USB/Games' }),
    });
    await screen.findByTestId('archive-choose');
    await waitFor(() => expect(shell.commands()).toContain('list_archive_drives'));
    plugged = true;
    fireEvent.click(screen.getByTestId('archive-choose'));
    await waitFor(() => expect(screen.getByTestId('meter-archive').textContent).toContain('HDD (USB)'));
    await waitFor(() =>
      expect(shell.calls.filter((c) => c.cmd === 'measure_drive').map((c) => c.args.root)).toEqual([
        '/',
        '/media/me/USB/',
      ]),
    );
  });

  it('checking an offline archive drive again lists the drives again', async () => {
    let plugged = false;
    start({
      get_archive_drive: () => (plugged ? onUsb : { ...onUsb, online: false }),
      list_archive_drives: () => (plugged ? [usb] : []),
    });
    fireEvent.click(await screen.findByTestId('nav-drives'));
    await screen.findByTestId('archive-check-again');
    plugged = true;
    fireEvent.click(screen.getByTestId('archive-check-again'));
    await waitFor(() =>
      expect(screen.getAllByTestId('speed-row').map((r) => r.dataset.letter)).toEqual(['/', '/media/me/USB']),
    );
    expect(screen.getByTestId('meter-archive').textContent).toContain('HDD (USB)');
  });
});

describe('settings and failures', () => {
  it('Enter in the profile form saves an e-mail the browser does not take for an address', async () => {
    start({ set_profile: (args) => ({ ...preferences, profile: { ...preferences.profile, ...args } }) });
    fireEvent.click(await screen.findByTestId('nav-settings'));
    await waitFor(() => expect(screen.getByTestId('toggle-notifications')).toHaveProperty('disabled', false));
    fireEvent.click(screen.getByTestId('profile-edit'));
    fireEvent.change(screen.getByTestId('profile-name-input'), { target: { value: 'Ada' } });
    const email = screen.getByTestId('profile-email-input') as HTMLInputElement;
    fireEvent.change(email, { target: { value: 'ada at home' } });
    expect(email.validity.valid).toBe(false);
    // Enter in a field clicks the form's default button.
    fireEvent.click(email.form!.querySelector('button[type="submit"]')!);
    await waitFor(() => expect(screen.queryByTestId('profile-email-input')).toBeNull());
    expect(shell.calls.find((c) => c.cmd === 'set_profile')!.args).toEqual({
      name: 'Ada',
      email: 'ada at home',
    });
    expect(screen.getByTestId('profile-card').textContent).toContain('ada at home');
  });

  it('a sign-out opens the onboarding even when the preferences cannot be read afterwards', async () => {
    let signedOut = false;
    start({
      get_preferences: () => {
        if (signedOut) throw new Reject({ code: 'internal', args: { detail: 'settings gone' } });
        return { ...preferences, profile: { name: 'Ada', email: 'ada@example.org', avatar: null } };
      },
      sign_out: () => {
        signedOut = true;
        return null;
      },
      'plugin:dialog|message': () => 'Sign out',
      list_archive_drives: () => [],
    });
    await waitFor(() => expect(screen.getByTestId('nav-profile').textContent).toContain('Ada'));
    fireEvent.click(screen.getByTestId('nav-settings'));
    fireEvent.click(screen.getByTestId('sign-out'));
    await screen.findByTestId('screen-onboarding');
    fireEvent.click(screen.getByTestId('onboarding-side-button'));
    await screen.findByTestId('screen-library');
    // The old profile is gone and the failure is told.
    expect(screen.getByTestId('nav-profile').textContent).toContain('Beta tester');
    expect(screen.getByTestId('notice-text').textContent).toBe(
      'Something unexpected happened (settings gone).',
    );
  });

  it('a failed first scan shows the failure in the headings instead of "Reading"', async () => {
    start({
      scan_library: () => {
        throw new Reject({ code: 'steam_not_installed', args: {} });
      },
    });
    await waitFor(() =>
      expect(screen.getByTestId('library-title').textContent).toBe("Couldn't read the Steam library"),
    );
    expect(screen.getByTestId('scan-failed').textContent).toBe("Steam isn't installed on this computer.");
    fireEvent.click(screen.getByTestId('nav-drives'));
    expect(screen.getByTestId('libraries-failed').textContent).toBe(
      "Couldn't read the Steam librarySteam isn't installed on this computer.",
    );
    expect(screen.getByTestId('library-rows').textContent).not.toContain('Reading');
  });

  it('Escape closes the drive filter and gives the focus back to its button', async () => {
    start();
    const button = await screen.findByTestId('drive-filter-button');
    fireEvent.click(button);
    const option = screen.getAllByTestId('drive-filter-option')[0]!;
    option.focus();
    fireEvent.keyDown(option, { key: 'Escape' });
    expect(screen.queryByTestId('drive-filter-menu')).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});

describe('keyboard and screen reader', () => {
  const portalAsleep = { ...celeste, app_id: 400, name: 'Portal', library: portal.library };

  /** A core whose lists follow the sleeps and wakes it is asked for. */
  function world() {
    const state = { games: [portal, hades], asleep: [celeste], history: [] as OperationRecord[] };
    const run = deferred();
    let nextId = 1;
    const record = (action: 'sleep' | 'wake', appId: number, name: string) =>
      state.history.unshift({
        id: nextId++,
        action,
        app_id: appId,
        name,
        size_bytes: 1,
        started_at: 1,
        finished_at: 2,
        status: 'done',
        message: null,
      });
    const handlers: Record<string, Handler> = {
      'plugin:dialog|message': () => 'Put to sleep',
      scan_library: () => ({ ...scan, games: state.games }),
      list_sleeping: () => state.asleep,
      get_history: () => state.history,
      sleep_game: async () => {
        await run.promise;
        state.games = state.games.filter((g) => g.app_id !== 400);
        state.asleep = [...state.asleep, portalAsleep];
        record('sleep', 400, 'Portal');
        return { ...portalAsleep, archive_bytes: 7_000_000_000 };
      },
      wake_game: () => {
        state.asleep = state.asleep.filter((g) => g.app_id !== 400);
        state.games = [portal, ...state.games];
        record('wake', 400, 'Portal');
        return null;
      },
    };
    return { state, run, handlers };
  }

  const focused = () => (document.activeElement as HTMLElement | null)?.dataset.testid;

  it('keeps the focus on a control through a sleep, its wake and an undo', async () => {
    const { run, handlers } = world();
    start(handlers);
    const sleep = await screen.findByTestId('sleep-400');
    sleep.focus();
    fireEvent.click(sleep);
    await waitFor(() => expect(focused()).toBe('cancel-400'));

    // Done: the game's new row, asleep, offers Wake; the outcome is spoken from the status region.
    await act(async () => run.resolve(null));
    await waitFor(() => expect(focused()).toBe('wake-400'));
    const region = screen.getByTestId('status-region');
    expect(region.getAttribute('role')).toBe('status');
    expect(within(region).getByTestId('notice-text').textContent).toMatch(/^Portal is asleep\./);

    fireEvent.click(screen.getByTestId('wake-400'));
    await waitFor(() => expect(focused()).toBe('sleep-400'));

    // From the activity list, the undo's own new entry offers the next Undo.
    fireEvent.click(screen.getByTestId('nav-activity'));
    const undo = await screen.findByTestId('undo-2');
    undo.focus();
    fireEvent.click(undo);
    await waitFor(() => expect(shell.commands()).toContain('sleep_game'));
    await waitFor(() => expect(focused()).toBe('undo-3'));
  });

  it('gives the focus to the banner when the game has no row left to show', async () => {
    const { state, run, handlers } = world();
    start({ ...handlers, list_sleeping: () => state.asleep.filter((g) => g.app_id !== 400) });
    const sleep = await screen.findByTestId('sleep-400');
    sleep.focus();
    fireEvent.click(sleep);
    await waitFor(() => expect(focused()).toBe('cancel-400'));
    await act(async () => run.resolve(null));
    await waitFor(() => expect(focused()).toBe('notice-banner'));
  });

  it('leaves the focus where the user moved it while the game slept', async () => {
    const { run, handlers } = world();
    start(handlers);
    fireEvent.click(await screen.findByTestId('sleep-400'));
    await screen.findByTestId('cancel-400');
    const rescan = screen.getByTestId('nav-settings');
    rescan.focus();
    await act(async () => run.resolve(null));
    await screen.findByTestId('wake-400');
    expect(focused()).toBe('nav-settings');
  });

  it('keeps one status region on the page, empty until a notice is put into it', async () => {
    const { run, handlers } = world();
    start(handlers);
    await screen.findByTestId('sleep-400');
    const region = screen.getByTestId('status-region');
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect(region.textContent).toBe('');
    fireEvent.click(screen.getByTestId('sleep-400'));
    await act(async () => run.resolve(null));
    await screen.findByTestId('notice-text');
    // The same element, now filled: not a new one mounted with its text.
    expect(screen.getByTestId('status-region')).toBe(region);
    expect(region.textContent).toMatch(/^Portal is asleep\./);
    expect(screen.getAllByRole('status')).toHaveLength(1);
  });

  it('walks the drives of the setup with the arrow keys, the chosen one being the tab stop', async () => {
    start();
    fireEvent.click(await screen.findByTestId('nav-settings'));
    fireEvent.click(screen.getByTestId('replay-onboarding'));
    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    fireEvent.click(screen.getByTestId('onboarding-main-button'));
    const options = await screen.findAllByTestId('onboarding-drive');
    const byRoot = (root: string) => options.find((o) => o.dataset.root === root)!;
    // The archive folder's drive is chosen, and is the group's one tab stop.
    expect(options.map((o) => [o.dataset.root, o.tabIndex])).toEqual([
      ['/mnt/games/', -1],
      ['/mnt/backup/', 0],
    ]);
    // The last drive wraps round to the first.
    fireEvent.keyDown(byRoot('/mnt/backup/'), { key: 'ArrowDown' });
    expect(document.activeElement).toBe(byRoot('/mnt/games/'));
    expect(byRoot('/mnt/games/').getAttribute('aria-checked')).toBe('true');
    expect(screen.getByTestId('onboarding-where').textContent).toBe(
      'Sleeping games will be kept in /mnt/games/Ivra',
    );
    // Another drive chosen, the folder already chosen is offered after the drives: End reaches it.
    fireEvent.keyDown(byRoot('/mnt/games/'), { key: 'End' });
    const folder = screen.getByTestId('onboarding-folder-option');
    expect(document.activeElement).toBe(folder);
    expect(folder.getAttribute('aria-checked')).toBe('true');
    expect(folder.tabIndex).toBe(0);
    expect(byRoot('/mnt/games/').tabIndex).toBe(-1);
  });

  it('says the document is in the language chosen', async () => {
    start();
    await screen.findByTestId('sleep-400');
    expect(document.documentElement.lang).toBe('en');
    fireEvent.click(screen.getByTestId('nav-settings'));
    fireEvent.click(await screen.findByTestId('language-it'));
    expect(document.documentElement.lang).toBe('it');
  });

  it('opens the setup from Settings with the focus on its heading, read as the name', async () => {
    start();
    fireEvent.click(await screen.findByTestId('nav-settings'));
    const replay = await screen.findByTestId('replay-onboarding');
    replay.focus();
    fireEvent.click(replay);
    const heading = await screen.findByRole('heading', { level: 1 });
    expect(document.activeElement).toBe(heading);
    expect(screen.getByRole('main').dataset.testid).toBe('screen-onboarding');
    // The raised z is a drawing: the accessible text of the heading is the name alone.
    const spoken = Array.from(heading.querySelectorAll('*'))
      .filter((e) => e.getAttribute('aria-hidden') === 'true')
      .reduce((text, hidden) => text.replace(hidden.textContent ?? '', ''), heading.textContent ?? '');
    expect(spoken).toBe('ivra');
  });
});

describe('an archive drive that comes and goes while the window is open', () => {
  const backupRoot = '/mnt/backup/';
  const fromJournal = {
    ...celeste,
    archive_bytes: 0, // the journal does not know it
    install_dir: 'Celeste',
    archive_dir: archive.path,
    drive_label: 'Backup',
  };
  /** A world whose archive drive is plugged in or not as the test says. */
  function world(over: Record<string, Handler> = {}) {
    const state = { plugged: true };
    const drives = baseHandlers().list_archive_drives!;
    start({
      get_archive_drive: () => (state.plugged ? archive : { ...archive, online: false, drive_label: '/' }),
      list_archive_drives: (args, s) =>
        (drives(args, s) as { root: string }[]).filter((d) => state.plugged || d.root !== backupRoot),
      list_sleeping: () => (state.plugged ? [celeste] : []),
      list_sleeping_offline: () => [
        fromJournal,
        { ...fromJournal, app_id: 70, name: 'Half-Life', archive_dir: '/mnt/old/Ivra' },
      ],
      ...over,
    });
    const change = async (plugged: boolean) => {
      state.plugged = plugged;
      await waitFor(() => expect(shell.listeners('volumes-changed')).toBe(1));
      act(() => shell.emit('volumes-changed', {}));
    };
    return { state, change };
  }
  const count = (cmd: string) => shell.commands().filter((c) => c === cmd).length;

  it('reloads once after a burst of changes, with no click', async () => {
    const { change } = world();
    await screen.findByTestId('game-row-400');
    await waitFor(() => expect(count('list_archive_drives')).toBeGreaterThan(0));
    await flush();
    const loads = ['list_archive_drives', 'get_archive_drive', 'main_drive', 'list_sleeping', 'scan_library'];
    const before = loads.map(count);
    await change(true);
    act(() => shell.emit('volumes-changed', {}));
    act(() => shell.emit('volumes-changed', {}));
    await waitFor(() => expect(loads.map(count)).toEqual(before.map((n) => n + 1)));
    await new Promise((r) => setTimeout(r, 400));
    expect(loads.map(count)).toEqual(before.map((n) => n + 1));
  });

  it('keeps its sleeping games listed, Wake off with the reason in words, until the drive lists them again', async () => {
    const { change } = world();
    const wake = await screen.findByTestId('wake-504230');
    await waitFor(() => expect(wake.getAttribute('aria-disabled')).toBeNull());

    await change(false);
    await waitFor(() => expect(screen.getByTestId('meter-archive').textContent).toContain('Not connected'));
    await waitFor(() => expect(screen.getByTestId('asleep-row-504230').dataset.offline).toBe('true'));
    expect(screen.getByTestId('wake-504230').getAttribute('aria-disabled')).toBe('true');
    expect(screen.getByTestId('wake-504230').getAttribute('aria-describedby')).toBe(
      screen.getByTestId('wake-blocked-504230').id,
    );
    expect(screen.getByTestId('wake-blocked-504230').textContent).toBe('Plug in Backup to wake it up');
    // The archive's size is not known while its drive is away: the row does not call it 0 B.
    const size = screen.getByTestId('asleep-row-504230').querySelector('.game-size');
    expect(size?.textContent).not.toContain('→');
    // Called by the name it was last seen with, not by the disk under its empty mount point.
    expect(screen.getByTestId('meter-archive').textContent).toContain('(Backup)');
    // A game asleep in another folder waits for that folder.
    expect(screen.queryByTestId('asleep-row-70')).toBeNull();
    expect(screen.getByTestId('nav-library').textContent).toContain('3');
    fireEvent.click(screen.getByTestId('nav-settings'));
    fireEvent.click(screen.getByTestId('language-it'));
    fireEvent.click(screen.getByTestId('nav-library'));
    expect(screen.getByTestId('wake-blocked-504230').textContent).toBe('Collega Backup per svegliarlo');

    await change(true);
    await waitFor(() => expect(screen.getByTestId('asleep-row-504230').dataset.offline).toBeUndefined());
    await waitFor(() => expect(screen.getByTestId('wake-504230').getAttribute('aria-disabled')).toBeNull());
    expect(screen.queryByTestId('wake-blocked-504230')).toBeNull();
    // The drive's own listing knows the archive's size again.
    expect(screen.getByTestId('asleep-row-504230').querySelector('.game-size')?.textContent).toContain('→');
  });

  it('does not reload while a wake runs: the wake reloads everything when it ends', async () => {
    const waking = deferred();
    const { change } = world({ wake_game: () => waking.promise });
    const wake = await screen.findByTestId('wake-504230');
    await waitFor(() => expect(wake.getAttribute('aria-disabled')).toBeNull());
    fireEvent.click(wake);
    await screen.findByTestId('cancel-504230');
    const before = count('get_archive_drive');
    await change(true);
    await new Promise((r) => setTimeout(r, 400));
    expect(count('get_archive_drive')).toBe(before);
    await act(async () => waking.resolve(celeste));
    await waitFor(() => expect(count('get_archive_drive')).toBe(before + 1));
  });

  it.each<[string, string, string]>([
    ['wake', 'en', 'Backup is not connected. Plug it in to wake Celeste.'],
    ['wake', 'it', "L'unità Backup non è collegata. Collegala per svegliare Celeste."],
    ['sleep', 'en', 'Backup is not connected. Plug it in to put Portal to sleep.'],
    ['sleep', 'it', "L'unità Backup non è collegata. Collegala per addormentare Portal."],
  ])(
    'a %s that finds the drive gone says so by name (%s), not by the missing path',
    async (action, lang, expected) => {
      const gone = () => {
        throw new Reject({ code: 'archive_drive_offline', args: { path: archive.path } });
      };
      window.localStorage.setItem('ivra.lang', lang);
      world({
        wake_game: gone,
        sleep_game: gone,
        'plugin:dialog|message': (args) => (args.buttons as { OkCancelCustom: string[] }).OkCancelCustom[0],
      });
      const button = await screen.findByTestId(action === 'wake' ? 'wake-504230' : 'sleep-400');
      await waitFor(() => expect(button.getAttribute('aria-disabled')).toBeNull());
      fireEvent.click(button);
      await waitFor(() => expect(screen.getByTestId('notice-text').textContent).toBe(expected));
      expect(screen.getByTestId('notice-banner').dataset.kind).toBe('error');
    },
  );
});

describe('changing the archive folder while games sleep in it', () => {
  it.each<[string, unknown[], string, string, boolean, boolean]>([
    ['asks, and "keep" keeps the folder', [celeste], '/mnt/other/Ivra', 'Keep this folder', true, false],
    ['asks, and "change" changes it', [celeste], '/mnt/other/Ivra', 'Change folder', true, true],
    ['does not ask when nothing sleeps there', [], '/mnt/other/Ivra', 'Keep this folder', false, true],
    [
      'does not ask when the same folder is picked',
      [celeste],
      `${archive.path}/`,
      'Keep this folder',
      false,
      true,
    ],
  ])('%s', async (_what, asleep, picked, answer, asks, changes) => {
    start({
      list_sleeping: () => asleep,
      'plugin:dialog|open': () => picked,
      'plugin:dialog|message': () => answer,
      set_archive_dir: (args) => ({ ...archive, path: String(args.path) }),
    });
    await screen.findByTestId('game-row-400');
    fireEvent.click(screen.getByTestId('nav-drives'));
    await waitFor(() =>
      expect(screen.getByTestId('nav-library').textContent).toContain(String(2 + asleep.length)),
    );
    fireEvent.click(screen.getByTestId('archive-change'));
    await waitFor(() => expect(shell.commands()).toContain('plugin:dialog|open'));
    await flush();
    await flush();
    const question = shell.calls.find((c) => c.cmd === 'plugin:dialog|message');
    expect(question !== undefined).toBe(asks);
    if (question)
      expect(question.args).toMatchObject({
        title: 'Change the archive folder?',
        message:
          '1 game sleeps in /mnt/backup/Ivra. It stays there and comes back to the library when you choose that folder again.',
        kind: 'warning',
        buttons: { OkCancelCustom: ['Change folder', 'Keep this folder'] },
      });
    expect(shell.commands().includes('set_archive_dir')).toBe(changes);
    expect(screen.getByTestId('archive-card').textContent).toContain(changes ? picked : archive.path);
  });
});

describe('the first click at start', () => {
  it('waits for the drive test the page started, shows it waiting, then sleeps', async () => {
    const measured = deferred();
    const roots: unknown[] = [];
    const sleeping = deferred();
    start({
      measure_drive: (args) => {
        roots.push(args.root);
        return roots.length === 1 ? measured.promise : new Promise(() => {});
      },
      'plugin:dialog|message': () => 'Put to sleep',
      sleep_game: () => sleeping.promise,
    });
    await waitFor(() => expect(roots).toEqual(['/']));
    fireEvent.click(await screen.findByTestId('sleep-400'));
    await waitFor(() =>
      expect(screen.getByTestId('progress').textContent).toContain('Waiting for the drive test…'),
    );
    expect(screen.getByTestId('progress').dataset.phase).toBe('waiting_for_drive');
    await flush();
    expect(shell.commands()).not.toContain('sleep_game');

    await act(async () =>
      measured.resolve({ read_bytes_per_sec: 1e9, write_bytes_per_sec: 1e9, measured_at: 1 }),
    );
    await waitFor(() => expect(shell.commands()).toContain('sleep_game'));
    expect(screen.getByTestId('progress').textContent).toContain('Step 1 of 2 · Compressing');
    // Nothing else is measured while the sleep runs.
    expect(roots).toEqual(['/']);
    await act(async () => sleeping.resolve({ ...celeste, app_id: 400, name: 'Portal' }));
    expect((await screen.findByTestId('notice-banner')).dataset.kind).toBe('success');
  });
});

describe('activity and settings', () => {
  const record = (id: number, message: string | null) => ({
    id,
    action: 'sleep' as const,
    app_id: 400 + id,
    name: `Game ${id}`,
    size_bytes: 1000,
    started_at: 1_700_000_000,
    finished_at: 1_700_000_010,
    status: 'failed' as const,
    message,
  });

  it('shows a sleep the user stopped as stopped, not as failed', async () => {
    start({
      get_history: () => [
        record(1, JSON.stringify({ code: 'cancelled', args: {} })),
        record(2, JSON.stringify({ code: 'link_unsupported', args: { path: 'lnk' } })),
      ],
    });
    fireEvent.click(await screen.findByTestId('nav-activity'));
    const stopped = await screen.findByTestId('history-row-1');
    const failed = screen.getByTestId('history-row-2');
    expect(stopped.dataset.status).toBe('failed');
    expect(stopped.querySelector('.history-status')!.textContent).toBe('Stopped');
    expect(stopped.querySelector('.history-status')!.className).toContain('status-stopped');
    expect(failed.querySelector('.history-status')!.textContent).toBe('Failed');
    expect(failed.querySelector('.history-status')!.className).toContain('status-failed');
    fireEvent.click(screen.getByTestId('nav-settings'));
    fireEvent.click(screen.getByTestId('language-it'));
    fireEvent.click(screen.getByTestId('nav-activity'));
    expect(screen.getByTestId('history-row-1').querySelector('.history-status')!.textContent).toBe(
      'Interrotto',
    );
  });

  it.each<[string, string, string]>([
    ['open-logs', 'logs-error', 'open_log_folder'],
    ['send-feedback', 'feedback-error', 'send_feedback'],
  ])('a failure of %s is told beside it, not only in the banner far above', async (button, error, cmd) => {
    start({
      [cmd]: () => {
        throw new Reject({ code: 'internal', args: { detail: 'no handler' } });
      },
    });
    fireEvent.click(await screen.findByTestId('nav-settings'));
    fireEvent.click(screen.getByTestId(button));
    const text = await screen.findByTestId(error);
    expect(text.textContent).toBe('Something unexpected happened (no handler).');
    expect(text.closest('.settings-row')!.contains(screen.getByTestId(button))).toBe(true);
    expect(screen.queryByTestId('notice-banner')).toBeNull();
  });
});

describe('the setup while drives come and go', () => {
  it('shows a drive plugged in or out at its drive step without a click', async () => {
    const stick = {
      root: '/media/me/Stick/',
      name: 'Stick',
      kind: 'ssd' as const,
      removable: true,
      total_bytes: 6.4e10,
      free_bytes: 6e10,
      has_steam_library: false,
    };
    let plugged = false;
    start({ get_archive_drive: () => null, list_archive_drives: () => (plugged ? [stick] : []) });
    fireEvent.click(await screen.findByTestId('onboarding-main-button'));
    fireEvent.click(await screen.findByTestId('onboarding-main-button'));
    await screen.findByTestId('onboarding-no-drives');
    await waitFor(() => expect(shell.listeners('volumes-changed')).toBe(1));

    plugged = true;
    act(() => shell.emit('volumes-changed', {}));
    const option = await screen.findByTestId('onboarding-drive');
    expect(option.dataset.root).toBe('/media/me/Stick/');
    expect(option.getAttribute('aria-checked')).toBe('true');
    expect(screen.getByTestId('onboarding-where').textContent).toBe(
      'Sleeping games will be kept in /media/me/Stick/Ivra',
    );

    plugged = false;
    act(() => shell.emit('volumes-changed', {}));
    await screen.findByTestId('onboarding-no-drives');
    expect(screen.queryByTestId('onboarding-drive')).toBeNull();
    expect(screen.queryByTestId('onboarding-where')).toBeNull();
  });
});
