import type { UpdateChannelMessage, UpdateHandle } from '../types';
import { Channel, invoke } from './bridge';

function isHandle(value: unknown): value is UpdateHandle {
  return typeof value === 'object' && value !== null && typeof (value as UpdateHandle).rid === 'number';
}

/** The update handle when a newer version exists, else null. */
export async function check(): Promise<UpdateHandle | null> {
  const answer = await invoke<unknown>('plugin:updater|check');
  return isHandle(answer) ? answer : null;
}

/** Downloads, verifies and installs the update; messages arrive on the channel in order. */
export async function downloadAndInstall(
  update: UpdateHandle,
  onEvent: (message: UpdateChannelMessage) => void,
): Promise<void> {
  const channel = new Channel<UpdateChannelMessage>(onEvent);
  try {
    await invoke<void>('plugin:updater|download_and_install', { onEvent: channel, rid: update.rid });
  } finally {
    channel.close();
  }
}

export function relaunch(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}
