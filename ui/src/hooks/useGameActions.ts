import { useRef } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { confirmDialog, showNotification } from '../ipc/bridge';
import { messageCode } from '../i18n/describe';
import { core } from '../ipc/commands';
import { focusKeys } from '../lib/a11y';
import type { DriveKeys } from '../lib/drives';
import { sleepSeconds, type EstimateModel } from '../lib/estimate';
import type { LangContext } from '../notice';
import type { ArchiveFolder, Game, PreferencesView, SleepingGame } from '../types';
import type { FocusRequest } from './useFocusRequest';
import type { Notices } from './useNotices';
import type { Operation } from './useOperation';

export interface GameActionsInput {
  operation: Pick<Operation, 'begin' | 'end' | 'busy'>;
  notices: Pick<Notices, 'show' | 'showError'>;
  archive: ArchiveFolder | null;
  keys: DriveKeys;
  estimate: EstimateModel;
  preferences: PreferencesView | null;
  /** The archive folder's drive by name, for the sentence of a run that finds it unplugged. */
  archiveDrive: string | null;
  /** Resolves once the drive measurement the page runs, if any, is over: the core runs one job. */
  measured(): Promise<void>;
  /** Loads what the run changed; called after every run, whatever its outcome. */
  reloadAll(): Promise<void>;
  /** Where the focus goes once the controls the user pressed were replaced. */
  requestFocus(request: FocusRequest): void;
}

export interface GameActions {
  /** Asks, then puts the game to sleep; tells the outcome in the banner. */
  sleep(game: Game): Promise<void>;
  wake(game: SleepingGame): Promise<void>;
}

/** Sleep and wake as the user starts them: the confirmation, the run, its banner and notification. */
export function useGameActions(input: GameActionsInput): GameActions {
  const { operation, notices, archive, keys, estimate, archiveDrive, measured, reloadAll, requestFocus } =
    input;
  const { show, showError } = notices;
  const i18n = useI18n();
  // Read when a run ends, which may be long after it started.
  const preferences = useRef(input.preferences);
  preferences.current = input.preferences;

  // Only while the window is in the background: in front, the banner says it.
  const notifyDesktop = (title: string, body: string) => {
    if (preferences.current?.notifications !== true) return;
    if (typeof document !== 'undefined' && document.hasFocus()) return;
    showNotification(title, body);
  };

  // An unplugged archive drive is told by its name and the game, not by the path that was missing.
  const failed = (error: unknown, name: string, action: 'sleep' | 'wake') => {
    if (messageCode(error) !== 'archive_drive_offline') {
      showError(error);
      return;
    }
    const drive = archiveDrive;
    show({
      kind: 'error',
      text: (c) =>
        action === 'wake' ? c.t.notice.driveGoneWake(drive, name) : c.t.notice.driveGoneSleep(drive, name),
    });
  };

  // The pressed Sleep, Wake or Undo, and the Cancel that replaced it, leave the focus behind.
  const ownKeys = (appId: number) => [
    focusKeys.sleep(appId),
    focusKeys.wake(appId),
    focusKeys.cancel(appId),
    focusKeys.undo(appId),
  ];

  const focusCancel = (appId: number) =>
    requestFocus({ to: [focusKeys.cancel(appId)], from: ownKeys(appId) });

  // Once the lists are reloaded, the game's new row (or the newest entry's Undo) is on the page; the
  // banner, which tells the outcome, takes the focus when neither is.
  const finish = async (appId: number, action: 'sleep' | 'wake') => {
    operation.end();
    await reloadAll();
    const rowButtons =
      action === 'sleep'
        ? [focusKeys.wake(appId), focusKeys.sleep(appId)]
        : [focusKeys.sleep(appId), focusKeys.wake(appId)];
    requestFocus({ to: [...rowButtons, focusKeys.undo(appId), focusKeys.notice], from: ownKeys(appId) });
  };

  const sleep = async (game: Game) => {
    if (!archive || operation.busy()) return;
    const started = i18n;
    const { t, fmt } = started;
    const same = keys.same(game.library, archive.path);
    const seconds = sleepSeconds(estimate, game.size_bytes, game.library, archive.path);
    const lines = [t.confirmSleep.body(fmt.bytes(game.size_bytes), archive.path, game.library)];
    if (same) lines.push(t.confirmSleep.sameDrive);
    lines.push(t.confirmSleep.estimate(fmt.duration(seconds)), t.confirmSleep.steam);
    const ok = await confirmDialog(lines.join('\n'), {
      title: t.confirmSleep.title(game.name),
      kind: 'info',
      okLabel: t.confirmSleep.ok,
      cancelLabel: t.confirmSleep.cancel,
    });
    if (!ok || !operation.begin({ appId: game.app_id, action: 'sleep' })) return;
    focusCancel(game.app_id);
    show(null);
    try {
      await measured();
      const summary = await core.sleepGame(game.app_id, game.library, game.size_bytes);
      const name = summary.name || game.name;
      const size = summary.size_bytes;
      const archived = summary.archive_bytes;
      const text = (c: LangContext) =>
        same
          ? c.t.notice.asleepSameDrive(
              name,
              c.fmt.bytes(size),
              c.fmt.bytes(archived),
              c.fmt.bytes(Math.max(0, size - archived)),
            )
          : c.t.notice.asleep(name, c.fmt.bytes(size), c.fmt.bytes(archived));
      notifyDesktop(t.notify.asleep(name), text(started));
      show({ kind: 'success', text });
    } catch (error) {
      failed(error, game.name, 'sleep');
    }
    await finish(game.app_id, 'sleep');
  };

  const wake = async (game: SleepingGame) => {
    const { t } = i18n;
    if (!operation.begin({ appId: game.app_id, action: 'wake' })) return;
    focusCancel(game.app_id);
    show(null);
    try {
      await measured();
      await core.wakeGame(game.app_id);
      notifyDesktop(t.notify.awake(game.name), t.notice.awake(game.name, game.library));
      show({
        kind: 'success',
        text: (c) => c.t.notice.awake(game.name, game.library),
        action: { label: (c) => c.t.notice.openSteam, run: () => void core.openSteam().catch(showError) },
      });
    } catch (error) {
      failed(error, game.name, 'wake');
    }
    await finish(game.app_id, 'wake');
  };

  return { sleep, wake };
}
