import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { platformOf } from '../i18n/tables';
import { confirmDialog, openDialog } from '../ipc/bridge';
import { core } from '../ipc/commands';
import { startCalls, type Settled, type StartCalls, type StartLoads } from '../ipc/startCalls';
import { offlineSleeping, recoveryOutcome, samePath } from '../lib/library';
import type { LangContext } from '../notice';
import type {
  AppInfo,
  ArchiveFolder,
  DriveInfo,
  OfflineSleepingGame,
  OperationRecord,
  PreferencesView,
  RecoveryReport,
  ScanResult,
  SleepingGame,
  SpeedMap,
} from '../types';
import type { Notices } from './useNotices';
import { useVolumes, type Volumes } from './useVolumes';

/** A rejection kept in state; wrapped so that a rejection with a falsy value still counts. */
export interface Failure {
  error: unknown;
}

export interface CoreDataInput {
  notices: Pick<Notices, 'show' | 'showError'>;
  /** Told the archive folder after each load of it. */
  onArchiveLoaded(folder: ArchiveFolder | null): void;
  /** Sent once the core's own start-up calls are out, so the core is asked first. */
  checkForUpdate(): void;
  /** The start-up calls, when the page's entry has sent them already; else they are sent here. */
  start?: StartCalls;
}

export interface CoreData {
  appInfo: AppInfo | null;
  /** The core did not answer `app_info`. */
  engineDown: boolean;
  scan: ScanResult | null;
  scanning: boolean;
  scanError: Failure | null;
  archive: ArchiveFolder | null;
  archiveLoading: boolean;
  archiveError: Failure | null;
  mainDrive: DriveInfo | null;
  /**
   * The games asleep in the archive folder: as its drive lists them, or, while that drive is not
   * connected, as the journal knows them (`offline_drive` set).
   */
  sleeping: SleepingGame[];
  history: OperationRecord[];
  preferences: PreferencesView | null;
  setPreferences(preferences: PreferencesView | null): void;
  /** The speeds the core keeps from earlier measurements. */
  storedSpeeds: SpeedMap;
  volumes: Volumes;
  /** Loads everything an operation or a recovery may have changed. */
  /** Resolves once every list has answered (or failed) and is set. */
  reloadAll(): Promise<void>;
  rescan(): void;
  /** Lists the drives and reads the archive folder again: its drive may have been plugged in. */
  refreshArchive(): void;
  /** Reads again what a drive plugged in or out changes: drives, archive folder, sleeping games, scan. */
  reloadVolumes(): Promise<void>;
  /**
   * Asks before the archive folder changes to `to` while games sleep in the current one; true when
   * it is the same folder, nothing sleeps there, or the user agrees.
   */
  confirmArchiveChange(to: string): Promise<boolean>;
  /** Lets the user pick the archive folder; gives it, or null when the picker was cancelled. */
  pickArchiveFolder(): Promise<ArchiveFolder | null>;
  /** `pickArchiveFolder` with its failure shown on the archive card. */
  chooseArchiveFolder(): Promise<void>;
  /** Takes the folder the setup ended with, if any, and clears the card's failure. */
  adoptArchive(folder: ArchiveFolder | null): void;
}

/** A given answer's value, or `otherwise` when it failed or was not given. */
function valueOf<T>(settled: Settled<T> | undefined, otherwise: T): T {
  return settled?.ok ? settled.value : otherwise;
}

/** A given answer's rejection, as the loads keep it. */
function failureOf(settled: Settled<unknown> | undefined): Failure | null {
  return settled && !settled.ok ? { error: settled.error } : null;
}

/**
 * What the core knows, and its reloads. At start it asks for the version, the stored speeds and the
 * preferences, and has the core finish any operation cut short; everything is loaded once that has
 * answered, so the page shows what the recovery left.
 */
