import type { MessageArgs } from '../types';
import type { Formatters, MessageText, Texts } from './types';

function isMessageLike(value: unknown): value is { code: string; args?: unknown } {
  return (
    typeof value === 'object' && value !== null && typeof (value as { code?: unknown }).code === 'string'
  );
}

/** The `code` of a rejection, whether it came as a `Message` object or as its JSON text. */
export function messageCode(error: unknown): string | null {
  if (isMessageLike(error)) return error.code;
  if (typeof error === 'string') {
    try {
      const parsed: unknown = JSON.parse(error);
      if (isMessageLike(parsed)) return parsed.code;
    } catch {
      // not JSON: a plain text has no code
    }
  }
  return null;
}

function argsOf(value: unknown): MessageArgs {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
  const args: MessageArgs = {};
  for (const [key, v] of Object.entries(value)) {
    if (v !== null && v !== undefined) args[key] = typeof v === 'string' ? v : String(v);
  }
  return args;
}

function textForm(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === 'object' && value !== null) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

/** Turns any error value the page meets into a sentence of the given table. */
export function describeWith(t: Texts, fmt: Formatters, error: unknown): string {
  if (typeof error === 'string') {
    try {
      const parsed: unknown = JSON.parse(error);
      if (isMessageLike(parsed)) return describeWith(t, fmt, parsed);
    } catch {
      // plain text: shown as it is
    }
    return error;
  }
  if (isMessageLike(error)) {
    // Own entries only: a code such as "constructor" must not reach the object's prototype.
    const entry: MessageText | undefined = Object.prototype.hasOwnProperty.call(t.messages, error.code)
      ? (t.messages as Record<string, MessageText>)[error.code]
      : undefined;
    return entry ? entry(argsOf(error.args), fmt) : error.code;
  }
  return textForm(error);
}
