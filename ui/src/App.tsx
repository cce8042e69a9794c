import { useLayoutEffect, useRef, useState } from 'react';
import { ActivityPage } from './components/ActivityPage';
import { ArchiveCard } from './components/ArchiveCard';
import { DrivesPage } from './components/DrivesPage';
import { LibraryPage } from './components/LibraryPage';
import { NoticeBanner } from './components/NoticeBanner';
import { Onboarding } from './components/Onboarding';
import { RulesPage } from './components/RulesPage';
import { SettingsPage } from './components/SettingsPage';
import { Sidebar } from './components/Sidebar';
import { useCoreData } from './hooks/useCoreData';
import { useFocusRequest } from './hooks/useFocusRequest';
import { useGameActions } from './hooks/useGameActions';
import { useLibraryFilter } from './hooks/useLibraryFilter';
import { useMeasurements } from './hooks/useMeasurements';
import { useNotices } from './hooks/useNotices';
import { useOnboarding } from './hooks/useOnboarding';
import { useOperation } from './hooks/useOperation';
import { useSettingsHandlers } from './hooks/useSettingsHandlers';
import { useTrayLabels } from './hooks/useTrayLabels';
import { useUpdateBanner } from './hooks/useUpdateBanner';
import { useUpdater } from './hooks/useUpdater';
import { useVolumeEvents } from './hooks/useVolumeEvents';
import { useI18n } from './i18n/I18nProvider';
import {
  archiveDriveName,
  buildEstimateModel,
  progressFor,
  sleepBlockedReason,
  speedRows,
  undoState,
  wakeBlockedReason,
  type BlockContext,
} from './lib/library';
import type { StartCalls } from './ipc/startCalls';
import type { ArchiveFolder, Section } from './types';

// The hooks' order is the order of the calls at start-up: the core's data first, then the shell's
// event subscriptions, then the tray's labels. `start`: the core's start-up calls, when the page's
// entry has sent them already.
export default function App({ start }: { start?: StartCalls }) {
  const { t, describe, lang } = useI18n();
  const [section, setSection] = useState<Section>('library');
  const [libraryFilter, setLibraryFilter] = useLibraryFilter();
  const mainRef = useRef<HTMLElement>(null);
  const requestFocus = useFocusRequest();

  const notices = useNotices();
  const updater = useUpdater();
  const onboarding = useOnboarding(start?.now.archive);
  const data = useCoreData({
    notices,
    onArchiveLoaded: onboarding.archiveLoaded,
    checkForUpdate: updater.checkNow,
    start,
  });
  const { scan, archive, mainDrive, sleeping, history, preferences, volumes } = data;
  const { keys } = volumes;
  const operation = useOperation();
  const measurements = useMeasurements({
    running: operation.running !== null,
    ready: volumes.fresh,
    keys,
    mainDrive,
    archive,
    stored: data.storedSpeeds,
    onError: notices.showError,
  });
  const { speeds, measuring } = measurements;
  useVolumeEvents({ reload: data.reloadVolumes, busy: operation.busy });
  useTrayLabels();
  useUpdateBanner({ updater, notices, busy: operation.busy, openSettings: () => setSection('settings') });

  const estimate = buildEstimateModel(
    speeds,
    mainDrive,
    archive,
    preferences?.compression ?? null,
    sleeping,
    keys,
  );
  const archiveDrive = archiveDriveName(archive, sleeping);
  const actions = useGameActions({
    operation,
    notices,
    archive,
    keys,
    estimate,
    preferences,
    archiveDrive,
    measured: measurements.settled,
    reloadAll: data.reloadAll,
    requestFocus,
  });
  const settingsHandlers = useSettingsHandlers({
    appInfo: data.appInfo,
    setPreferences: data.setPreferences,
    chooseArchiveFolder: data.chooseArchiveFolder,
    openOnboarding: onboarding.request,
    updater,
    busy: operation.busy,
    showError: notices.showError,
  });

  // Each section opens at its top, not at the scroll of the one before. Not at the first render:
  // setting the scroll lays the page out at once, before the start-up's answers are in it.
  const scrolledFor = useRef(section);
  useLayoutEffect(() => {
    if (scrolledFor.current === section) return;
    scrolledFor.current = section;
    if (mainRef.current) mainRef.current.scrollTop = 0;
  }, [section]);

  if (onboarding.requested) {
    const finishOnboarding = (folder: ArchiveFolder | null) => {
      data.adoptArchive(folder);
      onboarding.done();
      setSection('library');
    };
    return (
      <Onboarding
        scan={scan}
        scanFailed={data.scanError !== null}
        archive={archive}
        keys={keys}
        knownVolumes={volumes.known}
        listedDrives={volumes.drives}
        loadDrives={volumes.reload}
        pickArchiveFolder={data.pickArchiveFolder}
        confirmArchiveChange={data.confirmArchiveChange}
        speeds={speeds}
        measuring={measuring}
        queueMeasurements={measurements.setQueue}
        finishOnboarding={finishOnboarding}
      />
    );
  }

  const { running } = operation;
  const blockContext: BlockContext = { running, archive, scan };
  const scanError = data.scanError ? describe(data.scanError.error) : null;
  const archiveCard = (
    <ArchiveCard
      folder={archive}
      loading={data.archiveLoading}
      error={data.archiveError ? describe(data.archiveError.error) : null}
      onChoose={() => void data.chooseArchiveFolder()}
      onRefresh={data.refreshArchive}
      offlineName={archiveDrive}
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
        archiveDrive={archiveDrive}
        sleeping={sleeping}
        keys={keys}
        preferences={preferences}
      />
      <main className="main" data-lang={lang} ref={mainRef} data-testid="main">
        <NoticeBanner notice={notices.notice} onDismiss={() => notices.show(null)} />
        {section === 'library' && (
          <LibraryPage
            scan={scan}
            scanning={data.scanning}
            scanError={scanError}
            archive={archive}
            archiveLoading={data.archiveLoading}
            archiveCard={archiveCard}
            sleeping={sleeping}
            running={running !== null}
            keys={keys}
            filter={libraryFilter}
            setLibraryFilter={setLibraryFilter}
            onRescan={data.rescan}
            sleepBlockedReason={(game) => sleepBlockedReason(game, blockContext, t)}
            wakeBlockedReason={(game) => wakeBlockedReason(game, blockContext, t)}
            progressFor={(appId, action, size) =>
              progressFor(running, operation.progress, appId, action, size, measuring !== null)
            }
            onSleep={(game) => void actions.sleep(game)}
            onWake={(game) => void actions.wake(game)}
            onCancel={operation.cancel}
            estimate={estimate}
          />
        )}
        {section === 'rules' && <RulesPage />}
        {section === 'activity' && (
          <ActivityPage
            history={history}
            undoState={(entry) => undoState(entry, history, sleeping, blockContext, t)}
            onUndoSleep={(game) => void actions.wake(game)}
            onUndoWake={(game) => void actions.sleep(game)}
          />
        )}
        {section === 'drives' && (
          <DrivesPage
            archiveCard={archiveCard}
            libraries={scan ? scan.libraries : null}
            scanError={scanError}
            rows={speedRows(mainDrive, archive, scan, keys)}
            keys={keys}
            speeds={speeds}
            measuring={measuring}
            running={running !== null}
            onMeasure={(letter) => void measurements.measureLetter(letter)}
          />
        )}
        {section === 'settings' && (
          <SettingsPage
            preferences={preferences}
            appInfo={data.appInfo}
            engineDown={data.engineDown}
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
