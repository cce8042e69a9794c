// Drives that come and go under the open window, as a user with a USB archive disk meets them:
// unplugged, its sleeping games stay listed with the reason Wake is off; plugged in again, they
// wake; a Wake pressed as it goes is told in words; a new archive folder is asked for first while
// games sleep in the old one; and the first Sleep at start waits for the start's drive test.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { invokeCommand, makeArchiveFolder, makeSteam, measureDrive, writeSettings } from './lib/fixture.mjs';
import { BUILD_DIR, launch } from './lib/launcher.mjs';
import { click, textContent, waitForAttribute, waitForDialog, waitForTestId, waitForText, waitGone } from './lib/page.mjs';
import { expectFits, resize, saveShot, useLanguage } from './lib/screen.mjs';
import { loopVolume, noLoopVolumes } from './lib/volume.mjs';
import { waitFor } from './lib/wait.mjs';

const BIN = join(BUILD_DIR, 'src/shell/ivra');
const skip = existsSync(BIN) ? false : `${BIN} is not built`;
const OPERATION_TIMEOUT = 90_000;
/** What "soon after a plug or unplug, without a click" means here. */
const NOTICED_WITHIN = 5_000;

const GAMES = [
  { appid: 440, name: 'Team Fortress 2', installdir: 'Team Fortress 2', file_count: 20, file_size: 3000, last_played: 1_760_000_000 },
  { appid: 504230, name: 'Celeste', installdir: 'Celeste', file_count: 8, file_size: 2000, last_played: 1_700_000_000 },
];

/**
 * A Steam library on the system disk and an archive folder on a USB disk labelled "Backup Disk",
 * Celeste asleep there before the start. `measured`: the drives' speeds are known from before, so
 * the start measures nothing.
 */
function worldWithBackup(t, { measured = true, asleep = [504230] } = {}) {
  // Room for the free-space margin a sleep keeps on the archive drive.
  const backup = loopVolume(t, 'backup', { label: 'Backup Disk', megabytes: 1500 });
  const state = { backup };
  const prepare = (home) => {
    const steam = makeSteam(home, { libraries: [{ games: GAMES }] });
    state.library = steam.libraries[0].path;
    state.archive = makeArchiveFolder({ path: backup.mountPoint }, 'Ivra');
    state.other = makeArchiveFolder(home, 'Other archive');
    writeSettings(home, { archive_dir: state.archive, compression: 'fast' });
    if (measured) for (const root of ['/', backup.root]) measureDrive(home, root);
    for (const appId of asleep) invokeCommand(home, 'sleep_game', { appId, library: state.library, sizeBytes: 1 });
  };
  return { state, prepare };
}

/** Waits, with no click, for the page to show a change made under it; answers how long it took. */
async function noticed(what, check) {
  const started = Date.now();
  await waitFor(check, { timeout: NOTICED_WITHIN, message: what });
  return Date.now() - started;
}

/** Waits for the archive card to name `folder` (its DOM text: the card may be off screen). */
const cardShows = (s, folder) =>
  waitFor(async () => (await textContent(s, 'archive-card'))?.includes(folder), { message: `the archive card to show ${folder}` });

/** Whether the game's Wake is blocked (it stays focusable, marked aria-disabled); null without one. */
const wakeDisabled = (s, appId) =>
  s.execute(
    'const b = document.querySelector(arguments[0]); return b ? b.getAttribute("aria-disabled") === "true" : null',
    `[data-testid="wake-${appId}"]`,
  );

test('an archive drive unplugged and plugged in again is followed without a click', { skip: skip || noLoopVolumes }, async (t) => {
  const { state, prepare } = worldWithBackup(t);
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;
  await resize(s, 900, 600);
  await useLanguage(s, 'en');
  await click(s, 'nav-library');
  await waitForTestId(s, 'asleep-row-504230');
  await waitFor(async () => (await wakeDisabled(s, 504230)) === false, { message: 'Wake to be usable' });

  state.backup.unplug();
  const took = await noticed('the unplugged drive and its game listed with Wake off', async () => {
    const meter = await textContent(s, 'meter-archive');
    const row = await s.execute('return document.querySelector(\'[data-testid="asleep-row-504230"]\')?.dataset.offline ?? null');
    return meter?.includes('Not connected') && row === 'true' && (await wakeDisabled(s, 504230)) === true;
  });
  t.diagnostic(`the unplug was shown after ${took} ms`);
  assert.equal(await textContent(s, 'wake-blocked-504230'), 'Plug in Backup Disk to wake it up');
  assert.match(await textContent(s, 'meter-archive'), /\(Backup Disk\)/);
  await expectFits(s, 'the library with its drive unplugged in en');
  await saveShot(s, 'unplugged', 'en', 'library');

  await useLanguage(s, 'it');
  await click(s, 'nav-library');
  await waitForText(s, 'wake-blocked-504230', (text) => text === 'Collega Backup Disk per svegliarlo');
  await expectFits(s, 'the library with its drive unplugged in it');
  await saveShot(s, 'unplugged', 'it', 'library');
  await click(s, 'nav-drives');
  await waitForAttribute(s, 'archive-card', 'data-online', (v) => v === 'false');
  await saveShot(s, 'unplugged', 'it', 'drives');
  await useLanguage(s, 'en');
  await click(s, 'nav-drives');
  await saveShot(s, 'unplugged', 'en', 'drives');

  state.backup.plug();
  await noticed('the drive connected again on the Drives page', async () =>
    (await s.execute('return document.querySelector(\'[data-testid="archive-card"]\')?.dataset.online ?? null')) === 'true',
  );
  await click(s, 'nav-library');
  await noticed('the game to be woken again', async () => (await wakeDisabled(s, 504230)) === false);
  await waitGone(s, 'wake-blocked-504230');
  await click(s, 'wake-504230');
  await waitForText(s, 'notice-text', (text) => text.startsWith('Celeste is awake again'), OPERATION_TIMEOUT);
  await waitForTestId(s, 'game-row-504230');
  await waitGone(s, 'asleep-row-504230');
});

