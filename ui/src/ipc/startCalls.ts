// The core's start-up calls. The page's entry sends them before React's first render, which
// takes longer than the core takes to answer them: the answers, and the lists loaded once the
// recovery has answered, are then all there when the hooks mount, and set in one render.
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
import { core } from './commands';

/** The lists the page loads once the recovery has answered, in the order they are asked for. */
export interface StartLoads {
  scan: Promise<ScanResult>;
  archive: Promise<ArchiveFolder | null>;
  mainDrive: Promise<DriveInfo | null>;
  sleeping: Promise<SleepingGame[]>;
  history: Promise<OperationRecord[]>;
  drives: Promise<Drive[]>;
}

export interface StartCalls {
  appInfo: Promise<AppInfo>;
  driveSpeeds: Promise<SpeedMap>;
  preferences: Promise<PreferencesView>;
  recovery: Promise<RecoveryReport>;
  /** Settles once the recovery has answered, successfully or not, with the loads it issued. */
  loads: Promise<StartLoads>;
}

// Answered before anyone waits for them: a rejection is taken by the hook that reads it later,
// not reported as unhandled meanwhile.
function held<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => {});
  return promise;
}

export function issueLoads(): StartLoads {
  return {
    scan: held(core.scanLibrary()),
    archive: held(core.getArchiveDrive()),
    mainDrive: held(core.mainDrive()),
    sleeping: held(core.listSleeping()),
    history: held(core.getHistory()),
    drives: held(core.listArchiveDrives()),
  };
}

/**
 * Asks, in this order and without waiting, for the version, the stored drive speeds, the
 * preferences and the recovery of interrupted operations; the lists follow the recovery's answer.
 */
export function startCalls(): StartCalls {
  const appInfo = held(core.appInfo());
  const driveSpeeds = held(core.driveSpeeds());
  const preferences = held(core.getPreferences());
  const recovery = held(core.recoverInterrupted());
  const loads = recovery.then(issueLoads, issueLoads);
  return { appInfo, driveSpeeds, preferences, recovery, loads };
}
