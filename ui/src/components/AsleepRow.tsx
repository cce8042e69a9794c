import { useId } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { focusKeys } from '../lib/a11y';
import type { RowProgress } from '../lib/library';
import type { SleepingGame } from '../types';
import { DisabledReasonButton } from './DisabledReasonButton';
import { GameCover } from './GameCover';
import { CancelButton } from './GameRow';
import { ProgressLine } from './ProgressLine';

export interface AsleepRowProps {
  game: SleepingGame;
  wakeBlocked: string | null;
  progress: RowProgress | null;
  onWake(): void;
  wakeSeconds: number | null;
  onCancel(): void;
}

export function AsleepRow({ game, wakeBlocked, progress, onWake, wakeSeconds, onCancel }: AsleepRowProps) {
  const { t, fmt } = useI18n();
  const progressId = useId();
  const offlineReasonId = useId();
  const offline = game.offline_drive !== undefined;
  return (
    <li
      className={progress ? 'game-row asleep running' : 'game-row asleep'}
      data-testid={`asleep-row-${game.app_id}`}
      data-app-id={game.app_id}
      data-offline={offline || undefined}
    >
      <GameCover name={game.name} cover={game.cover} />
      <div className="game-info">
        <div className="game-name">{game.name}</div>
        {progress ? (
          <ProgressLine progress={progress} name={game.name} textId={progressId} />
        ) : (
          <div className="game-meta asleep-meta">
            {/* A long library path gives way; the date stays whole. */}
            <div className="asleep-line">
              <span className="asleep-since">{t.asleep.since(fmt.date(game.slept_at))}</span>
              <span className="asleep-from">{` · ${t.asleep.from(game.library)}`}</span>
            </div>
            {offline ? (
              // Why Wake is off, in words: a sleeping game whose drive is away is not lost.
              <div
                className="asleep-offline"
                id={offlineReasonId}
                data-testid={`wake-blocked-${game.app_id}`}
              >
                {wakeBlocked}
              </div>
            ) : (
              wakeSeconds !== null && (
                <div className="asleep-wakes" data-testid={`wakes-in-${game.app_id}`}>
                  {t.asleep.wakesIn(fmt.duration(wakeSeconds))}
                </div>
              )
            )}
          </div>
        )}
      </div>
      <div className="game-size" title={t.asleep.sizeTitle}>
        {fmt.bytes(game.size_bytes)}
        {/* The journal does not know an unplugged archive's size: none is shown rather than 0. */}
        {!(offline && game.archive_bytes === 0) && <> → {fmt.bytes(game.archive_bytes)}</>}
      </div>
      <div className="game-end">
        {progress ? (
          <CancelButton appId={game.app_id} onCancel={onCancel} progressId={progressId} />
        ) : (
          <DisabledReasonButton
            className="row-button wake-button"
            reason={wakeBlocked}
            reasonId={offline ? offlineReasonId : undefined}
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
