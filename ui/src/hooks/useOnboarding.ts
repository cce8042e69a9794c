import { useCallback, useState } from 'react';
import type { Settled } from '../ipc/startCalls';
import { readStorage, STORAGE_KEYS, writeStorage } from '../lib/storage';
import type { ArchiveFolder } from '../types';

export interface OnboardingRequest {
  /** The setup screen is shown instead of the sections. */
  requested: boolean;
  request(): void;
  /** Follows each load of the archive folder: without one, a setup never finished or skipped opens. */
  archiveLoaded(folder: ArchiveFolder | null): void;
  /** Closes the setup and remembers that it was done. */
  done(): void;
}

function dismissedBefore(): boolean {
  return (
    readStorage(STORAGE_KEYS.onboardingDone) === '1' || readStorage(STORAGE_KEYS.welcomeDismissed) === '1'
  );
}

/** Whether the setup screen is open; from the start when the page was given no archive folder. */
export function useOnboarding(givenArchive?: Settled<ArchiveFolder | null>): OnboardingRequest {
  const [requested, setRequested] = useState(
    () => givenArchive?.ok === true && givenArchive.value === null && !dismissedBefore(),
  );

  const request = useCallback(() => setRequested(true), []);
  const archiveLoaded = useCallback(
    (folder: ArchiveFolder | null) => setRequested(folder === null && !dismissedBefore()),
    [],
  );
  const done = useCallback(() => {
    setRequested(false);
    writeStorage(STORAGE_KEYS.onboardingDone, '1');
  }, []);

  return { requested, request, archiveLoaded, done };
}
