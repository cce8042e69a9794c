import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import type { MeasureQueue } from '../hooks/useMeasurements';
import { core } from '../ipc/commands';
import { archiveFolderOnDrive, driveKeys, type DriveKeys, type KnownVolume } from '../lib/drives';
import type { ArchiveFolder, Drive, ScanResult, SpeedMap } from '../types';
import { ArchiveDriveStep, type Selection } from './OnboardingDriveStep';
import { LibraryStep } from './OnboardingLibraryStep';
import { WordMark } from './WordMark';

const NUMBERED_STEPS = 2;

export interface OnboardingProps {
  scan: ScanResult | null;
  scanFailed: boolean;
  archive: ArchiveFolder | null;
  /** The page's drive keys; they follow every listing of the drives. */
  keys: DriveKeys;
  knownVolumes: readonly KnownVolume[];
  /** The drives the page listed last: a drive plugged in or out meanwhile shows without a click. */
  listedDrives: readonly Drive[];
  /** Lists the drives for the whole page; null when the listing failed. */
  loadDrives(): Promise<Drive[] | null>;
  pickArchiveFolder(): Promise<ArchiveFolder | null>;
  /** Asks before a folder on another drive replaces one where games sleep; true to go on. */
  confirmArchiveChange(to: string): Promise<boolean>;
  speeds: SpeedMap;
  /** The drive key the page is measuring, or null. */
  measuring: string | null;
  /** Hands the page's one measurement scheduler the drives to measure, or none. */
  queueMeasurements(queue: MeasureQueue | null): void;
  finishOnboarding(folder: ArchiveFolder | null): void;
}

/** The drive to preselect once the drives are listed. */
export function initialSelection(
  drives: readonly Drive[],
  archive: ArchiveFolder | null,
  keys: DriveKeys,
): Selection {
  if (archive) {
    const letter = keys.letter(archive.path);
    const match = drives.find((d) => keys.letter(d.root) === letter);
    return match ? { kind: 'drive', root: match.root } : { kind: 'folder' };
  }
  const first = drives[0];
  return first ? { kind: 'drive', root: first.root } : null;
}

