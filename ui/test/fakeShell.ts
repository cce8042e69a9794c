// A stand-in for the native shell: answers calls posted to window.webkit.messageHandlers.ipc the way
// the real bridge does (JSON text through window.__IVRA_IPC__), and can emit events.

export interface Call {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export type Handler = (args: Record<string, unknown>, shell: FakeShell) => unknown;

/** Thrown by a handler to reject with exactly this value. */
export class Reject {
  constructor(readonly value: unknown) {}
}

export interface FakeShell {
  calls: Call[];
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
  callChannel(channelId: number, message: unknown): void;
  listeners(event: string): number;
  commands(): string[];
  uninstall(): void;
}

export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const subscriptions = new Map<number, { event: string; handler: number }>();
  let nextEventId = 100;
  const receiver = () => {
    const r = window.__IVRA_IPC__;
    if (!r) throw new Error('page receiver missing');
    return r;
  };

  const shell: FakeShell = {
    calls: [],
    handlers: {
      'plugin:event|listen': (args) => {
        nextEventId += 1;
        subscriptions.set(nextEventId, { event: String(args.event), handler: Number(args.handler) });
        return nextEventId;
      },
      'plugin:event|unlisten': (args) => {
        subscriptions.delete(Number(args.eventId));
        return null;
      },
      ...handlers,
    },
    emit(event, payload) {
      for (const [id, sub] of subscriptions) {
        if (sub.event === event) receiver().callback(sub.handler, JSON.stringify({ event, id, payload }));
      }
    },
    callChannel(channelId, message) {
      receiver().callback(channelId, JSON.stringify(message));
    },
    listeners(event) {
      return [...subscriptions.values()].filter((s) => s.event === event).length;
    },
    commands() {
      return shell.calls.map((c) => c.cmd);
    },
    uninstall() {
      delete window.webkit;
    },
  };

  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage(text: string) {
          const call = JSON.parse(text) as Call;
          shell.calls.push(call);
          const handler = shell.handlers[call.cmd];
          void (async () => {
            await Promise.resolve();
            if (!handler) {
              receiver().answer(call.id, false, JSON.stringify(`Command ${call.cmd} not found`));
              return;
            }
            try {
              const value = await handler(call.args, shell);
              receiver().answer(call.id, true, JSON.stringify(value ?? null));
            } catch (err) {
              receiver().answer(
                call.id,
                false,
                JSON.stringify(err instanceof Reject ? err.value : String(err)),
              );
            }
          })();
        },
      },
    },
  };
  return shell;
}

export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
