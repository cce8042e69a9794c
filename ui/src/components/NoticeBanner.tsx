import { useI18n } from '../i18n/I18nProvider';
import type { Notice } from '../notice';

export function NoticeBanner({ notice, onDismiss }: { notice: Notice; onDismiss(): void }) {
  const ctx = useI18n();
  return (
    <div
      className={`banner banner-${notice.kind}`}
      role={notice.kind === 'error' ? 'alert' : 'status'}
      data-testid="notice-banner"
      data-kind={notice.kind}
    >
      <p className="banner-text" data-testid="notice-text">
        {notice.text(ctx)}
      </p>
      {notice.action && (
        <button
          type="button"
          className="banner-action"
          onClick={notice.action.run}
          data-testid="notice-action"
        >
          {notice.action.label(ctx)}
        </button>
      )}
      <button
        type="button"
        className="banner-close"
        aria-label={ctx.t.notice.dismiss}
        onClick={onDismiss}
        data-testid="notice-dismiss"
      >
        ×
      </button>
    </div>
  );
}
