import { useEffect, useRef } from 'react';
import { listen, type UnlistenFn } from '../ipc/bridge';

/** A plug or an unplug comes as a burst of mount changes: one reload once it has settled. */
export const VOLUMES_SETTLE_MS = 300;

export interface VolumeEventsInput {
  /** Reads again what a drive plugged in or out changes. */
  reload(): Promise<void>;
  /** A sleep or wake runs: it reloads everything when it ends, so nothing is read meanwhile. */
  busy(): boolean;
}

/**
 * Follows the shell's `volumes-changed`: the drives, the archive folder, the sleeping games and the
 * scan are read again, without a click, soon after a drive comes or goes. Changes that come while
 * a reload runs give one more reload after it, not one each.
 */
export function useVolumeEvents(input: VolumeEventsInput): void {
  const latest = useRef(input);
  latest.current = input;

  useEffect(() => {
    let active = true;
    let stop: UnlistenFn | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let loading = false;
    let again = false;

    const run = async () => {
      timer = null;
      if (!active || latest.current.busy()) return;
      if (loading) {
        again = true;
        return;
      }
      loading = true;
      try {
        await latest.current.reload();
      } catch {
        // each load keeps its own failure; the next change reads again
      } finally {
        loading = false;
      }
      if (again) {
        again = false;
        schedule();
      }
    };
    const schedule = () => {
      if (active && timer === null) timer = setTimeout(() => void run(), VOLUMES_SETTLE_MS);
    };

    listen<unknown>('volumes-changed', schedule).then(
      (unlisten) => (active ? (stop = unlisten) : unlisten()),
      () => {},
    );
    return () => {
      active = false;
      stop?.();
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
}
