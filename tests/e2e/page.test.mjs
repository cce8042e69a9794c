// The program's page in its own window: onboarding, sleep and wake with their dialogs, progress
// and banners, the activity list, a cancelled sleep, and the language switch.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { listing, makeArchiveFolder, measureDrive, makeSteam, writeSettings } from './lib/fixture.mjs';
import { BUILD_DIR, launch } from './lib/launcher.mjs';
import { click, textContent, waitForAttribute, waitForDialog, waitForTestId, waitForText, waitGone } from './lib/page.mjs';
import { saveShot } from './lib/screen.mjs';
import { waitFor } from './lib/wait.mjs';
import { byTestId } from './lib/webdriver.mjs';

const BIN = join(BUILD_DIR, 'src/shell/ivra');
const skip = existsSync(BIN) ? false : `${BIN} is not built`;
const OPERATION_TIMEOUT = 90_000;

const SMALL_GAMES = [
  { appid: 440, name: 'Team Fortress 2', installdir: 'Team Fortress 2', file_count: 30, file_size: 4000, cover: 'app', last_played: 1_700_000_000 },
  { appid: 570, name: 'Dota 2', installdir: 'dota 2 beta', file_count: 10, file_size: 1000, last_played: 1_760_000_000 },
];
// Incompressible, so that writing and reading back the archive takes a moment.
const BIG = { appid: 620, name: 'Portal 2', installdir: 'Portal 2', file_count: 30, file_size: 10_000_000, compressible: false, last_played: 1_700_000_000 };

/** A home with the games installed and, unless `onboarded` is false, an archive folder chosen. */
function homeWith(games, { onboarded = true, compression } = {}) {
  const state = {};
  const prepare = (home) => {
    const steam = makeSteam(home, { libraries: [{ games }] });
    state.library = steam.libraries[0].path;
    state.folders = Object.fromEntries(steam.libraries[0].games.map((g) => [g.appid, g.folder]));
    state.archive = makeArchiveFolder(home);
    if (onboarded) {
      writeSettings(home, { archive_dir: state.archive, ...(compression ? { compression } : {}) });
      // A speed measured before keeps the page from measuring at start, which would hold the
      // program busy and refuse the first sleep.
      measureDrive(home, '/');
    }
  };
  return { state, prepare };
}

/** The page's rows of one kind, as their app ids. */
async function rowIds(s, prefix) {
  const rows = await s.findAll(`[data-testid^="${prefix}"]`);
  return (await Promise.all(rows.map((r) => r.attribute('data-app-id')))).map(Number).sort((a, b) => a - b);
}

async function useEnglish(s) {
  await click(s, 'nav-settings');
  await click(s, 'language-en');
  await waitForAttribute(s, 'nav-settings', 'aria-current', (v) => v === 'page');
  await click(s, 'nav-library');
  await waitForTestId(s, 'screen-library');
}

/**
 * Records in the page every phase the progress line of `appId` shows, however briefly: the
 * operation may be over between two polls.
 */
function recordProgress(s, appId) {
  return s.execute(
    `const appId = String(arguments[0]);
     window.__phases = [];
     const look = () => {
       const row = document.querySelector('[data-testid="game-row-' + appId + '"], [data-testid="asleep-row-' + appId + '"]');
       const bar = row && row.querySelector('[data-testid="progress"]');
       const phase = bar && bar.getAttribute('data-phase');
       if (phase && window.__phases[window.__phases.length - 1] !== phase) window.__phases.push(phase);
     };
     window.__phaseObserver?.disconnect();
     window.__phaseObserver = new MutationObserver(look);
     window.__phaseObserver.observe(document.body, { subtree: true, childList: true, attributes: true });
     return true;`,
    appId,
  );
}

const recordedPhases = (s) => s.execute('return window.__phases');

async function sleepWithConfirm(s, appId, archive) {
  await click(s, `sleep-${appId}`);
  const text = await waitForDialog(s);
  assert.ok(text.includes(archive), `the confirmation names the archive folder: ${JSON.stringify(text)}`);
  await s.acceptAlert();
}

// When the first game rows entered the page, against the start of its DOMContentLoaded (after its
// scripts ran), and whether the shell's start-up answers are still in its head.
const rowsTiming = (s) =>
  s.execute(`const nav = performance.getEntriesByType('navigation')[0];
     const mark = performance.getEntriesByName('ivra-first-rows')[0];
     return {
       loaded: !window.__before && nav.domContentLoadedEventStart > 0,
       rows: mark ? mark.startTime : null,
       parsed: nav.domContentLoadedEventStart,
       given: document.getElementById('ivra-start-answers') !== null,
     };`);

