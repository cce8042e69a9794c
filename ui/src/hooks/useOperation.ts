import { useCallback, useEffect, useReducer, useRef } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { confirmDialog, listen, type UnlistenFn } from '../ipc/bridge';
import { core } from '../ipc/commands';
import type { Running } from '../lib/library';
import type { OperationProgress } from '../types';

/** The sleep or wake the page runs, and the last progress the core reported while it runs. */
export interface OperationState {
  running: Running | null;
  /** May be another run's: the running row shows only its own (`progressFor`). */
  progress: OperationProgress | null;
}

export type OperationEvent =
  | { type: 'started'; operation: Running }
  | { type: 'progressed'; progress: OperationProgress }
  /** The core answered the run: done, failed or stopped, it is over. */
  | { type: 'ended' };

export const IDLE: OperationState = { running: null, progress: null };

/**
 * One run at a time, as in the core: a start while one runs is ignored. Each run starts without
 * progress, and reports that come while none runs are dropped, so an earlier run's late report never
 * shows on the next one.
 */
export function operationReducer(state: OperationState, event: OperationEvent): OperationState {
  switch (event.type) {
    case 'started':
      return state.running ? state : { running: event.operation, progress: null };
    case 'progressed':
      return state.running ? { ...state, progress: event.progress } : state;
    case 'ended':
      return state.running ? IDLE : state;
  }
}

export interface Operation extends OperationState {
  /** Starts a run; false, and nothing changes, when one is under way. */
  begin(operation: Running): boolean;
  end(): void;
  /** A run is under way now; for handlers that outlive the render that made them. */
  busy(): boolean;
  /** Asks the core to stop the run; the run ends when the core answers it. */
  cancel(): void;
}

/**
 * The running operation, and the shell's events about it: its progress, and a close of the window
 * while it runs, which quits only when the user confirms.
 */
export function useOperation(): Operation {
  const i18n = useI18n();
  const [state, dispatchToReact] = useReducer(operationReducer, IDLE);
  // Follows every event at once, so a second click in the same render cannot start a second run.
  const stateRef = useRef(state);
  const dispatch = useCallback((event: OperationEvent) => {
    stateRef.current = operationReducer(stateRef.current, event);
    dispatchToReact(event);
  }, []);
  const i18nRef = useRef(i18n);
  i18nRef.current = i18n;

  useEffect(() => {
    let active = true;
    const stops: UnlistenFn[] = [];
    const keep = (subscription: Promise<UnlistenFn>) =>
      subscription.then(
        (stop) => (active ? stops.push(stop) : stop()),
        () => {},
      );
    keep(
      listen<OperationProgress>('operation-progress', (event) =>
        dispatch({ type: 'progressed', progress: event.payload }),
      ),
    );
    keep(
      listen<null>('close-requested-while-busy', async () => {
        const { t } = i18nRef.current;
        const ok = await confirmDialog(t.confirmClose.body, {
          title: t.confirmClose.title,
          kind: 'warning',
          okLabel: t.confirmClose.ok,
          cancelLabel: t.confirmClose.cancel,
        });
        if (ok) core.quitApp().catch(() => {});
      }),
    );
    return () => {
      active = false;
      stops.forEach((stop) => stop());
    };
  }, [dispatch]);

  const begin = useCallback(
    (operation: Running) => {
      if (stateRef.current.running) return false;
      dispatch({ type: 'started', operation });
      return true;
    },
    [dispatch],
  );
  const end = useCallback(() => dispatch({ type: 'ended' }), [dispatch]);
  const busy = useCallback(() => stateRef.current.running !== null, []);
  const cancel = useCallback(() => {
    core.cancelOperation().catch(() => {});
  }, []);

  return { ...state, begin, end, busy, cancel };
}
