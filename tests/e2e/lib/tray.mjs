// A stand-in for the desktop's tray, whose absence the tests' desktop otherwise has.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD_DIR } from './launcher.mjs';
import { waitFor } from './wait.mjs';

export const TRAY_HOST = join(BUILD_DIR, 'src/tools/shell/ivra-fake-tray-host');
/** Why a stand-in tray cannot run here, or false. */
export const noTrayHost = existsSync(TRAY_HOST) ? false : `${TRAY_HOST} is not built`;

/** Starts the stand-in tray of `kind` ("status-notifier" or "system-tray") until `t` ends. */
export async function startTrayHost(t, kind) {
  const child = spawn(TRAY_HOST, [`--${kind}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let exited = false;
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (out += d));
  child.on('exit', () => (exited = true));
  t.after(() => {
    if (!exited) child.kill('SIGKILL');
  });
  await waitFor(
    () => {
      if (exited) throw new Error(`the ${kind} tray host ended: ${out}`);
      return out.includes('ready');
    },
    { message: `the ${kind} tray host` },
  );
}
