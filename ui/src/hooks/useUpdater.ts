import { useCallback, useState } from 'react';
import { check, downloadAndInstall, relaunch } from '../ipc/updater';
import { roundHalfUp } from '../i18n/format';
import type { UpdateChannelMessage, UpdateHandle } from '../types';

export type UpdateState =
  | { status: 'idle' }
  | { status: 'checking' }
  | { status: 'available'; update: UpdateHandle }
  | { status: 'none' }
  | { status: 'failed' }
  | { status: 'downloading'; update: UpdateHandle; percent: number };

/** Share of the package received, in whole percent; 0 while the length is unknown. */
export function updatePercent(received: number, announced: number): number {
  return announced > 0 ? roundHalfUp((received / announced) * 100) : 0;
}

export interface Updater {
  state: UpdateState;
  checkNow(): Promise<void>;
  install(update: UpdateHandle): Promise<void>;
}

export function useUpdater(): Updater {
  const [state, setState] = useState<UpdateState>({ status: 'idle' });

  const checkNow = useCallback(async () => {
    setState({ status: 'checking' });
    try {
      const update = await check();
      setState(update ? { status: 'available', update } : { status: 'none' });
    } catch {
      setState({ status: 'failed' });
    }
  }, []);

  const install = useCallback(async (update: UpdateHandle) => {
    let announced = 0;
    let received = 0;
    setState({ status: 'downloading', update, percent: 0 });
    try {
      await downloadAndInstall(update, (message: UpdateChannelMessage) => {
        if (message.event === 'Started') {
          announced = message.data?.contentLength ?? 0;
        } else if (message.event === 'Progress') {
          received += message.data?.chunkLength ?? 0;
          setState({ status: 'downloading', update, percent: updatePercent(received, announced) });
        }
      });
      await relaunch();
    } catch {
      setState({ status: 'failed' });
    }
  }, []);

  return { state, checkNow, install };
}
