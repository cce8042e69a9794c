import type { UpdateChannelMessage, UpdateHandle } from '../types';
import { Channel, invoke } from './bridge';

/** The update handle when a newer version exists, else null. */
export function check(): Promise<UpdateHandle | null> {
  return invoke('plugin:updater|check');
}

/** Downloads, verifies and installs the update; messages arrive on the channel in order. */
export async function downloadAndInstall(
  update: UpdateHandle,
  onEvent: (message: UpdateChannelMessage) => void,
): Promise<void> {
  const channel = new Channel<UpdateChannelMessage>(onEvent);
  try {
    await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: update.rid });
  } finally {
    channel.close();
  }
}

export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}
