// Page side of the native bridge. Calls go out as one JSON text per call to the WebKit message
// handler `ipc`; the shell answers through window.__IVRA_IPC__ with JSON text that is parsed here,
// never evaluated. Callback ids carry events and channel messages back to the page.
import type { AnswerOf, ArgsOf, Command, DialogKind, OpenDialogOptions } from './protocol';

export type { DialogFilter, DialogKind, OpenDialogOptions } from './protocol';

interface IpcHandler {
  postMessage(message: string): void;
}

export interface IpcReceiver {
  answer(id: number, ok: boolean, json: unknown): void;
  callback(callbackId: number, json: unknown): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
    __IVRA_IPC__?: IpcReceiver;
  }
}

export type InvokeArgs = Record<string, unknown>;

export const NO_SHELL_TEXT = 'The Ivra shell is not available: this page only works inside the Ivra window.';

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

const pending = new Map<number, Pending>();
const callbacks = new Map<number, (value: unknown) => void>();
let lastCallId = 0;
let lastCallbackId = 0;

function parseAnswer(json: unknown): { ok: true; value: unknown } | { ok: false; text: string } {
  // The protocol sends JSON text; a shell that hands over an already parsed value is accepted too.
  if (typeof json !== 'string') return { ok: true, value: json ?? null };
  try {
    return { ok: true, value: JSON.parse(json) };
  } catch {
    return { ok: false, text: `The shell sent an answer that is not valid JSON: ${json.slice(0, 200)}` };
  }
}

const receiver: IpcReceiver = {
  answer(id, ok, json) {
    const call = pending.get(id);
    if (!call) return; // unknown or already answered: answers are taken once
    pending.delete(id);
    const parsed = parseAnswer(json);
    if (!parsed.ok) call.reject(parsed.text);
    else if (ok) call.resolve(parsed.value);
    else call.reject(parsed.value);
  },
  callback(callbackId, json) {
    const fn = callbacks.get(callbackId);
    if (!fn) return;
    const parsed = parseAnswer(json);
    if (!parsed.ok) {
      console.error(parsed.text);
      return;
    }
    try {
      fn(parsed.value);
    } catch (err) {
      // A failing listener must not break the shell's call into the page.
      console.error(err);
    }
  },
};

function installReceiver(): void {
  if (typeof window !== 'undefined' && window.__IVRA_IPC__ !== receiver) window.__IVRA_IPC__ = receiver;
}

installReceiver();

/** Half of a UTF-16 surrogate pair without its other half. */
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

function nextCallId(): number {
  do {
    lastCallId = lastCallId >= 0x7fffffff ? 1 : lastCallId + 1;
  } while (pending.has(lastCallId));
  return lastCallId;
}

/** Sends one command; resolves with its answer, rejects with a `Message` object or a text. */
export function invoke<C extends Command>(cmd: C, ...[args]: ArgsOf<C>): Promise<AnswerOf<C>> {
  // The answer's type is the command's, as listed in the protocol: the shell is trusted with it.
  return invokeRaw(cmd, args) as Promise<AnswerOf<C>>;
}

/** `invoke` for any command name, with its answer untyped; for tests of the transport itself. */
export function invokeRaw(cmd: string, args: InvokeArgs = {}): Promise<unknown> {
  installReceiver();
  const handler = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.ipc : undefined;
  if (!handler) return Promise.reject(NO_SHELL_TEXT);
  return new Promise<unknown>((resolve, reject) => {
    const id = nextCallId();
    let text: string;
    let broken = false;
    try {
      text = JSON.stringify({ id, cmd, args }, (key, value: unknown) => {
        if (LONE_SURROGATE.test(key) || (typeof value === 'string' && LONE_SURROGATE.test(value)))
          broken = true;
        return value;
      });
    } catch (err) {
      reject(`The arguments of ${cmd} cannot be sent: ${String(err)}`);
      return;
    }
    // JSON.stringify writes such a half character as an escape the shell's reader refuses.
    if (broken) {
      reject(`The arguments of ${cmd} hold text with a lone UTF-16 surrogate, which is not valid Unicode.`);
      return;
    }
    pending.set(id, { resolve, reject });
    try {
      handler.postMessage(text);
    } catch (err) {
      pending.delete(id);
      reject(`The shell did not take the call ${cmd}: ${String(err)}`);
    }
  });
}

/** Registers a page function the shell can call back; gives its callback id. */
export function transformCallback<T = unknown>(fn: (value: T) => void, once = false): number {
  installReceiver();
  lastCallbackId += 1;
  const id = lastCallbackId;
  callbacks.set(id, (value) => {
    if (once) callbacks.delete(id);
    fn(value as T);
  });
  return id;
}

export function unregisterCallback(id: number): void {
  callbacks.delete(id);
}

/** A shell channel: sent as its callback id, receives one call per message, in order. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = transformCallback<T>((message) => this.onmessage(message));
  }

  close(): void {
    unregisterCallback(this.id);
  }

  toJSON(): number {
    return this.id;
  }
}

export interface EventObject<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

export async function unlisten(event: string, eventId: number): Promise<void> {
  await invoke('plugin:event|unlisten', { event, eventId });
}

/** Subscribes to a core event; the returned function ends the subscription. */
export async function listen<T>(
  event: string,
  handler: (event: EventObject<T>) => void,
): Promise<UnlistenFn> {
  const callbackId = transformCallback<EventObject<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    });
  } catch (err) {
    unregisterCallback(callbackId);
    throw err;
  }
  return () => {
    unregisterCallback(callbackId);
    unlisten(event, eventId).catch(() => {});
  };
}

export interface ConfirmOptions {
  title: string;
  kind: DialogKind;
  okLabel: string;
  cancelLabel: string;
}

/**
 * Asks a yes/no question. Confirmed only when the shell names the OK button; closing the dialog
 * any other way, or a refusal of the shell, counts as declined.
 */
export async function confirmDialog(message: string, options: ConfirmOptions): Promise<boolean> {
  try {
    const used = await invoke('plugin:dialog|message', {
      message,
      title: options.title,
      kind: options.kind,
      buttons: { OkCancelCustom: [options.okLabel, options.cancelLabel] },
    });
    return used === options.okLabel;
  } catch {
    return false;
  }
}

/** The picked path, or null when the picker was cancelled. Rejections of the shell pass through. */
export async function openDialog(options: OpenDialogOptions): Promise<string | null> {
  const answer = await invoke('plugin:dialog|open', { options });
  // An answer that is not a path counts as a cancelled picker.
  return typeof answer === 'string' ? answer : null;
}

/** Shows a desktop notification through the web view; never throws. */
export function showNotification(title: string, body: string): void {
  try {
    const Ctor = (globalThis as { Notification?: new (title: string, options: object) => unknown })
      .Notification;
    if (typeof Ctor === 'function') new Ctor(title, { title, body });
  } catch {
    // a notification that cannot be shown is not worth telling the user about
  }
}

/** URL of a local file through the shell's asset protocol. */
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
