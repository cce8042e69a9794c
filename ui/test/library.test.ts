import { describe, expect, it } from 'vitest';
import { english } from '../src/i18n/en';
import { windowsKeys, driveKeys } from '../src/lib/drives';
import {
  archiveDriveName,
  driveLabelName,
  driveOptions,
  effectiveSelection,
  freedOnDrive,
  nextAutoMeasure,
  offlineSleeping,
  parseLibraryFilter,
  progressFor,
  recoveryOutcome,
  sleepBlockedReason,
  speedRows,
  toggleDrive,
  undoState,
  wakeBlockedReason,
  type BlockContext,
} from '../src/lib/library';
import { measureRate } from '../src/hooks/useTransferRate';
import type {
  ArchiveFolder,
  Game,
  OfflineSleepingGame,
  OperationRecord,
  ScanResult,
  SleepingGame,
} from '../src/types';

const t = english('windows');

const archive: ArchiveFolder = {
  path: 'E:\\Ivra',
  online: true,
  writable: true,
  drive_label: 'E:\\',
  kind: 'hdd',
  free_bytes: 1000,
  total_bytes: 5000,
  shares_drive_with_library: false,
};

function game(appId: number, over: Partial<Game> = {}): Game {
  return {
    app_id: appId,
    name: `Game ${appId}`,
    library: 'D:\\Steam',
    size_bytes: 100,
    last_played: null,
    state: 'ready',
    cover: null,
    ...over,
  };
}

function asleep(appId: number, over: Partial<SleepingGame> = {}): SleepingGame {
  return {
    app_id: appId,
    name: `Game ${appId}`,
    library: 'D:\\Steam',
    size_bytes: 100,
    archive_bytes: 60,
    slept_at: 1,
    cover: null,
    ...over,
  };
}

const scan: ScanResult = {
  steam_path: 'C:\\Steam',
  libraries: [
    { path: 'D:\\Steam', online: true },
    { path: 'F:\\Games', online: false },
  ],
  games: [game(1), game(2, { state: 'needs_update' })],
};

const ctx = (over: Partial<BlockContext> = {}): BlockContext => ({ running: null, archive, scan, ...over });

describe('sleep blocked', () => {
  it.each<[string, Partial<BlockContext>, Partial<Game>, string | null]>([
    ['an operation runs', { running: { appId: 9, action: 'wake' } }, {}, t.blocked.busy],
    ['no archive folder', { archive: null }, {}, t.blocked.noDrive],
    ['archive offline', { archive: { ...archive, online: false } }, {}, t.blocked.driveOffline],
    ['one byte over the free space', {}, { size_bytes: 1001 }, t.blocked.driveFull],
    ['exactly the free space', {}, { size_bytes: 1000 }, null],
    [
      'running wins over every other reason',
      { running: { appId: 1, action: 'sleep' }, archive: null },
      {},
      t.blocked.busy,
    ],
  ])('%s', (_what, context, over, expected) => {
    expect(sleepBlockedReason(game(1, over), ctx(context), t)).toBe(expected);
  });
});

describe('wake blocked', () => {
  it.each<[string, Partial<BlockContext>, Partial<SleepingGame>, string | null]>([
    ['an operation runs', { running: { appId: 9, action: 'sleep' } }, {}, t.blocked.busy],
    ['no archive folder', { archive: null }, {}, t.blocked.driveOffline],
    ['archive offline', { archive: { ...archive, online: false } }, {}, t.blocked.driveOffline],
    ['library no longer in Steam', {}, { library: 'G:\\Old' }, t.blocked.libraryGone('G:\\Old')],
    ['library offline', {}, { library: 'F:\\Games' }, t.blocked.libraryOffline('F:\\Games')],
    ['library differing only in case is found', {}, { library: 'd:\\steam' }, null],
    ['without a scan library rules do not apply', { scan: null }, { library: 'G:\\Old' }, null],
    [
      'known only from the journal, its drive named',
      { archive: { ...archive, online: false } },
      { offline_drive: 'Backup Disk' },
      'Plug in Backup Disk to wake it up',
    ],
    [
      'known only from the journal, its drive unnamed',
      { archive: { ...archive, online: false } },
      { offline_drive: '' },
      t.blocked.driveOffline,
    ],
    [
      'known only from the journal while another game runs',
      { running: { appId: 9, action: 'sleep' } },
      { offline_drive: 'Backup Disk' },
      t.blocked.busy,
    ],
  ])('%s', (_what, context, over, expected) => {
    expect(wakeBlockedReason(asleep(1, over), ctx(context), t)).toBe(expected);
  });
});

