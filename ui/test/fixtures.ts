// Games the page tests share.
import type { SleepingGame } from '../src/types';

export const celeste: SleepingGame = {
  app_id: 504230,
  name: 'Celeste',
  library: '/mnt/games/SteamLibrary',
  size_bytes: 1_200_000_000,
  archive_bytes: 800_000_000,
  slept_at: 1_700_000_000,
  cover: null,
};
