import type { Formatters, Texts } from './types';

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;
// Between a size and its unit: a line never breaks inside "500 MB".
const NBSP = '\u00a0';
const DAY_MS = 86_400_000;

/** Nearest whole number, halves towards positive infinity (−1.5 → −1, 2.5 → 3). */
export function roundHalfUp(x: number): number {
  return Math.round(x) + 0; // Math.round already rounds halves up; + 0 turns −0 into 0
}

export function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** Decimal integer text or safe integer as a BigInt, so sizes round exactly. */
function exactInteger(value: number | string): bigint | null {
  if (typeof value === 'number') return Number.isSafeInteger(value) && value >= 0 ? BigInt(value) : null;
  const text = value.trim();
  return /^\d+$/.test(text) ? BigInt(text) : null;
}

export function makeFormatters(t: Texts): Formatters {
  const locale = t.locale;
  const number = [0, 1].map(
    (digits) =>
      new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }),
  ) as [Intl.NumberFormat, Intl.NumberFormat];
  const date = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', year: 'numeric' });
  const dateTime = new Intl.DateTimeFormat(locale, {
    day: 'numeric',
    month: 'short',
    hour: '2-digit',
    minute: '2-digit',
  });

  function bytes(value: number | string): string {
    const exact = exactInteger(value);
    if (exact !== null) {
      let unit = 0;
      let divisor = 1n;
      while (exact >= divisor * 1000n && unit < 4) {
        divisor *= 1000n;
        unit += 1;
      }
      const decimals = unit === 0 || exact >= divisor * 100n ? 0 : 1;
      const scale = decimals ? 10n : 1n;
      // round(exact * scale / divisor) with halves up, in integers
      const scaled = (exact * scale * 2n + divisor) / (2n * divisor);
      return `${number[decimals].format(Number(scaled) / Number(scale))}${NBSP}${UNITS[unit]}`;
    }
    let n = Number(value);
    if (!Number.isFinite(n)) return '—';
    let unit = 0;
    while (n >= 1000 && unit < 4) {
      n /= 1000;
      unit += 1;
    }
    const decimals = unit === 0 || n >= 100 ? 0 : 1;
    const rounded = decimals ? roundHalfUp(n * 10) / 10 : roundHalfUp(n);
    return `${number[decimals].format(rounded)}${NBSP}${UNITS[unit]}`;
  }

  function lastPlayed(unixSeconds: number | null, nowMs: number = Date.now()): string {
    if (unixSeconds === null || unixSeconds === undefined) return t.game.neverPlayed;
    const d = roundHalfUp((unixSeconds * 1000 - nowMs) / DAY_MS);
    if (d > -1) return t.game.playedToday;
    // The tables word the phrase themselves: the engines' own relative phrases leave out the
    // article Italian needs ("il mese scorso") and differ between versions.
    if (d > -31) return t.game.played(t.game.ago(-d, 'day'));
    if (d > -365) return t.game.played(t.game.ago(-roundHalfUp(d / 30), 'month'));
    return t.game.played(t.game.ago(-roundHalfUp(d / 365), 'year'));
  }

  function timeLeft(seconds: number): string {
    if (seconds < 60) return t.progress.lessThanMinute;
    const m = roundHalfUp(seconds / 60);
    if (m < 60) return t.progress.minutesLeft(m);
    return t.progress.hoursLeft(Math.floor(m / 60), twoDigits(m % 60));
  }

  function duration(seconds: number): string {
    if (seconds < 60) return t.duration.seconds(Math.max(0, roundHalfUp(seconds)));
    const m = roundHalfUp(seconds / 60);
    if (m < 60) return t.duration.minutes(m);
    return t.duration.hours(Math.floor(m / 60), twoDigits(m % 60));
  }

  return {
    bytes,
    lastPlayed,
    date: (s) => date.format(new Date(s * 1000)),
    dateTime: (s) => dateTime.format(new Date(s * 1000)),
    timeLeft,
    duration,
  };
}
