// Starts a program under WebKitWebDriver in a temporary home and tears everything down afterwards,
// whether the test passed or not.

import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { request, Session } from './webdriver.mjs';
import { waitFor } from './wait.mjs';

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
/** Where every test leaves its window's screenshot; CI keeps this folder. */
export const ARTIFACTS_DIR = join(REPO_ROOT, 'build', 'e2e-artifacts');
export const BUILD_DIR = resolve(REPO_ROOT, process.env.IVRA_BUILD_DIR ?? 'build');
export const DRIVER = process.env.WEBKIT_WEBDRIVER ?? 'WebKitWebDriver';

/** A fresh HOME with its XDG folders, and the environment that points at it. */
export function makeHome() {
  const path = mkdtempSync(join(tmpdir(), 'ivra-e2e-'));
  const xdg = {
    XDG_CONFIG_HOME: join(path, '.config'),
    XDG_STATE_HOME: join(path, '.local', 'state'),
    XDG_DATA_HOME: join(path, '.local', 'share'),
    XDG_CACHE_HOME: join(path, '.cache'),
  };
  for (const dir of Object.values(xdg)) mkdirSync(dir, { recursive: true });
  const env = { ...process.env, HOME: path, ...xdg };
  return { path, env, ...xdg };
}

/** The folder of the program's logs in `home`. */
export function logDir(home) {
  return join(home.XDG_STATE_HOME, 'app.ivra.desktop', 'logs');
}

/** The program's log in `home` as text; empty before it has written one. */
export function programLog(home) {
  try {
    return readFileSync(join(logDir(home), 'ivra.log'), 'utf8');
  } catch {
    return '';
  }
}

/** The program's identifier, which one instance per session owns on the session bus. */
export const APP_ID = 'app.ivra.desktop';

/** Whether a running program owns the identifier on this session bus (false without a bus). */
export function instanceRunning() {
  const reply = spawnSync(
    'dbus-send',
    ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', `string:${APP_ID}`],
    { encoding: 'utf8' },
  );
  return reply.status === 0 && /boolean true/.test(reply.stdout);
}

/**
 * Resolves once no program owns the identifier: the tests run one after another on one session
 * bus, and a program still ending would take a new launch's place (the new one would hand over
 * to it and end).
 */
export function waitForNoInstance(timeout = 15_000) {
  return waitFor(() => !instanceRunning(), { timeout, message: `no ${APP_ID} left on the session bus` });
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Ids of the processes whose parent is `pid`. */
function childrenOf(pid) {
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The name field may hold spaces and parentheses: the fields after it follow the last ')'.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function exeOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

/** Starts WebKitWebDriver on a free port with `env` (the browser it starts inherits it). */
export async function startDriver(env, logFile) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const log = [];
  const proc = spawn(DRIVER, [`--port=${port}`], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const keep = (chunk) => {
    log.push(chunk.toString());
    if (logFile) writeFileSync(logFile, log.join(''));
  };
  proc.stdout.on('data', keep);
  proc.stderr.on('data', keep);
  let exited = false;
  proc.on('exit', () => {
    exited = true;
  });
  await waitFor(
    async () => {
      if (exited) throw new Error(`${DRIVER} exited early:\n${log.join('')}`);
      const status = await request(url, 'GET', '/status').catch(() => null);
      return status?.ready !== undefined;
    },
    { timeout: 15_000, message: `${DRIVER} did not answer /status on port ${port}` },
  );
  return {
    url,
    pid: proc.pid,
    log: () => log.join(''),
    exited: () => exited,
    async stop() {
      if (!exited) {
        // The driver runs in its own process group with the browser below it.
        try {
          process.kill(-proc.pid, 'SIGTERM');
        } catch {
          // already gone
        }
        const gone = await waitFor(() => exited, { timeout: 5_000 }).catch(() => false);
        if (!gone) {
          try {
            process.kill(-proc.pid, 'SIGKILL');
          } catch {
            // already gone
          }
        }
      }
    },
  };
}

function safeName(name) {
  return name.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '') || 'test';
}

/**
 * Starts `binary --automation ...args` for the test `t` in a fresh home, or in `home` when given
 * (which the caller then removes). `prepare(home)` runs before the start (fixtures, settings).
 * Registers the teardown on `t`: screenshot into ARTIFACTS_DIR, end of the session, the driver
 * and the program killed, the home removed.
 */
export async function launch(t, { binary, args = [], prepare, home: given } = {}) {
  const home = given ?? makeHome();
  // The program's file as it starts (`binary` may be a link): still known once an uninstall
  // deleted it or an update replaced it.
  let programFile = null;
  let driver = null;
  let session = null;
  const app = {
    home,
    binary,
    get session() {
      return session;
    },
    get driver() {
      return driver;
    },
    /** The program's process id (a child of the driver running `binary`), or null. */
    programPid() {
      if (!driver || !programFile) return null;
      const runs = (exe) => exe === programFile || exe === `${programFile} (deleted)`;
      return childrenOf(driver.pid).find((pid) => runs(exeOf(pid))) ?? null;
    },
    /** Resolves once the program has ended. */
    async waitForExit(timeout = 15_000) {
      const pid = app.programPid();
      if (pid === null) return;
      await waitFor(() => !alive(pid) || exeOf(pid) === null, {
        timeout,
        message: `the program (pid ${pid}) is still running`,
      });
    },
  };
  const shotFile = join(ARTIFACTS_DIR, `${safeName(t.name)}.png`);
  /** Saves the window now (for tests that end the program); the teardown saves it again if it can. */
  app.saveScreenshot = async () => {
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    writeFileSync(shotFile, await session.screenshot());
  };
  t.after(async () => {
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    if (session) {
      // A hidden window never answers a screenshot: do not wait for it forever.
      const shot = await Promise.race([
        session.screenshot().catch(() => null),
        new Promise((r) => setTimeout(() => r(null), 5_000)),
      ]);
      if (shot) writeFileSync(shotFile, shot);
      await Promise.race([session.delete().catch(() => {}), new Promise((r) => setTimeout(r, 5_000))]);
    }
    const pid = app.programPid();
    if (driver) {
      writeFileSync(join(ARTIFACTS_DIR, `${safeName(t.name)}.driver.log`), driver.log());
      await driver.stop();
    }
    if (pid !== null && alive(pid)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    await waitForNoInstance().catch(() => {});
    // The program's own log beside the screenshot, for a failure's story.
    const logs = logDir(home);
    if (existsSync(logs)) {
      for (const name of readdirSync(logs)) {
        copyFileSync(join(logs, name), join(ARTIFACTS_DIR, `${safeName(t.name)}.${name}`));
      }
    }
    if (!given) rmSync(home.path, { recursive: true, force: true });
  });
  if (prepare) await prepare(home);
  await waitForNoInstance();
  programFile = realpathSync(binary);
  driver = await startDriver(home.env);
  session = await Session.create(driver.url, binary, ['--automation', ...args]);
  await session.setTimeouts({ script: 30_000, implicit: 0 });
  return app;
}
