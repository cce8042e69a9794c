// The program's window as a user meets it: every screen fits the smallest window (and the usual
// and large ones) in both languages without cut controls, a section opens at its top, Enter saves
// the profile, and a drive plugged in during the onboarding is measured and called by its label.
// Each screen is saved as a screenshot into the artifacts, to be looked at.

import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { invokeCommand, makeArchiveFolder, makeSteam, measureDrive, writeSettings } from './lib/fixture.mjs';
import { BUILD_DIR, launch } from './lib/launcher.mjs';
import { click, textContent, waitForAttribute, waitForDialog, waitForTestId, waitForText, waitGone } from './lib/page.mjs';
import { expectFits, resize, saveShot, useLanguage } from './lib/screen.mjs';
import { loopVolume, noLoopVolumes } from './lib/volume.mjs';
import { waitFor } from './lib/wait.mjs';
import { byTestId } from './lib/webdriver.mjs';

const BIN = join(BUILD_DIR, 'src/shell/ivra');
const skip = existsSync(BIN) ? false : `${BIN} is not built`;
const OPERATION_TIMEOUT = 90_000;

const SIZES = [
  [900, 600],
  [1100, 720],
  [1920, 1080],
];
const SECTIONS = ['library', 'rules', 'activity', 'drives', 'settings'];
const DAY = 86_400;
const ONE_PIXEL_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const now = Math.floor(Date.now() / 1000);

const GAMES = [
  { appid: 440, name: 'Team Fortress 2', installdir: 'Team Fortress 2', file_count: 20, file_size: 3000, cover: 'app', last_played: now - 2 * DAY },
  // Its link makes a sleep fail: the history gets a failed entry beside a done one.
  { appid: 570, name: 'Dota 2', installdir: 'dota 2 beta', file_count: 10, file_size: 5000, last_played: now - 40 * DAY, links: [{ path: 'lnk', target: '/usr' }] },
  { appid: 1145360, name: 'Hades', installdir: 'Hades', file_count: 12, file_size: 4000, cover: 'app', last_played: now - 400 * DAY },
  { appid: 70, name: 'Half-Life', installdir: 'Half-Life', state_flags: 6, file_count: 5, file_size: 2000, last_played: null },
];
const ON_GAMES_DRIVE = [
  { appid: 620, name: 'Portal 2', installdir: 'Portal 2', file_count: 20, file_size: 20_000, cover: 'app', last_played: now - DAY },
  { appid: 504230, name: 'Celeste', installdir: 'Celeste', file_count: 8, file_size: 2000, last_played: now - 3 * DAY },
];

/**
 * A Steam library on the system disk, one on a drive labelled "Games SSD", and an archive drive
 * without a label, known by the last name of its mount point.
 */
function worldWithDrives(t) {
  const gamesDrive = loopVolume(t, 'games-ssd', { label: 'Games SSD' });
  const archiveDrive = loopVolume(t, 'Archive drive for games', { megabytes: 1500 });
  const state = {};
  const prepare = (home) => {
    makeSteam(home, {
      libraries: [{ games: GAMES }, { path: join(gamesDrive.mountPoint, 'SteamLibrary'), games: ON_GAMES_DRIVE }],
    });
    state.archive = makeArchiveFolder({ path: archiveDrive.mountPoint }, 'Ivra');
    writeSettings(home, { archive_dir: state.archive, compression: 'fast' });
    // Speeds measured before keep the page from measuring while the test sleeps a game.
    for (const root of ['/', gamesDrive.root, archiveDrive.root]) measureDrive(home, root);
    // A profile photo, so that the card shows its "Remove photo".
    const photo = join(home.path, 'photo.png');
    writeFileSync(photo, Buffer.from(ONE_PIXEL_PNG, 'base64'));
    invokeCommand(home, 'set_avatar', { source: photo });
  };
  return { state, prepare };
}

