// Keyboard and focus rules shared by the screens: radio groups that follow the arrow keys, and
// focus that lands on a control (not the page body) after a game action changed the row.

/**
 * The option a key moves to in a radio group of `count` options whose focused option is `index`:
 * the arrows step and wrap around, Home and End go to the ends. Null for any other key.
 */
export function radioKeyTarget(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/**
 * Roving tab stop: only the chosen option is in the tab order, or the first one while none is
 * chosen, so Tab enters and leaves the group in one step.
 */
export function radioTabIndex(checked: boolean, index: number, anyChecked: boolean): 0 | -1 {
  return checked || (!anyChecked && index === 0) ? 0 : -1;
}

interface RadioKeyEvent {
  key: string;
  target: EventTarget | null;
  currentTarget: EventTarget | null;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  preventDefault(): void;
}

/**
 * The key handler of a radio group's container: moves the focus to the option the key names and
 * chooses it, as a native radio group does. Disabled options are skipped.
 */
export function onRadioGroupKeyDown(event: RadioKeyEvent): void {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const group = event.currentTarget as HTMLElement | null;
  if (!group || typeof group.querySelectorAll !== 'function') return;
  const options = Array.from(group.querySelectorAll<HTMLElement>('[role="radio"]')).filter(
    (o) => !(o as HTMLButtonElement).disabled && o.getAttribute('aria-disabled') !== 'true',
  );
  const index = options.indexOf(event.target as HTMLElement);
  if (index < 0) return;
  const next = radioKeyTarget(event.key, index, options.length);
  if (next === null) return;
  event.preventDefault();
  const option = options[next];
  if (!option) return;
  option.focus();
  if (option.getAttribute('aria-checked') !== 'true') option.click();
}

/** The attribute that names a control as a place for the focus to go after an action. */
export const FOCUS_ATTRIBUTE = 'data-focus';

/** Focus keys of a game's controls and of the notice banner (plain words: no quoting needed). */
export const focusKeys = {
  sleep: (appId: number) => `sleep-${appId}`,
  wake: (appId: number) => `wake-${appId}`,
  cancel: (appId: number) => `cancel-${appId}`,
  undo: (appId: number) => `undo-${appId}`,
  notice: 'notice',
} as const;

function isFocusable(element: Element): element is HTMLElement {
  return typeof (element as HTMLElement).focus === 'function' && !(element as HTMLButtonElement).disabled;
}

/**
 * Moves the focus to the first of `keys` that a control in `root` carries, but only when the
 * focus was lost (it is on the body) or sits on one of the controls of `from`: a user who has
 * moved on elsewhere keeps their place. Answers the key focused, or null.
 */
export function focusFirst(
  root: Document,
  keys: readonly string[],
  from: readonly string[] = [],
): string | null {
  const active = root.activeElement;
  const lost = active === null || active === root.body || active === root.documentElement;
  const onOwn = active !== null && from.includes(active.getAttribute(FOCUS_ATTRIBUTE) ?? '');
  if (!lost && !onOwn) return null;
  for (const key of keys) {
    const found = root.querySelector(`[${FOCUS_ATTRIBUTE}="${key}"]`);
    if (found && isFocusable(found)) {
      found.focus();
      return key;
    }
  }
  return null;
}
