import type { Compression, DriveKind, GameState, MessageArgs, OperationStatus, Section } from '../types';

export type Lang = 'en' | 'it';
export const LANGS: readonly Lang[] = ['en', 'it'];

/** Wording that depends on the system the program was built for (`app_info.os`). */
export type Platform = 'windows' | 'linux';

export type AgoUnit = 'day' | 'month' | 'year';

export interface Formatters {
  bytes(value: number | string): string;
  lastPlayed(unixSeconds: number | null, nowMs?: number): string;
  date(unixSeconds: number): string;
  dateTime(unixSeconds: number): string;
  timeLeft(seconds: number): string;
  duration(seconds: number): string;
}

export type MessageText = (args: MessageArgs, fmt: Formatters) => string;

export const MESSAGE_CODES = [
  'busy',
  'cancelled',
  'game_running',
  'game_changed',
  'steam_not_installed',
  'steam_start_failed',
  'no_archive_drive',
  'library_unknown',
  'library_offline',
  'library_full',
  'manifest_not_found',
  'game_update_pending',
  'game_incomplete',
  'game_folder_missing',
  'archive_drive_offline',
  'archive_drive_full',
  'already_asleep',
  'link_unsupported',
  'file_changed',
  'verify_mismatch',
  'verify_unexpected',
  'verify_missing',
  'verify_unreadable',
  'archived_but_not_removed',
  'archive_incomplete',
  'already_installed',
  'install_folder_exists',
  'unsafe_path',
  'restore_mismatch',
  'restore_unexpected',
  'restore_missing',
  'restore_unreadable',
  'manifest_not_restored',
  'awake_but_archive_kept',
  'folder_missing',
  'folder_not_writable',
  'folder_inside_steam',
  'read_failed',
  'write_failed',
  'remove_failed',
  'file_damaged',
  'recovered_sleep_archiving',
  'recovered_sleep_kept',
  'recovered_sleep_finished',
  'recovered_wake_restoring',
  'recovered_wake_finished',
  'recovery_library_offline',
  'recovery_archive_offline',
  'recovery_close_steam',
  'recovery_manifest_missing',
  'uninstaller_missing',
  'avatar_unsupported',
  'avatar_too_big',
  'history_unavailable',
  'internal',
] as const;

export type MessageCode = (typeof MESSAGE_CODES)[number];

