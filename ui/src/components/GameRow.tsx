import { useId } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { focusKeys } from '../lib/a11y';
import type { RowProgress } from '../lib/library';
import type { Game } from '../types';
import { DisabledReasonButton } from './DisabledReasonButton';
import { GameCover } from './GameCover';
import { ProgressLine } from './ProgressLine';

export interface GameRowProps {
  game: Game;
  sleepBlocked: string | null;
  progress: RowProgress | null;
  onSleep(): void;
  onCancel(): void;
}

/** Cancel of the running row; it reads out the progress line it stands beside, `progressId`. */
export function CancelButton({
  appId,
  onCancel,
  progressId,
}: {
  appId: number;
  onCancel(): void;
  progressId: string;
}) {
  const { t } = useI18n();
  return (
    <button
      type="button"
      className="row-button cancel-button"
      title={t.progress.cancelTitle}
      aria-describedby={progressId}
      onClick={onCancel}
      data-focus={focusKeys.cancel(appId)}
      data-testid={`cancel-${appId}`}
    >
      {t.progress.cancel}
    </button>
  );
}

export function GameRow({ game, sleepBlocked, progress, onSleep, onCancel }: GameRowProps) {
  const { t, fmt } = useI18n();
  const progressId = useId();
  return (
    <li
      className={progress ? 'game-row running' : 'game-row'}
      data-testid={`game-row-${game.app_id}`}
      data-app-id={game.app_id}
      data-state={game.state}
    >
      <GameCover name={game.name} cover={game.cover} />
      <div className="game-info">
        <div className="game-name">{game.name}</div>
        {progress ? (
          <ProgressLine progress={progress} name={game.name} textId={progressId} />
        ) : (
          <div className="game-meta">
            {fmt.lastPlayed(game.last_played)} · {game.library}
          </div>
        )}
      </div>
      <div className="game-size">{game.state === 'missing' ? '—' : fmt.bytes(game.size_bytes)}</div>
      <div className="game-end">
        {progress ? (
          <CancelButton appId={game.app_id} onCancel={onCancel} progressId={progressId} />
        ) : game.state === 'ready' ? (
          <DisabledReasonButton
            className="row-button sleep-button"
            reason={sleepBlocked}
            title={t.game.sleepTitle}
            onClick={onSleep}
            data-focus={focusKeys.sleep(game.app_id)}
            data-testid={`sleep-${game.app_id}`}
          >
            {t.game.sleep}
          </DisabledReasonButton>
        ) : (
          <span className={`state-pill state-${game.state}`} title={t.game.stateHint[game.state]}>
            {t.game.state[game.state]}
          </span>
        )}
      </div>
    </li>
  );
}
