// One wrapper per core command, sending exactly the argument keys the dispatcher reads; the answers'
// types come from the protocol's list.
import type { PreferencesPatch } from '../types';
import { invoke } from './bridge';

export const HISTORY_LIMIT = 30;

export const core = {
  appInfo: () => invoke('app_info'),
  quitApp: () => invoke('quit_app'),
  cancelOperation: () => invoke('cancel_operation'),
  setTrayLabels: (open: string, quit: string) => invoke('set_tray_labels', { open, quit }),
  openLogFolder: () => invoke('open_log_folder'),
  uninstall: () => invoke('uninstall_ivra'),
  signOut: () => invoke('sign_out'),
  getPreferences: () => invoke('get_preferences'),
  updatePreferences: (patch: PreferencesPatch) => invoke('update_preferences', { patch }),
  setProfile: (name: string, email: string) => invoke('set_profile', { name, email }),
  setAvatar: (source: string) => invoke('set_avatar', { source }),
  removeAvatar: () => invoke('remove_avatar'),
  sendFeedback: (subject: string, body: string) => invoke('send_feedback', { subject, body }),
  getHistory: () => invoke('get_history', { limit: HISTORY_LIMIT }),
  driveSpeeds: () => invoke('drive_speeds'),
  openSteam: () => invoke('open_steam'),
  mainDrive: () => invoke('main_drive'),
  measureDrive: (root: string) => invoke('measure_drive', { root }),
  scanLibrary: () => invoke('scan_library'),
  getArchiveDrive: () => invoke('get_archive_drive'),
  setArchiveDir: (path: string) => invoke('set_archive_dir', { path }),
  useDriveForArchive: (root: string) => invoke('use_drive_for_archive', { root }),
  listArchiveDrives: () => invoke('list_archive_drives'),
  listSleeping: () => invoke('list_sleeping'),
  listSleepingOffline: () => invoke('list_sleeping_offline'),
  sleepGame: (appId: number, library: string, sizeBytes: number) =>
    invoke('sleep_game', { appId, library, sizeBytes }),
  wakeGame: (appId: number) => invoke('wake_game', { appId }),
  recoverInterrupted: () => invoke('recover_interrupted'),
};
