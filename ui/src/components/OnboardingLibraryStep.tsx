import { useI18n } from '../i18n/I18nProvider';
import { driveName, type DriveKeys } from '../lib/drives';
import type { ScanResult } from '../types';

const IDLE_SECONDS = 30 * 86_400;

/** Games that count as idle: never played, or last played more than 30 days before now. */
export function idleCount(lastPlayed: readonly (number | null)[], nowSeconds: number): number {
  return lastPlayed.filter((t) => t === null || t === undefined || t < nowSeconds - IDLE_SECONDS).length;
}

export interface LibraryStepProps {
  /** The step's number among the setup's steps. */
  label: string;
  scan: ScanResult | null;
  scanFailed: boolean;
  keys: DriveKeys;
}

/** The setup's look at the Steam library: where it is, how much it holds, how much lies idle. */
export function LibraryStep({ label, scan, scanFailed, keys }: LibraryStepProps) {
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
      <div className="step-label">{label}</div>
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
