import { useState } from 'react';
import { parseLibraryFilter } from '../lib/library';
import { readStorage, STORAGE_KEYS, writeStorage } from '../lib/storage';

/** The drives the library shows (none: all), kept across starts. */
export function useLibraryFilter(): [string[], (letters: string[]) => void] {
  const [filter, setFilter] = useState<string[]>(() =>
    parseLibraryFilter(readStorage(STORAGE_KEYS.libraryFilter)),
  );
  const choose = (letters: string[]) => {
    setFilter(letters);
    writeStorage(STORAGE_KEYS.libraryFilter, JSON.stringify(letters));
  };
  return [filter, choose];
}
