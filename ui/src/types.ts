// Shapes of the core's answers and event payloads (snake_case, as the core writes them).

export type MessageArgs = Record<string, string>;

export interface Message {
  code: string;
  args?: MessageArgs | null;
}

export interface AppInfo {
  version: string;
  os: string;
}

export type DriveKind = 'ssd' | 'hdd' | 'unknown';
export type GameState = 'ready' | 'needs_update' | 'incomplete' | 'missing';
export type Action = 'sleep' | 'wake';
export type OperationStatus = 'running' | 'done' | 'failed' | 'recovered' | 'rolled_back';
export type Phase = 'archiving' | 'verifying' | 'extracting' | 'waiting_for_steam' | 'cleaning';
export type Compression = 'fast' | 'balanced' | 'smallest';
export type Section = 'library' | 'rules' | 'activity' | 'drives' | 'settings';

export interface SteamLibrary {
  path: string;
  online: boolean;
}

export interface Game {
  app_id: number;
  name: string;
  library: string;
  install_path?: string;
  size_bytes: number;
  last_played: number | null;
  state: GameState;
  cover: string | null;
}

export interface ScanResult {
  steam_path: string;
  libraries: SteamLibrary[];
  games: Game[];
}

export interface Drive {
  root: string;
  name: string;
  kind: DriveKind;
  removable: boolean;
  total_bytes: number;
  free_bytes: number;
  has_steam_library: boolean;
}

export interface DriveInfo {
  root: string;
  kind: DriveKind;
  total_bytes: number;
  free_bytes: number;
}

export interface ArchiveFolder {
  path: string;
  online: boolean;
  writable: boolean;
  drive_label: string;
  kind: DriveKind;
  removable?: boolean;
  free_bytes: number;
  total_bytes: number;
  shares_drive_with_library: boolean;
}

export interface DriveSpeed {
  read_bytes_per_sec: number;
  write_bytes_per_sec: number;
  measured_at: number;
}

export type SpeedMap = Record<string, DriveSpeed>;

export interface Summary {
  format?: number;
  app_id: number;
  name: string;
  install_dir?: string;
  library: string;
  size_bytes: number;
  archive_bytes: number;
  file_count?: number;
  slept_at: number;
  ivra_version?: string;
}

export interface SleepingGame extends Summary {
  cover: string | null;
  /**
   * Page-side only: set on a game known from the journal while its archive drive is unplugged,
   * to the drive's name as last seen.
   */
  offline_drive?: string;
}

/** A game asleep as the journal knows it, listed while its archive folder's drive is offline. */
export interface OfflineSleepingGame {
  app_id: number;
  name: string;
  install_dir: string;
  library: string;
  size_bytes: number;
  /** 0 when unknown. */
  archive_bytes: number;
  slept_at: number;
  /** The archive folder the sleep wrote into. */
  archive_dir: string;
  /** The archive drive's name as last seen; "" when unknown. */
  drive_label: string;
  /** Steam's own cover of the app, or null. */
  cover: string | null;
}

export interface OperationRecord {
  id: number;
  action: Action;
  app_id: number;
  name: string;
  library?: string;
  install_dir?: string;
  archive_dir?: string;
  size_bytes: number;
  started_at: number;
  finished_at: number | null;
  status: OperationStatus;
  message: string | null;
}

export interface OperationProgress {
  app_id: number;
  action: Action;
  phase: Phase;
  done_bytes: number;
  total_bytes: number;
}

export interface RecoveryReport {
  resolved: Message[];
  pending: Message[];
}

export interface Profile {
  name: string;
  email: string;
  avatar: string | null;
}

export interface PreferencesView {
  profile: Profile;
  start_with_windows: boolean;
  minimize_to_tray: boolean;
  notifications: boolean;
  compression: Compression;
}

export type PreferenceSwitch = 'start_with_windows' | 'minimize_to_tray' | 'notifications';

export interface PreferencesPatch {
  start_with_windows?: boolean;
  minimize_to_tray?: boolean;
  notifications?: boolean;
  compression?: Compression;
}

export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export type UpdateChannelMessage =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };
