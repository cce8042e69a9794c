// Local storage that never throws: a blocked or full storage only loses the remembered value.

export const STORAGE_KEYS = {
  lang: 'ivra.lang',
  onboardingDone: 'ivra.onboardingDone',
  welcomeDismissed: 'ivra.welcomeDismissed',
  libraryFilter: 'ivra.libraryFilter',
} as const;

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // ignored on purpose
  }
}
