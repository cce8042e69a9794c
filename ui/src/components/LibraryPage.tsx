import { useLayoutEffect, type ReactNode } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { driveName, type DriveKeys } from '../lib/drives';
import { wakeSeconds, type EstimateModel } from '../lib/estimate';
import { driveOptions, effectiveSelection, freedTotal, passesFilter, type RowProgress } from '../lib/library';
import type { Action, ArchiveFolder, Game, ScanResult, SleepingGame } from '../types';
import { AsleepRow } from './AsleepRow';
import { DriveFilter } from './DriveFilter';
import { GameRow } from './GameRow';

export interface LibraryPageProps {
  scan: ScanResult | null;
  scanning: boolean;
  scanError: string | null;
  archive: ArchiveFolder | null;
  archiveLoading: boolean;
  archiveCard: ReactNode;
  sleeping: SleepingGame[];
  running: boolean;
  keys: DriveKeys;
  filter: string[];
  setLibraryFilter(letters: string[]): void;
  onRescan(): void;
  sleepBlockedReason(game: Game): string | null;
  wakeBlockedReason(game: SleepingGame): string | null;
  progressFor(appId: number, action: Action, size: number): RowProgress | null;
  onSleep(game: Game): void;
  onWake(game: SleepingGame): void;
  onCancel(): void;
  estimate: EstimateModel;
}

// When the first game rows entered the document, for the start benchmark (a performance mark,
// read through the page's performance timeline). Once per page.
const FIRST_ROWS_MARK = 'ivra-first-rows';
function markFirstRows(): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  if (performance.getEntriesByName(FIRST_ROWS_MARK).length === 0) performance.mark(FIRST_ROWS_MARK);
}

export function LibraryPage(props: LibraryPageProps) {
  const { scan, scanning, scanError, archive, archiveLoading, sleeping, running, keys } = props;
  const { t, fmt } = useI18n();

  const games = scan?.games ?? [];
  const options = driveOptions(games, sleeping, keys);
  const selection = effectiveSelection(props.filter, options);
  const shownGames = games.filter((g) => passesFilter(g.library, selection, keys));
  const counted = shownGames.filter((g) => g.state !== 'missing');
  const countedBytes = counted.reduce((sum, g) => sum + g.size_bytes, 0);
  const shownSleeping = sleeping.filter((g) => passesFilter(g.library, selection, keys));
  const freed = freedTotal(shownSleeping, archive, keys);
  const rowsShown = shownGames.length > 0;
  useLayoutEffect(() => {
    if (rowsShown) markFirstRows();
  }, [rowsShown]);

  return (
    <section className="library" data-testid="screen-library">
      <div className="library-top">
        <div className="heading">
          <div className="eyebrow">{t.library.eyebrow}</div>
          <h1 className="title" data-testid="library-title">
            {scan ? (
              <>
                {t.library.games(counted.length)} · <span className="accent">{fmt.bytes(countedBytes)}</span>
              </>
            ) : scanError !== null ? (
              t.library.scanFailed
            ) : (
              t.library.reading
            )}
          </h1>
        </div>
        <div className="library-actions">
          {options.length >= 2 && (
            <DriveFilter
              options={options}
              selected={selection}
              onChange={props.setLibraryFilter}
              nameOf={(letter) => driveName(keys, letter, t.speed.rolePc)}
            />
          )}
          <button
            type="button"
            className="pill-button"
            disabled={scanning || running}
            onClick={props.onRescan}
            data-testid="rescan"
          >
            {scanning ? t.library.scanning : t.library.rescan}
          </button>
        </div>
      </div>

      {!archive && !archiveLoading && props.archiveCard}

      {scanError !== null && (
        <div className="panel" role="alert" data-testid="scan-failed">
          {/* Without a scan the heading already says it. */}
          {scan && <h2 className="panel-title">{t.library.scanFailed}</h2>}
          <p className="panel-text">{scanError}</p>
        </div>
      )}

      {scan && games.length === 0 && (
        <div className="panel" data-testid="library-empty">
          <h2 className="panel-title">{t.library.emptyTitle}</h2>
          <p className="panel-text">{t.library.emptyText}</p>
        </div>
      )}

      {scan && games.length > 0 && shownGames.length === 0 && shownSleeping.length === 0 && (
        <div className="panel" data-testid="filter-empty">
          <h2 className="panel-title">{t.filters.empty}</h2>
          <button
            type="button"
            className="pill-button"
            onClick={() => props.setLibraryFilter([])}
            data-testid="filter-show-all"
          >
            {t.filters.showAll}
          </button>
        </div>
      )}

      {shownGames.length > 0 && (
        <ul className="game-list" data-testid="game-list">
          {shownGames.map((game) => (
            <GameRow
              key={`${game.library}/${game.app_id}`}
              game={game}
              sleepBlocked={props.sleepBlockedReason(game)}
              progress={props.progressFor(game.app_id, 'sleep', game.size_bytes)}
              onSleep={() => props.onSleep(game)}
              onCancel={props.onCancel}
            />
          ))}
        </ul>
      )}

      {shownSleeping.length > 0 && (
        <>
          <div className="asleep-head">
            <span className="eyebrow asleep-eyebrow">{t.asleep.eyebrow}</span>
            <span className="asleep-summary">
              {t.asleep.summary(t.library.games(shownSleeping.length), fmt.bytes(freed))}
            </span>
          </div>
          <ul className="game-list" data-testid="asleep-list">
            {shownSleeping.map((game) => (
              <AsleepRow
                key={game.app_id}
                game={game}
                wakeBlocked={props.wakeBlockedReason(game)}
                progress={props.progressFor(game.app_id, 'wake', game.size_bytes)}
                onWake={() => props.onWake(game)}
                wakeSeconds={
                  archive
                    ? wakeSeconds(
                        props.estimate,
                        game.size_bytes,
                        game.archive_bytes,
                        game.library,
                        archive.path,
                      )
                    : null
                }
                onCancel={props.onCancel}
              />
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
