// Calls into the bridge test page's `window.bridge` from the tests.

import { waitFor } from './wait.mjs';

/** Resolves once the bridge test page has set up `window.bridge`. */
export function waitForBridge(session, timeout = 20_000) {
  return waitFor(() => session.execute('return typeof window.bridge === "object" && window.bridge !== null'), {
    timeout,
    message: 'window.bridge on the bridge test page',
  });
}

/** `window.bridge.invoke(cmd, args)` in the page: answers its {ok, value}. */
export function invoke(session, cmd, args = {}) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.bridge.invoke(cmd, args).then(done, (e) => done({ thrown: String(e) }));`,
    cmd,
    args,
  );
}

/** Sends `cmd` without waiting for an answer (for calls that end the program). */
export function send(session, cmd, args = {}) {
  return session.execute('window.bridge.invoke(arguments[0], arguments[1]); return true', cmd, args);
}

/** Subscribes the page to `event`; answers the listen call's {ok, value: event id}. */
export function listen(session, event) {
  return session.executeAsync(
    `const [event, done] = arguments;
     window.bridge.listen(event).then(done, (e) => done({ thrown: String(e) }));`,
    event,
  );
}

/** The event objects the page has received so far under `event`. */
export async function eventsNamed(session, event) {
  const all = await session.execute('return window.bridge.events || []');
  return all.filter((e) => e.event === event);
}

export function loadImage(session, path) {
  return session.executeAsync(
    `const [path, done] = arguments;
     window.bridge.loadImage(path).then(done, (e) => done({ thrown: String(e) }));`,
    path,
  );
}
