import { messageCode } from '../i18n/describe';
import { useI18n } from '../i18n/I18nProvider';
import { focusKeys } from '../lib/a11y';
import type { UndoState } from '../lib/library';
import type { Game, OperationRecord, SleepingGame } from '../types';
import { DisabledReasonButton } from './DisabledReasonButton';

export interface ActivityPageProps {
  history: OperationRecord[];
  undoState(entry: OperationRecord): UndoState;
  onUndoSleep(game: SleepingGame): void;
  onUndoWake(game: Game): void;
}

export function ActivityPage(props: ActivityPageProps) {
  const { t } = useI18n();
  return (
    <section className="section-page" data-testid="screen-activity">
      <div className="eyebrow">{t.activityPage.eyebrow}</div>
      <h1 className="title activity-title">{t.activityPage.title}</h1>
      <HistoryList {...props} />
    </section>
  );
}

export function HistoryList({ history, undoState, onUndoSleep, onUndoWake }: ActivityPageProps) {
  const { t, fmt, describe } = useI18n();
  if (history.length === 0)
    return (
      <p className="history-empty" data-testid="history-empty">
        {t.history.empty}
      </p>
    );
  return (
    <ul className="history" data-testid="history">
      {history.map((entry) => {
        const undo = undoState(entry);
        // A run the user stopped is failed in the journal, but nothing went wrong.
        const stopped = entry.status === 'failed' && messageCode(entry.message) === 'cancelled';
        const took =
          entry.finished_at !== null && entry.finished_at !== undefined && entry.status === 'done'
            ? ` · ${t.history.took(fmt.duration(entry.finished_at - entry.started_at))}`
            : '';
        return (
          <li
            className="history-line"
            key={entry.id}
            data-testid={`history-row-${entry.id}`}
            data-app-id={entry.app_id}
            data-status={entry.status}
          >
            <span className={`history-action ${entry.action}`}>
              {entry.action === 'sleep' ? t.history.sleep : t.history.wake}
            </span>
            <div className="history-main">
              <div className="history-name">
                {entry.name}
                <span className="history-dim">
                  {' · '}
                  {fmt.dateTime(entry.started_at)}
                  {entry.size_bytes > 0 && ` · ${fmt.bytes(entry.size_bytes)}`}
                  {took}
                </span>
              </div>
              {entry.message !== null && entry.message !== undefined && entry.message !== '' && (
                <div className="history-message">{describe(entry.message)}</div>
              )}
            </div>
            <span className={`history-status status-${stopped ? 'stopped' : entry.status}`}>
              {stopped ? t.history.stopped : (t.history.status[entry.status] ?? entry.status)}
            </span>
            <span className="history-undo">
              {undo.kind !== 'none' && (
                <DisabledReasonButton
                  className="row-button undo-button"
                  reason={undo.blocked}
                  title={entry.action === 'sleep' ? t.history.undoSleep : t.history.undoWake}
                  onClick={() => (undo.kind === 'wake' ? onUndoSleep(undo.game) : onUndoWake(undo.game))}
                  data-focus={focusKeys.undo(entry.app_id)}
                  data-testid={`undo-${entry.id}`}
                  data-app-id={entry.app_id}
                >
                  {t.history.undo}
                </DisabledReasonButton>
              )}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