export function useCoreData({ notices, onArchiveLoaded, checkForUpdate, start }: CoreDataInput): CoreData {
  const { t, setPlatform } = useI18n();
  const { show, showError } = notices;
  // The answers the page was given with its HTML are its state from the first render on, so that
  // render already draws the rows; the start-up's promises settle with the same answers later.
  const now = start?.now ?? {};
  const [appInfo, setAppInfo] = useState<AppInfo | null>(() => valueOf(now.appInfo, null));
  const [engineDown, setEngineDown] = useState(() => now.appInfo?.ok === false);
  const [scan, setScan] = useState<ScanResult | null>(() => valueOf(now.scan, null));
  const [scanning, setScanning] = useState(() => now.scan === undefined);
  const [scanError, setScanError] = useState<Failure | null>(() => failureOf(now.scan));
  const [archive, setArchive] = useState<ArchiveFolder | null>(() => valueOf(now.archive, null));
  const [archiveLoading, setArchiveLoading] = useState(() => now.archive === undefined);
  const [archiveError, setArchiveError] = useState<Failure | null>(() => failureOf(now.archive));
  const [mainDrive, setMainDrive] = useState<DriveInfo | null>(() => valueOf(now.mainDrive, null));
  const [listed, setListed] = useState<SleepingGame[]>(() => valueOf(now.sleeping, []));
  const [journalSleepers, setJournalSleepers] = useState<OfflineSleepingGame[]>([]);
  const [history, setHistory] = useState<OperationRecord[]>(() => valueOf(now.history, []));
  const [preferences, setPreferences] = useState<PreferencesView | null>(() =>
    valueOf(now.preferences, null),
  );
  const [storedSpeeds, setStoredSpeeds] = useState<SpeedMap>(() => valueOf(now.driveSpeeds, {}));
  const volumes = useVolumes(mainDrive, now.drives);
  const { reload: loadDrives } = volumes;

  const loadScan = useCallback(async (asked?: Promise<ScanResult>) => {
    setScanning(true);
    setScanError(null);
    try {
      setScan(await (asked ?? core.scanLibrary()));
    } catch (error) {
      setScanError({ error });
    } finally {
      setScanning(false);
    }
  }, []);

  const loadArchive = useCallback(
    async (asked?: Promise<ArchiveFolder | null>) => {
      setArchiveLoading(true);
      try {
        const folder = await (asked ?? core.getArchiveDrive());
        setArchive(folder);
        onArchiveLoaded(folder);
      } catch (error) {
        setArchiveError({ error });
      } finally {
        setArchiveLoading(false);
      }
    },
    [onArchiveLoaded],
  );

  const loadMainDrive = useCallback(async (asked?: Promise<DriveInfo | null>) => {
    try {
      setMainDrive(await (asked ?? core.mainDrive()));
    } catch {
      setMainDrive(null);
    }
  }, []);

  const loadSleeping = useCallback(async (asked?: Promise<SleepingGame[]>) => {
    try {
      setListed(await (asked ?? core.listSleeping()));
    } catch {
      setListed([]);
    }
  }, []);

  const loadJournalSleepers = useCallback(async () => {
    try {
      setJournalSleepers(await core.listSleepingOffline());
    } catch {
      setJournalSleepers([]);
    }
  }, []);

  const loadHistory = useCallback(async (asked?: Promise<OperationRecord[]>) => {
    try {
      setHistory(await (asked ?? core.getHistory()));
    } catch {
      setHistory([]);
    }
  }, []);

  // With `asked`, the loads the start-up has already issued are taken instead of asked again.
  const loadAll = useCallback(
    async (asked?: StartLoads) => {
      await Promise.allSettled([
        loadScan(asked?.scan),
        loadArchive(asked?.archive),
        loadMainDrive(asked?.mainDrive),
        loadSleeping(asked?.sleeping),
        loadHistory(asked?.history),
        loadDrives(asked?.drives),
      ]);
    },
    [loadScan, loadArchive, loadMainDrive, loadSleeping, loadHistory, loadDrives],
  );
  const reloadAll = useCallback(() => loadAll(), [loadAll]);

  // Set once the start-up loads are out: before, they read the drives as they are anyway.
  const loadedOnce = useRef(false);
  // At start, the recovery and the loads after it are already asked for; a retry asks again.
  const recover = useCallback(
    async (asked?: { recovery: Promise<RecoveryReport>; loads: Promise<StartLoads> }) => {
      try {
        const outcome = recoveryOutcome(await (asked?.recovery ?? core.recoverInterrupted()));
        if (outcome) {
          const text = (c: LangContext) => outcome.messages.map((m) => c.describe(m)).join(' ');
          show(
            outcome.kind === 'error'
              ? {
                  kind: 'error',
                  text,
                  action: { label: (c) => c.t.notice.tryAgain, run: () => void recover() },
                }
              : { kind: 'success', text },
          );
        }
      } catch (error) {
        showError(error);
      }
      loadedOnce.current = true;
      void (asked ? asked.loads.then(loadAll) : loadAll());
    },
    [loadAll, show, showError],
  );

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const calls = start ?? startCalls();
    calls.appInfo.then(
      (info) => {
        setAppInfo(info);
        setPlatform(platformOf(info.os));
      },
      () => setEngineDown(true),
    );
    calls.driveSpeeds.then(setStoredSpeeds, () => {});
    calls.preferences.then(setPreferences, () => {});
    void recover(calls);
    checkForUpdate();
  }, [checkForUpdate, recover, setPlatform, start]);

  // The sleeping list follows the archive folder's place and presence (also once at start).
  const archiveKey = archive ? `${archive.online ? '1' : '0'}${archive.path}` : '';
  const archiveKeyRef = useRef<string | null>(null);
  const offline = archive !== null && !archive.online;
  useEffect(() => {
    if (archiveKeyRef.current === archiveKey) return;
    archiveKeyRef.current = archiveKey;
    void loadSleeping();
    // Unplugged, the drive lists nothing: the journal still knows what sleeps there.
    if (offline) void loadJournalSleepers();
  }, [archiveKey, offline, loadSleeping, loadJournalSleepers]);

  const sleeping = useMemo(() => {
    const known = offlineSleeping(journalSleepers, archive);
    return [...listed, ...known.filter((g) => !listed.some((l) => l.app_id === g.app_id))];
  }, [listed, journalSleepers, archive]);

  const reloadVolumes = useCallback(async () => {
    if (!loadedOnce.current) return;
    await Promise.all([loadDrives(), loadArchive(), loadMainDrive(), loadSleeping(), loadScan()]);
  }, [loadDrives, loadArchive, loadMainDrive, loadSleeping, loadScan]);

  const confirmArchiveChange = async (to: string): Promise<boolean> => {
    if (!archive || sleeping.length === 0 || samePath(to, archive.path)) return true;
    const ask = t.archive.confirmChange;
    return confirmDialog(ask.body(sleeping.length, archive.path), {
      title: ask.title,
      kind: 'warning',
      okLabel: ask.ok,
      cancelLabel: ask.cancel,
    });
  };

  const pickArchiveFolder = async (): Promise<ArchiveFolder | null> => {
    const path = await openDialog({
      directory: true,
      title: t.archive.pickerTitle,
      defaultPath: archive?.path,
    });
    if (path === null || !(await confirmArchiveChange(path))) return null;
    const folder = await core.setArchiveDir(path);
    // The folder may be on a drive plugged in since the drives were listed.
    await loadDrives();
    setArchive(folder);
    return folder;
  };

  return {
    appInfo,
    engineDown,
    scan,
    scanning,
    scanError,
    archive,
    archiveLoading,
    archiveError,
    mainDrive,
    sleeping,
    history,
    preferences,
    setPreferences,
    storedSpeeds,
    volumes,
    reloadAll,
    rescan: () => void loadScan(),
    refreshArchive: () => {
      void loadDrives();
      void loadArchive();
    },
    reloadVolumes,
    confirmArchiveChange,
    pickArchiveFolder,
    chooseArchiveFolder: async () => {
      setArchiveError(null);
      try {
        await pickArchiveFolder();
      } catch (error) {
        setArchiveError({ error });
      }
    },
    adoptArchive: (folder) => {
      if (folder) setArchive(folder);
      setArchiveError(null);
    },
  };
}
