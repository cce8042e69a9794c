import { english } from './en';
import { italian } from './it';
import type { Lang, Platform, Texts } from './types';

export function tableFor(lang: Lang, platform: Platform): Texts {
  return lang === 'it' ? italian(platform) : english(platform);
}

/** The platform whose wording applies, from `app_info.os` ("windows x86_64", "linux x86_64"). */
export function platformOf(os: string | null | undefined): Platform {
  return os && os.trim().toLowerCase().startsWith('windows') ? 'windows' : 'linux';
}

/** Best guess before the core has said which system it was built for. */
export function guessPlatform(): Platform {
  const agent = typeof navigator !== 'undefined' ? navigator.userAgent : '';
  return /windows/i.test(agent) ? 'windows' : 'linux';
}
