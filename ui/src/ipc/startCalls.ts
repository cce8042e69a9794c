// The core's start-up calls. The page's entry sends them before React's first render, which
// takes longer than the core takes to answer them: the answers, and the lists loaded once the
// recovery has answered, are then all there when the hooks mount, and set in one render.
//
// The shell asks the core for the same calls while the web view starts, and puts the answers into
// the page's first load (a JSON element of its head, src/shell/start_answers.hpp). The page takes
// them once instead of sending those calls, and knows them before its first render, which can
// then draw the first rows within the script that loads the page; a reload asks afresh.
import type {
  AppInfo,
  ArchiveFolder,
  Drive,
  DriveInfo,
  OperationRecord,
  PreferencesView,
  RecoveryReport,
  ScanResult,
  SleepingGame,
  SpeedMap,
} from '../types';
import type { InvokeArgs } from './bridge';
import { core, HISTORY_LIMIT } from './commands';

/** The lists the page loads once the recovery has answered, in the order they are asked for. */
export interface StartLoads {
  scan: Promise<ScanResult>;
  archive: Promise<ArchiveFolder | null>;
  mainDrive: Promise<DriveInfo | null>;
  sleeping: Promise<SleepingGame[]>;
  history: Promise<OperationRecord[]>;
  drives: Promise<Drive[]>;
}

/** An answer known at once: a resolution's value or a rejection's. */
export type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };

/** The start-up answers the page was given with its HTML, known before its first render. */
export interface StartNow {
  appInfo?: Settled<AppInfo>;
  driveSpeeds?: Settled<SpeedMap>;
  preferences?: Settled<PreferencesView>;
  recovery?: Settled<RecoveryReport>;
  scan?: Settled<ScanResult>;
  archive?: Settled<ArchiveFolder | null>;
  mainDrive?: Settled<DriveInfo | null>;
  sleeping?: Settled<SleepingGame[]>;
  history?: Settled<OperationRecord[]>;
  drives?: Settled<Drive[]>;
}

export interface StartCalls {
  appInfo: Promise<AppInfo>;
  driveSpeeds: Promise<SpeedMap>;
  preferences: Promise<PreferencesView>;
  recovery: Promise<RecoveryReport>;
  /** Settles once the recovery has answered, successfully or not, with the loads it issued. */
  loads: Promise<StartLoads>;
  /** The answers among these that the page was given; the same the promises settle with. */
  now: StartNow;
}

/** The element of the page's head that holds the shell's answers. */
export const START_ANSWERS_ID = 'ivra-start-answers';

interface GivenAnswer {
  args: InvokeArgs;
  ok: boolean;
  value: unknown;
}

/** The start-up answers the shell put into the page, by command; each is taken at most once. */
export type StartAnswers = Map<string, GivenAnswer>;

/**
 * Takes the shell's answers out of the document: the element is removed, so they are read once.
 * Nothing when there are none or they cannot be read (the page then asks for everything).
 */
export function takeStartAnswers(doc: Document = document): StartAnswers | null {
  const element = doc.getElementById(START_ANSWERS_ID);
  if (!element) return null;
  element.remove();
  let parsed: unknown;
  try {
    parsed = JSON.parse(element.textContent ?? '');
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  const answers: StartAnswers = new Map();
  for (const [cmd, given] of Object.entries(parsed as Record<string, unknown>)) {
    if (typeof given !== 'object' || given === null) continue;
    const { args, ok, value } = given as Partial<GivenAnswer>;
    if (typeof ok !== 'boolean' || typeof args !== 'object' || args === null || !('value' in given)) continue;
    answers.set(cmd, { args, ok, value });
  }
  return answers;
}

/** The given answer of `cmd`, when it was asked with exactly `args`; taken out of `answers`. */
function take<T>(answers: StartAnswers | null, cmd: string, args: InvokeArgs = {}): Settled<T> | undefined {
  const given = answers?.get(cmd);
  if (!given || JSON.stringify(given.args) !== JSON.stringify(args)) return undefined;
  answers!.delete(cmd);
  return given.ok ? { ok: true, value: given.value as T } : { ok: false, error: given.value };
}

// Answered before anyone waits for them: a rejection is taken by the hook that reads it later,
// not reported as unhandled meanwhile.
function held<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => {});
  return promise;
}

/** The given answer as a settled promise, or the call sent now. */
function answer<T>(now: Settled<T> | undefined, send: () => Promise<T>): Promise<T> {
  if (!now) return held(send());
  return held(now.ok ? Promise.resolve(now.value) : Promise.reject(now.error));
}

function takeLoads(answers: StartAnswers | null) {
  return {
    scan: take<ScanResult>(answers, 'scan_library'),
    archive: take<ArchiveFolder | null>(answers, 'get_archive_drive'),
    mainDrive: take<DriveInfo | null>(answers, 'main_drive'),
    sleeping: take<SleepingGame[]>(answers, 'list_sleeping'),
    history: take<OperationRecord[]>(answers, 'get_history', { limit: HISTORY_LIMIT }),
    drives: take<Drive[]>(answers, 'list_archive_drives'),
  };
}

export function issueLoads(now: StartNow = {}): StartLoads {
  return {
    scan: answer(now.scan, core.scanLibrary),
    archive: answer(now.archive, core.getArchiveDrive),
    mainDrive: answer(now.mainDrive, core.mainDrive),
    sleeping: answer(now.sleeping, core.listSleeping),
    history: answer(now.history, core.getHistory),
    drives: answer(now.drives, core.listArchiveDrives),
  };
}

/**
 * Asks, in this order and without waiting, for the version, the stored drive speeds, the
 * preferences and the recovery of interrupted operations; the lists follow the recovery's answer.
 * What `answers` holds is taken instead of asked; the lists only with the recovery's answer, as
 * they were listed after it.
 */
export function startCalls(answers: StartAnswers | null = null): StartCalls {
  const first = {
    appInfo: take<AppInfo>(answers, 'app_info'),
    driveSpeeds: take<SpeedMap>(answers, 'drive_speeds'),
    preferences: take<PreferencesView>(answers, 'get_preferences'),
    recovery: take<RecoveryReport>(answers, 'recover_interrupted'),
  };
  const now: StartNow = { ...first, ...(first.recovery ? takeLoads(answers) : {}) };
  const appInfo = answer(now.appInfo, core.appInfo);
  const driveSpeeds = answer(now.driveSpeeds, core.driveSpeeds);
  const preferences = answer(now.preferences, core.getPreferences);
  const recovery = answer(now.recovery, core.recoverInterrupted);
  const loads = recovery.then(
    () => issueLoads(now),
    () => issueLoads(now),
  );
  return { appInfo, driveSpeeds, preferences, recovery, loads, now };
}
