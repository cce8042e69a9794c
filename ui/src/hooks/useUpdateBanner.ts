import { useEffect, useRef } from 'react';
import type { Notices } from './useNotices';
import type { Updater } from './useUpdater';

export interface UpdateBannerInput {
  updater: Updater;
  notices: Pick<Notices, 'show' | 'current'>;
  /** A sleep or wake runs now. */
  busy(): boolean;
  /** Where an update waits while a run is under way. */
  openSettings(): void;
}

/**
 * Tells of a newer version once per start, unless another banner is up. Installing waits for a
 * running sleep or wake: then the banner's button leads to the settings, which say so.
 */
export function useUpdateBanner({ updater, notices, busy, openSettings }: UpdateBannerInput): void {
  const { state, install } = updater;
  const { show, current } = notices;
  const shown = useRef(false);
  // The banner's button runs long after this render.
  const latest = useRef({ busy, openSettings });
  latest.current = { busy, openSettings };

  useEffect(() => {
    if (state.status !== 'available' || shown.current) return;
    shown.current = true;
    if (current()) return;
    const update = state.update;
    show({
      kind: 'success',
      text: (c) => c.t.updates.notice(update.version),
      action: {
        label: (c) => c.t.updates.install,
        run: () => {
          if (latest.current.busy()) latest.current.openSettings();
          else void install(update);
        },
      },
    });
  }, [state, install, show, current]);
}
