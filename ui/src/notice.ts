import type { Formatters, Texts } from './i18n/types';

/** What a banner's texts are worded from; they are evaluated at each render, in its language. */
export interface LangContext {
  t: Texts;
  fmt: Formatters;
  describe(error: unknown): string;
}

export interface NoticeAction {
  label(ctx: LangContext): string;
  run(): void;
}

export interface Notice {
  kind: 'success' | 'error';
  text(ctx: LangContext): string;
  action?: NoticeAction;
}
