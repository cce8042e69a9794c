import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ActivityPage } from './components/ActivityPage';
import { ArchiveCard } from './components/ArchiveCard';
import { DrivesPage } from './components/DrivesPage';
import { LibraryPage } from './components/LibraryPage';
import { NoticeBanner } from './components/NoticeBanner';
import { Onboarding } from './components/Onboarding';
import { RulesPage } from './components/RulesPage';
import { SettingsPage, type SettingsHandlers } from './components/SettingsPage';
import { Sidebar } from './components/Sidebar';
import { useI18n, type I18nValue } from './i18n/I18nProvider';
import { messageCode } from './i18n/describe';
import { platformOf } from './i18n/tables';
import { confirmDialog, listen, openDialog, showNotification, type UnlistenFn } from './ipc/bridge';
import { core } from './ipc/commands';
import { useMeasurements } from './hooks/useMeasurements';
import { useUpdater } from './hooks/useUpdater';
import { useVolumes } from './hooks/useVolumes';
import { sleepSeconds } from './lib/estimate';
import {
  buildEstimateModel,
  parseLibraryFilter,
  progressFor as progressOf,
  recoveryOutcome,
  sleepBlockedReason as sleepBlocked,
  speedRows as speedRowsOf,
  undoState as undoOf,
  wakeBlockedReason as wakeBlocked,
  type BlockContext,
  type Running,
} from './lib/library';
import { readStorage, STORAGE_KEYS, writeStorage } from './lib/storage';
import type { LangContext, Notice } from './notice';
import type {
  Action,
  AppInfo,
  ArchiveFolder,
  Compression,
  DriveInfo,
  Game,
  OperationProgress,
  OperationRecord,
  PreferenceSwitch,
  PreferencesView,
  ScanResult,
  Section,
  SleepingGame,
} from './types';

/** A rejection kept in state; wrapped so that a rejection with a falsy value still counts. */
interface Failure {
  error: unknown;
}

function onboardingDismissed(): boolean {
  return (
    readStorage(STORAGE_KEYS.onboardingDone) === '1' || readStorage(STORAGE_KEYS.welcomeDismissed) === '1'
  );
}