test('a Wake pressed just after the drive went away says the drive is not connected', { skip: skip || noLoopVolumes }, async (t) => {
  const { state, prepare } = worldWithBackup(t);
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;
  await resize(s, 900, 600);
  for (const [lang, sentence] of [
    ['en', 'Backup Disk is not connected. Plug it in to wake Celeste.'],
    ['it', "L'unità Backup Disk non è collegata. Collegala per svegliare Celeste."],
  ]) {
    await useLanguage(s, lang);
    await click(s, 'nav-library');
    await waitFor(async () => (await wakeDisabled(s, 504230)) === false, { message: 'Wake to be usable' });
    // Pressed before the page has heard of the unplug.
    state.backup.unplug();
    await click(s, 'wake-504230');
    const text = await waitForText(s, 'notice-text', (v) => v === sentence, OPERATION_TIMEOUT);
    assert.doesNotMatch(text, /ivra\.json|os error|No such file/);
    await waitForAttribute(s, 'notice-banner', 'data-kind', (v) => v === 'error');
    // Nothing was lost: the game is still asleep, listed from the journal.
    await waitForAttribute(s, 'asleep-row-504230', 'data-offline', (v) => v === 'true');
    await saveShot(s, 'wake-gone', lang, 'library');
    state.backup.plug();
    await noticed('the drive connected again', async () => (await wakeDisabled(s, 504230)) === false);
  }
});

test('a new archive folder while a game sleeps in the old one is asked for first, and "no" keeps it', { skip: skip || noLoopVolumes }, async (t) => {
  const { state, prepare } = worldWithBackup(t);
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;
  await waitForTestId(s, 'asleep-row-504230');
  const pickOther = async () => {
    await click(s, 'nav-drives');
    await click(s, 'archive-change');
    await waitForDialog(s);
    await s.sendAlertText(state.other);
    await s.acceptAlert();
    return waitForDialog(s);
  };
  for (const [lang, asks] of [
    ['en', `1 game sleeps in ${state.archive}. It stays there and comes back to the library when you choose that folder again.`],
    ['it', `1 gioco dorme in ${state.archive}. Resta lì e torna nella libreria quando scegli di nuovo quella cartella.`],
  ]) {
    await useLanguage(s, lang);
    const question = await pickOther();
    assert.ok(question.includes(asks), question);
    await s.dismissAlert();
    await cardShows(s, state.archive);
    await click(s, 'nav-settings');
    assert.equal(await textContent(s, 'settings-archive-path'), state.archive);
    await click(s, 'nav-library');
    await waitForTestId(s, 'asleep-row-504230');
  }

  // "Yes": the game stays in the old folder and comes back with it.
  await useLanguage(s, 'en');
  await pickOther();
  await s.acceptAlert();
  await cardShows(s, state.other);
  await click(s, 'nav-library');
  await waitGone(s, 'asleep-row-504230');
  await click(s, 'nav-drives');
  await click(s, 'archive-change');
  await waitForDialog(s);
  await s.sendAlertText(state.archive);
  await s.acceptAlert();
  await cardShows(s, state.archive);
  await click(s, 'nav-library');
  await waitForTestId(s, 'asleep-row-504230');
});

test('Sleep clicked the moment the library shows at start completes without a busy banner', { skip: skip || noLoopVolumes }, async (t) => {
  // No speed is known: the start measures the system disk and the archive drive.
  const { prepare } = worldWithBackup(t, { measured: false, asleep: [] });
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;
  await waitForTestId(s, 'sleep-440', 60_000);
  // Every banner and every phase of the row, however briefly shown.
  await s.execute(`
    window.__seen = { banners: [], phases: [] };
    const look = () => {
      const banner = document.querySelector('[data-testid="notice-banner"]');
      const entry = banner && banner.dataset.kind + ': ' + banner.textContent;
      if (entry && window.__seen.banners.at(-1) !== entry) window.__seen.banners.push(entry);
      const phase = document.querySelector('[data-testid="game-row-440"] [data-testid="progress"]')?.dataset.phase;
      if (phase && window.__seen.phases.at(-1) !== phase) window.__seen.phases.push(phase);
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    return true;`);
  await click(s, 'sleep-440');
  await waitForDialog(s);
  await s.acceptAlert();
  await waitForTestId(s, 'asleep-row-440', OPERATION_TIMEOUT);
  const seen = await s.execute('return window.__seen');
  t.diagnostic(`phases: ${seen.phases.join(' → ')}`);
  assert.ok(seen.banners.length > 0, 'a banner told the outcome');
  assert.deepEqual(seen.banners.filter((b) => !b.startsWith('success: ')), [], 'no banner but the success');
  assert.match(seen.banners.at(-1), /Team Fortress 2 is asleep/);
});