test('the first load draws its rows within its own script; a reload asks the core afresh and shows them too', { skip }, async (t) => {
  const { prepare } = homeWith(SMALL_GAMES);
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;
  await waitFor(async () => (await rowIds(s, 'game-row-')).length === SMALL_GAMES.length, { message: 'the two games' });
  const first = await waitFor(async () => {
    const timing = await rowsTiming(s);
    return timing.rows !== null && timing;
  }, { message: 'the first rows mark' });
  assert.ok(first.rows <= first.parsed, `the rows came with the page's script: ${JSON.stringify(first)}`);
  assert.equal(first.given, false, 'the page took the answers out of its head');

  // A reload gets no answers with its HTML, and none from the first load's: its rows come once
  // it has asked, after its scripts ran.
  await s.execute('window.__before = true; location.reload(); return true').catch(() => {});
  const reloaded = await waitFor(async () => {
    const timing = await rowsTiming(s);
    return timing.loaded && timing.rows !== null && timing;
  }, { message: 'the reloaded page and its rows' });
  assert.ok(reloaded.rows > reloaded.parsed, `the reloaded page asked for its rows: ${JSON.stringify(reloaded)}`);
  assert.deepEqual(await rowIds(s, 'game-row-'), [440, 570]);
});

test('first launch shows the onboarding; choosing the archive folder opens the library', { skip }, async (t) => {
  const { state, prepare } = homeWith(SMALL_GAMES, { onboarded: false });
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;

  await waitForAttribute(s, 'screen-onboarding', 'data-step', (v) => v === '0');
  await click(s, 'onboarding-main-button');
  await waitForTestId(s, 'onboarding-step-1');
  await click(s, 'onboarding-main-button');
  await waitForTestId(s, 'onboarding-step-2');

  // Cancelling the picker changes nothing.
  await click(s, 'onboarding-choose-folder');
  await waitForDialog(s);
  await s.dismissAlert();
  await waitForTestId(s, 'onboarding-step-2');
  assert.equal((await s.findAll(byTestId('onboarding-folder-option'))).length, 0);

  await click(s, 'onboarding-choose-folder');
  await waitForDialog(s);
  await s.sendAlertText(state.archive);
  await s.acceptAlert();
  await waitForAttribute(s, 'onboarding-folder-option', 'aria-checked', (v) => v === 'true');
  const optionText = await textContent(s, 'onboarding-folder-option');
  assert.ok(optionText.includes(state.archive), `the chosen folder is shown: ${JSON.stringify(optionText)}`);

  await click(s, 'onboarding-main-button');
  await waitForTestId(s, 'screen-library');
  await waitGone(s, 'screen-onboarding');
  await waitFor(async () => (await rowIds(s, 'game-row-')).length === SMALL_GAMES.length, { message: 'the two games in the library' });
  assert.deepEqual(await rowIds(s, 'game-row-'), [440, 570]);

  // The choice is kept: the archive card and the settings show the folder.
  await click(s, 'nav-settings');
  await waitFor(async () => (await textContent(s, 'settings-archive-path'))?.includes(state.archive), {
    message: 'the archive folder in the settings',
  });
});

