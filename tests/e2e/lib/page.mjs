// Page-level helpers over a session: elements by test id, polled; the program's dialogs.

import { byTestId, WebDriverError } from './webdriver.mjs';
import { waitFor } from './wait.mjs';

export const DEFAULT_TIMEOUT = 20_000;

/** The element with the test id, once it is in the page. */
export function waitForTestId(session, id, timeout = DEFAULT_TIMEOUT) {
  return waitFor(() => session.find(byTestId(id)), { timeout, message: `element [data-testid="${id}"]` });
}

/** Resolves once no element with the test id is in the page. */
export function waitGone(session, id, timeout = DEFAULT_TIMEOUT) {
  return waitFor(async () => (await session.findAll(byTestId(id))).length === 0, {
    timeout,
    message: `[data-testid="${id}"] to leave the page`,
  });
}

/** Clicks the element with the test id, finding it again when the page re-rendered in between. */
export function click(session, id, timeout = DEFAULT_TIMEOUT) {
  return waitFor(
    async () => {
      const element = await session.find(byTestId(id));
      await element.click();
      return true;
    },
    { timeout, message: `a click on [data-testid="${id}"]` },
  );
}

/** The text of the element with the test id once `accept(text)` holds (any text by default). */
export function waitForText(session, id, accept = () => true, timeout = DEFAULT_TIMEOUT) {
  let seen;
  return waitFor(
    async () => {
      seen = await (await session.find(byTestId(id))).text();
      return accept(seen) ? seen : false;
    },
    { timeout, message: `the text of [data-testid="${id}"] (last seen: ${JSON.stringify(seen)})` },
  );
}

/** The value of `name` on the element with the test id once `accept(value)` holds. */
export function waitForAttribute(session, id, name, accept, timeout = DEFAULT_TIMEOUT) {
  return waitFor(
    async () => {
      const value = await (await session.find(byTestId(id))).attribute(name);
      return accept(value) ? value ?? '' : false;
    },
    { timeout, message: `${name} of [data-testid="${id}"] to match` },
  );
}

/** The text of the open confirm or prompt, once one is open. */
export function waitForDialog(session, timeout = DEFAULT_TIMEOUT) {
  return waitFor(
    async () => {
      try {
        return await session.alertText();
      } catch (error) {
        if (error instanceof WebDriverError && error.error === 'no such alert') return false;
        throw error;
      }
    },
    { timeout, message: 'a dialog to open' },
  );
}

/** The DOM text of the element with the test id (also text that WebDriver's rendered text leaves out). */
export function textContent(session, id) {
  return session.execute(
    'const e = document.querySelector(arguments[0]); return e ? e.textContent : null',
    `[data-testid="${id}"]`,
  );
}
