import { roundHalfUp } from '../i18n/format';
import { useI18n } from '../i18n/I18nProvider';
import type { ArchiveFolder } from '../types';

export interface ArchiveCardProps {
  folder: ArchiveFolder | null;
  loading: boolean;
  error: string | null;
  onChoose(): void;
  onRefresh(): void;
  /** The drive's name as last seen, told while it is unplugged in place of what holds its mount point. */
  offlineName?: string | null;
}

export function ArchiveCard({ folder, loading, error, onChoose, onRefresh, offlineName }: ArchiveCardProps) {
  const { t, fmt } = useI18n();
  if (!folder && loading) return <div className="archive-card" aria-busy="true" data-testid="archive-card" />;
  if (!folder) {
    return (
      <div className="archive-card setup" data-testid="archive-card" data-form="setup">
        <div className="archive-setup-text">
          <div className="eyebrow">{t.archive.eyebrow}</div>
          <h2 className="archive-title">{t.archive.setupTitle}</h2>
          <p className="archive-text">{t.archive.setupText}</p>
          {error && (
            <p className="archive-error" role="alert" data-testid="archive-error">
              {error}
            </p>
          )}
        </div>
        <button type="button" className="primary-button" onClick={onChoose} data-testid="archive-choose">
          {t.archive.chooseFolder}
        </button>
      </div>
    );
  }
  const usedPercent =
    folder.total_bytes > 0 ? roundHalfUp((1 - folder.free_bytes / folder.total_bytes) * 100) : 0;
  return (
    <div className="archive-card" data-testid="archive-card" data-form="folder" data-online={folder.online}>
      <div className="archive-head">
        <div className="archive-head-text">
          <div className="eyebrow archive-eyebrow">
            <span className={folder.online ? 'status-dot on' : 'status-dot'} aria-hidden="true" />
            {t.archive.eyebrow} · {folder.online ? t.archive.connected : t.archive.notConnected}
          </div>
          <h2 className="archive-title archive-path" title={folder.path}>
            {folder.path}
          </h2>
          <div className="archive-drive">
            {(!folder.online && offlineName) || folder.drive_label} ·{' '}
            {t.archive.kind[folder.kind] ?? t.archive.kind.unknown}
          </div>
        </div>
        <div className="archive-actions">
          {!folder.online && (
            <button
              type="button"
              className="secondary-button"
              disabled={loading}
              onClick={onRefresh}
              data-testid="archive-check-again"
            >
              {t.archive.checkAgain}
            </button>
          )}
          <button type="button" className="secondary-button" onClick={onChoose} data-testid="archive-change">
            {t.archive.change}
          </button>
        </div>
      </div>
      {folder.online && folder.total_bytes > 0 && (
        <div className="archive-space">
          <div className="archive-bar">
            <span style={{ width: `${Math.min(100, Math.max(0, usedPercent))}%` }} />
          </div>
          <span className="archive-free">
            {t.archive.free(fmt.bytes(folder.free_bytes), fmt.bytes(folder.total_bytes))}
          </span>
        </div>
      )}
      {!folder.online && <p className="archive-note">{t.archive.plugIn}</p>}
      {folder.online && !folder.writable && <p className="archive-error">{t.archive.notWritable}</p>}
      {folder.shares_drive_with_library && <p className="archive-note">{t.archive.sharesLibrary}</p>}
      {error && (
        <p className="archive-error" role="alert" data-testid="archive-error">
          {error}
        </p>
      )}
    </div>
  );
}
