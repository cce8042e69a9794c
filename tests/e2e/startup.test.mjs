// The program's start without a driver: the hidden start, a mistyped switch refused, and a
// journal that cannot be opened stopping the start before any window or tray icon.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { BUILD_DIR, makeHome, programLog } from './lib/launcher.mjs';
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

/** Starts the program directly; the returned object collects its output and exit status. */
function start(t, home, args) {
  const run = { stderr: '', exit: null };
  const child = spawn(BIN, args, { env: home.env, stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderr.on('data', (d) => (run.stderr += d));
  child.on('exit', (code, signal) => (run.exit = { code, signal }));
  t.after(() => {
    if (run.exit === null) child.kill('SIGKILL');
    rmSync(home.path, { recursive: true, force: true });
  });
  run.child = child;
  return run;
}

test('started with --hidden: the start line is logged and no window is shown', { skip }, async (t) => {
  const home = makeHome();
  const run = start(t, home, ['--hidden']);
  await waitFor(() => logLines(home).some((l) => START_LINE.test(l)), {
    message: 'the start line in ivra.log',
  });
  // The window would be shown right after the start-up steps; give it the time a shown one needs.
  await delay(3000);
  assert.equal(run.exit, null, `the program ended: ${run.stderr}`);
  assert.notEqual(windowState(), 'viewable');
});

test('an argument that only resembles --hidden is refused with the usage, before any window', { skip }, async (t) => {
  for (const arg of ['--Hidden', '-hidden', '--hidden=1']) {
    await t.test(arg, async (t) => {
      const home = makeHome();
      const run = start(t, home, [arg]);
      await waitFor(() => run.exit !== null, { message: 'the program to end' });
      assert.deepEqual(run.exit, { code: 2, signal: null });
      assert.match(run.stderr, new RegExp(`^ivra: unknown option '${arg}'\\nUsage: ivra `));
      assert.equal(windowState(), null);
      assert.equal(programLog(home), '', 'refused before the start is logged');
    });
  }
});

test('a journal.db that is not a database stops the start with history_unavailable', { skip }, async (t) => {
  const home = makeHome();
  const folder = join(home.XDG_CONFIG_HOME, 'app.ivra.desktop');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'journal.db'), 'this is not a database, only text long enough to look at'.repeat(40));
  const run = start(t, home, []);
  await waitFor(() => run.exit !== null, { timeout: 30_000, message: 'the program to end' });
  assert.notEqual(run.exit.code, 0);
  assert.match(run.stderr, /history_unavailable/);
  assert.equal(windowState(), null);
  const lines = logLines(home);
  assert.equal(lines.length, 1, lines.join('\n'));
  assert.match(lines[0], START_LINE);
});