describe('sleeping games on an unplugged drive', () => {
  const posix: ArchiveFolder = { ...archive, path: '/media/me/Backup/Ivra', drive_label: '/ (root)' };
  const known = (appId: number, over: Partial<OfflineSleepingGame> = {}): OfflineSleepingGame => ({
    app_id: appId,
    name: `Game ${appId}`,
    install_dir: `game${appId}`,
    library: '/home/me/.steam/steam',
    size_bytes: 100,
    archive_bytes: 60,
    slept_at: 5,
    archive_dir: '/media/me/Backup/Ivra',
    drive_label: 'Backup Disk',
    cover: null,
    ...over,
  });

  it('lists, while the folder is offline, only the games of that folder, on the drive they were left on', () => {
    const list = [
      known(1),
      known(2, { archive_dir: '/media/me/Backup/Ivra/' }),
      known(3, { archive_dir: '/media/me/Other/Ivra' }),
      known(4, { archive_dir: '/media/me/Backup/Ivra2' }),
      known(5, { drive_label: '' }),
      known(6, { drive_label: '/' }),
    ];
    const shown = offlineSleeping(list, { ...posix, online: false });
    expect(shown.map((g) => [g.app_id, g.offline_drive])).toEqual([
      [1, 'Backup Disk'],
      [2, 'Backup Disk'],
      [5, ''],
      [6, ''],
    ]);
    expect(shown[0]).toMatchObject({ name: 'Game 1', size_bytes: 100, archive_bytes: 60, slept_at: 5 });
  });

  it.each<[string, ArchiveFolder | null]>([
    ['the folder is online', posix],
    ['no folder is chosen', null],
  ])('lists none when %s: the drive lists its own', (_what, folder) => {
    expect(offlineSleeping([known(1)], folder)).toEqual([]);
  });

  it.each<[string, string | null]>([
    ['/media/me/Backup (Backup Disk)', 'Backup Disk'],
    ['/media/me/USB stick', 'USB stick'],
    ['/media/me/USB stick/', 'USB stick'],
    ['E:\\ (Games (old))', 'Games (old)'],
    ['/', null],
    ['', null],
  ])('names the drive of the label %j as %j', (label, name) => {
    expect(driveLabelName(label)).toBe(name);
  });

  it('names the archive drive by what its games saw while it is away, by its label while it is there', () => {
    const away = offlineSleeping([known(1)], { ...posix, online: false });
    expect(archiveDriveName({ ...posix, online: false }, away)).toBe('Backup Disk');
    // Unplugged, the folder's own label names the volume under its empty mount point.
    expect(archiveDriveName({ ...posix, online: false }, [])).toBeNull();
    expect(archiveDriveName({ ...posix, drive_label: '/media/me/Backup (Backup Disk)' }, [])).toBe(
      'Backup Disk',
    );
    expect(archiveDriveName(null, [])).toBeNull();
  });
});

describe('undo in the history', () => {
  const entry = (
    id: number,
    appId: number,
    action: 'sleep' | 'wake',
    status: OperationRecord['status'],
  ): OperationRecord => ({
    id,
    app_id: appId,
    name: `Game ${appId}`,
    action,
    status,
    started_at: 1,
    finished_at: 2,
    size_bytes: 100,
    message: null,
  });

  it('offers undo only on the newest done or recovered entry of each app', () => {
    const wake1 = entry(3, 1, 'wake', 'done');
    const sleep1 = entry(2, 1, 'sleep', 'done');
    const history = [wake1, sleep1];
    expect(undoState(wake1, history, [], ctx(), t)).toMatchObject({ kind: 'sleep', blocked: null });
    expect(undoState(sleep1, history, [asleep(1)], ctx(), t)).toEqual({ kind: 'none' });
  });

  it.each(['failed', 'running', 'rolled_back'] as const)('a newest %s entry offers nothing', (status) => {
    const e = entry(5, 7, 'sleep', status);
    expect(undoState(e, [e], [asleep(7)], ctx(), t)).toEqual({ kind: 'none' });
  });

  it('a recovered sleep offers a wake of the sleeping game, blocked like the Wake button', () => {
    const e = entry(5, 7, 'sleep', 'recovered');
    expect(undoState(e, [e], [asleep(7)], ctx(), t)).toMatchObject({ kind: 'wake', blocked: null });
    expect(undoState(e, [e], [asleep(7)], ctx({ archive: { ...archive, online: false } }), t)).toMatchObject({
      kind: 'wake',
      blocked: t.blocked.driveOffline,
    });
    expect(undoState(e, [e], [], ctx(), t)).toEqual({ kind: 'none' });
  });

  it('a wake can be undone only while the game is installed and ready', () => {
    const e = entry(5, 2, 'wake', 'done');
    expect(undoState(e, [e], [], ctx(), t)).toEqual({ kind: 'none' }); // game 2 needs an update
    const e1 = entry(6, 1, 'wake', 'done');
    expect(undoState(e1, [e1], [], ctx({ archive: null }), t)).toMatchObject({
      kind: 'sleep',
      blocked: t.blocked.noDrive,
    });
    expect(undoState(e1, [e1], [], ctx({ scan: null }), t)).toEqual({ kind: 'none' });
  });
});

