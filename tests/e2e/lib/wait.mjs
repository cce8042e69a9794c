// Polling instead of fixed sleeps: each wait names what it waited for when it times out.

export const delay = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Calls `fn` until it answers a value other than undefined, null or false, and answers that value.
 * Errors thrown by `fn` count as "not yet"; the last one is named in the timeout message.
 */
export async function waitFor(fn, { timeout = 20_000, interval = 100, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError = null;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last !== undefined && last !== null && last !== false) return last;
      lastError = null;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() >= deadline) {
      const why = lastError ? ` (last error: ${lastError.message})` : last !== undefined ? ` (last value: ${JSON.stringify(last)})` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${message}${why}`);
    }
    await delay(interval);
  }
}