test('every screen fits the window at 900×600 and larger, in both languages', { skip: skip || noLoopVolumes }, async (t) => {
  const { state, prepare } = worldWithDrives(t);
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;
  await waitForTestId(s, 'game-row-504230');
  await resize(s, 900, 600);
  await useLanguage(s, 'en');
  await click(s, 'nav-library');

  // A failed sleep and a game asleep, for the history and the asleep list.
  await click(s, 'sleep-570');
  await waitForDialog(s);
  await s.acceptAlert();
  await waitForAttribute(s, 'notice-banner', 'data-kind', (v) => v === 'error', OPERATION_TIMEOUT);
  // The dialog names the game in its body, not only in its title.
  await click(s, 'sleep-504230');
  const question = await waitForDialog(s);
  assert.match(question, /^Put Celeste to sleep\?\n\n/);
  assert.ok(question.includes(state.archive), question);
  await s.acceptAlert();
  await waitForText(s, 'notice-text', (text) => text.startsWith('Celeste is asleep.'), OPERATION_TIMEOUT);
  await waitForTestId(s, 'asleep-row-504230');
  await waitForTestId(s, 'wakes-in-504230');
  await waitGone(s, 'game-row-504230');

  // Drives are named the way the system names them.
  assert.match(await textContent(s, 'meter-main'), /\(This computer\)/);
  assert.match(await textContent(s, 'meter-archive'), /\(Archive drive for games\)/);

  for (const lang of ['en', 'it']) {
    await useLanguage(s, lang);
    for (const [width, height] of SIZES) {
      await resize(s, width, height);
      for (const section of SECTIONS) {
        await click(s, `nav-${section}`);
        await waitForTestId(s, `screen-${section}`);
        await expectFits(s, `${section} at ${width}×${height} in ${lang}`);
        await saveShot(s, `${width}x${height}`, lang, section);
        // A screen longer than the window: its end too.
        const scrolled = await s.execute(
          `const m = document.querySelector('[data-testid="main"]'); m.scrollTop = m.scrollHeight; return m.scrollTop > 0;`,
        );
        if (scrolled) await saveShot(s, `${width}x${height}`, lang, `${section}-end`);
      }
      // The profile form open: its buttons keep off its fields.
      await click(s, 'nav-settings');
      await click(s, 'profile-edit');
      await waitForTestId(s, 'profile-email-input');
      await s.execute(`document.querySelector('[data-testid="main"]').scrollTop = 0;`);
      await expectFits(s, `the profile form at ${width}×${height} in ${lang}`);
      await saveShot(s, `${width}x${height}`, lang, 'profile-form');
      await click(s, 'profile-cancel');
      await click(s, 'nav-settings');
      await click(s, 'replay-onboarding');
      for (const step of [0, 1, 2]) {
        await waitForTestId(s, `onboarding-step-${step}`);
        // The drive step measures nothing new here: every drive has its speed.
        await expectFits(s, `onboarding step ${step} at ${width}×${height} in ${lang}`);
        await saveShot(s, `${width}x${height}`, lang, `onboarding-${step}`);
        if (step < 2) await click(s, 'onboarding-main-button');
      }
      await click(s, 'onboarding-side-button');
      await click(s, 'onboarding-side-button');
      await click(s, 'onboarding-side-button');
      await waitForTestId(s, 'screen-library');
    }
  }
});

