// The program installed for the user, as scripts/install lays it down: started from its launcher
// link, its window named as its menu entry says, start at login pointing at it, and Settings'
// Uninstall removing it while the user's settings, journal and sleeping games stay for a new
// install to wake.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { desktopEntry, installForUser, invokeCommand, listing, makeArchiveFolder, makeSteam, measureDrive, writeSettings } from './lib/fixture.mjs';
import { BUILD_DIR, launch, makeHome } from './lib/launcher.mjs';
import { click, waitForAttribute, waitForDialog, waitForTestId } from './lib/page.mjs';
import { waitFor } from './lib/wait.mjs';

const INSTALLER = join(BUILD_DIR, 'packaging/install-user');
const skip = existsSync(INSTALLER) ? false : `${INSTALLER} is not built`;
const OPERATION_TIMEOUT = 90_000;
const GAME = { appid: 440, name: 'Team Fortress 2', installdir: 'Team Fortress 2', file_count: 20, file_size: 5000 };

/** The classes of the display's windows titled `title`, from the X server. */
function windowClasses(env, title) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8' });
  const out = [];
  for (const line of tree.split('\n')) {
    const m = line.match(/^\s*0x[0-9a-f]+ "(.*)": \("(.*)" "(.*)"\)\s+(\d+)x(\d+)/);
    // The window itself, not the small helper windows GTK makes.
    if (m && m[1] === title && Number(m[4]) > 100) out.push({ instance: m[2], class: m[3] });
  }
  return out;
}

test('installed for the user: started from its link, uninstalled from Settings, its sleeping game woken by a new install', { skip }, async (t) => {
  const home = makeHome();
  const steam = makeSteam(home, { libraries: [{ games: [GAME] }] });
  const library = steam.libraries[0].path;
  const folder = steam.libraries[0].games[0].folder;
  const before = listing(folder);
  const archive = makeArchiveFolder(home);
  writeSettings(home, { archive_dir: archive });
  // A measured drive keeps the page from measuring (and holding the program busy) at start.
  measureDrive(home, '/');
  invokeCommand(home, 'sleep_game', { appId: 440, library, sizeBytes: 1 });
  const kept = [
    join(home.XDG_CONFIG_HOME, 'app.ivra.desktop', 'settings.json'),
    join(home.XDG_CONFIG_HOME, 'app.ivra.desktop', 'journal.db'),
    join(archive, '440', 'game.tar.zst'),
    join(archive, '440', 'ivra.json'),
  ];
  for (const file of kept) assert.ok(existsSync(file), file);

  const installed = installForUser(home);
  const app = await launch(t, { binary: installed.launcher, home });
  const s = app.session;
  await waitForTestId(s, 'asleep-row-440');

  const entry = desktopEntry(installed.entry);
  assert.deepEqual(windowClasses(home.env, 'Ivra'), [{ instance: entry.StartupWMClass, class: entry.StartupWMClass }]);

  // Start at login, switched on in the installed program, starts the installed program.
  await click(s, 'nav-settings');
  await click(s, 'toggle-start_with_windows');
  await waitFor(() => existsSync(installed.autostart), { message: 'the start-at-login entry' });
  assert.equal(desktopEntry(installed.autostart).Exec, `${installed.program} --hidden`);

  await click(s, 'uninstall');
  await waitForDialog(s);
  await s.acceptAlert();
  await app.waitForExit();
  const laidDown = [installed.program, installed.uninstaller, installed.launcher, installed.entry, installed.icon, installed.autostart];
  await waitFor(() => laidDown.every((f) => !existsSync(f)), { message: `the uninstaller to remove ${laidDown.filter((f) => existsSync(f))}` });
  assert.equal(existsSync(installed.programDir), false);
  // The web view keeps the page's storage (language, onboarding) in the data home.
  kept.push(join(home.XDG_DATA_HOME, 'app.ivra.desktop', 'storage'));
  for (const file of kept) assert.ok(existsSync(file), `${file} is kept`);

  installForUser(home);
  const again = await launch(t, { binary: installed.launcher, home });
  // Hooks run in the order they were added: this one after the launches have ended the program.
  t.after(() => rmSync(home.path, { recursive: true, force: true }));
  const s2 = again.session;
  await waitForTestId(s2, 'asleep-row-440');
  await click(s2, 'wake-440');
  await waitForAttribute(s2, 'notice-banner', 'data-kind', (v) => v === 'success', OPERATION_TIMEOUT);
  await waitForTestId(s2, 'game-row-440');
  assert.deepEqual(listing(folder), before, 'the game is back as it was');
});
