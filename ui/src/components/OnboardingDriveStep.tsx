import { useI18n } from '../i18n/I18nProvider';
import { onRadioGroupKeyDown, radioTabIndex } from '../lib/a11y';
import { archiveFolderOnDrive, speedOf, type DriveKeys } from '../lib/drives';
import type { ArchiveFolder, Drive, SpeedMap } from '../types';

/** The setup's choice: a listed drive (a folder is made on it), the folder already chosen, or none. */
export type Selection = { kind: 'drive'; root: string } | { kind: 'folder' } | null;

export interface ArchiveDriveStepProps {
  /** The step's number among the setup's steps. */
  label: string;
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

/** The setup's choice of where sleeping games are kept: a listed drive or a folder. */
export function ArchiveDriveStep(props: ArchiveDriveStepProps) {
  const { label, drives, selection, folder, speeds, measuring, keys, error } = props;
  const { t, fmt } = useI18n();
  const selectedDrive = selection?.kind === 'drive' ? selection.root : null;
  const folderLetter = folder ? keys.letter(folder.path) : null;
  const selectedListed = selectedDrive !== null && (drives ?? []).some((d) => d.root === selectedDrive);
  const showFolder =
    folder !== null &&
    !(selectedListed && selectedDrive !== null && keys.letter(selectedDrive) === folderLetter);
  // The choice shown as chosen, if any: the roving tab stop sits on it.
  const anyChosen = selectedListed || (showFolder && selection?.kind === 'folder');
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
      <div className="step-label">{label}</div>
      <h1 className="step-heading" id="drive-step-title">
        {t.onboarding.driveTitle}
      </h1>
      <div
        className="drive-options"
        role="radiogroup"
        aria-label={t.onboarding.driveTitle}
        onKeyDown={onRadioGroupKeyDown}
      >
        {(drives ?? []).map((drive, index) => {
          const letter = keys.letter(drive.root);
          const kind = t.archive.kind[drive.kind] ?? t.archive.kind.unknown;
          const details = [
            drive.removable ? `${t.onboarding.usb} ${kind}` : kind,
            fmt.bytes(drive.total_bytes),
          ];
          const speed = speedOf(speeds, letter);
          if (speed) details.push(t.speed.perSecond(fmt.bytes(speed.read_bytes_per_sec)));
          else if (measuring === letter) details.push(t.onboarding.measuringSpeed);
          if (drive.has_steam_library) details.push(t.onboarding.alsoSteam);
          const chosen = selectedDrive === drive.root;
          return (
            <button
              type="button"
              role="radio"
              aria-checked={chosen}
              tabIndex={radioTabIndex(chosen, index, anyChosen)}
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
            tabIndex={radioTabIndex(selection?.kind === 'folder', drives?.length ?? 0, anyChosen)}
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
