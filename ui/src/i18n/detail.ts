import type { MessageArgs } from '../types';

/** " (detail)" when the message carries a non-empty detail, else nothing. */
export function detailSuffix(args: MessageArgs): string {
  const detail = args.detail;
  return typeof detail === 'string' && detail !== '' ? ` (${detail})` : '';
}

/** An argument as text; absent arguments read as empty text. */
export function arg(args: MessageArgs, key: string): string {
  const value = args[key];
  return value === undefined || value === null ? '' : String(value);
}