test('sleep and wake a game, then undo the newest entry from the activity list', { skip }, async (t) => {
  const { state, prepare } = homeWith([...SMALL_GAMES, BIG]);
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;
  await waitForTestId(s, 'screen-library');
  await useEnglish(s);
  await waitForTestId(s, 'game-row-620');
  const before = listing(state.folders[620]);

  await recordProgress(s, 620);
  await sleepWithConfirm(s, 620, state.archive);
  await waitForAttribute(s, 'notice-banner', 'data-kind', (v) => v === 'success', OPERATION_TIMEOUT);
  const asleepText = await waitForText(s, 'notice-text');
  assert.match(asleepText, /^Portal 2 is asleep\./);
  await waitForTestId(s, 'asleep-row-620');
  await waitGone(s, 'game-row-620');
  const phases = await recordedPhases(s);
  assert.ok(phases.includes('archiving') && phases.includes('verifying'), `progress shown on the row: ${phases}`);
  assert.ok(phases.indexOf('archiving') < phases.indexOf('verifying'));
  assert.equal(existsSync(state.folders[620]), false, 'the game folder is gone');
  assert.ok(existsSync(join(state.archive, '620', 'game.tar.zst')), 'the archive is written');
  assert.deepEqual(await rowIds(s, 'game-row-'), [440, 570], 'the other games stay');

  await recordProgress(s, 620);
  await click(s, 'wake-620');
  await waitForTestId(s, 'game-row-620', OPERATION_TIMEOUT);
  await waitGone(s, 'asleep-row-620');
  await waitForText(s, 'notice-text', (text) => text.startsWith('Portal 2 is awake'));
  assert.equal(await (await s.find(byTestId('notice-banner'))).attribute('data-kind'), 'success');
  assert.ok((await recordedPhases(s)).includes('extracting'), 'progress shown while waking');
  assert.deepEqual(listing(state.folders[620]), before, 'every file is back');
  assert.equal(existsSync(join(state.archive, '620')), false, 'the archive is removed after the wake');

  await click(s, 'nav-activity');
  await waitForTestId(s, 'history');
  const rows = await waitFor(async () => {
    const found = await s.findAll('[data-testid^="history-row-"]');
    return found.length === 2 && found;
  }, { message: 'two entries in the activity list' });
  const entries = await Promise.all(rows.map(async (r) => ({
    id: (await r.attribute('data-testid')).slice('history-row-'.length),
    app: await r.attribute('data-app-id'),
    status: await r.attribute('data-status'),
    text: await r.text(),
  })));
  assert.deepEqual(entries.map((e) => [e.app, e.status]), [['620', 'done'], ['620', 'done']]);
  assert.match(entries[0].text, /Wake/i);
  assert.match(entries[1].text, /Sleep/i);
  await waitForTestId(s, `undo-${entries[0].id}`);
  assert.equal((await s.findAll(byTestId(`undo-${entries[1].id}`))).length, 0, 'only the newest entry offers Undo');

  // Undo of the wake puts the game back to sleep, through the same confirmation.
  await click(s, `undo-${entries[0].id}`);
  assert.ok((await waitForDialog(s)).includes(state.archive));
  await s.acceptAlert();
  await waitFor(async () => (await s.findAll('[data-testid^="history-row-"]')).length === 3, {
    timeout: OPERATION_TIMEOUT,
    message: 'the undo as a third entry',
  });
  await waitFor(() => existsSync(join(state.archive, '620', 'game.tar.zst')) && !existsSync(state.folders[620]), {
    timeout: OPERATION_TIMEOUT,
    message: 'the game asleep again',
  });
});

test('a cancelled sleep changes nothing, and the open banner follows the language', { skip }, async (t) => {
  // The slowest compression keeps the sleep running long enough to stop it.
  const { state, prepare } = homeWith([...SMALL_GAMES, BIG], { compression: 'smallest' });
  const app = await launch(t, { binary: BIN, prepare });
  const s = app.session;
  await waitForTestId(s, 'screen-library');
  await useEnglish(s);
  await waitForTestId(s, 'game-row-620');
  const before = listing(state.folders[620]);

  await sleepWithConfirm(s, 620, state.archive);
  await waitForTestId(s, 'progress');
  await click(s, 'cancel-620');
  const stopped = 'Stopped. Nothing was changed: the game is as it was.';
  await waitForText(s, 'notice-text', (text) => text === stopped, OPERATION_TIMEOUT);
  assert.equal(await (await s.find(byTestId('notice-banner'))).attribute('data-kind'), 'success');
  await waitForTestId(s, 'sleep-620');
  assert.deepEqual(await rowIds(s, 'asleep-row-'), []);
  assert.deepEqual(listing(state.folders[620]), before, 'the game folder is untouched');
  assert.equal(existsSync(join(state.archive, '620')), false, 'no archive is left');
  assert.deepEqual(listing(state.archive).filter((f) => f.startsWith('620')), [], 'nothing half-written is left');

  await click(s, 'nav-settings');
  await click(s, 'language-it');
  await waitForText(s, 'notice-text', (text) => text === "Interrotto. Non è cambiato niente: il gioco è com'era.");
  await click(s, 'language-en');
  await waitForText(s, 'notice-text', (text) => text === stopped);

  // Activity calls it stopped, in the neutral colour: the user stopped it, nothing failed.
  const status = () =>
    s.execute(`const e = document.querySelector('[data-testid^="history-row-"][data-app-id="620"]');
      return e && [e.dataset.status, e.querySelector('.history-status').textContent, e.querySelector('.history-status').className];`);
  await click(s, 'nav-activity');
  assert.deepEqual(await waitFor(status, { message: 'the stopped sleep in the activity' }), ['failed', 'Stopped', 'history-status status-stopped']);
  await saveShot(s, 'stopped', 'en', 'activity');
  await click(s, 'nav-settings');
  await click(s, 'language-it');
  await click(s, 'nav-activity');
  assert.deepEqual(await waitFor(status), ['failed', 'Interrotto', 'history-status status-stopped']);
  await saveShot(s, 'stopped', 'it', 'activity');
});