describe('drive filter', () => {
  it.each<[string | null, string[]]>([
    [null, []],
    ['["D:","E:"]', ['D:', 'E:']],
    ['["D:",3,null,"/mnt/x"]', ['D:', '/mnt/x']],
    ['{"D:":true}', []],
    ['not json', []],
  ])('reads the stored %j as %j', (stored, letters) => {
    expect(parseLibraryFilter(stored)).toEqual(letters);
  });

  it('counts every game and sleeping game per drive, sorted by letter', () => {
    const options = driveOptions(
      [game(1, { library: 'E:\\A' }), game(2, { library: 'd:\\B', state: 'missing' })],
      [asleep(3, { library: 'D:\\C' })],
      windowsKeys,
    );
    expect(options).toEqual([
      { letter: 'D:', games: 2 },
      { letter: 'E:', games: 1 },
    ]);
  });

  it('toggles letters and turns a full selection into all drives', () => {
    expect(toggleDrive([], 'D:', 3)).toEqual(['D:']);
    expect(toggleDrive(['D:'], 'E:', 3)).toEqual(['D:', 'E:']);
    expect(toggleDrive(['D:', 'E:'], 'D:', 3)).toEqual(['E:']);
    expect(toggleDrive(['D:', 'E:'], 'F:', 3)).toEqual([]);
  });

  it('ignores stored letters that match no drive', () => {
    const options = [
      { letter: 'D:', games: 1 },
      { letter: 'E:', games: 1 },
    ];
    expect(effectiveSelection(['Z:', 'E:'], options)).toEqual(['E:']);
    // all stored letters vanished: the effective selection is empty, i.e. every game is shown
    expect(effectiveSelection(['Y:', 'Z:'], options)).toEqual([]);
    // a toggle stores the effective selection plus the letter
    expect(toggleDrive(effectiveSelection(['Z:'], options), 'D:', 2)).toEqual(['D:']);
  });
});

