// Derived views of App's state: filter, blocking reasons, undo, freed space, speed rows, progress.
import type { Texts } from '../i18n/types';
import type {
  Action,
  ArchiveFolder,
  Compression,
  DriveInfo,
  DriveKind,
  Game,
  OperationProgress,
  OperationRecord,
  RecoveryReport,
  Message,
  OfflineSleepingGame,
  ScanResult,
  SleepingGame,
  SpeedMap,
} from '../types';
import { speedOf, type DriveKeys } from './drives';
import { COMPRESS_BYTES_PER_SEC, type EstimateModel } from './estimate';

export interface Running {
  appId: number;
  action: Action;
}

// ---- library filter ----

export function parseLibraryFilter(stored: string | null): string[] {
  try {
    const value: unknown = JSON.parse(stored ?? '[]');
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export interface DriveOption {
  letter: string;
  games: number;
}

export function driveOptions(
  games: readonly Game[],
  sleeping: readonly SleepingGame[],
  keys: DriveKeys,
): DriveOption[] {
  const counts = new Map<string, number>();
  for (const { library } of [...games, ...sleeping]) {
    const letter = keys.letter(library);
    counts.set(letter, (counts.get(letter) ?? 0) + 1);
  }
  return [...counts]
    .map(([letter, count]) => ({ letter, games: count }))
    .sort((a, b) => (a.letter < b.letter ? -1 : a.letter > b.letter ? 1 : 0));
}

export function effectiveSelection(filter: readonly string[], options: readonly DriveOption[]): string[] {
  return filter.filter((letter) => options.some((o) => o.letter === letter));
}

export function passesFilter(library: string, selection: readonly string[], keys: DriveKeys): boolean {
  return selection.length === 0 || selection.includes(keys.letter(library));
}

/** The selection after toggling one drive; every drive selected means all drives (empty list). */
export function toggleDrive(selection: readonly string[], letter: string, optionCount: number): string[] {
  const next = selection.includes(letter) ? selection.filter((l) => l !== letter) : [...selection, letter];
  return next.length === optionCount ? [] : next;
}

// ---- blocking reasons ----

export interface BlockContext {
  running: Running | null;
  archive: ArchiveFolder | null;
  scan: ScanResult | null;
}

export function sleepBlockedReason(game: Game, ctx: BlockContext, t: Texts): string | null {
  if (ctx.running) return t.blocked.busy;
  if (!ctx.archive) return t.blocked.noDrive;
  if (!ctx.archive.online) return t.blocked.driveOffline;
  if (ctx.archive.free_bytes < game.size_bytes) return t.blocked.driveFull;
  return null;
}

export function wakeBlockedReason(game: SleepingGame, ctx: BlockContext, t: Texts): string | null {
  if (ctx.running) return t.blocked.busy;
  if (game.offline_drive) return t.blocked.plugIn(game.offline_drive);
  if (!ctx.archive || !ctx.archive.online) return t.blocked.driveOffline;
  if (ctx.scan) {
    const wanted = game.library.toLowerCase();
    const library = ctx.scan.libraries.find((l) => l.path.toLowerCase() === wanted);
    if (!library) return t.blocked.libraryGone(game.library);
    if (!library.online) return t.blocked.libraryOffline(game.library);
  }
  return null;
}

// ---- sleeping games on a drive that is not connected ----

/**
 * The short name of the archive folder's drive from its `drive_label`: the label of
 * "/media/me/Backup (Backup Disk)", else the last name of the mount point; null for none or the
 * root volume.
 */
export function driveLabelName(label: string | null | undefined): string | null {
  const text = (label ?? '').trim();
  const labelled = /^((?:\/|[A-Za-z]:).*?) \((.+)\)$/.exec(text);
  if (labelled) return labelled[2]!;
  if (!text.startsWith('/')) return text === '' ? null : text;
  const trimmed = text.replace(/\/+$/, '');
  return trimmed === '' ? null : trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

/** A drive's name as the journal's games last saw it (already short); null for none or the root. */
function seenName(name: string): string | null {
  const text = name.trim();
  return text === '' || text === '/' ? null : text;
}

/** The same folder, whatever trailing separators either path has. */
export function samePath(a: string, b: string): boolean {
  const trim = (p: string) => (p.length > 1 ? p.replace(/[/\\]+$/, '') : p);
  return trim(a) === trim(b);
}

/**
 * While the archive folder is offline, its games as the journal knows them, listed asleep on the
 * drive they were left on. Games of other folders are not shown: they come back when their folder
 * is chosen again. Online, the listing from the drive is the one that counts: none.
 */
export function offlineSleeping(
  known: readonly OfflineSleepingGame[],
  archive: ArchiveFolder | null,
): SleepingGame[] {
  if (!archive || archive.online) return [];
  return known
    .filter((g) => samePath(g.archive_dir, archive.path))
    .map((g) => ({
      app_id: g.app_id,
      name: g.name,
      install_dir: g.install_dir,
      library: g.library,
      size_bytes: g.size_bytes,
      archive_bytes: g.archive_bytes,
      slept_at: g.slept_at,
      cover: g.cover,
      offline_drive: seenName(g.drive_label) ?? '',
    }));
}

/**
 * The name to give the archive folder's drive in a sentence: while it is unplugged, as its games
 * last saw it (the folder's own label then names whatever holds its empty mount point); connected,
 * as the folder's label gives it. Null when nothing names it.
 */
export function archiveDriveName(
  archive: ArchiveFolder | null,
  sleeping: readonly SleepingGame[],
): string | null {
  const seen = sleeping.find((g) => g.offline_drive)?.offline_drive;
  if (seen) return seen;
  return archive?.online ? driveLabelName(archive.drive_label) : null;
}

// ---- undo in the history ----

export type UndoState =
  | { kind: 'none' }
  | { kind: 'wake'; game: SleepingGame; blocked: string | null }
  | { kind: 'sleep'; game: Game; blocked: string | null };

export function undoState(
  entry: OperationRecord,
  history: readonly OperationRecord[],
  sleeping: readonly SleepingGame[],
  ctx: BlockContext,
  t: Texts,
): UndoState {
  const newest = history.find((h) => h.app_id === entry.app_id);
  if (newest !== entry || (entry.status !== 'done' && entry.status !== 'recovered')) return { kind: 'none' };
  if (entry.action === 'sleep') {
    const game = sleeping.find((s) => s.app_id === entry.app_id);
    return game ? { kind: 'wake', game, blocked: wakeBlockedReason(game, ctx, t) } : { kind: 'none' };
  }
  const game = ctx.scan?.games.find((g) => g.app_id === entry.app_id && g.state === 'ready');
  return game ? { kind: 'sleep', game, blocked: sleepBlockedReason(game, ctx, t) } : { kind: 'none' };
}

// ---- space ----

function savedOn(game: SleepingGame, archive: ArchiveFolder | null, keys: DriveKeys): number {
  if (archive && keys.same(game.library, archive.path))
    return Math.max(0, game.size_bytes - game.archive_bytes);
  return game.size_bytes;
}

/** What the sleeping games freed on the drive of `path`. */
export function freedOnDrive(
  path: string,
  sleeping: readonly SleepingGame[],
  archive: ArchiveFolder | null,
  keys: DriveKeys,
): number {
  return sleeping
    .filter((g) => keys.same(g.library, path))
    .reduce((sum, g) => sum + savedOn(g, archive, keys), 0);
}

export function freedTotal(
  sleeping: readonly SleepingGame[],
  archive: ArchiveFolder | null,
  keys: DriveKeys,
): number {
  return sleeping.reduce((sum, g) => sum + savedOn(g, archive, keys), 0);
}

// ---- drive speeds ----

export type SpeedRole = 'pc' | 'archive' | 'library';

export interface SpeedRow {
  letter: string;
  roles: SpeedRole[];
}

export function speedRows(
  mainDrive: DriveInfo | null,
  archive: ArchiveFolder | null,
  scan: ScanResult | null,
  keys: DriveKeys,
): SpeedRow[] {
  const rows: SpeedRow[] = [];
  const add = (letter: string, role: SpeedRole) => {
    const row = rows.find((r) => r.letter === letter);
    if (!row) rows.push({ letter, roles: [role] });
    else if (!row.roles.includes(role)) row.roles.push(role);
  };
  if (mainDrive) add(keys.letter(mainDrive.root), 'pc');
  if (archive?.online) add(keys.letter(archive.path), 'archive');
  for (const library of scan?.libraries ?? []) if (library.online) add(keys.letter(library.path), 'library');
  return rows;
}

/** The next drive the background measurement should take, or null. */
export function nextAutoMeasure(
  mainDrive: DriveInfo | null,
  archive: ArchiveFolder | null,
  speeds: SpeedMap,
  tried: ReadonlySet<string>,
  keys: DriveKeys,
): string | null {
  const candidates: string[] = [];
  if (mainDrive) candidates.push(keys.letter(mainDrive.root));
  if (archive?.online) candidates.push(keys.letter(archive.path));
  return candidates.find((l) => speedOf(speeds, l) === undefined && !tried.has(l)) ?? null;
}

// ---- progress ----

/** What a running row shows: the core's progress, or, before the core has the run, its wait. */
export type RowProgress = Omit<OperationProgress, 'phase'> & {
  phase: OperationProgress['phase'] | 'waiting_for_drive';
};

/** The core's own progress in a row's, or null while the run has not reached the core. */
export function coreProgress(progress: RowProgress): OperationProgress | null {
  const { phase } = progress;
  return phase === 'waiting_for_drive' ? null : { ...progress, phase };
}

/**
 * The progress of the row of `appId` and `action`, or null when that row does not run.
 * `waitingForDrive`: the run waits for a drive measurement to end before it goes to the core.
 */
export function progressFor(
  running: Running | null,
  last: OperationProgress | null,
  appId: number,
  action: Action,
  size: number,
  waitingForDrive = false,
): RowProgress | null {
  if (!running || running.appId !== appId || running.action !== action) return null;
  if (last && last.app_id === appId && last.action === action) return last;
  return {
    app_id: appId,
    action,
    phase: waitingForDrive ? 'waiting_for_drive' : action === 'sleep' ? 'archiving' : 'extracting',
    done_bytes: 0,
    total_bytes: size,
  };
}

// ---- recovery ----

export type RecoveryOutcome =
  { kind: 'error'; messages: Message[] } | { kind: 'success'; messages: Message[] } | null;

export function recoveryOutcome(report: RecoveryReport): RecoveryOutcome {
  const pending = Array.isArray(report?.pending) ? report.pending : [];
  const resolved = Array.isArray(report?.resolved) ? report.resolved : [];
  if (pending.length > 0) return { kind: 'error', messages: [...pending, ...resolved] };
  if (resolved.length > 0) return { kind: 'success', messages: resolved };
  return null;
}

// ---- estimates ----

export function buildEstimateModel(
  speeds: SpeedMap,
  mainDrive: DriveInfo | null,
  archive: ArchiveFolder | null,
  compression: Compression | null,
  sleeping: readonly SleepingGame[],
  keys: DriveKeys,
): EstimateModel {
  const kinds: Record<string, DriveKind> = {};
  if (mainDrive) kinds[keys.letter(mainDrive.root)] = mainDrive.kind;
  if (archive) kinds[keys.letter(archive.path)] = archive.kind;
  const size = sleeping.reduce((sum, g) => sum + g.size_bytes, 0);
  const archived = sleeping.reduce((sum, g) => sum + g.archive_bytes, 0);
  return {
    speeds,
    kinds,
    compressBytesPerSec: COMPRESS_BYTES_PER_SEC[compression ?? 'balanced'],
    ratio: size > 0 ? archived / size : undefined,
    keys,
  };
}
