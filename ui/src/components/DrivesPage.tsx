import type { ReactNode } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { driveName, isPosixPath, speedOf, type DriveKeys } from '../lib/drives';
import type { SpeedRole, SpeedRow } from '../lib/library';
import type { SpeedMap, SteamLibrary } from '../types';

export interface DrivesPageProps {
  archiveCard: ReactNode;
  libraries: SteamLibrary[] | null;
  /** The described failure of the last scan, or null. */
  scanError: string | null;
  rows: SpeedRow[];
  keys: DriveKeys;
  speeds: SpeedMap;
  measuring: string | null;
  running: boolean;
  onMeasure(letter: string): void;
}

export function DrivesPage({
  archiveCard,
  libraries,
  scanError,
  rows,
  keys,
  speeds,
  measuring,
  running,
  onMeasure,
}: DrivesPageProps) {
  const { t, fmt } = useI18n();
  const roleText: Record<SpeedRole, string> = {
    pc: t.speed.rolePc,
    archive: t.speed.roleArchive,
    library: t.speed.roleLibrary,
  };
  return (
    <section className="section-page" data-testid="screen-drives">
      <div className="eyebrow">{t.drivesPage.eyebrow}</div>
      <h1 className="title drives-title">{t.drivesPage.title}</h1>
      {archiveCard}

      <div className="drives-part">
        <h2 className="section-title">{t.speed.title}</h2>
        <p className="section-text">{t.speed.text}</p>
        <ul className="card list-card speed-card" data-testid="speed-rows">
          {rows.map((row) => {
            const speed = speedOf(speeds, row.letter);
            const name = driveName(keys, row.letter, t.speed.rolePc);
            return (
              <li
                className="list-line speed-line"
                key={row.letter}
                data-testid="speed-row"
                data-letter={row.letter}
              >
                <div className="speed-drive">
                  <span className="speed-letter">{name}</span>
                  <span className="speed-roles">
                    {/* The roles first: a long mount point gives way at the end. */}
                    {[
                      ...row.roles.map((r) => roleText[r]).filter((role) => role !== name),
                      ...(isPosixPath(row.letter) ? [row.letter] : []),
                    ].join(' · ')}
                  </span>
                </div>
                <div className="speed-values">
                  {measuring === row.letter ? (
                    t.speed.measuring
                  ) : speed ? (
                    <span title={t.speed.measuredOn(fmt.date(speed.measured_at))}>
                      <span className="speed-value">
                        {t.speed.read} {t.speed.perSecond(fmt.bytes(speed.read_bytes_per_sec))}
                      </span>
                      <span className="speed-sep"> · </span>
                      <span className="speed-value">
                        {t.speed.write} {t.speed.perSecond(fmt.bytes(speed.write_bytes_per_sec))}
                      </span>
                    </span>
                  ) : (
                    <span className="dim">{t.speed.notMeasured}</span>
                  )}
                </div>
                <button
                  type="button"
                  className="secondary-button"
                  disabled={measuring !== null || running}
                  onClick={() => onMeasure(row.letter)}
                  data-testid="measure"
                  data-letter={row.letter}
                >
                  {speed ? t.speed.measureAgain : t.speed.measure}
                </button>
              </li>
            );
          })}
        </ul>
      </div>

      <div className="drives-part">
        <h2 className="section-title">{t.drivesPage.libraries}</h2>
        <p className="section-text">{t.drivesPage.librariesText}</p>
        <ul className="card list-card" data-testid="library-rows">
          {libraries === null ? (
            scanError !== null ? (
              <li className="list-line library-failed" role="alert" data-testid="libraries-failed">
                <span>
                  <span className="library-failed-title">{t.library.scanFailed}</span>
                  <span className="library-failed-text">{scanError}</span>
                </span>
              </li>
            ) : (
              <li className="list-line">{t.library.reading}</li>
            )
          ) : (
            libraries.map((library) => (
              <li className="list-line" key={library.path}>
                <span className="code">{library.path}</span>
                <span className="library-status">
                  <span
                    className={library.online ? 'status-dot on-accent' : 'status-dot'}
                    aria-hidden="true"
                  />
                  {library.online ? t.drivesPage.online : t.drivesPage.offline}
                </span>
              </li>
            ))
          )}
        </ul>
      </div>
    </section>
  );
}