describe('space, speed rows and progress', () => {
  it('counts only what compression saved for games on the archive drive', () => {
    const sleeping = [
      asleep(1, { library: 'E:\\Lib', size_bytes: 100, archive_bytes: 70 }),
      asleep(2, { library: 'E:\\Lib', size_bytes: 100, archive_bytes: 120 }),
      asleep(3, { library: 'D:\\Lib', size_bytes: 100, archive_bytes: 60 }),
    ];
    expect(freedOnDrive('E:\\', sleeping, archive, windowsKeys)).toBe(30);
    expect(freedOnDrive('D:\\', sleeping, archive, windowsKeys)).toBe(100);
    expect(freedOnDrive('E:\\', sleeping, null, windowsKeys)).toBe(200);
  });

  it('gives one speed row per letter, roles in the order met', () => {
    const rows = speedRows(
      { root: 'D:\\', kind: 'ssd', total_bytes: 1, free_bytes: 1 },
      { ...archive, path: 'D:\\Ivra' },
      {
        ...scan,
        libraries: [
          { path: 'D:\\Steam', online: true },
          { path: 'F:\\G', online: false },
          { path: 'G:\\H', online: true },
        ],
      },
      windowsKeys,
    );
    expect(rows).toEqual([
      { letter: 'D:', roles: ['pc', 'archive', 'library'] },
      { letter: 'G:', roles: ['library'] },
    ]);
    expect(speedRows(null, { ...archive, online: false }, null, windowsKeys)).toEqual([]);
  });

  it('measures the main drive first, then the archive drive, each once', () => {
    const keys = driveKeys(['/', '/mnt/backup/']);
    const main = { root: '/', kind: 'ssd' as const, total_bytes: 1, free_bytes: 1 };
    const folder = { ...archive, path: '/mnt/backup/Ivra' };
    const tried = new Set<string>();
    expect(nextAutoMeasure(main, folder, {}, tried, keys)).toBe('/');
    tried.add('/');
    expect(nextAutoMeasure(main, folder, {}, tried, keys)).toBe('/mnt/backup');
    expect(nextAutoMeasure(main, { ...folder, online: false }, {}, tried, keys)).toBeNull();
    const stored = { '/mnt/backup': { read_bytes_per_sec: 1, write_bytes_per_sec: 1, measured_at: 1 } };
    expect(nextAutoMeasure(main, folder, stored, tried, keys)).toBeNull();
  });

  it('shows progress only on the running row, starting at zero', () => {
    const running = { appId: 1, action: 'sleep' as const };
    expect(progressFor(running, null, 1, 'sleep', 500)).toEqual({
      app_id: 1,
      action: 'sleep',
      phase: 'archiving',
      done_bytes: 0,
      total_bytes: 500,
    });
    expect(progressFor({ appId: 1, action: 'wake' }, null, 1, 'wake', 5)?.phase).toBe('extracting');
    const other = {
      app_id: 2,
      action: 'sleep' as const,
      phase: 'verifying' as const,
      done_bytes: 9,
      total_bytes: 10,
    };
    expect(progressFor(running, other, 1, 'sleep', 500)?.done_bytes).toBe(0);
    expect(progressFor(running, { ...other, app_id: 1 }, 1, 'sleep', 500)).toMatchObject({
      phase: 'verifying',
    });
    expect(progressFor(running, null, 2, 'sleep', 500)).toBeNull();
    expect(progressFor(running, null, 1, 'wake', 500)).toBeNull();
  });

  it('shows a run waiting for the drive test until the core reports on it', () => {
    const running = { appId: 1, action: 'wake' as const };
    expect(progressFor(running, null, 1, 'wake', 500, true)?.phase).toBe('waiting_for_drive');
    expect(progressFor(running, null, 2, 'wake', 500, true)).toBeNull();
    const reported = {
      app_id: 1,
      action: 'wake' as const,
      phase: 'extracting' as const,
      done_bytes: 1,
      total_bytes: 5,
    };
    expect(progressFor(running, reported, 1, 'wake', 500, true)?.phase).toBe('extracting');
  });

  it('gives a transfer rate only after three seconds of one phase', () => {
    const ref = { current: null };
    const p = (phase: 'archiving' | 'verifying' | 'cleaning', done: number) => ({
      app_id: 1,
      action: 'sleep' as const,
      phase,
      done_bytes: done,
      total_bytes: 1000,
    });
    expect(measureRate(ref, p('archiving', 100), 0)).toBeNull();
    expect(measureRate(ref, p('archiving', 200), 2999)).toBeNull();
    expect(measureRate(ref, p('archiving', 400), 3000)).toEqual({ bytesPerSecond: 100, secondsLeft: 6 });
    // a new phase starts a new reference
    expect(measureRate(ref, p('verifying', 500), 4000)).toBeNull();
    expect(measureRate(ref, p('verifying', 800), 7000)).toEqual({ bytesPerSecond: 100, secondsLeft: 2 });
    expect(measureRate(ref, p('cleaning', 0), 8000)).toBeNull();
    expect(measureRate(ref, p('cleaning', 900), 20000)).toBeNull();
  });
});

describe('recovery report', () => {
  const done = { code: 'recovered_sleep_finished', args: { game: 'A' } };
  const wait = { code: 'recovery_close_steam', args: { game: 'B' } };
  it.each([
    [{ resolved: [], pending: [] }, null],
    [
      { resolved: [done], pending: [] },
      { kind: 'success', messages: [done] },
    ],
    [
      { resolved: [done], pending: [wait] },
      { kind: 'error', messages: [wait, done] },
    ],
  ])('%j', (report, expected) => {
    expect(recoveryOutcome(report)).toEqual(expected);
  });
});