export interface Texts {
  locale: string;
  languageName: string;
  library: {
    games(n: number): string;
    eyebrow: string;
    reading: string;
    rescan: string;
    scanning: string;
    scanFailed: string;
    emptyTitle: string;
    emptyText: string;
  };
  filters: {
    buttonActive(count: number): string;
    drive(letter: string): string;
    button: string;
    title: string;
    all: string;
    empty: string;
    showAll: string;
  };
  archive: {
    free(free: string, total: string): string;
    kind: Record<DriveKind, string>;
    eyebrow: string;
    connected: string;
    notConnected: string;
    setupTitle: string;
    setupText: string;
    chooseFolder: string;
    change: string;
    checkAgain: string;
    pickerTitle: string;
    plugIn: string;
    notWritable: string;
    /** Asked before another archive folder replaces one where `count` games sleep. */
    confirmChange: {
      title: string;
      body(count: number, folder: string): string;
      ok: string;
      cancel: string;
    };
    sharesLibrary: string;
  };
  game: {
    state: Record<GameState, string>;
    stateHint: Record<GameState, string>;
    sleep: string;
    sleepTitle: string;
    neverPlayed: string;
    playedToday: string;
    played(when: string): string;
    /** The relative date of a play `count` (at least 1) days, months or years ago. */
    ago(count: number, unit: AgoUnit): string;
  };
  asleep: {
    eyebrow: string;
    summary(games: string, freed: string): string;
    since(date: string): string;
    from(library: string): string;
    wakesIn(duration: string): string;
    sizeTitle: string;
    wake: string;
    wakeTitle(library: string): string;
  };
  progress: {
    archiving: string;
    verifying: string;
    extracting: string;
    cleaningSleep: string;
    cleaningWake: string;
    waitingForSteam: string;
    /** The run waits for the drive measurement the page started. */
    waitingForDrive: string;
    cancel: string;
    cancelTitle: string;
    perSecond(size: string): string;
    lessThanMinute: string;
    minutesLeft(m: number): string;
    hoursLeft(h: number, mm: string): string;
  };
  blocked: {
    busy: string;
    noDrive: string;
    driveOffline: string;
    driveFull: string;
    libraryGone(library: string): string;
    libraryOffline(library: string): string;
    /** A game asleep on an unplugged drive; null: the drive's name is not known. */
    plugIn(drive: string | null): string;
  };
  confirmSleep: {
    title(name: string): string;
    body(size: string, archive: string, library: string): string;
    sameDrive: string;
    estimate(duration: string): string;
    steam: string;
    ok: string;
    cancel: string;
  };
  confirmClose: { title: string; body: string; ok: string; cancel: string };
  notice: {
    cancelled: string;
    asleep(name: string, size: string, archive: string): string;
    asleepSameDrive(name: string, size: string, archive: string, saved: string): string;
    awake(name: string, library: string): string;
    /** A wake or sleep that found the archive drive unplugged; null: its name is not known. */
    driveGoneWake(drive: string | null, name: string): string;
    driveGoneSleep(drive: string | null, name: string): string;
    openSteam: string;
    tryAgain: string;
    dismiss: string;
  };
  history: {
    empty: string;
    sleep: string;
    wake: string;
    took(duration: string): string;
    undo: string;
    undoSleep: string;
    undoWake: string;
    status: Record<OperationStatus, string>;
    /** A failed run the user stopped. */
    stopped: string;
  };
  nav: Record<Section, string> & { soon: string };
  meter: {
    freed(size: string): string;
    title: string;
    nothingFreed: string;
    archiveTitle: string;
    offline: string;
  };
  rulesPage: {
    eyebrow: string;
    title: string;
    lead: string;
    items: { title: string; text: string }[];
  };
  activityPage: { eyebrow: string; title: string };
  speed: {
    perSecond(size: string): string;
    measuredOn(date: string): string;
    title: string;
    text: string;
    read: string;
    write: string;
    measure: string;
    measureAgain: string;
    measuring: string;
    notMeasured: string;
    rolePc: string;
    roleArchive: string;
    roleLibrary: string;
  };
  drivesPage: {
    eyebrow: string;
    title: string;
    libraries: string;
    librariesText: string;
    online: string;
    offline: string;
  };
  settingsPage: {
    title: string;
    groups: Record<'profile' | 'account' | 'general' | 'library' | 'archive' | 'safety' | 'about', string>;
    defaultName: string;
    noEmail: string;
    changePhoto: string;
    removePhoto: string;
    photoPickerTitle: string;
    photoFilter: string;
    editProfile: string;
    save: string;
    cancel: string;
    nameLabel: string;
    namePlaceholder: string;
    emailLabel: string;
    emailPlaceholder: string;
    language: string;
    languageHint: string;
    session: string;
    sessionHint: string;
    signOut: string;
    confirmSignOutTitle: string;
    confirmSignOutBody: string;
    confirmSignOutOk: string;
    confirmSignOutCancel: string;
    startWithWindows: string;
    startWithWindowsHint: string;
    minimizeToTray: string;
    minimizeToTrayHint: string;
    notifications: string;
    notificationsHint: string;
    steam: string;
    steamConnected: string;
    steamNotFound: string;
    launchers: string;
    launchersHint: string;
    soon: string;
    archiveFolder: string;
    archiveFolderHint: string;
    notChosen: string;
    change: string;
    compression: string;
    compressionHint: string;
    compressionLevels: Record<Compression, string>;
    verify: string;
    verifyHint: string;
    alwaysOn: string;
    log: string;
    logHint: string;
    days(n: number): string;
    ivra: string;
    buildHint: string;
    engineOffline: string;
    setup: string;
    setupHint: string;
    replay: string;
    logs: string;
    openLogs: string;
    uninstall: string;
    uninstallText: string;
    uninstallButton: string;
    uninstallBusy: string;
    confirmUninstallTitle: string;
    confirmUninstallBody: string;
    confirmUninstallOk: string;
    confirmUninstallCancel: string;
  };
  sidebarProfile: { open: string };
  tray: { open: string; quit: string };
  notify: { asleep(name: string): string; awake(name: string): string };
  updates: {
    title: string;
    text: string;
    check: string;
    checking: string;
    upToDate: string;
    available(version: string): string;
    install: string;
    downloading(percent: number): string;
    failed: string;
    afterOperation: string;
    notice(version: string): string;
  };
  feedback: {
    title: string;
    text: string;
    send: string;
    logsText: string;
    subject(version: string): string;
    body(version: string, system: string): string;
  };
  onboarding: {
    libraryLabel(steps: number): string;
    driveLabel(steps: number): string;
    onDrive(size: string, letter: string): string;
    installed(size: string): string;
    free(size: string): string;
    whereNote(folder: string): string;
    launchers: string;
    skip: string;
    back: string;
    start: string;
    next: string;
    finish: string;
    tagline: string;
    lead: string;
    libraryTitle: string;
    libraryReading: string;
    libraryMissing: string;
    libraryMissingText: string;
    connected: string;
    notFound: string;
    gamesInstalled: string;
    idle: string;
    soon: string;
    driveTitle: string;
    localDisk: string;
    usb: string;
    alsoSteam: string;
    measuringSpeed: string;
    nas: string;
    folder: string;
    noDrives: string;
    checkAgain: string;
    chooseFolder: string;
  };
  duration: {
    seconds(s: number): string;
    minutes(m: number): string;
    hours(h: number, mm: string): string;
  };
  messages: Record<MessageCode, MessageText>;
}
