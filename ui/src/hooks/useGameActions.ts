import { useRef } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { confirmDialog, showNotification } from '../ipc/bridge';
import { messageCode } from '../i18n/describe';
import { core } from '../ipc/commands';
import type { DriveKeys } from '../lib/drives';
import { sleepSeconds, type EstimateModel } from '../lib/estimate';
import type { LangContext } from '../notice';
import type { ArchiveFolder, Game, PreferencesView, SleepingGame } from '../types';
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
  reloadAll(): void;
}

export interface GameActions {
  /** Asks, then puts the game to sleep; tells the outcome in the banner. */
  sleep(game: Game): Promise<void>;
  wake(game: SleepingGame): Promise<void>;
}

/** Sleep and wake as the user starts them: the confirmation, the run, its banner and notification. */
export function useGameActions(input: GameActionsInput): GameActions {
  const { operation, notices, archive, keys, estimate, archiveDrive, measured, reloadAll } = input;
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

  const finish = () => {
    operation.end();
    reloadAll();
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
    finish();
  };

  const wake = async (game: SleepingGame) => {
    const { t } = i18n;
    if (!operation.begin({ appId: game.app_id, action: 'wake' })) return;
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
    finish();
  };

  return { sleep, wake };
}