export default function App() {
  const i18n = useI18n();
  const { t, describe, lang, setPlatform } = i18n;
  const updater = useUpdater();
  const { checkNow, install } = updater;

  const [section, setSection] = useState<Section>('library');
  const [libraryFilter, setLibraryFilterState] = useState<string[]>(() =>
    parseLibraryFilter(readStorage(STORAGE_KEYS.libraryFilter)),
  );
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [engineDown, setEngineDown] = useState(false);
  const [scan, setScan] = useState<ScanResult | null>(null);
  const [scanning, setScanning] = useState(true);
  const [scanError, setScanError] = useState<Failure | null>(null);
  const [archive, setArchive] = useState<ArchiveFolder | null>(null);
  const [archiveLoading, setArchiveLoading] = useState(true);
  const [archiveError, setArchiveError] = useState<Failure | null>(null);
  const [onboardingRequested, setOnboardingRequested] = useState(false);
  const [mainDrive, setMainDrive] = useState<DriveInfo | null>(null);
  const [sleeping, setSleeping] = useState<SleepingGame[]>([]);
  const [running, setRunningState] = useState<Running | null>(null);
  const [lastProgress, setLastProgress] = useState<OperationProgress | null>(null);
  const [notice, setNoticeState] = useState<Notice | null>(null);
  const [history, setHistory] = useState<OperationRecord[]>([]);
  const [preferences, setPreferences] = useState<PreferencesView | null>(null);

  // Read by event handlers and banner actions, which outlive the render that made them.
  const startedRef = useRef(false);
  const mainRef = useRef<HTMLElement>(null);
  const updateBannerShownRef = useRef(false);
  const preferencesRef = useRef(preferences);
  const i18nRef = useRef<I18nValue>(i18n);
  const runningRef = useRef<Running | null>(running);
  const noticeRef = useRef<Notice | null>(notice);
  preferencesRef.current = preferences;
  i18nRef.current = i18n;

  const setRunning = useCallback((value: Running | null) => {
    runningRef.current = value;
    setRunningState(value);
  }, []);
  const setNotice = useCallback((value: Notice | null) => {
    noticeRef.current = value;
    setNoticeState(value);
  }, []);

  const volumes = useVolumes(mainDrive);
  const { keys, reload: loadArchiveDrives } = volumes;

  const errorNotice = useCallback(
    (error: unknown) => {
      if (messageCode(error) === 'cancelled')
        setNotice({ kind: 'success', text: (c) => c.t.notice.cancelled });
      else setNotice({ kind: 'error', text: (c) => c.describe(error) });
    },
    [setNotice],
  );

  const measurements = useMeasurements({
    running: running !== null,
    ready: volumes.fresh,
    keys,
    mainDrive,
    archive,
    onError: errorNotice,
  });
  const { speeds, measuring, measureLetter, takeStored: takeStoredSpeeds } = measurements;

  const notifyDesktop = useCallback((title: string, body: string) => {
    if (preferencesRef.current?.notifications !== true) return;
    if (typeof document !== 'undefined' && document.hasFocus()) return;
    showNotification(title, body);
  }, []);

  // ---- loads ----

  const loadScan = useCallback(async () => {
    setScanning(true);
    setScanError(null);
    try {
      setScan(await core.scanLibrary());
    } catch (error) {
      setScanError({ error });
    } finally {
      setScanning(false);
    }
  }, []);

  const loadArchive = useCallback(async () => {
    setArchiveLoading(true);
    try {
      const folder = await core.getArchiveDrive();
      setArchive(folder);
      setOnboardingRequested(folder === null && !onboardingDismissed());
    } catch (error) {
      setArchiveError({ error });
    } finally {
      setArchiveLoading(false);
    }
  }, []);

  const loadMainDrive = useCallback(async () => {
    try {
      setMainDrive(await core.mainDrive());
    } catch {
      setMainDrive(null);
    }
  }, []);

  const loadSleeping = useCallback(async () => {
    try {
      setSleeping(await core.listSleeping());
    } catch {
      setSleeping([]);
    }
  }, []);

  const loadHistory = useCallback(async () => {
    try {
      setHistory(await core.getHistory());
    } catch {
      setHistory([]);
    }
  }, []);

  const runRecovery = useCallback(async () => {
    try {
      const outcome = recoveryOutcome(await core.recoverInterrupted());
      if (outcome) {
        const text = (c: LangContext) => outcome.messages.map((m) => c.describe(m)).join(' ');
        setNotice(
          outcome.kind === 'error'
            ? {
                kind: 'error',
                text,
                action: { label: (c) => c.t.notice.tryAgain, run: () => void runRecovery() },
              }
            : { kind: 'success', text },
        );
      }
    } catch (error) {
      errorNotice(error);
    }
    void loadScan();
    void loadArchive();
    void loadMainDrive();
    void loadSleeping();
    void loadHistory();
    void loadArchiveDrives();
  }, [
    errorNotice,
    loadArchive,
    loadArchiveDrives,
    loadHistory,
    loadMainDrive,
    loadScan,
    loadSleeping,
    setNotice,
  ]);

  const reloadAfterOperation = useCallback(() => {
    setRunning(null);
    setLastProgress(null);
    void loadScan();
    void loadSleeping();
    void loadHistory();
    void loadArchive();
    void loadMainDrive();
    void loadArchiveDrives();
  }, [loadArchive, loadArchiveDrives, loadHistory, loadMainDrive, loadScan, loadSleeping, setRunning]);

  // ---- start-up, in this order ----

  useEffect(() => {
    if (startedRef.current) return;
    startedRef.current = true;
    core.appInfo().then(
      (info) => {
        setAppInfo(info);
        setPlatform(platformOf(info.os));
      },
      () => setEngineDown(true),
    );
    core.driveSpeeds().then(
      (stored) => takeStoredSpeeds(stored),
      () => {},
    );
    core.getPreferences().then(
      (answer) => setPreferences(answer),
      () => {},
    );
    void runRecovery();
    void checkNow();
  }, [checkNow, runRecovery, setPlatform, takeStoredSpeeds]);

  // The sleeping list follows the archive folder's place and presence (also once at start).
  const archiveKey = archive ? `${archive.online ? '1' : '0'}${archive.path}` : '';
  const archiveKeyRef = useRef<string | null>(null);
  useEffect(() => {
    if (archiveKeyRef.current === archiveKey) return;
    archiveKeyRef.current = archiveKey;
    void loadSleeping();
  }, [archiveKey, loadSleeping]);

  useEffect(() => {
    let active = true;
    const stops: UnlistenFn[] = [];
    const keep = (subscription: Promise<UnlistenFn>) =>
      subscription.then(
        (stop) => (active ? stops.push(stop) : stop()),
        () => {},
      );
    keep(listen<OperationProgress>('operation-progress', (event) => setLastProgress(event.payload)));
    keep(
      listen<null>('close-requested-while-busy', async () => {
        const { t: now } = i18nRef.current;
        const ok = await confirmDialog(now.confirmClose.body, {
          title: now.confirmClose.title,
          kind: 'warning',
          okLabel: now.confirmClose.ok,
          cancelLabel: now.confirmClose.cancel,
        });
        if (ok) core.quitApp().catch(() => {});
      }),
    );
    return () => {
      active = false;
      stops.forEach((stop) => stop());
    };
  }, []);

  useEffect(() => {
    core.setTrayLabels(t.tray.open, t.tray.quit).catch(() => {});
  }, [t.tray.open, t.tray.quit]);

  // Each section opens at its top, not at the scroll of the one before.
  useLayoutEffect(() => {
    if (mainRef.current) mainRef.current.scrollTop = 0;
  }, [section]);

  // ---- update banner ----

  useEffect(() => {
    if (updater.state.status !== 'available' || updateBannerShownRef.current) return;
    updateBannerShownRef.current = true;
    if (noticeRef.current) return;
    const update = updater.state.update;
    setNotice({
      kind: 'success',
      text: (c) => c.t.updates.notice(update.version),
      action: {
        label: (c) => c.t.updates.install,
        run: () => {
          if (runningRef.current) setSection('settings');
          else void install(update);
        },
      },
    });
  }, [updater.state, install, setNotice]);

  // ---- derived ----

  const model = buildEstimateModel(
    speeds,
    mainDrive,
    archive,
    preferences?.compression ?? null,
    sleeping,
    keys,
  );
  const blockContext: BlockContext = { running, archive, scan };
  const sleepBlockedReason = (game: Game) => sleepBlocked(game, blockContext, t);
  const wakeBlockedReason = (game: SleepingGame) => wakeBlocked(game, blockContext, t);
  const progressFor = (appId: number, action: Action, size: number) =>
    progressOf(running, lastProgress, appId, action, size);

  const setLibraryFilter = (letters: string[]) => {
    setLibraryFilterState(letters);
    writeStorage(STORAGE_KEYS.libraryFilter, JSON.stringify(letters));
  };

  const pickArchiveFolder = async (): Promise<ArchiveFolder | null> => {
    const path = await openDialog({
      directory: true,
      title: t.archive.pickerTitle,
      defaultPath: archive?.path,
    });
    if (path === null) return null;
    const folder = await core.setArchiveDir(path);
    // The folder may be on a drive plugged in since the drives were listed.
    await loadArchiveDrives();
    setArchive(folder);
    return folder;
  };

  const chooseArchiveFolder = async () => {
    setArchiveError(null);
    try {
      await pickArchiveFolder();
    } catch (error) {
      setArchiveError({ error });
    }
  };

  const finishOnboarding = (folder: ArchiveFolder | null) => {
    if (folder) setArchive(folder);
    setArchiveError(null);
    setOnboardingRequested(false);
    setSection('library');
    writeStorage(STORAGE_KEYS.onboardingDone, '1');
  };

  // ---- operations ----

  const sleepFlow = async (game: Game) => {
    if (!archive || runningRef.current) return;
    const started = i18nRef.current;
    const same = keys.same(game.library, archive.path);
    const seconds = sleepSeconds(model, game.size_bytes, game.library, archive.path);
    const lines = [
      started.t.confirmSleep.body(started.fmt.bytes(game.size_bytes), archive.path, game.library),
    ];
    if (same) lines.push(started.t.confirmSleep.sameDrive);
    lines.push(started.t.confirmSleep.estimate(started.fmt.duration(seconds)), started.t.confirmSleep.steam);
    const ok = await confirmDialog(lines.join('\n'), {
      title: started.t.confirmSleep.title(game.name),
      kind: 'info',
      okLabel: started.t.confirmSleep.ok,
      cancelLabel: started.t.confirmSleep.cancel,
    });
    if (!ok || runningRef.current) return;
    setRunning({ appId: game.app_id, action: 'sleep' });
    setLastProgress(null);
    setNotice(null);
    try {
      const summary = await core.sleepGame(game.app_id, game.library, game.size_bytes);
      const name = summary.name || game.name;
      const size = summary.size_bytes;
      const archived = summary.archive_bytes;
      const text = (c: LangContext) =>
        same
          ? c.t.notice.asleepSameDrive(
              name,
              c.fmt.bytes(size),
              c.fmt.bytes(archived),
              c.fmt.bytes(Math.max(0, size - archived)),
            )
          : c.t.notice.asleep(name, c.fmt.bytes(size), c.fmt.bytes(archived));
      notifyDesktop(started.t.notify.asleep(name), text(started));
      setNotice({ kind: 'success', text });
    } catch (error) {
      errorNotice(error);
    }
    reloadAfterOperation();
  };

  const wakeFlow = async (game: SleepingGame) => {
    if (runningRef.current) return;
    const started = i18nRef.current;
    setRunning({ appId: game.app_id, action: 'wake' });
    setLastProgress(null);
    setNotice(null);
    try {
      await core.wakeGame(game.app_id);
      notifyDesktop(started.t.notify.awake(game.name), started.t.notice.awake(game.name, game.library));
      setNotice({
        kind: 'success',
        text: (c) => c.t.notice.awake(game.name, game.library),
        action: { label: (c) => c.t.notice.openSteam, run: () => void core.openSteam().catch(errorNotice) },
      });
    } catch (error) {
      errorNotice(error);
    }
    reloadAfterOperation();
  };

  const cancelRunning = () => {
    core.cancelOperation().catch(() => {});
  };

  // ---- settings ----

  const ask = (title: string, message: string, okLabel: string, cancelLabel: string) =>
    confirmDialog(message, { title, kind: 'warning', okLabel, cancelLabel });

  const settingsHandlers: SettingsHandlers = {
    toggle: (field: PreferenceSwitch, value: boolean) => {
      core.updatePreferences({ [field]: value }).then(setPreferences, errorNotice);
    },
    compression: (level: Compression) => {
      core.updatePreferences({ compression: level }).then(setPreferences, errorNotice);
    },
    saveProfile: async (name: string, email: string) => {
      setPreferences(await core.setProfile(name, email));
    },
    changePhoto: async () => {
      try {
        const source = await openDialog({
          title: t.settingsPage.photoPickerTitle,
          filters: [{ name: t.settingsPage.photoFilter, extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }],
        });
        if (source === null) return;
        setPreferences(await core.setAvatar(source));
      } catch (error) {
        errorNotice(error);
      }
    },
    removePhoto: () => {
      core.removeAvatar().then(setPreferences, errorNotice);
    },
    signOut: async () => {
      const s = t.settingsPage;
      if (
        !(await ask(s.confirmSignOutTitle, s.confirmSignOutBody, s.confirmSignOutOk, s.confirmSignOutCancel))
      )
        return;
      try {
        await core.signOut();
      } catch (error) {
        errorNotice(error);
        return;
      }
      // Signed out: the setup opens even when the profile that is left cannot be read.
      setOnboardingRequested(true);
      try {
        setPreferences(await core.getPreferences());
      } catch (error) {
        setPreferences(null);
        errorNotice(error);
      }
    },
    changeArchive: () => void chooseArchiveFolder(),
    replayOnboarding: () => setOnboardingRequested(true),
    checkUpdate: () => void checkNow(),
    installUpdate: () => {
      if (!runningRef.current && updater.state.status === 'available') void install(updater.state.update);
    },
    sendFeedback: () => {
      const version = appInfo?.version ?? '?';
      const system = appInfo?.os ?? '?';
      core.sendFeedback(t.feedback.subject(version), t.feedback.body(version, system)).catch(errorNotice);
    },
    openLogs: () => {
      core.openLogFolder().catch(errorNotice);
    },
    uninstall: async () => {
      const s = t.settingsPage;
      if (
        !(await ask(
          s.confirmUninstallTitle,
          s.confirmUninstallBody,
          s.confirmUninstallOk,
          s.confirmUninstallCancel,
        ))
      )
        return;
      core.uninstall().catch(errorNotice);
    },
  };

  // ---- render ----

  if (onboardingRequested) {
    return (
      <Onboarding
        scan={scan}
        scanFailed={scanError !== null}
        archive={archive}
        keys={keys}
        knownVolumes={volumes.known}
        loadDrives={loadArchiveDrives}
        pickArchiveFolder={pickArchiveFolder}
        speeds={speeds}
        measuring={measuring}
        queueMeasurements={measurements.setQueue}
        finishOnboarding={finishOnboarding}
      />
    );
  }

  const archiveCard = (
    <ArchiveCard
      folder={archive}
      loading={archiveLoading}
      error={archiveError ? describe(archiveError.error) : null}
      onChoose={() => void chooseArchiveFolder()}
      onRefresh={() => {
        // The drive may have been plugged in meanwhile.
        void loadArchiveDrives();
        void loadArchive();
      }}
    />
  );

  const libraryCount = scan ? scan.games.filter((g) => g.state !== 'missing').length + sleeping.length : null;

  return (
    <div className="shell">
      <Sidebar
        section={section}
        onSelect={setSection}
        libraryCount={libraryCount}
        mainDrive={mainDrive}
        archive={archive}
        sleeping={sleeping}
        keys={keys}
        preferences={preferences}
      />
      <main className="main" data-lang={lang} ref={mainRef} data-testid="main">
        {notice && <NoticeBanner notice={notice} onDismiss={() => setNotice(null)} />}
        {section === 'library' && (
          <LibraryPage
            scan={scan}
            scanning={scanning}
            scanError={scanError ? describe(scanError.error) : null}
            archive={archive}
            archiveLoading={archiveLoading}
            archiveCard={archiveCard}
            sleeping={sleeping}
            running={running !== null}
            keys={keys}
            filter={libraryFilter}
            setLibraryFilter={setLibraryFilter}
            onRescan={() => void loadScan()}
            sleepBlockedReason={sleepBlockedReason}
            wakeBlockedReason={wakeBlockedReason}
            progressFor={progressFor}
            onSleep={(game) => void sleepFlow(game)}
            onWake={(game) => void wakeFlow(game)}
            onCancel={cancelRunning}
            estimate={model}
          />
        )}
        {section === 'rules' && <RulesPage />}
        {section === 'activity' && (
          <ActivityPage
            history={history}
            undoState={(entry) => undoOf(entry, history, sleeping, blockContext, t)}
            onUndoSleep={(game) => void wakeFlow(game)}
            onUndoWake={(game) => void sleepFlow(game)}
          />
        )}
        {section === 'drives' && (
          <DrivesPage
            archiveCard={archiveCard}
            libraries={scan ? scan.libraries : null}
            scanError={scanError ? describe(scanError.error) : null}
            rows={speedRowsOf(mainDrive, archive, scan, keys)}
            keys={keys}
            speeds={speeds}
            measuring={measuring}
            running={running !== null}
            onMeasure={(letter) => void measureLetter(letter)}
          />
        )}
        {section === 'settings' && (
          <SettingsPage
            preferences={preferences}
            appInfo={appInfo}
            engineDown={engineDown}
            steamPath={scan ? scan.steam_path : null}
            archivePath={archive ? archive.path : null}
            update={updater.state}
            running={running !== null}
            retentionDays={90}
            handlers={settingsHandlers}
          />
        )}
      </main>
    </div>
  );
}
