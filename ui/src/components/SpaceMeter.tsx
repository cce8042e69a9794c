import { roundHalfUp } from '../i18n/format';
import { useI18n } from '../i18n/I18nProvider';

export interface SpaceMeterProps {
  label: string;
  title: string;
  total: number;
  used: number;
  freed: number;
  note: string;
  noteActive: boolean;
  testId?: string;
}

const TERA = 1e12;
const GIGA = 1e9;

/** The meter's number: TB with one decimal from 1 TB on, else whole GB. */
export function meterNumber(n: number, big: boolean, locale: string): string {
  const format = new Intl.NumberFormat(locale, {
    minimumFractionDigits: big ? 1 : 0,
    maximumFractionDigits: big ? 1 : 0,
  });
  return format.format(big ? roundHalfUp(n / 1e11) / 10 : roundHalfUp(n / GIGA));
}

/** Bar shares in percent; the freed part never runs past the end of the bar. */
export function meterShares(total: number, used: number, freed: number): { used: number; freed: number } {
  if (total <= 0) return { used: 0, freed: 0 };
  const usedShare = Math.min(100, Math.max(0, (used / total) * 100));
  const freedShare = Math.max(0, Math.min((freed / total) * 100, 100 - usedShare));
  return { used: usedShare, freed: freedShare };
}

export function SpaceMeter({ label, title, total, used, freed, note, noteActive, testId }: SpaceMeterProps) {
  const { t } = useI18n();
  const big = total >= TERA;
  const shares = meterShares(total, used, freed);
  return (
    <div className="meter" title={title} data-testid={testId}>
      <div className="meter-head">
        <span className="meter-label">{label}</span>
        {total > 0 && (
          <span className="meter-numbers">
            {meterNumber(used, big, t.locale)}
            <span className="meter-dim">
              {' / '}
              {meterNumber(total, big, t.locale)} {big ? 'TB' : 'GB'}
            </span>
          </span>
        )}
      </div>
      {total > 0 && (
        <div className="meter-bar">
          <span className="meter-used" style={{ width: `${shares.used}%` }} />
          <span className="meter-freed" style={{ width: `${shares.freed}%` }} />
        </div>
      )}
      <div className={noteActive ? 'meter-note active' : 'meter-note'}>{note}</div>
    </div>
  );
}