test('each section opens at its top', { skip }, async (t) => {
  const app = await launch(t, {
    binary: BIN,
    prepare: (home) => {
      makeSteam(home, { libraries: [{ games: GAMES }] });
      writeSettings(home, { archive_dir: makeArchiveFolder(home) });
      measureDrive(home, '/');
    },
  });
  const s = app.session;
  await waitForTestId(s, 'game-row-440');
  await resize(s, 900, 600);
  const scrollDown = () =>
    s.execute(`const m = document.querySelector('[data-testid="main"]'); m.scrollTop = m.scrollHeight; return m.scrollTop;`);
  const scrollTop = () => s.execute(`return document.querySelector('[data-testid="main"]').scrollTop;`);
  for (const [from, to] of [
    ['settings', 'drives'],
    ['drives', 'settings'],
    ['settings', 'library'],
  ]) {
    await click(s, `nav-${from}`);
    await waitForTestId(s, `screen-${from}`);
    assert.ok((await scrollDown()) > 0, `${from} is long enough to scroll at 900×600`);
    await click(s, `nav-${to}`);
    await waitForTestId(s, `screen-${to}`);
    assert.equal(await scrollTop(), 0, `${to} opened at its top after ${from}`);
  }
});

test('Enter in the profile form saves an e-mail as typed', { skip }, async (t) => {
  const app = await launch(t, { binary: BIN, prepare: (home) => writeSettings(home, { archive_dir: makeArchiveFolder(home) }) });
  const s = app.session;
  await useLanguage(s, 'en');
  await waitForAttribute(s, 'toggle-notifications', 'aria-checked', (v) => v === 'true');
  await click(s, 'profile-edit');
  await (await waitForTestId(s, 'profile-name-input')).type('Ada');
  await (await s.find(byTestId('profile-email-input'))).type('ada at home\uE007');
  await waitFor(async () => (await s.findAll(byTestId('profile-email-input'))).length === 0, {
    message: 'the form to close after Enter',
  });
  const card = await waitForText(s, 'profile-card', (text) => text.includes('ada at home'));
  assert.match(card, /Ada/);
});

test('a drive plugged in during the onboarding is measured, chosen and called by its label', { skip: skip || noLoopVolumes }, async (t) => {
  const usb = loopVolume(t, 'usb-stick', { label: 'Game Archive', plugged: false });
  const app = await launch(t, {
    binary: BIN,
    prepare: (home) => {
      makeSteam(home, { libraries: [{ games: GAMES }] });
      measureDrive(home, '/');
    },
  });
  const s = app.session;
  await resize(s, 900, 600);
  await waitForAttribute(s, 'screen-onboarding', 'data-step', (v) => v === '0');
  await click(s, 'onboarding-main-button');
  await click(s, 'onboarding-main-button');
  await waitForTestId(s, 'onboarding-no-drives');

  usb.plug();
  await click(s, 'onboarding-check-again');
  await waitForAttribute(s, 'onboarding-drive', 'data-root', (v) => v === usb.root);
  await waitForAttribute(s, 'onboarding-drive', 'aria-checked', (v) => v === 'true');
  // Its speed is measured once the onboarding shows it: the read speed appears beside it.
  await waitFor(async () => /[MG]B\/s/.test(await textContent(s, 'onboarding-drive')), {
    timeout: 60_000,
    message: 'the new drive measured',
  });
  await saveShot(s, 'plugged-in', 'onboarding');
  await click(s, 'onboarding-main-button');
  await waitForTestId(s, 'screen-library');

  await waitFor(async () => (await textContent(s, 'meter-archive'))?.includes('(Game Archive)'), {
    message: 'the archive meter named after the new drive',
  });
  await click(s, 'nav-drives');
  await waitFor(async () => {
    const rows = await s.findAll(byTestId('speed-row'));
    return rows.length === 2;
  }, { message: 'a speed row for the system disk and one for the new drive' });
  const rows = await Promise.all((await s.findAll(byTestId('speed-row'))).map((r) => r.attribute('data-letter')));
  assert.deepEqual(rows, ['/', usb.mountPoint]);
  const usbRow = await s.execute(
    'return document.querySelector(`[data-testid="speed-row"][data-letter="${arguments[0]}"]`).textContent',
    usb.mountPoint,
  );
  assert.match(usbRow, /^Game Archive/);
  assert.match(usbRow, /Read .*\/s/);
  await expectFits(s, 'drives with the new drive');
  await saveShot(s, 'plugged-in', 'drives');
});
