import { roundHalfUp } from '../i18n/format';
import { useI18n } from '../i18n/I18nProvider';
import type { Texts } from '../i18n/types';
import { useTransferRate } from '../hooks/useTransferRate';
import { coreProgress, type RowProgress } from '../lib/library';

export function progressLabel(t: Texts, progress: RowProgress): string {
  switch (progress.phase) {
    case 'cleaning':
      return progress.action === 'sleep' ? t.progress.cleaningSleep : t.progress.cleaningWake;
    case 'waiting_for_steam':
      return t.progress.waitingForSteam;
    case 'waiting_for_drive':
      return t.progress.waitingForDrive;
    case 'archiving':
      return t.progress.archiving;
    case 'verifying':
      return t.progress.verifying;
    case 'extracting':
      return t.progress.extracting;
    default:
      return '';
  }
}

export function progressPercent(progress: RowProgress): number {
  const fraction = progress.total_bytes > 0 ? progress.done_bytes / progress.total_bytes : 0;
  return roundHalfUp(fraction * 100);
}

/** What the progress bar says to assistive technology: the phase, and the share done once known. */
export function progressValueText(t: Texts, progress: RowProgress): string {
  const label = progressLabel(t, progress);
  return progress.phase === 'waiting_for_steam' || progress.phase === 'waiting_for_drive'
    ? label
    : `${label} · ${progressPercent(progress)}%`;
}

/** The running row's bar and its text; `textId` names the text, which the row's Cancel reads out. */
export function ProgressLine({
  progress,
  name,
  textId,
}: {
  progress: RowProgress;
  name: string;
  textId: string;
}) {
  const { t, fmt } = useI18n();
  const rate = useTransferRate(coreProgress(progress));
  // Waiting for Steam the bar is full; waiting for the drive test nothing has started yet.
  const waiting = progress.phase === 'waiting_for_steam' || progress.phase === 'waiting_for_drive';
  const percent = progressPercent(progress);
  const width = progress.phase === 'waiting_for_steam' ? 100 : Math.min(100, Math.max(0, percent));
  return (
    <div
      className={`progress progress-${progress.action}`}
      data-testid="progress"
      data-phase={progress.phase}
    >
      {/* Waiting for Steam has no share done: the bar is then indeterminate. */}
      <div
        className="progress-track"
        role="progressbar"
        aria-label={name}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={waiting ? undefined : width}
        aria-valuetext={progressValueText(t, progress)}
        data-testid="progressbar"
      >
        <div className="progress-bar" style={{ width: `${width}%` }} />
      </div>
      {waiting ? (
        <div className="progress-waiting" id={textId}>
          {progressLabel(t, progress)}
        </div>
      ) : (
        <div className="progress-text" id={textId}>
          {progressLabel(t, progress)} · {percent}%
          {rate && (
            <>
              {' · '}
              {t.progress.perSecond(fmt.bytes(rate.bytesPerSecond))}
              {' · '}
              {fmt.timeLeft(rate.secondsLeft)}
            </>
          )}
        </div>
      )}
    </div>
  );
}
