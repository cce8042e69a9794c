import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { readStorage, STORAGE_KEYS, writeStorage } from '../lib/storage';
import { describeWith } from './describe';
import { makeFormatters } from './format';
import { guessPlatform, tableFor } from './tables';
import type { Formatters, Lang, Platform, Texts } from './types';

export interface I18nValue {
  lang: Lang;
  setLang(lang: Lang): void;
  t: Texts;
  fmt: Formatters;
  describe(error: unknown): string;
  /** The system whose names some texts carry; set once the core has told it. */
  setPlatform(platform: Platform): void;
}

const I18nContext = createContext<I18nValue | null>(null);

export function initialLang(stored: string | null, browserLanguage: string | undefined): Lang {
  if (stored === 'en' || stored === 'it') return stored;
  if ((browserLanguage ?? '').toLowerCase().startsWith('it')) return 'it';
  return 'en';
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [lang, setLangState] = useState<Lang>(() =>
    initialLang(readStorage(STORAGE_KEYS.lang), typeof navigator !== 'undefined' ? navigator.language : ''),
  );
  const [platform, setPlatform] = useState<Platform>(guessPlatform);

  const setLang = useCallback((next: Lang) => {
    setLangState(next);
    writeStorage(STORAGE_KEYS.lang, next);
  }, []);

  // The document says its language, so that a screen reader speaks Italian with Italian rules.
  useEffect(() => {
    if (typeof document !== 'undefined') document.documentElement.lang = lang;
  }, [lang]);

  const value = useMemo<I18nValue>(() => {
    const t = tableFor(lang, platform);
    const fmt = makeFormatters(t);
    return { lang, setLang, t, fmt, describe: (error) => describeWith(t, fmt, error), setPlatform };
  }, [lang, platform, setLang]);

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error('useI18n must be used inside <I18nProvider>');
  return value;
}
