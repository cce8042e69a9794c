// The window's shortcuts: Ctrl+Q quits as the tray's Quit item does and Ctrl+W closes as the
// close button does, so both end an idle program and both ask first while a sleep runs.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { makeArchiveFolder, makeSteam, measureDrive, writeSettings } from './lib/fixture.mjs';
import { BUILD_DIR, launch } from './lib/launcher.mjs';
import { pressOnWindow } from './lib/keyboard.mjs';
import { click, waitForDialog, waitForTestId } from './lib/page.mjs';

const BIN = join(BUILD_DIR, 'src/shell/ivra');
const skip = existsSync(BIN) ? false : `${BIN} is not built`;
// Incompressible and at the slowest compression, so that the sleep is still running when the
// key is pressed.
const BIG = { appid: 620, name: 'Portal 2', installdir: 'Portal 2', file_count: 40, file_size: 10_000_000, compressible: false };
const CONFIRM_CLOSE = /^Stop and close Ivra\?/;

function prepare(home) {
  makeSteam(home, { libraries: [{ games: [BIG] }] });
  const archive = makeArchiveFolder(home);
  writeSettings(home, { archive_dir: archive, compression: 'smallest' });
  // A stored speed keeps the page from measuring (and holding the program busy) at start.
  measureDrive(home, '/');
}

function press(app, key) {
  pressOnWindow(app.programPid(), `ctrl+${key}`);
}

for (const [key, name] of [['q', 'Ctrl+Q'], ['w', 'Ctrl+W']]) {
  test(`${name} on an idle window ends the program`, { skip }, async (t) => {
    const app = await launch(t, { binary: BIN, prepare });
    await waitForTestId(app.session, 'screen-library');
    await app.saveScreenshot();
    press(app, key);
    await app.waitForExit();
  });

  test(`${name} during a sleep asks first; "keep working" keeps it, "stop and close" ends it`, { skip }, async (t) => {
    const app = await launch(t, { binary: BIN, prepare });
    const s = app.session;
    await waitForTestId(s, 'game-row-620');
    await click(s, 'sleep-620');
    await waitForDialog(s);
    await s.acceptAlert();
    await waitForTestId(s, 'progress');

    press(app, key);
    assert.match(await waitForDialog(s), CONFIRM_CLOSE);
    await s.dismissAlert();
    // Kept: the sleep goes on and the program asks again (a quit taken anyway would end it).
    await waitForTestId(s, 'progress');
    press(app, key);
    assert.match(await waitForDialog(s), CONFIRM_CLOSE);
    await s.acceptAlert().catch(() => {});
    await app.waitForExit();
  });
}
