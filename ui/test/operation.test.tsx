import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useGameActions } from '../src/hooks/useGameActions';
import { useNotices } from '../src/hooks/useNotices';
import { IDLE, operationReducer, useOperation, type OperationEvent } from '../src/hooks/useOperation';
import { I18nProvider, useI18n } from '../src/i18n/I18nProvider';
import { driveKeys } from '../src/lib/drives';
import { buildEstimateModel } from '../src/lib/library';
import type { OperationProgress } from '../src/types';
import { deferred, installFakeShell, Reject } from './fakeShell';
import { celeste } from './fixtures';

const wakeCeleste: OperationEvent = { type: 'started', operation: { appId: 504230, action: 'wake' } };
const sleepPortal: OperationEvent = { type: 'started', operation: { appId: 400, action: 'sleep' } };

function progress(done: number): OperationProgress {
  return { app_id: 504230, action: 'wake', phase: 'extracting', done_bytes: done, total_bytes: 1000 };
}

function report(done: number): OperationEvent {
  return { type: 'progressed', progress: progress(done) };
}

describe('operationReducer', () => {
  it.each<[string, OperationEvent[], ReturnType<typeof operationReducer>]>([
    [
      'a start while a run is under way keeps the run',
      [wakeCeleste, report(10), sleepPortal],
      { running: { appId: 504230, action: 'wake' }, progress: progress(10) },
    ],
    [
      'the newest report counts',
      [wakeCeleste, report(10), report(600)],
      { running: { appId: 504230, action: 'wake' }, progress: progress(600) },
    ],
    ['a run that ends leaves nothing behind', [wakeCeleste, report(600), { type: 'ended' }], IDLE],
    ['a late report after the end is dropped', [wakeCeleste, { type: 'ended' }, report(999)], IDLE],
    [
      "the next run does not start with the last one's progress",
      [wakeCeleste, report(999), { type: 'ended' }, wakeCeleste],
      { running: { appId: 504230, action: 'wake' }, progress: null },
    ],
  ])('%s', (_what, events, expected) => {
    expect(events.reduce(operationReducer, IDLE)).toEqual(expected);
  });
});

describe('a wake from start to end', () => {
  afterEach(() => {
    delete window.webkit;
  });

  function useWake(reloadAll: () => Promise<void>) {
    const notices = useNotices();
    const operation = useOperation();
    const keys = driveKeys([]);
    const actions = useGameActions({
      operation,
      notices,
      archive: null,
      keys,
      estimate: buildEstimateModel({}, null, null, null, [], keys),
      preferences: null,
      archiveDrive: null,
      measured: () => Promise.resolve(),
      reloadAll,
      requestFocus: () => {},
    });
    return { notices, operation, actions, i18n: useI18n() };
  }

  const wrapper = ({ children }: { children: ReactNode }) => <I18nProvider>{children}</I18nProvider>;

  type Answer = ReturnType<typeof deferred>;
  // How the core answers, whether the user pressed Stop first, and the banner.
  it.each<[string, (answer: Answer) => void, boolean, string, string]>([
    [
      'done',
      (a) => a.resolve({ ...celeste }),
      false,
      'success',
      "Celeste is awake again in /mnt/games/SteamLibrary. Open Steam and it's ready to play, nothing to download.",
    ],
    [
      'failed',
      (a) => a.reject(new Reject({ code: 'busy', args: {} })),
      false,
      'error',
      'Ivra is already working on another game. Wait for it to finish.',
    ],
    [
      'stopped by the user',
      (a) => a.reject(new Reject({ code: 'cancelled', args: {} })),
      true,
      'success',
      'Stopped. Nothing was changed: the game is as it was.',
    ],
  ])('a run that ends %s frees the page, reloads once and tells it', async (_how, end, stop, kind, text) => {
    window.localStorage.setItem('ivra.lang', 'en');
    const answer = deferred();
    const shell = installFakeShell({ wake_game: () => answer.promise, cancel_operation: () => null });
    const reloadAll = vi.fn(() => Promise.resolve());
    const { result } = renderHook(() => useWake(reloadAll), { wrapper });
    await waitFor(() => expect(shell.listeners('operation-progress')).toBe(1));

    let run!: Promise<void>;
    act(() => {
      run = result.current.actions.wake(celeste);
      // A second click before the page has rendered again must not start a second run.
      void result.current.actions.wake(celeste);
    });
    expect(result.current.operation.running).toEqual({ appId: 504230, action: 'wake' });
    act(() => shell.emit('operation-progress', progress(300)));
    expect(result.current.operation.progress).toEqual(progress(300));
    if (stop) {
      act(() => result.current.operation.cancel());
      await waitFor(() => expect(shell.commands()).toContain('cancel_operation'));
    }

    end(answer);
    await act(() => run);
    expect(shell.commands().filter((c) => c === 'wake_game')).toHaveLength(1);
    expect({
      running: result.current.operation.running,
      progress: result.current.operation.progress,
    }).toEqual(IDLE);
    expect(result.current.operation.busy()).toBe(false);
    expect(reloadAll).toHaveBeenCalledTimes(1);
    const { notice } = result.current.notices;
    expect([notice?.kind, notice?.text(result.current.i18n)]).toEqual([kind, text]);
  });
});
