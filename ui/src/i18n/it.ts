import type { Platform, Texts } from './types';
import { arg, detailSuffix as d } from './detail';

export function italian(platform: Platform): Texts {
  const windows = platform === 'windows';
  // "PC" is how Windows calls the machine; elsewhere it is the computer.
  const pc = windows ? 'PC' : 'computer';
  return {
    locale: 'it-IT',
    languageName: 'Italiano',
    library: {
      games: (n) => (n === 1 ? '1 gioco' : `${n} giochi`),
      eyebrow: 'Libreria',
      reading: 'Lettura della libreria di Steam…',
      rescan: 'Aggiorna',
      scanning: 'Ricerca in corso…',
      scanFailed: 'Impossibile leggere la libreria di Steam',
      emptyTitle: 'Nessun gioco installato',
      emptyText:
        'Nelle librerie di Steam non ci sono giochi installati. Installa un gioco da Steam, poi premi Aggiorna.',
    },
    filters: {
      buttonActive: (n) => `Unità · ${n}`,
      // A Windows drive by its letter; a Linux drive by its name alone.
      drive: (name) => (windows ? `Unità ${name}` : name),
      button: 'Tutte le unità',
      title: 'Mostra i giochi su',
      all: 'Tutte le unità',
      empty: 'Nessun gioco sulle unità selezionate',
      showAll: 'Mostra tutte le unità',
    },
    archive: {
      free: (free, total) => `${free} liberi su ${total}`,
      kind: { ssd: 'SSD', hdd: 'HDD', unknown: 'Unità' },
      eyebrow: 'Unità archivio',
      connected: 'Collegata',
      notConnected: 'Non collegata',
      setupTitle: 'Scegli dove mettere a dormire i giochi',
      setupText:
        "Scegli un'unità o una cartella con spazio libero. Ivra vi comprime i giochi, controlla ogni file e solo allora libera lo spazio in Steam.",
      chooseFolder: 'Scegli cartella',
      change: 'Cambia',
      checkAgain: 'Controlla di nuovo',
      pickerTitle: 'Scegli dove Ivra conserva i giochi addormentati',
      plugIn: "Collega l'unità per addormentare o svegliare i giochi.",
      notWritable: "Ivra non riesce a scrivere in questa cartella. Scegline un'altra.",
      confirmChange: {
        title: "Cambiare la cartella dell'archivio?",
        body: (count, folder) =>
          `${count === 1 ? '1 gioco dorme' : `${count} giochi dormono`} in ${folder}. ${count === 1 ? 'Resta lì e torna' : 'Restano lì e tornano'} nella libreria quando scegli di nuovo quella cartella.`,
        ok: 'Cambia cartella',
        cancel: 'Tieni questa cartella',
      },
      sharesLibrary:
        "Su questa unità c'è anche una libreria di Steam. Anche i suoi giochi possono dormire qui: liberano lo spazio risparmiato dalla compressione.",
    },
    game: {
      state: {
        ready: 'Sveglio',
        needs_update: 'Da aggiornare',
        incomplete: 'Incompleto',
        missing: 'Cartella mancante',
      },
      stateHint: {
        ready: 'Installato e pronto per giocare.',
        needs_update:
          'Steam ha un aggiornamento per questo gioco. Aggiornalo in Steam prima di addormentarlo.',
        incomplete: 'Il download non è finito. Completalo prima in Steam.',
        missing: 'Steam elenca questo gioco, ma la sua cartella non è sul disco.',
      },
      sleep: 'Addormenta',
      sleepTitle: "Sposta questo gioco sull'unità archivio",
      neverPlayed: 'Mai giocato',
      playedToday: 'Giocato oggi',
      played: (when) => `Giocato ${when}`,
      ago: (count, unit) => {
        if (unit === 'day') return count === 1 ? 'ieri' : count === 2 ? "l'altro ieri" : `${count} giorni fa`;
        if (unit === 'month') return count === 1 ? 'il mese scorso' : `${count} mesi fa`;
        return count === 1 ? "l'anno scorso" : `${count} anni fa`;
      },
    },
    asleep: {
      eyebrow: 'Addormentati',
      summary: (games, freed) => `${games} · ${freed} liberati`,
      since: (date) => `Addormentato dal ${date}`,
      from: (library) => `da ${library}`,
      wakesIn: (duration) => `Si sveglia in ~${duration}`,
      sizeTitle: "Dimensione originale → dimensione sull'unità archivio",
      wake: 'Sveglia',
      wakeTitle: (library) => `Ripristina questo gioco in ${library}`,
    },
    progress: {
      archiving: 'Passo 1 di 2 · Compressione',
      verifying: 'Passo 2 di 2 · Verifica',
      extracting: 'Ripristino e controllo di ogni file',
      cleaningSleep: 'Liberazione dello spazio',
      cleaningWake: 'Restituzione a Steam',
      waitingForSteam:
        'Quasi fatto: chiudi Steam (e il gioco, se è aperto) per finire. Ivra completa il lavoro da sola.',
      waitingForDrive: "In attesa del test dell'unità…",
      cancel: 'Annulla',
      cancelTitle: "Interrompi e annulla: il gioco resta com'era",
      perSecond: (size) => `${size}/s`,
      lessThanMinute: 'manca meno di un minuto',
      minutesLeft: (m) => `~${m} min rimanenti`,
      hoursLeft: (h, mm) => `~${h} h ${mm} min rimanenti`,
    },
    blocked: {
      busy: 'Aspetta che finisca il gioco in corso.',
      noDrive: "Scegli prima un'unità archivio.",
      driveOffline: "L'unità archivio non è collegata.",
      driveFull: "Non c'è abbastanza spazio libero sull'unità archivio.",
      libraryGone: (library) => `La libreria ${library} non è più in Steam.`,
      libraryOffline: (library) => `La libreria ${library} non è collegata.`,
      plugIn: (drive) => `Collega ${drive ?? "l'unità archivio"} per svegliarlo`,
    },
    confirmSleep: {
      title: (name) => `Addormentare ${name}?`,
      body: (size, archive, library) =>
        `${size} verranno compressi in ${archive}, controllati file per file e solo allora rimossi da ${library}.`,
      sameDrive:
        "Questo gioco è già sull'unità archivio, quindi libera solo lo spazio risparmiato dalla compressione.",
      estimate: (duration) => `Dovrebbe richiedere circa ${duration}.`,
      steam:
        'Nel frattempo puoi continuare a usare Steam: Ivra ti chiede di chiuderlo solo negli ultimi secondi. I tuoi salvataggi non vengono toccati.',
      ok: 'Addormenta',
      cancel: 'Annulla',
    },
    confirmClose: {
      title: 'Interrompere e chiudere Ivra?',
      body: "Ivra sta spostando un gioco in questo momento. Se la chiudi, l'operazione si interrompe e viene completata o annullata in sicurezza alla prossima apertura di Ivra. Nessun file va perso.",
      ok: 'Interrompi e chiudi',
      cancel: 'Continua',
    },
    notice: {
      cancelled: "Interrotto. Non è cambiato niente: il gioco è com'era.",
      asleep: (name, size, archive) => `${name} dorme. Liberati ${size}, conservato in ${archive}.`,
      asleepSameDrive: (name, size, archive, saved) =>
        `${name} dorme. Compresso da ${size} a ${archive}: risparmiati ${saved} sulla stessa unità.`,
      awake: (name, library) =>
        `${name} è di nuovo sveglio in ${library}. Apri Steam ed è pronto per giocare, senza scaricare niente.`,
      driveGoneWake: (drive, name) =>
        `${drive === null ? "L'unità archivio" : `L'unità ${drive}`} non è collegata. Collegala per svegliare ${name}.`,
      driveGoneSleep: (drive, name) =>
        `${drive === null ? "L'unità archivio" : `L'unità ${drive}`} non è collegata. Collegala per addormentare ${name}.`,
      openSteam: 'Apri Steam',
      tryAgain: 'Riprova',
      dismiss: 'Chiudi',
    },
    history: {
      empty: 'Ancora niente. Qui compariranno tutti i giochi addormentati e svegliati.',
      sleep: 'Sonno',
      wake: 'Risveglio',
      took: (duration) => `durata ${duration}`,
      undo: 'Ripristina',
      undoSleep: 'Sveglia di nuovo questo gioco',
      undoWake: 'Rimetti a dormire questo gioco',
      status: {
        running: 'In corso',
        done: 'Fatto',
        failed: 'Non riuscito',
        recovered: "Completato dopo un'interruzione",
        rolled_back: "Annullato dopo un'interruzione",
      },
      stopped: 'Interrotto',
    },
    nav: {
      library: 'Libreria',
      rules: 'Regole',
      activity: 'Attività',
      drives: 'Unità',
      settings: 'Impostazioni',
      soon: 'Presto',
    },
    meter: {
      freed: (size) => `Liberati da Ivra · ${size}`,
      title: "L'unità che ospita Steam",
      nothingFreed: 'Ancora niente di liberato',
      archiveTitle: "L'unità dove dormono i giochi",
      offline: 'Non collegata',
    },
    rulesPage: {
      eyebrow: 'Regole',
      title: 'Regole automatiche',
      lead: 'Presto Ivra si prenderà cura della tua libreria da sola, seguendo regole che imposti una volta sola.',
      items: [
        {
          title: 'Sonno automatico',
          text: 'I giochi che non apri da un certo numero di giorni vanno a dormire. Ivra chiede sempre prima.',
        },
        {
          title: 'Risveglio predittivo',
          text: 'Ivra impara quando giochi e inizia a svegliare un gioco prima che tu lo apra.',
        },
      ],
    },
    activityPage: { eyebrow: 'Attività', title: 'Ogni sonno e risveglio' },
    speed: {
      perSecond: (size) => `${size}/s`,
      measuredOn: (date) => `Misurata il ${date}`,
      title: 'Velocità delle unità',
      text: 'Ivra misura ogni unità una volta per stimare quanto ci vuole ad addormentare o svegliare un gioco.',
      read: 'Lettura',
      write: 'Scrittura',
      measure: 'Misura',
      measureAgain: 'Misura di nuovo',
      measuring: 'Misurazione…',
      notMeasured: 'Non ancora misurata',
      rolePc: `Questo ${pc}`,
      roleArchive: 'Archivio',
      roleLibrary: 'Libreria di Steam',
    },
    drivesPage: {
      eyebrow: 'Unità',
      title: 'Unità e librerie',
      libraries: 'Librerie di Steam',
      librariesText:
        'Le cartelle di libreria elencate da Steam. Un gioco può svegliarsi solo in una libreria collegata.',
      online: 'Collegata',
      offline: 'Non collegata',
    },
    settingsPage: {
      title: 'Impostazioni',
      groups: {
        profile: 'Profilo',
        account: 'Account',
        general: 'Generali',
        library: 'Libreria',
        archive: 'Archivio',
        safety: 'Sicurezza',
        about: 'Informazioni',
      },
      defaultName: 'Beta tester',
      noEmail: 'Nessuna email aggiunta',
      changePhoto: 'Cambia foto',
      removePhoto: 'Rimuovi foto',
      photoPickerTitle: 'Scegli una foto del profilo',
      photoFilter: 'Immagini',
      editProfile: 'Modifica profilo',
      save: 'Salva',
      cancel: 'Annulla',
      nameLabel: 'Nome',
      namePlaceholder: 'Il tuo nome',
      emailLabel: 'Email',
      emailPlaceholder: 'nome@esempio.it',
      language: 'Lingua',
      languageHint: 'La lingua di tutte le schermate.',
      session: 'Sessione',
      sessionHint: `Hai effettuato l'accesso su questo ${pc}.`,
      signOut: 'Esci',
      confirmSignOutTitle: 'Uscire da Ivra?',
      confirmSignOutBody: `Il tuo profilo viene rimosso da questo ${pc} e la configurazione iniziale si riapre. Giochi, archivi e cronologia non vengono toccati.`,
      confirmSignOutOk: 'Esci',
      confirmSignOutCancel: 'Annulla',
      startWithWindows: windows ? 'Avvia con Windows' : "Avvia all'accesso",
      startWithWindowsHint: "Ivra resta in silenzio nell'area di notifica.",
      minimizeToTray: "Resta attiva nell'area di notifica",
      minimizeToTrayHint: 'Chiudendo la finestra Ivra resta in esecuzione.',
      notifications: 'Notifiche',
      notificationsHint: 'Quando un gioco si sveglia o si addormenta.',
      steam: 'Steam',
      steamConnected: `Trovato su questo ${pc}.`,
      steamNotFound: `Steam non è stato trovato su questo ${pc}.`,
      launchers: 'Epic Games, GOG Galaxy, EA app, Ubisoft Connect',
      launchersHint: 'Altri launcher di giochi.',
      soon: 'Presto',
      archiveFolder: 'Cartella archivio',
      archiveFolderHint: 'Dove dormono i giochi.',
      notChosen: 'Non scelta',
      change: 'Cambia',
      compression: 'Compressione',
      compressionHint:
        'Gli archivi più piccoli richiedono più tempo per addormentare. Il risveglio non è più lento.',
      compressionLevels: { fast: 'Veloce', balanced: 'Bilanciata', smallest: 'Massima' },
      verify: 'Verifica ogni archivio',
      verifyHint: 'I checksum vengono controllati prima di eliminare qualsiasi originale.',
      alwaysOn: 'Sempre attiva',
      log: 'Registro delle operazioni',
      logHint: 'Serve per annullare e ripristinare.',
      days: (n) => `${n} giorni`,
      ivra: 'Ivra',
      buildHint: 'Versione beta',
      engineOffline: 'Versione beta · motore non raggiungibile',
      setup: 'Configurazione iniziale',
      setupHint: 'Ripercorri i passi di benvenuto.',
      replay: 'Rivedi la configurazione iniziale',
      logs: 'Log',
      openLogs: 'Apri cartella',
      uninstall: 'Disinstalla Ivra',
      uninstallText: "I giochi addormentati restano sull'unità archivio: reinstalla Ivra per svegliarli.",
      uninstallButton: 'Disinstalla',
      uninstallBusy: 'Aspetta prima che finisca il gioco in corso.',
      confirmUninstallTitle: 'Disinstallare Ivra?',
      confirmUninstallBody: windows
        ? "Ivra si chiuderà e si aprirà il suo programma di disinstallazione. I giochi addormentati sull'unità archivio non vengono eliminati: per riaverli in seguito, reinstalla Ivra e svegliali."
        : "Ivra si chiuderà e si rimuoverà. I giochi addormentati sull'unità archivio non vengono eliminati: per riaverli in seguito, reinstalla Ivra e svegliali.",
      confirmUninstallOk: 'Disinstalla',
      confirmUninstallCancel: 'Annulla',
    },
    sidebarProfile: { open: 'Profilo e impostazioni' },
    tray: { open: 'Apri Ivra', quit: 'Esci da Ivra' },
    notify: {
      asleep: (name) => `${name} dorme`,
      awake: (name) => `${name} è sveglio`,
    },
    updates: {
      title: 'Aggiornamenti',
      text: 'Ivra cerca una nuova versione a ogni avvio.',
      check: 'Controlla ora',
      checking: 'Controllo in corso…',
      upToDate: 'Ivra è aggiornata.',
      available: (version) => `È disponibile la versione ${version}.`,
      install: 'Installa e riavvia',
      downloading: (percent) => `Download dell'aggiornamento… ${percent}%`,
      failed: 'Impossibile cercare aggiornamenti. Controlla la connessione a internet e riprova.',
      afterOperation: 'Potrai installarla quando il gioco in corso avrà finito.',
      notice: (version) => `È disponibile Ivra ${version}.`,
    },
    feedback: {
      title: 'Feedback',
      text: "Hai trovato un problema o hai un'idea? Scrivici: l'email contiene già la tua versione e il tuo sistema.",
      send: 'Invia feedback',
      logsText: `Se qualcosa è andato storto, allega il file ivra.log. Resta sul tuo ${pc}, a meno che tu non lo invii.`,
      subject: (version) => `Ivra ${version} — feedback`,
      body: (version, system) =>
        `Versione: ${version}\nSistema: ${system}\n\nCosa è successo (o cosa vorresti):\n\n`,
    },
    onboarding: {
      libraryLabel: (n) => `Passo 1 di ${n} · Libreria`,
      driveLabel: (n) => `Passo 2 di ${n} · Unità archivio`,
      onDrive: (size, letter) => `${size} su ${letter}`,
      installed: (size) => `${size} installati`,
      free: (size) => `${size} liberi`,
      whereNote: (folder) => `I giochi addormentati verranno conservati in ${folder}`,
      launchers: 'Epic Games · GOG Galaxy · EA app · Ubisoft Connect',
      skip: 'Salta',
      back: 'Indietro',
      start: 'Iniziamo',
      next: 'Avanti',
      finish: 'Apri la libreria',
      tagline: 'Metti a dormire i giochi a cui non stai giocando.',
      lead: "Ivra chiude un gioco in un archivio compresso e verificato su un'unità a tua scelta e ne libera lo spazio. Sveglialo quando vuoi giocare: torna esattamente com'era.",
      libraryTitle: 'Ecco la tua libreria di Steam',
      libraryReading: 'Ricerca di Steam…',
      libraryMissing: 'Steam non è stato trovato',
      libraryMissingText: 'Installa Steam, oppure continua e aggiorna più tardi.',
      connected: 'Collegato',
      notFound: 'Non trovato',
      gamesInstalled: 'Giochi installati',
      idle: 'Fermi da 30+ giorni',
      soon: 'Presto',
      driveTitle: 'Dove devono dormire i giochi?',
      localDisk: 'Disco locale',
      usb: 'USB',
      alsoSteam: 'Contiene anche giochi di Steam',
      measuringSpeed: 'Misurazione della velocità…',
      nas: 'Unità di rete (NAS)',
      folder: 'Cartella scelta',
      noDrives:
        "Non è stata trovata nessun'altra unità. Scegli una cartella, oppure collega un'unità e controlla di nuovo.",
      checkAgain: 'Controlla di nuovo',
      chooseFolder: 'Scegli una cartella',
    },
    duration: {
      seconds: (s) => `${s} s`,
      minutes: (m) => `${m} min`,
      hours: (h, mm) => `${h} h ${mm} min`,
    },
    messages: {
      busy: (a) =>
        a.activity === 'measuring'
          ? "Ivra sta misurando la velocità di un'unità. Aspetta qualche secondo e riprova."
          : 'Ivra sta già lavorando su un altro gioco. Aspetta che finisca.',
      cancelled: () => "Interrotto. Non è cambiato niente: il gioco è com'era.",
      game_running: (a) => `${arg(a, 'game')} è in esecuzione. Chiudilo e riprova.`,
      game_changed: (a) =>
        `${arg(a, 'game')} è cambiato mentre Ivra lo archiviava, probabilmente per un aggiornamento di Steam. Non è stato rimosso niente: riprova.`,
      steam_not_installed: () => `Steam non è installato su questo ${pc}.`,
      steam_start_failed: (a) => `Impossibile avviare Steam${d(a)}.`,
      no_archive_drive: () => "Scegli prima un'unità archivio.",
      library_unknown: (a) =>
        `Steam non conosce più la libreria ${arg(a, 'library')}. Premi Aggiorna e riprova.`,
      library_offline: (a) => `La libreria di Steam ${arg(a, 'library')} non è collegata.`,
      library_full: (a, f) =>
        `Spazio insufficiente in ${arg(a, 'library')}: servono ${f.bytes(arg(a, 'needed_bytes'))}, liberi ${f.bytes(arg(a, 'free_bytes'))}.`,
      manifest_not_found: () =>
        'Il file di Steam per questo gioco non è stato trovato. Premi Aggiorna e riprova.',
      game_update_pending: () =>
        'Steam ha un aggiornamento in sospeso per questo gioco. Aggiornalo prima in Steam.',
      game_incomplete: () => 'Questo gioco non è installato del tutto. Completa prima il download in Steam.',
      game_folder_missing: () => "La cartella del gioco manca, quindi non c'è niente da addormentare.",
      archive_drive_offline: () => "L'unità archivio non è collegata.",
      archive_drive_full: (a, f) =>
        `Spazio insufficiente sull'unità archivio: servono ${f.bytes(arg(a, 'needed_bytes'))}, liberi ${f.bytes(arg(a, 'free_bytes'))}.`,
      already_asleep: () => "Questo gioco dorme già sull'unità archivio.",
      link_unsupported: (a) =>
        `La cartella del gioco contiene un collegamento (${arg(a, 'path')}), che Ivra non supporta ancora.`,
      file_changed: (a) => `${arg(a, 'path')} è cambiato durante l'archiviazione. Chiudi il gioco e riprova.`,
      verify_mismatch: (a) =>
        `Verifica non riuscita: ${arg(a, 'path')} non corrisponde all'originale. Non è stato rimosso niente.`,
      verify_unexpected: (a) =>
        `Verifica non riuscita: ${arg(a, 'path')} inatteso nell'archivio. Non è stato rimosso niente.`,
      verify_missing: (a) =>
        `Verifica non riuscita: ${arg(a, 'path')} manca dall'archivio. Non è stato rimosso niente.`,
      verify_unreadable: (a) =>
        `Verifica non riuscita: impossibile rileggere l'archivio${d(a)}. Non è stato rimosso niente.`,
      archived_but_not_removed: (a) =>
        `Il gioco è archiviato in sicurezza, ma non è stato possibile rimuovere ${arg(a, 'path')}${d(a)}. Puoi eliminarlo a mano.`,
      archive_incomplete: () => "L'archivio di questo gioco è incompleto, quindi non può essere svegliato.",
      already_installed: () =>
        'Steam ha già questo gioco installato in questa libreria. Disinstallalo prima da Steam.',
      install_folder_exists: (a) => `${arg(a, 'path')} esiste già. Spostalo o eliminalo, poi riprova.`,
      unsafe_path: (a) =>
        `L'archivio contiene un percorso non sicuro (${arg(a, 'path')}), quindi non è stato ripristinato.`,
      restore_mismatch: (a) =>
        `Ripristino non riuscito: ${arg(a, 'path')} non corrisponde all'originale. L'archivio è stato conservato.`,
      restore_unexpected: (a) =>
        `Ripristino non riuscito: ${arg(a, 'path')} inatteso nell'archivio. L'archivio è stato conservato.`,
      restore_missing: (a) =>
        `Ripristino non riuscito: ${arg(a, 'path')} manca dall'archivio. L'archivio è stato conservato.`,
      restore_unreadable: (a) =>
        `Ripristino non riuscito: impossibile leggere l'archivio${d(a)}. È stato lasciato com'era.`,
      manifest_not_restored: (a) =>
        `I file sono ripristinati, ma non è stato possibile rimettere a posto il file di Steam${d(a)}. L'archivio è stato conservato.`,
      awake_but_archive_kept: (a) =>
        `Il gioco è sveglio, ma non è stato possibile rimuovere il suo archivio${d(a)}. Puoi eliminare ${arg(a, 'path')} a mano.`,
      folder_missing: () => "Questa cartella non esiste oppure l'unità non è collegata.",
      folder_not_writable: () =>
        "Ivra non riesce a scrivere in questa cartella. Scegline un'altra o controllane i permessi.",
      folder_inside_steam: () =>
        'Questa cartella è dentro una libreria di Steam. Scegli una cartella fuori da steamapps.',
      read_failed: (a) => `Impossibile leggere ${arg(a, 'path')}${d(a)}.`,
      write_failed: (a) => `Impossibile scrivere ${arg(a, 'path')}${d(a)}.`,
      remove_failed: (a) => `Impossibile rimuovere ${arg(a, 'path')}${d(a)}.`,
      file_damaged: (a) => `${arg(a, 'path')} è danneggiato${d(a)}.`,
      recovered_sleep_archiving: (a) =>
        `${arg(a, 'game')} è stato interrotto durante l'archiviazione. Non è stato rimosso niente: è ancora installato.`,
      recovered_sleep_kept: (a) =>
        `${arg(a, 'game')} è stato interrotto prima che i suoi file venissero rimossi. È ancora installato: puoi addormentarlo di nuovo.`,
      recovered_sleep_finished: (a) =>
        `${arg(a, 'game')} è stato interrotto mentre liberava spazio. Ivra ha finito il lavoro: ora dorme.`,
      recovered_wake_restoring: (a) =>
        `${arg(a, 'game')} è stato interrotto durante il ripristino. Dorme ancora e nella libreria non è cambiato niente.`,
      recovered_wake_finished: (a) =>
        `${arg(a, 'game')} è stato interrotto mentre veniva restituito a Steam. Ivra ha finito il lavoro: ora è sveglio.`,
      recovery_library_offline: (a) =>
        `Collega ${arg(a, 'library')} per completare un'operazione interrotta su ${arg(a, 'game')}.`,
      recovery_archive_offline: (a) =>
        `Collega l'unità archivio per completare un'operazione interrotta su ${arg(a, 'game')}.`,
      recovery_close_steam: (a) => `Chiudi Steam perché Ivra possa finire di svegliare ${arg(a, 'game')}.`,
      recovery_manifest_missing: (a) =>
        `Il file di Steam salvato di ${arg(a, 'game')} manca, quindi il risveglio non può essere completato.`,
      uninstaller_missing: () =>
        windows
          ? "Il programma di disinstallazione non è stato trovato: funziona solo nell'app installata. Puoi anche rimuovere Ivra da Impostazioni di Windows → App."
          : "Il programma di disinstallazione non è stato trovato: funziona solo nell'app installata. Puoi anche rimuovere Ivra con il gestore di pacchetti del sistema.",
      avatar_unsupported: () => "Scegli un'immagine PNG, JPG, WEBP o GIF.",
      avatar_too_big: () => "L'immagine è troppo grande: scegline una sotto i 10\u00a0MB.",
      history_unavailable: (a) => `Impossibile aprire la cronologia${d(a)}. Riavvia Ivra.`,
      internal: (a) => `È successo qualcosa di imprevisto${d(a)}.`,
    },
  };
}
