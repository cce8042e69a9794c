import { useI18n } from '../i18n/I18nProvider';
import { focusKeys } from '../lib/a11y';
import type { Notice } from '../notice';

/**
 * The one notice banner. Its status region stays on the page with or without a notice, so a
 * screen reader hears each text put into it; a region mounted already filled is often not read.
 * The banner itself takes the focus when the row an action started from is gone.
 */
export function NoticeBanner({ notice, onDismiss }: { notice: Notice | null; onDismiss(): void }) {
  const ctx = useI18n();
  return (
    <div
      className={notice ? `banner banner-${notice.kind}` : 'banner-idle'}
      tabIndex={notice ? -1 : undefined}
      data-focus={notice ? focusKeys.notice : undefined}
      data-testid={notice ? 'notice-banner' : undefined}
      data-kind={notice?.kind}
    >
      <div className="banner-text" role="status" aria-live="polite" data-testid="status-region">
        {notice && <p data-testid="notice-text">{notice.text(ctx)}</p>}
      </div>
      {notice?.action && (
        <button
          type="button"
          className="banner-action"
          onClick={notice.action.run}
          data-testid="notice-action"
        >
          {notice.action.label(ctx)}
        </button>
      )}
      {notice && (
        <button
          type="button"
          className="banner-close"
          aria-label={ctx.t.notice.dismiss}
          onClick={onDismiss}
          data-testid="notice-dismiss"
        >
          ×
        </button>
      )}
    </div>
  );
}
