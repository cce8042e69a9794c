import { useId } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { focusKeys } from '../lib/a11y';
import type { OperationProgress, SleepingGame } from '../types';
import { DisabledReasonButton } from './DisabledReasonButton';
import { GameCover } from './GameCover';
import { CancelButton } from './GameRow';
import { ProgressLine } from './ProgressLine';

export interface AsleepRowProps {
  game: SleepingGame;
  wakeBlocked: string | null;
  progress: OperationProgress | null;
  onWake(): void;
  wakeSeconds: number | null;
  onCancel(): void;
}

export function AsleepRow({ game, wakeBlocked, progress, onWake, wakeSeconds, onCancel }: AsleepRowProps) {
  const { t, fmt } = useI18n();
  const progressId = useId();
  return (
    <li
      className={progress ? 'game-row asleep running' : 'game-row asleep'}
      data-testid={`asleep-row-${game.app_id}`}
      data-app-id={game.app_id}
    >
      <GameCover name={game.name} cover={game.cover} />
      <div className="game-info">
        <div className="game-name">{game.name}</div>
        {progress ? (
          <ProgressLine progress={progress} name={game.name} textId={progressId} />
        ) : (
          <div className="game-meta asleep-meta">
            {/* A long library path gives way; the wake estimate stays in view. */}
            <span className="asleep-since">{t.asleep.since(fmt.date(game.slept_at), game.library)}</span>
            {wakeSeconds !== null && (
              <span className="asleep-wakes" data-testid={`wakes-in-${game.app_id}`}>
                {` · ${t.asleep.wakesIn(fmt.duration(wakeSeconds))}`}
              </span>
            )}
          </div>
        )}
      </div>
      <div className="game-size" title={t.asleep.sizeTitle}>
        {fmt.bytes(game.size_bytes)} → {fmt.bytes(game.archive_bytes)}
      </div>
      <div className="game-end">
        {progress ? (
          <CancelButton appId={game.app_id} onCancel={onCancel} progressId={progressId} />
        ) : (
          <DisabledReasonButton
            className="row-button wake-button"
            reason={wakeBlocked}
            title={t.asleep.wakeTitle(game.library)}
            onClick={onWake}
            data-focus={focusKeys.wake(game.app_id)}
            data-testid={`wake-${game.app_id}`}
          >
            {t.asleep.wake}
          </DisabledReasonButton>
        )}
      </div>
    </li>
  );
}