export function Onboarding(props: OnboardingProps) {
  const {
    scan,
    scanFailed,
    archive,
    keys,
    knownVolumes,
    listedDrives,
    loadDrives: listDrives,
    pickArchiveFolder,
    confirmArchiveChange,
    speeds,
    measuring,
    queueMeasurements,
    finishOnboarding,
  } = props;
  const { t, describe } = useI18n();
  const [step, setStep] = useState<0 | 1 | 2>(0);
  const [drives, setDrives] = useState<Drive[] | null>(null);
  const [selection, setSelection] = useState<Selection>(null);
  const [folder, setFolder] = useState<ArchiveFolder | null>(archive);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // Drives measured for this showing of the onboarding, whether or not that succeeded.
  const tried = useRef(new Set<string>());
  const archiveRef = useRef(archive);
  archiveRef.current = archive;
  const volumesRef = useRef(knownVolumes);
  volumesRef.current = knownVolumes;
  const keysRef = useRef(keys);
  keysRef.current = keys;

  const loadDrives = useCallback(async () => {
    setDrives(null);
    const list = (await listDrives()) ?? [];
    setDrives(list);
    // The page's keys learn the new list with the next render; the selection needs them now.
    const listKeys = driveKeys([
      ...volumesRef.current,
      ...list.map((d) => ({ root: d.root, label: d.name })),
    ]);
    setSelection((current) => current ?? initialSelection(list, archiveRef.current, listKeys));
  }, [listDrives]);

  useEffect(() => {
    void loadDrives();
  }, [loadDrives]);

  // A later listing of the page's (after a plug or an unplug) replaces the one shown; a choice of
  // a drive that went away falls back to the first choice again.
  const shown = drives !== null;
  useEffect(() => {
    if (!shown) return;
    setDrives([...listedDrives]);
    setSelection((current) =>
      current?.kind === 'drive' && !listedDrives.some((d) => d.root === current.root)
        ? initialSelection(listedDrives, archiveRef.current, keysRef.current)
        : (current ?? initialSelection(listedDrives, archiveRef.current, keysRef.current)),
    );
  }, [listedDrives, shown]);

  // The drive step measures the listed drives, one at a time with the page's own measurements.
  useEffect(() => {
    if (step !== 2 || drives === null) {
      queueMeasurements(null);
      return;
    }
    queueMeasurements({ letters: drives.map((d) => keys.letter(d.root)), tried: tried.current });
  }, [step, drives, keys, queueMeasurements]);
  useEffect(() => () => queueMeasurements(null), [queueMeasurements]);

  const chooseFolder = async () => {
    setError(null);
    try {
      const picked = await pickArchiveFolder();
      if (picked) {
        setFolder(picked);
        setSelection({ kind: 'folder' });
      }
    } catch (err) {
      setError(describe(err));
    }
  };

  const applyChoice = async (): Promise<{ done: boolean; folder: ArchiveFolder | null }> => {
    setError(null);
    if (
      selection === null ||
      selection.kind === 'folder' ||
      (folder && keys.letter(folder.path) === keys.letter(selection.root))
    ) {
      return { done: true, folder };
    }
    if (!(await confirmArchiveChange(archiveFolderOnDrive(keys.letter(selection.root))))) {
      return { done: false, folder };
    }
    setSaving(true);
    try {
      const made = await core.useDriveForArchive(selection.root);
      // The drive may have gone or come since it was listed; its key must be the one it has now.
      await listDrives();
      setFolder(made);
      return { done: true, folder: made };
    } catch (err) {
      setError(describe(err));
      return { done: false, folder };
    } finally {
      setSaving(false);
    }
  };

  const onMain = async () => {
    if (step === 0) setStep(1);
    else if (step === 1) setStep(2);
    else {
      const result = await applyChoice();
      if (result.done) finishOnboarding(result.folder);
    }
  };

  const onSide = () => {
    setError(null);
    if (step === 0) finishOnboarding(archive);
    else setStep(step === 2 ? 1 : 0);
  };

  const mainLabel = step === 0 ? t.onboarding.start : step === 1 ? t.onboarding.next : t.onboarding.finish;

  return (
    <main className="onboarding" data-testid="screen-onboarding" data-step={step}>
      <div className="onboarding-stage">
        {step === 0 && <WelcomeStep />}
        {step === 1 && (
          <LibraryStep
            label={t.onboarding.libraryLabel(NUMBERED_STEPS)}
            scan={scan}
            scanFailed={scanFailed}
            keys={keys}
          />
        )}
        {step === 2 && (
          <ArchiveDriveStep
            label={t.onboarding.driveLabel(NUMBERED_STEPS)}
            drives={drives}
            selection={selection}
            onSelect={(root) => setSelection({ kind: 'drive', root })}
            onSelectFolder={() => setSelection({ kind: 'folder' })}
            folder={folder}
            speeds={speeds}
            measuring={measuring}
            keys={keys}
            error={error}
            onChooseFolder={() => void chooseFolder()}
            onCheckAgain={() => void loadDrives()}
          />
        )}
      </div>
      <footer className="onboarding-footer">
        <div className="footer-side">
          <button type="button" className="footer-link" onClick={onSide} data-testid="onboarding-side-button">
            {step === 0 ? t.onboarding.skip : t.onboarding.back}
          </button>
        </div>
        <div className="dots" aria-hidden="true">
          {[0, 1, 2].map((i) => (
            <span key={i} className={i === step ? 'dot current' : 'dot'} />
          ))}
        </div>
        <div className="footer-main">
          <button
            type="button"
            className="onboarding-main"
            disabled={saving}
            onClick={() => void onMain()}
            data-testid="onboarding-main-button"
          >
            {mainLabel}
          </button>
        </div>
      </footer>
    </main>
  );
}

function WelcomeStep() {
  const { t } = useI18n();
  // The setup opens on its greeting, from Settings or after a sign-out too: the focus starts there
  // rather than on the body, where the control that opened it was.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) heading.current?.focus();
  }, []);
  return (
    <div className="welcome" data-testid="onboarding-step-0">
      <div className="welcome-name">
        <span className="welcome-outline" aria-hidden="true">
          ivra
        </span>
        <h1 className="welcome-solid" tabIndex={-1} ref={heading}>
          <WordMark size={96} />
        </h1>
      </div>
      <p className="welcome-tagline">{t.onboarding.tagline}</p>
      <p className="welcome-lead">{t.onboarding.lead}</p>
    </div>
  );
}
