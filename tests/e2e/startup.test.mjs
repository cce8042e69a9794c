// The program's start without a driver: the hidden start (with and without anything to show the
// tray icon), the window shown otherwise, one instance per session, and a journal that cannot be
// opened stopping the start before any window or tray icon.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { BUILD_DIR, instanceRunning, makeHome, programLog, waitForNoInstance } from './lib/launcher.mjs';
import { noTrayHost, startTrayHost } from './lib/tray.mjs';
import { delay, waitFor } from './lib/wait.mjs';

const BIN = join(BUILD_DIR, 'src/shell/ivra');
const skip = existsSync(BIN) ? false : `${BIN} is not built`;
const START_LINE = /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[ivra_lib\]\[INFO\] Ivra 0\.1\.0-beta\.8 starting$/;

function logLines(home) {
  return programLog(home).split('\n').filter((l) => l !== '');
}

/**
 * "viewable" when a window titled Ivra is shown, "unmapped" when there are only hidden ones (GTK's
 * own unmapped helper window bears the program's name too), or null when there is none.
 */
function windowState() {
  const tree = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  if (tree.status !== 0) return null;
  const ids = [...tree.stdout.matchAll(/^\s*(0x[0-9a-f]+) "Ivra":/gm)].map((m) => m[1]);
  if (ids.length === 0) return null;
  const shown = ids.some((id) => /Map State:\s+IsViewable/.test(spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' }).stdout));
  return shown ? 'viewable' : 'unmapped';
}

/**
 * Starts the program directly; the returned object collects its output and exit status. Unless
 * `beside` is set (a later launch meeting a running one), it waits until no earlier program is
 * left on the session bus, which would take this one's place.
 */
async function start(t, home, args, { beside = false, keepHome = false } = {}) {
  if (!beside) await waitForNoInstance();
  const run = { stderr: '', exit: null };
  // A process group of its own, so that the end of the test ends the web view's processes too.
  const child = spawn(BIN, args, { env: home.env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  child.stderr.on('data', (d) => (run.stderr += d));
  child.on('exit', (code, signal) => (run.exit = { code, signal }));
  t.after(async () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // the whole group has ended
    }
    await waitFor(() => run.exit !== null, { message: 'the program ended' }).catch(() => {});
    // The web view's own processes may still write their caches for a moment.
    if (!keepHome) rmSync(home.path, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  run.child = child;
  return run;
}

test('started with --hidden where a tray can show the icon: the start line is logged and no window is shown', { skip: skip || noTrayHost }, async (t) => {
  await startTrayHost(t, 'status-notifier');
  const home = makeHome();
  const run = await start(t, home, ['--hidden']);
  await waitFor(() => logLines(home).some((l) => START_LINE.test(l)), {
    message: 'the start line in ivra.log',
  });
  // The window would be shown right after the start-up steps, or once no tray host came; give
  // it the time either needs.
  await delay(7000);
  assert.equal(run.exit, null, `the program ended: ${run.stderr}`);
  assert.notEqual(windowState(), 'viewable');
});

test('started with --hidden where nothing can show the tray icon: the window is shown', { skip }, async (t) => {
  const home = makeHome();
  const run = await start(t, home, ['--hidden']);
  await waitFor(() => windowState() === 'viewable', { timeout: 20_000, message: 'the window shown' });
  assert.equal(run.exit, null, `the program ended: ${run.stderr}`);
  assert.match(programLog(home), /nothing can show the tray icon: the window is shown instead of starting hidden/);
});

test('a second launch shows the first window and ends; a second --hidden launch changes nothing', { skip: skip || noTrayHost }, async (t) => {
  await startTrayHost(t, 'status-notifier');
  const home = makeHome();
  const first = await start(t, home, ['--hidden']);
  await waitFor(() => logLines(home).some((l) => START_LINE.test(l)), { message: 'the start line in ivra.log' });
  await waitFor(() => instanceRunning(), { message: 'the first program on the session bus' });

  for (const [args, shows] of [[['--hidden'], false], [[], true]]) {
    const begun = Date.now();
    const second = await start(t, home, args, { beside: true, keepHome: true });
    await waitFor(() => second.exit !== null, { timeout: 10_000, message: `the launch with ${JSON.stringify(args)} to end` });
    assert.deepEqual(second.exit, { code: 0, signal: null }, second.stderr);
    assert.ok(Date.now() - begun < 5_000, `the second launch took ${Date.now() - begun} ms`);
    if (shows) {
      await waitFor(() => windowState() === 'viewable', { timeout: 5_000, message: 'the first window shown' });
    } else {
      await delay(1500);
      assert.notEqual(windowState(), 'viewable', 'a hidden launch showed the window');
    }
    assert.equal(first.exit, null, `the first program ended: ${first.stderr}`);
  }
  // One program, one start line: the second launches never started a program of their own.
  assert.equal(logLines(home).filter((l) => START_LINE.test(l)).length, 1);
});

test('an argument that only resembles --hidden shows the window', { skip }, async (t) => {
  for (const arg of ['--Hidden', '-hidden', '--hidden=1']) {
    await t.test(arg, async (t) => {
      const run = await start(t, makeHome(), [arg]);
      await waitFor(() => windowState() === 'viewable', { message: 'the window shown' });
      assert.equal(run.exit, null);
      run.child.kill('SIGTERM');
      await waitFor(() => run.exit !== null, { message: 'the program ended' });
    });
  }
});

test('a journal.db that is not a database stops the start with history_unavailable', { skip }, async (t) => {
  const home = makeHome();
  const folder = join(home.XDG_CONFIG_HOME, 'app.ivra.desktop');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'journal.db'), 'this is not a database, only text long enough to look at'.repeat(40));
  const run = await start(t, home, []);
  await waitFor(() => run.exit !== null, { timeout: 30_000, message: 'the program to end' });
  assert.notEqual(run.exit.code, 0);
  assert.match(run.stderr, /history_unavailable/);
  assert.equal(windowState(), null);
  const lines = logLines(home);
  assert.equal(lines.length, 1, lines.join('\n'));
  assert.match(lines[0], START_LINE);
});
