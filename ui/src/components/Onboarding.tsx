import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import type { MeasureQueue } from '../hooks/useMeasurements';
import { core } from '../ipc/commands';
import { archiveFolderOnDrive, driveKeys, driveName, type DriveKeys, type KnownVolume } from '../lib/drives';
import type { ArchiveFolder, Drive, ScanResult, SpeedMap } from '../types';
import { WordMark } from './WordMark';

const IDLE_SECONDS = 30 * 86_400;
const NUMBERED_STEPS = 2;

export type Selection = { kind: 'drive'; root: string } | { kind: 'folder' } | null;

export interface OnboardingProps {
  scan: ScanResult | null;
  scanFailed: boolean;
  archive: ArchiveFolder | null;
  /** The page's drive keys; they follow every listing of the drives. */
  keys: DriveKeys;
  knownVolumes: readonly KnownVolume[];
  /** Lists the drives for the whole page; null when the listing failed. */
  loadDrives(): Promise<Drive[] | null>;
  pickArchiveFolder(): Promise<ArchiveFolder | null>;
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

/** Games that count as idle: never played, or last played more than 30 days before now. */
export function idleCount(lastPlayed: readonly (number | null)[], nowSeconds: number): number {
  return lastPlayed.filter((t) => t === null || t === undefined || t < nowSeconds - IDLE_SECONDS).length;
}

function hasSpeed(speeds: SpeedMap, letter: string): boolean {
  return Object.prototype.hasOwnProperty.call(speeds, letter);
}

export function Onboarding(props: OnboardingProps) {
  const {
    scan,
    scanFailed,
    archive,
    keys,
    knownVolumes,
    loadDrives: listDrives,
    pickArchiveFolder,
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
    <div className="onboarding" data-testid="screen-onboarding" data-step={step}>
      <div className="onboarding-stage">
        {step === 0 && <WelcomeStep />}
        {step === 1 && <LibraryStep scan={scan} scanFailed={scanFailed} keys={keys} />}
        {step === 2 && (
          <ArchiveDriveStep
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
    </div>
  );
}

function WelcomeStep() {
  const { t } = useI18n();
  return (
    <div className="welcome" data-testid="onboarding-step-0">
      <div className="welcome-name">
        <span className="welcome-outline" aria-hidden="true">
          ivra
        </span>
        <h1 className="welcome-solid">
          <WordMark size={96} />
        </h1>
      </div>
      <p className="welcome-tagline">{t.onboarding.tagline}</p>
      <p className="welcome-lead">{t.onboarding.lead}</p>
    </div>
  );
}

function LibraryStep({
  scan,
  scanFailed,
  keys,
}: {
  scan: ScanResult | null;
  scanFailed: boolean;
  keys: DriveKeys;
}) {
  const { t, fmt } = useI18n();
  const installed = (scan?.games ?? []).filter((g) => g.state !== 'missing');
  const size = fmt.bytes(installed.reduce((sum, g) => sum + g.size_bytes, 0));
  const blank = size.indexOf(' ');
  const sizeNumber = blank < 0 ? size : size.slice(0, blank);
  const sizeUnit = blank < 0 ? '' : size.slice(blank + 1);
  const letters = new Set(installed.map((g) => keys.letter(g.library)));
  const onlyLetter = letters.size === 1 ? [...letters][0] : undefined;
  const caption =
    onlyLetter !== undefined
      ? t.onboarding.onDrive(sizeUnit, driveName(keys, onlyLetter, t.speed.rolePc))
      : t.onboarding.installed(sizeUnit);
  const idle = idleCount(
    installed.map((g) => g.last_played),
    Date.now() / 1000,
  );

  return (
    <div className="step-panel" data-testid="onboarding-step-1">
      <div className="step-label">{t.onboarding.libraryLabel(NUMBERED_STEPS)}</div>
      <h1 className="step-heading">
        {scanFailed
          ? t.onboarding.libraryMissing
          : scan
            ? t.onboarding.libraryTitle
            : t.onboarding.libraryReading}
      </h1>
      <div className="step-card">
        <div className="steam-row">
          <div>
            <div className="steam-name">Steam</div>
            <div className="steam-path">
              {scan ? scan.steam_path : scanFailed ? t.onboarding.libraryMissingText : '…'}
            </div>
          </div>
          {scanFailed ? (
            <span className="steam-status error">{t.onboarding.notFound}</span>
          ) : scan ? (
            <span className="steam-status">
              <span className="status-dot on-accent" aria-hidden="true" />
              {t.onboarding.connected}
            </span>
          ) : null}
        </div>
        {scan && (
          <div className="figures">
            <div className="figure">
              <div className="figure-value">{installed.length}</div>
              <div className="figure-label">{t.onboarding.gamesInstalled}</div>
            </div>
            <div className="figure">
              <div className="figure-value">{sizeNumber}</div>
              <div className="figure-label">{caption}</div>
            </div>
            <div className="figure">
              <div className="figure-value lilac">{idle}</div>
              <div className="figure-label">{t.onboarding.idle}</div>
            </div>
          </div>
        )}
      </div>
      <div className="launchers">
        {t.onboarding.launchers} <span className="badge">{t.onboarding.soon}</span>
      </div>
    </div>
  );
}

interface ArchiveDriveStepProps {
  drives: Drive[] | null;
  selection: Selection;
  onSelect(root: string): void;
  onSelectFolder(): void;
  folder: ArchiveFolder | null;
  speeds: SpeedMap;
  measuring: string | null;
  keys: DriveKeys;
  error: string | null;
  onChooseFolder(): void;
  onCheckAgain(): void;
}

function ArchiveDriveStep(props: ArchiveDriveStepProps) {
  const { drives, selection, folder, speeds, measuring, keys, error } = props;
  const { t, fmt } = useI18n();
  const selectedDrive = selection?.kind === 'drive' ? selection.root : null;
  const folderLetter = folder ? keys.letter(folder.path) : null;
  const selectedListed = selectedDrive !== null && (drives ?? []).some((d) => d.root === selectedDrive);
  const showFolder =
    folder !== null &&
    !(selectedListed && selectedDrive !== null && keys.letter(selectedDrive) === folderLetter);
  let where: string | null = null;
  if (selectedDrive !== null) {
    const letter = keys.letter(selectedDrive);
    where = folder && folderLetter === letter ? folder.path : archiveFolderOnDrive(letter);
  }

  return (
    <div
      className="step-panel"
      role="region"
      aria-labelledby="drive-step-title"
      data-testid="onboarding-step-2"
    >
      <div className="step-label">{t.onboarding.driveLabel(NUMBERED_STEPS)}</div>
      <h1 className="step-heading" id="drive-step-title">
        {t.onboarding.driveTitle}
      </h1>
      <div className="drive-options" role="radiogroup" aria-label={t.onboarding.driveTitle}>
        {(drives ?? []).map((drive) => {
          const letter = keys.letter(drive.root);
          const kind = t.archive.kind[drive.kind] ?? t.archive.kind.unknown;
          const details = [
            drive.removable ? `${t.onboarding.usb} ${kind}` : kind,
            fmt.bytes(drive.total_bytes),
          ];
          const speed = hasSpeed(speeds, letter) ? speeds[letter] : undefined;
          if (speed) details.push(t.speed.perSecond(fmt.bytes(speed.read_bytes_per_sec)));
          else if (measuring === letter) details.push(t.onboarding.measuringSpeed);
          if (drive.has_steam_library) details.push(t.onboarding.alsoSteam);
          const chosen = selectedDrive === drive.root;
          return (
            <button
              type="button"
              role="radio"
              aria-checked={chosen}
              key={drive.root}
              className={chosen ? 'drive-option chosen' : 'drive-option'}
              onClick={() => props.onSelect(drive.root)}
              data-testid="onboarding-drive"
              data-root={drive.root}
            >
              <span className="radio-dot" aria-hidden="true" />
              <span className="drive-text">
                <span className="drive-name">
                  {drive.name || keys.name(drive.root) || t.onboarding.localDisk}
                  <span className="drive-where"> · {letter}</span>
                </span>
                <span className="drive-detail">{details.join(' · ')}</span>
              </span>
              <span className="drive-free">{t.onboarding.free(fmt.bytes(drive.free_bytes))}</span>
            </button>
          );
        })}
        {showFolder && folder && (
          <button
            type="button"
            role="radio"
            aria-checked={selection?.kind === 'folder'}
            className={selection?.kind === 'folder' ? 'drive-option chosen' : 'drive-option'}
            onClick={props.onSelectFolder}
            data-testid="onboarding-folder-option"
          >
            <span className="radio-dot" aria-hidden="true" />
            <span className="drive-text">
              <span className="drive-name">{t.onboarding.folder}</span>
              <span className="drive-detail">{folder.path}</span>
            </span>
            <span className="drive-free">{t.onboarding.free(fmt.bytes(folder.free_bytes))}</span>
          </button>
        )}
      </div>
      {drives !== null && drives.length === 0 && !folder && (
        <p className="step-note" data-testid="onboarding-no-drives">
          {t.onboarding.noDrives}
        </p>
      )}
      <div className="drive-option nas" aria-disabled="true">
        <span className="radio-dot" aria-hidden="true" />
        <span className="drive-text">
          <span className="drive-name">{t.onboarding.nas}</span>
        </span>
        <span className="badge">{t.onboarding.soon}</span>
      </div>
      <div className="step-links">
        <button
          type="button"
          className="footer-link"
          onClick={props.onChooseFolder}
          data-testid="onboarding-choose-folder"
        >
          {t.onboarding.chooseFolder}
        </button>
        <button
          type="button"
          className="footer-link"
          onClick={props.onCheckAgain}
          data-testid="onboarding-check-again"
        >
          {t.onboarding.checkAgain}
        </button>
      </div>
      {where !== null && (
        <p className="step-note" data-testid="onboarding-where">
          {t.onboarding.whereNote(where)}
        </p>
      )}
      {error && (
        <p className="step-error" role="alert" data-testid="onboarding-error">
          {error}
        </p>
      )}
    </div>
  );
}
