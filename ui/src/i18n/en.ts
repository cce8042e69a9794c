import type { Platform, Texts } from './types';
import { arg, detailSuffix as d } from './detail';

export function english(platform: Platform): Texts {
  const windows = platform === 'windows';
  // "PC" is how Windows calls the machine; elsewhere it is the computer.
  const pc = windows ? 'PC' : 'computer';
  return {
    locale: 'en-GB',
    languageName: 'English',
    library: {
      games: (n) => (n === 1 ? '1 game' : `${n} games`),
      eyebrow: 'Library',
      reading: 'Reading your Steam library…',
      rescan: 'Rescan',
      scanning: 'Scanning…',
      scanFailed: "Couldn't read the Steam library",
      emptyTitle: 'No games installed',
      emptyText: 'Steam has no installed games in its libraries. Install a game in Steam, then press Rescan.',
    },
    filters: {
      buttonActive: (n) => `Drives · ${n}`,
      // A Windows drive by its letter; a Linux drive by its name alone.
      drive: (name) => (windows ? `Drive ${name}` : name),
      button: 'All drives',
      title: 'Show games on',
      all: 'All drives',
      empty: 'No games on the selected drives',
      showAll: 'Show all drives',
    },
    archive: {
      free: (free, total) => `${free} free of ${total}`,
      kind: { ssd: 'SSD', hdd: 'HDD', unknown: 'Drive' },
      eyebrow: 'Archive drive',
      connected: 'Connected',
      notConnected: 'Not connected',
      setupTitle: 'Choose where sleeping games go',
      setupText:
        'Pick a drive or a folder with free space. Ivra compresses games there, checks every file and only then frees the space in Steam.',
      chooseFolder: 'Choose folder',
      change: 'Change',
      checkAgain: 'Check again',
      pickerTitle: 'Choose where Ivra stores sleeping games',
      plugIn: 'Plug the drive in to put games to sleep or wake them up.',
      notWritable: "Ivra can't write to this folder. Choose another one.",
      confirmChange: {
        title: 'Change the archive folder?',
        body: (count, folder) =>
          `${count === 1 ? '1 game sleeps' : `${count} games sleep`} in ${folder}. ${count === 1 ? 'It stays' : 'They stay'} there and ${count === 1 ? 'comes' : 'come'} back to the library when you choose that folder again.`,
        ok: 'Change folder',
        cancel: 'Keep this folder',
      },
      sharesLibrary:
        'This drive also holds a Steam library. Games from it can sleep here too: they free the space saved by compression.',
    },
    game: {
      state: {
        ready: 'Awake',
        needs_update: 'Needs update',
        incomplete: 'Incomplete',
        missing: 'Folder missing',
      },
      stateHint: {
        ready: 'Installed and ready to play.',
        needs_update: 'Steam has an update for this game. Update it in Steam before putting it to sleep.',
        incomplete: "The download isn't finished. Complete it in Steam first.",
        missing: "Steam lists this game, but its folder isn't on the disk.",
      },
      sleep: 'Sleep',
      sleepTitle: 'Move this game to the archive drive',
      neverPlayed: 'Never played',
      playedToday: 'Played today',
      played: (when) => `Played ${when}`,
      ago: (count, unit) => {
        if (count === 1) return unit === 'day' ? 'yesterday' : `last ${unit}`;
        return `${count} ${unit}s ago`;
      },
    },
    asleep: {
      eyebrow: 'Asleep',
      summary: (games, freed) => `${games} · ${freed} freed`,
      since: (date) => `Asleep since ${date}`,
      from: (library) => `from ${library}`,
      wakesIn: (duration) => `Wakes up in ~${duration}`,
      sizeTitle: 'Original size → size on the archive drive',
      wake: 'Wake',
      wakeTitle: (library) => `Restore this game to ${library}`,
    },
    progress: {
      archiving: 'Step 1 of 2 · Compressing',
      verifying: 'Step 2 of 2 · Verifying',
      extracting: 'Restoring and checking every file',
      cleaningSleep: 'Freeing space',
      cleaningWake: 'Handing it back to Steam',
      waitingForSteam:
        'Almost done: close Steam (and the game, if it’s open) to finish. Ivra completes it by itself.',
      waitingForDrive: 'Waiting for the drive test…',
      cancel: 'Cancel',
      cancelTitle: 'Stop and undo: the game stays as it was',
      perSecond: (size) => `${size}/s`,
      lessThanMinute: 'less than a minute left',
      minutesLeft: (m) => `~${m} min left`,
      hoursLeft: (h, mm) => `~${h} h ${mm} min left`,
    },
    blocked: {
      busy: 'Wait for the current game to finish.',
      noDrive: 'Choose an archive drive first.',
      driveOffline: "The archive drive isn't connected.",
      driveFull: 'Not enough free space on the archive drive.',
      libraryGone: (library) => `The library ${library} is no longer in Steam.`,
      libraryOffline: (library) => `The library ${library} isn't connected.`,
      plugIn: (drive) => `Plug in ${drive ?? 'the archive drive'} to wake it up`,
    },
    confirmSleep: {
      title: (name) => `Put ${name} to sleep?`,
      body: (size, archive, library) =>
        `${size} will be compressed to ${archive}, checked file by file, and only then removed from ${library}.`,
      sameDrive:
        'This game is already on the archive drive, so it only frees the space saved by compression.',
      estimate: (duration) => `It should take about ${duration}.`,
      steam:
        'You can keep using Steam meanwhile: Ivra asks you to close it only for the last few seconds. Your saves are not touched.',
      ok: 'Put to sleep',
      cancel: 'Cancel',
    },
    confirmClose: {
      title: 'Stop and close Ivra?',
      body: 'Ivra is moving a game right now. If you close it, the operation stops and is safely finished or undone the next time you open Ivra. No files are lost.',
      ok: 'Stop and close',
      cancel: 'Keep working',
    },
    notice: {
      cancelled: 'Stopped. Nothing was changed: the game is as it was.',
      asleep: (name, size, archive) => `${name} is asleep. ${size} freed, stored in ${archive}.`,
      asleepSameDrive: (name, size, archive, saved) =>
        `${name} is asleep. Compressed from ${size} to ${archive}, saving ${saved} on the same drive.`,
      awake: (name, library) =>
        `${name} is awake again in ${library}. Open Steam and it's ready to play, nothing to download.`,
      driveGoneWake: (drive, name) =>
        `${drive ?? 'The archive drive'} is not connected. Plug it in to wake ${name}.`,
      driveGoneSleep: (drive, name) =>
        `${drive ?? 'The archive drive'} is not connected. Plug it in to put ${name} to sleep.`,
      openSteam: 'Open Steam',
      tryAgain: 'Try again',
      dismiss: 'Dismiss',
    },
    history: {
      empty: 'Nothing yet. Every sleep and wake will be listed here.',
      sleep: 'Sleep',
      wake: 'Wake',
      took: (duration) => `took ${duration}`,
      undo: 'Undo',
      undoSleep: 'Wake this game up again',
      undoWake: 'Put this game back to sleep',
      status: {
        running: 'In progress',
        done: 'Done',
        failed: 'Failed',
        recovered: 'Finished after interruption',
        rolled_back: 'Undone after interruption',
      },
      stopped: 'Stopped',
    },
    nav: {
      library: 'Library',
      rules: 'Rules',
      activity: 'Activity',
      drives: 'Drives',
      settings: 'Settings',
      soon: 'Soon',
    },
    meter: {
      freed: (size) => `Freed by Ivra · ${size}`,
      title: 'The drive that holds Steam',
      nothingFreed: 'Nothing freed yet',
      archiveTitle: 'The drive where sleeping games are kept',
      offline: 'Not connected',
    },
    rulesPage: {
      eyebrow: 'Rules',
      title: 'Automatic rules',
      lead: 'Soon Ivra will look after your library by itself, following rules you set once.',
      items: [
        {
          title: 'Automatic sleep',
          text: "Games you haven't opened for a number of days go to sleep. Ivra always asks first.",
        },
        {
          title: 'Predictive wake',
          text: 'Ivra learns when you play and starts waking a game up before you open it.',
        },
      ],
    },
    activityPage: { eyebrow: 'Activity', title: 'Every sleep and wake' },
    speed: {
      perSecond: (size) => `${size}/s`,
      measuredOn: (date) => `Measured ${date}`,
      title: 'Drive speeds',
      text: 'Ivra measures each drive once to estimate how long putting a game to sleep or waking it up takes.',
      read: 'Read',
      write: 'Write',
      measure: 'Measure',
      measureAgain: 'Measure again',
      measuring: 'Measuring…',
      notMeasured: 'Not measured yet',
      rolePc: `This ${pc}`,
      roleArchive: 'Archive',
      roleLibrary: 'Steam library',
    },
    drivesPage: {
      eyebrow: 'Drives',
      title: 'Drives and libraries',
      libraries: 'Steam libraries',
      librariesText: 'The library folders that Steam lists. Games can wake up only into a connected library.',
      online: 'Connected',
      offline: 'Not connected',
    },
    settingsPage: {
      title: 'Settings',
      groups: {
        profile: 'Profile',
        account: 'Account',
        general: 'General',
        library: 'Library',
        archive: 'Archive',
        safety: 'Safety',
        about: 'About',
      },
      defaultName: 'Beta tester',
      noEmail: 'No email added',
      changePhoto: 'Change photo',
      removePhoto: 'Remove photo',
      photoPickerTitle: 'Choose a profile photo',
      photoFilter: 'Images',
      editProfile: 'Edit profile',
      save: 'Save',
      cancel: 'Cancel',
      nameLabel: 'Name',
      namePlaceholder: 'Your name',
      emailLabel: 'Email',
      emailPlaceholder: 'name@example.com',
      language: 'Language',
      languageHint: 'The language of every screen.',
      session: 'Session',
      sessionHint: `You're signed in on this ${pc}.`,
      signOut: 'Sign out',
      confirmSignOutTitle: 'Sign out of Ivra?',
      confirmSignOutBody: `Your profile is removed from this ${pc} and the first-launch setup opens again. Your games, archives and history are not touched.`,
      confirmSignOutOk: 'Sign out',
      confirmSignOutCancel: 'Cancel',
      startWithWindows: windows ? 'Start with Windows' : 'Start at login',
      startWithWindowsHint: 'Ivra runs quietly in the tray.',
      minimizeToTray: 'Keep running in the tray',
      minimizeToTrayHint: 'Closing the window keeps Ivra running.',
      notifications: 'Notifications',
      notificationsHint: 'When a game wakes up or falls asleep.',
      steam: 'Steam',
      steamConnected: `Found on this ${pc}.`,
      steamNotFound: `Steam was not found on this ${pc}.`,
      launchers: 'Epic Games, GOG Galaxy, EA app, Ubisoft Connect',
      launchersHint: 'Other game launchers.',
      soon: 'Soon',
      archiveFolder: 'Archive folder',
      archiveFolderHint: 'Where sleeping games are kept.',
      notChosen: 'Not chosen',
      change: 'Change',
      compression: 'Compression',
      compressionHint: "Smaller archives take longer to put to sleep. Waking up isn't slower.",
      compressionLevels: { fast: 'Fast', balanced: 'Balanced', smallest: 'Smallest' },
      verify: 'Verify every archive',
      verifyHint: 'Checksums are checked before any original is deleted.',
      alwaysOn: 'Always on',
      log: 'Operations log',
      logHint: 'Used for undo and recovery.',
      days: (n) => `${n} days`,
      ivra: 'Ivra',
      buildHint: 'Beta build',
      engineOffline: 'Beta build · engine offline',
      setup: 'First-launch setup',
      setupHint: 'Go through the welcome steps again.',
      replay: 'Replay onboarding',
      logs: 'Logs',
      openLogs: 'Open folder',
      uninstall: 'Uninstall Ivra',
      uninstallText: 'Games asleep stay on the archive drive: install Ivra again to wake them up.',
      uninstallButton: 'Uninstall',
      uninstallBusy: 'Wait for the current game to finish first.',
      confirmUninstallTitle: 'Uninstall Ivra?',
      // On Linux the uninstaller has no window of its own: it removes Ivra as Ivra closes.
      confirmUninstallBody: windows
        ? 'Ivra will close and its uninstaller will open. Games asleep on the archive drive are not deleted: to get them back later, install Ivra again and wake them up.'
        : 'Ivra will close and remove itself. Games asleep on the archive drive are not deleted: to get them back later, install Ivra again and wake them up.',
      confirmUninstallOk: 'Uninstall',
      confirmUninstallCancel: 'Cancel',
    },
    sidebarProfile: { open: 'Profile and settings' },
    tray: { open: 'Open Ivra', quit: 'Quit Ivra' },
    notify: {
      asleep: (name) => `${name} is asleep`,
      awake: (name) => `${name} is awake`,
    },
    updates: {
      title: 'Updates',
      text: 'Ivra looks for a new version every time it starts.',
      check: 'Check now',
      checking: 'Checking…',
      upToDate: 'Ivra is up to date.',
      available: (version) => `Version ${version} is available.`,
      install: 'Install and restart',
      downloading: (percent) => `Downloading the update… ${percent}%`,
      failed: "Couldn't check for updates. Check your internet connection and try again.",
      afterOperation: 'You can install it when the current game is done.',
      notice: (version) => `Ivra ${version} is available.`,
    },
    feedback: {
      title: 'Feedback',
      text: 'Found a problem or have an idea? Write to us: the email already contains your version and system.',
      send: 'Send feedback',
      logsText: `If something went wrong, attach the ivra.log file. It stays on your ${pc} unless you send it.`,
      subject: (version) => `Ivra ${version} — feedback`,
      body: (version, system) =>
        `Version: ${version}\nSystem: ${system}\n\nWhat happened (or what you'd like):\n\n`,
    },
    onboarding: {
      libraryLabel: (n) => `Step 1 of ${n} · Library`,
      driveLabel: (n) => `Step 2 of ${n} · Archive drive`,
      onDrive: (size, letter) => `${size} on ${letter}`,
      installed: (size) => `${size} installed`,
      free: (size) => `${size} free`,
      whereNote: (folder) => `Sleeping games will be kept in ${folder}`,
      launchers: 'Epic Games · GOG Galaxy · EA app · Ubisoft Connect',
      skip: 'Skip',
      back: 'Back',
      start: 'Get started',
      next: 'Next',
      finish: 'Open library',
      tagline: 'Put the games you are not playing to sleep.',
      lead: 'Ivra packs a game into a compressed, verified archive on a drive you choose and frees its space. Wake it up whenever you want to play: it comes back exactly as it was.',
      libraryTitle: 'Here is your Steam library',
      libraryReading: 'Looking for Steam…',
      libraryMissing: "Steam wasn't found",
      libraryMissingText: 'Install Steam, or continue and rescan later.',
      connected: 'Connected',
      notFound: 'Not found',
      gamesInstalled: 'Games installed',
      idle: 'Idle 30+ days',
      soon: 'Soon',
      driveTitle: 'Where should sleeping games go?',
      localDisk: 'Local disk',
      usb: 'USB',
      alsoSteam: 'Also holds Steam games',
      measuringSpeed: 'Measuring speed…',
      nas: 'Network drive (NAS)',
      folder: 'Chosen folder',
      noDrives: 'No other drive was found. Choose a folder, or plug a drive in and check again.',
      checkAgain: 'Check again',
      chooseFolder: 'Choose a folder',
    },
    duration: {
      seconds: (s) => `${s} s`,
      minutes: (m) => `${m} min`,
      hours: (h, mm) => `${h} h ${mm} min`,
    },
    messages: {
      busy: (a) =>
        a.activity === 'measuring'
          ? 'Ivra is measuring the speed of a drive. Wait a few seconds and try again.'
          : 'Ivra is already working on another game. Wait for it to finish.',
      cancelled: () => 'Stopped. Nothing was changed: the game is as it was.',
      game_running: (a) => `${arg(a, 'game')} is running. Close it, then try again.`,
      game_changed: (a) =>
        `${arg(a, 'game')} changed while Ivra was archiving it, probably a Steam update. Nothing was removed: try again.`,
      steam_not_installed: () => `Steam isn't installed on this ${pc}.`,
      steam_start_failed: (a) => `Couldn't start Steam${d(a)}.`,
      no_archive_drive: () => 'Choose an archive drive first.',
      library_unknown: (a) =>
        `Steam no longer knows the library ${arg(a, 'library')}. Press Rescan and try again.`,
      library_offline: (a) => `The Steam library ${arg(a, 'library')} isn't connected.`,
      library_full: (a, f) =>
        `Not enough space in ${arg(a, 'library')}: ${f.bytes(arg(a, 'needed_bytes'))} needed, ${f.bytes(arg(a, 'free_bytes'))} free.`,
      manifest_not_found: () => "Steam's file for this game wasn't found. Press Rescan and try again.",
      game_update_pending: () => 'Steam has an update pending for this game. Update it in Steam first.',
      game_incomplete: () => "This game isn't fully installed. Finish the download in Steam first.",
      game_folder_missing: () => "The game folder is missing, so there's nothing to put to sleep.",
      archive_drive_offline: () => "The archive drive isn't connected.",
      archive_drive_full: (a, f) =>
        `Not enough space on the archive drive: ${f.bytes(arg(a, 'needed_bytes'))} needed, ${f.bytes(arg(a, 'free_bytes'))} free.`,
      already_asleep: () => 'This game is already asleep on the archive drive.',
      link_unsupported: (a) =>
        `The game folder contains a link (${arg(a, 'path')}), which Ivra doesn't support yet.`,
      file_changed: (a) =>
        `${arg(a, 'path')} changed while it was being archived. Close the game and try again.`,
      verify_mismatch: (a) =>
        `Verification failed: ${arg(a, 'path')} doesn't match the original. Nothing was removed.`,
      verify_unexpected: (a) =>
        `Verification failed: unexpected ${arg(a, 'path')} in the archive. Nothing was removed.`,
      verify_missing: (a) =>
        `Verification failed: ${arg(a, 'path')} is missing from the archive. Nothing was removed.`,
      verify_unreadable: (a) =>
        `Verification failed: the archive couldn't be read back${d(a)}. Nothing was removed.`,
      archived_but_not_removed: (a) =>
        `The game is safely archived, but ${arg(a, 'path')} couldn't be removed${d(a)}. You can delete it by hand.`,
      archive_incomplete: () => "This game's archive is incomplete, so it can't be woken up.",
      already_installed: () =>
        'Steam already has this game installed in this library. Uninstall it in Steam first.',
      install_folder_exists: (a) => `${arg(a, 'path')} already exists. Move or delete it, then try again.`,
      unsafe_path: (a) => `The archive contains an unsafe path (${arg(a, 'path')}), so it wasn't restored.`,
      restore_mismatch: (a) =>
        `Restore failed: ${arg(a, 'path')} doesn't match the original. The archive was kept.`,
      restore_unexpected: (a) =>
        `Restore failed: unexpected ${arg(a, 'path')} in the archive. The archive was kept.`,
      restore_missing: (a) =>
        `Restore failed: ${arg(a, 'path')} is missing from the archive. The archive was kept.`,
      restore_unreadable: (a) => `Restore failed: the archive couldn't be read${d(a)}. It was kept as is.`,
      manifest_not_restored: (a) =>
        `The files are restored, but Steam's file couldn't be put back${d(a)}. The archive was kept.`,
      awake_but_archive_kept: (a) =>
        `The game is awake, but its archive couldn't be removed${d(a)}. You can delete ${arg(a, 'path')} by hand.`,
      folder_missing: () => "This folder doesn't exist or the drive isn't connected.",
      folder_not_writable: () =>
        "Ivra can't write to this folder. Pick another one or check its permissions.",
      folder_inside_steam: () => 'This folder is inside a Steam library. Pick a folder outside of steamapps.',
      read_failed: (a) => `Couldn't read ${arg(a, 'path')}${d(a)}.`,
      write_failed: (a) => `Couldn't write ${arg(a, 'path')}${d(a)}.`,
      remove_failed: (a) => `Couldn't remove ${arg(a, 'path')}${d(a)}.`,
      file_damaged: (a) => `${arg(a, 'path')} is damaged${d(a)}.`,
      recovered_sleep_archiving: (a) =>
        `${arg(a, 'game')} was interrupted while being archived. Nothing was removed: it's still installed.`,
      recovered_sleep_kept: (a) =>
        `${arg(a, 'game')} was interrupted before its files were removed. It's still installed; you can put it to sleep again.`,
      recovered_sleep_finished: (a) =>
        `${arg(a, 'game')} was interrupted while freeing space. Ivra finished the job: it's asleep.`,
      recovered_wake_restoring: (a) =>
        `${arg(a, 'game')} was interrupted while being restored. It's still asleep and nothing changed in the library.`,
      recovered_wake_finished: (a) =>
        `${arg(a, 'game')} was interrupted while being handed back to Steam. Ivra finished the job: it's awake.`,
      recovery_library_offline: (a) =>
        `Connect ${arg(a, 'library')} to finish an interrupted operation on ${arg(a, 'game')}.`,
      recovery_archive_offline: (a) =>
        `Connect the archive drive to finish an interrupted operation on ${arg(a, 'game')}.`,
      recovery_close_steam: (a) => `Close Steam so Ivra can finish waking up ${arg(a, 'game')}.`,
      recovery_manifest_missing: (a) =>
        `${arg(a, 'game')}'s saved Steam file is missing, so the wake can't be finished.`,
      uninstaller_missing: () =>
        windows
          ? "The uninstaller wasn't found: this works only in the installed app. You can also remove Ivra from Windows Settings → Apps."
          : "The uninstaller wasn't found: this works only in the installed app. You can also remove Ivra with your system's package manager.",
      avatar_unsupported: () => 'Choose a PNG, JPG, WEBP or GIF image.',
      avatar_too_big: () => 'That image is too big: choose one under 10\u00a0MB.',
      history_unavailable: (a) => `The history couldn't be opened${d(a)}. Restart Ivra.`,
      internal: (a) => `Something unexpected happened${d(a)}.`,
    },
  };
}
