// One wrapper per core command, sending exactly the argument keys the dispatcher reads.
import type {
  AppInfo,
  ArchiveFolder,
  Drive,
  DriveInfo,
  DriveSpeed,
  OperationRecord,
  PreferencesPatch,
  PreferencesView,
  RecoveryReport,
  ScanResult,
  SleepingGame,
  SpeedMap,
  Summary,
} from '../types';
import { invoke } from './bridge';

export const HISTORY_LIMIT = 30;

export const core = {
  appInfo: () => invoke<AppInfo>('app_info'),
  quitApp: () => invoke<void>('quit_app'),
  cancelOperation: () => invoke<void>('cancel_operation'),
  setTrayLabels: (open: string, quit: string) => invoke<void>('set_tray_labels', { open, quit }),
  openLogFolder: () => invoke<void>('open_log_folder'),
  uninstall: () => invoke<void>('uninstall_ivra'),
  signOut: () => invoke<void>('sign_out'),
  getPreferences: () => invoke<PreferencesView>('get_preferences'),
  updatePreferences: (patch: PreferencesPatch) => invoke<PreferencesView>('update_preferences', { patch }),
  setProfile: (name: string, email: string) => invoke<PreferencesView>('set_profile', { name, email }),
  setAvatar: (source: string) => invoke<PreferencesView>('set_avatar', { source }),
  removeAvatar: () => invoke<PreferencesView>('remove_avatar'),
  sendFeedback: (subject: string, body: string) => invoke<void>('send_feedback', { subject, body }),
  getHistory: () => invoke<OperationRecord[]>('get_history', { limit: HISTORY_LIMIT }),
  driveSpeeds: () => invoke<SpeedMap>('drive_speeds'),
  openSteam: () => invoke<void>('open_steam'),
  mainDrive: () => invoke<DriveInfo | null>('main_drive'),
  measureDrive: (root: string) => invoke<DriveSpeed>('measure_drive', { root }),
  scanLibrary: () => invoke<ScanResult>('scan_library'),
  getArchiveDrive: () => invoke<ArchiveFolder | null>('get_archive_drive'),
  setArchiveDir: (path: string) => invoke<ArchiveFolder>('set_archive_dir', { path }),
  useDriveForArchive: (root: string) => invoke<ArchiveFolder>('use_drive_for_archive', { root }),
  listArchiveDrives: () => invoke<Drive[]>('list_archive_drives'),
  listSleeping: () => invoke<SleepingGame[]>('list_sleeping'),
  sleepGame: (appId: number, library: string, sizeBytes: number) =>
    invoke<Summary>('sleep_game', { appId, library, sizeBytes }),
  wakeGame: (appId: number) => invoke<Summary>('wake_game', { appId }),
  recoverInterrupted: () => invoke<RecoveryReport>('recover_interrupted'),
};
