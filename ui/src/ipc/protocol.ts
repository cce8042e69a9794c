// Every command the page sends, with its arguments and its answer. This is the one place the answers
// get their types: `invoke` gives `AnswerOf<C>`, so no caller casts what the shell sent.
import type {
  AppInfo,
  ArchiveFolder,
  Drive,
  DriveInfo,
  DriveSpeed,
  OfflineSleepingGame,
  OperationRecord,
  PreferencesPatch,
  PreferencesView,
  RecoveryReport,
  ScanResult,
  SleepingGame,
  SpeedMap,
  Summary,
  UpdateChannelMessage,
  UpdateHandle,
} from '../types';
import type { Channel } from './bridge';

export type DialogKind = 'info' | 'warning';

/** A command without arguments. */
type None = undefined;

export interface Commands {
  // the core's dispatcher
  app_info: { args: None; answer: AppInfo };
  quit_app: { args: None; answer: null };
  cancel_operation: { args: None; answer: null };
  set_tray_labels: { args: { open: string; quit: string }; answer: null };
  open_log_folder: { args: None; answer: null };
  uninstall_ivra: { args: None; answer: null };
  sign_out: { args: None; answer: null };
  get_preferences: { args: None; answer: PreferencesView };
  update_preferences: { args: { patch: PreferencesPatch }; answer: PreferencesView };
  set_profile: { args: { name: string; email: string }; answer: PreferencesView };
  set_avatar: { args: { source: string }; answer: PreferencesView };
  remove_avatar: { args: None; answer: PreferencesView };
  send_feedback: { args: { subject: string; body: string }; answer: null };
  get_history: { args: { limit: number }; answer: OperationRecord[] };
  drive_speeds: { args: None; answer: SpeedMap };
  open_steam: { args: None; answer: null };
  main_drive: { args: None; answer: DriveInfo | null };
  measure_drive: { args: { root: string }; answer: DriveSpeed };
  scan_library: { args: None; answer: ScanResult };
  get_archive_drive: { args: None; answer: ArchiveFolder | null };
  set_archive_dir: { args: { path: string }; answer: ArchiveFolder };
  use_drive_for_archive: { args: { root: string }; answer: ArchiveFolder };
  list_archive_drives: { args: None; answer: Drive[] };
  list_sleeping: { args: None; answer: SleepingGame[] };
  list_sleeping_offline: { args: None; answer: OfflineSleepingGame[] };
  sleep_game: { args: { appId: number; library: string; sizeBytes: number }; answer: Summary };
  wake_game: { args: { appId: number }; answer: Summary };
  recover_interrupted: { args: None; answer: RecoveryReport };

  // the shell's own services
  'plugin:event|listen': {
    args: { event: string; target: { kind: 'Any' }; handler: number };
    answer: number;
  };
  'plugin:event|unlisten': { args: { event: string; eventId: number }; answer: null };
  'plugin:dialog|message': {
    args: {
      message: string;
      title: string;
      kind: DialogKind;
      buttons: { OkCancelCustom: [ok: string, cancel: string] };
    };
    /** The label of the button used. */
    answer: string;
  };
  'plugin:dialog|open': {
    args: { options: OpenDialogOptions };
    /** The picked path; null when the picker was cancelled. */
    answer: string | null;
  };
  'plugin:updater|check': { args: None; answer: UpdateHandle | null };
  'plugin:updater|download_and_install': {
    args: { onEvent: Channel<UpdateChannelMessage>; rid: number };
    answer: null;
  };
  'plugin:process|restart': { args: None; answer: null };
}

export type Command = keyof Commands;
export type AnswerOf<C extends Command> = Commands[C]['answer'];
/** The argument list of `invoke` for a command: none, or its one argument object. */
export type ArgsOf<C extends Command> = Commands[C]['args'] extends None ? [] : [args: Commands[C]['args']];

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}
