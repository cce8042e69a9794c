// The window for people who use a screen reader, the keyboard alone or large text: axe-core finds
// nothing on any screen in either language; the focus stays on a control through a sleep, its
// wake, a cancel and an undo, all driven by keys, and the setup opens on its heading; the progress and the notice reach assistive
// technology; and at 200 % zoom game names keep their room and the profile card's buttons wrap.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { invokeCommand, makeArchiveFolder, makeSteam, measureDrive, writeSettings } from './lib/fixture.mjs';
import { ARTIFACTS_DIR, BUILD_DIR, REPO_ROOT, launch } from './lib/launcher.mjs';
import { click, textContent, waitForAttribute, waitForDialog, waitForTestId } from './lib/page.mjs';
import { delay, waitFor } from './lib/wait.mjs';

const BIN = join(BUILD_DIR, 'src/shell/ivra');
const AXE = join(REPO_ROOT, 'ui', 'node_modules', 'axe-core', 'axe.min.js');
const skip = !existsSync(BIN) ? `${BIN} is not built` : !existsSync(AXE) ? `${AXE} is missing: run npm ci in ui/` : false;
const OPERATION_TIMEOUT = 90_000;
const TAB = '\uE004';
const ENTER = '\uE007';
const SPACE = ' ';
const ARROW_RIGHT = '\uE014';
const ARROW_LEFT = '\uE012';
const END = '\uE010';

const TF2 = { appid: 440, name: 'Team Fortress 2', installdir: 'Team Fortress 2', file_count: 5, file_size: 3000, cover: 'app', last_played: 1_700_000_000 };
const DOTA = { appid: 570, name: 'Dota 2', installdir: 'dota 2 beta', file_count: 5, file_size: 2000, last_played: 1_760_000_000 };
const LONG_NAME = { appid: 292030, name: 'The Witcher 3: Wild Hunt – Game of the Year Edition', installdir: 'The Witcher 3', file_count: 4, file_size: 2000, last_played: null };
// Incompressible, so that a sleep runs long enough to look at it (long indeed at the smallest level).
const BIG = { appid: 620, name: 'Portal 2', installdir: 'Portal 2', file_count: 30, file_size: 10_000_000, compressible: false, last_played: 1_700_000_000 };

/** A home with the games installed, an archive folder chosen and Team Fortress 2 already asleep. */
function world(games, compression) {
  return (home) => {
    const steam = makeSteam(home, { libraries: [{ games }] });
    writeSettings(home, { archive_dir: makeArchiveFolder(home), compression });
    // A speed measured before keeps the page from measuring (and the core busy) at start.
    measureDrive(home, '/');
    invokeCommand(home, 'sleep_game', { appId: 440, library: steam.libraries[0].path, sizeBytes: 1 });
  };
}

async function useLanguage(s, lang) {
  await click(s, 'nav-settings');
  await click(s, `language-${lang}`);
  await waitForAttribute(s, `language-${lang}`, 'aria-checked', (v) => v === 'true');
}

async function open(s, section) {
  await click(s, `nav-${section}`);
  await waitForTestId(s, `screen-${section}`);
}

/** What axe-core finds on the page as it is now, one line per rule with the elements it names. */
async function axeViolations(s) {
  if (!(await s.execute('return typeof window.axe === "object"'))) {
    await s.execute(`${readFileSync(AXE, 'utf8')}\n;return true;`);
  }
  // A pointer left over a row would judge the row's hover colours, which no keyboard user meets.
  await s.movePointer(1, 1);
  return s.executeAsync(`const done = arguments[0];
    axe.run(document, { resultTypes: ['violations'] }).then(
      (r) => done(r.violations.map((v) => v.id + ': ' + v.help + ' at ' + v.nodes.map((n) => n.target.join(' ')).join(', '))),
      (e) => done(['axe failed: ' + e]),
    );`);
}

async function expectNoViolations(s, where) {
  const found = await axeViolations(s);
  assert.deepEqual(found, [], `${where}:\n${found.join('\n')}`);
}

/** The focused element: its test id, or its tag when it has none (BODY when the focus is lost). */
function focused(s) {
  return s.execute('const e = document.activeElement; return e ? e.dataset.testid || e.tagName : null;');
}

async function waitForFocus(s, accept, what, timeout = 20_000) {
  let seen;
  return waitFor(
    async () => {
      seen = await focused(s);
      return accept(seen) ? seen : false;
    },
    { timeout, message: `the focus on ${what} (last on ${seen})` },
  );
}

/** Presses Tab until the focus is on an element whose test id `accept` takes; answers that id. */
async function tabTo(s, accept, what) {
  for (let i = 0; i < 60; i += 1) {
    const id = await focused(s);
    if (accept(id)) return id;
    await s.pressKeys(TAB);
  }
  throw new Error(`Tab never reached ${what}`);
}

const is = (id) => (seen) => seen === id;

test('axe-core finds nothing on any screen, idle and while a sleep runs, in English and Italian', { skip }, async (t) => {
  const app = await launch(t, { binary: BIN, prepare: world([TF2, DOTA, BIG], 'smallest') });
  const s = app.session;
  await waitForTestId(s, 'game-row-620');
  await s.setWindowRect({ width: 1280, height: 800 });

  for (const lang of ['en', 'it']) {
    await useLanguage(s, lang);
    await open(s, 'library');
    await waitForTestId(s, 'asleep-row-440');
    await expectNoViolations(s, `the library in ${lang}`);

    await tabTo(s, is('sleep-620'), 'Sleep of Portal 2');
    await s.pressKeys(SPACE);
    await waitForDialog(s);
    await s.acceptAlert();
    await waitForTestId(s, 'progress');
    await expectNoViolations(s, `the library while a sleep runs in ${lang}`);
    await click(s, 'cancel-620');
    await waitForTestId(s, 'sleep-620', OPERATION_TIMEOUT);

    await open(s, 'activity');
    await waitForTestId(s, 'history');
    await expectNoViolations(s, `the activity list in ${lang}`);
    for (const section of ['drives', 'settings']) {
      await open(s, section);
      await expectNoViolations(s, `${section} in ${lang}`);
    }

    await click(s, 'replay-onboarding');
    for (const step of [0, 1, 2]) {
      await waitForTestId(s, `onboarding-step-${step}`);
      await expectNoViolations(s, `onboarding step ${step} in ${lang}`);
      if (step < 2) await click(s, 'onboarding-main-button');
    }
    for (const step of [1, 0]) {
      await click(s, 'onboarding-side-button');
      await waitForTestId(s, `onboarding-step-${step}`);
    }
    await click(s, 'onboarding-side-button');
    await waitForTestId(s, 'screen-library');
  }
});

test('with the keyboard alone the focus stays on a control through sleep, wake, cancel and undo', { skip }, async (t) => {
  const app = await launch(t, { binary: BIN, prepare: world([TF2, DOTA, BIG], 'fast') });
  const s = app.session;
  await waitForTestId(s, 'game-row-620');
  await s.setWindowRect({ width: 1280, height: 800 });

  // The language switch follows the arrows, and the document says its language.
  await click(s, 'nav-settings');
  await tabTo(s, (id) => id === 'language-en' || id === 'language-it', 'the language switch');
  if ((await focused(s)) === 'language-it') await s.pressKeys(ARROW_LEFT);
  await waitForAttribute(s, 'language-en', 'aria-checked', (v) => v === 'true');
  assert.equal(await s.execute('return document.documentElement.lang'), 'en');
  await s.pressKeys(ARROW_RIGHT);
  await waitForAttribute(s, 'language-it', 'aria-checked', (v) => v === 'true');
  assert.equal(await focused(s), 'language-it');
  assert.equal(await s.execute('return document.documentElement.lang'), 'it');
  await s.pressKeys(ARROW_LEFT);
  await waitForAttribute(s, 'language-en', 'aria-checked', (v) => v === 'true');
  assert.equal(await s.execute('return document.documentElement.lang'), 'en');

  // Sleep: Cancel takes the focus while it runs, the asleep row's Wake once it is done.
  await tabTo(s, is('nav-library'), 'the library button');
  await s.pressKeys(ENTER);
  await waitForTestId(s, 'screen-library');
  await tabTo(s, is('sleep-620'), 'Sleep of Portal 2');
  await s.pressKeys(SPACE);
  await waitForDialog(s);
  await s.acceptAlert();
  await waitForFocus(s, is('cancel-620'), 'Cancel');
  const bar = await s.execute(`const b = document.querySelector('[data-testid="game-row-620"] [role="progressbar"]');
    return b && ['aria-label', 'aria-valuenow', 'aria-valuemax', 'aria-valuetext'].map((a) => b.getAttribute(a));`);
  assert.ok(bar, 'the running row has a progressbar');
  const [label, now, max, valueText] = bar;
  assert.equal(label, 'Portal 2');
  assert.equal(max, '100');
  assert.ok(Number(now) >= 0 && Number(now) <= 100, `aria-valuenow ${now}`);
  assert.match(valueText, /^(Step 1 of 2 · Compressing|Step 2 of 2 · Verifying|Freeing space) · \d+%$/);
  await waitForFocus(s, is('wake-620'), 'Wake of the asleep row', OPERATION_TIMEOUT);
  const inRegion = await s.execute(
    `const n = document.querySelector('[role="status"] [data-testid="notice-text"]'); return n && n.textContent;`,
  );
  assert.match(inRegion ?? '', /^Portal 2 is asleep\./, 'the notice text is in the status region');
  assert.equal(await s.execute('return document.querySelectorAll(\'[role="status"]\').length'), 1);

  // Wake, from where the focus already is.
  await s.pressKeys(ENTER);
  await waitForFocus(s, is('cancel-620'), 'Cancel of the waking row');
  await waitForFocus(s, is('sleep-620'), 'Sleep of the woken game', OPERATION_TIMEOUT);

  // The slowest compression, chosen with the arrows, gives time to cancel.
  await tabTo(s, is('nav-settings'), 'the settings button');
  await s.pressKeys(ENTER);
  await tabTo(s, is('compression-fast'), 'the compression level');
  await s.pressKeys(END);
  await waitForAttribute(s, 'compression-smallest', 'aria-checked', (v) => v === 'true');
  assert.equal(await focused(s), 'compression-smallest');
  await tabTo(s, is('nav-library'), 'the library button');
  await s.pressKeys(ENTER);
  await tabTo(s, is('sleep-620'), 'Sleep of Portal 2');
  await s.pressKeys(SPACE);
  await waitForDialog(s);
  await s.acceptAlert();
  await waitForFocus(s, is('cancel-620'), 'Cancel');
  await s.pressKeys(ENTER);
  await waitForFocus(s, is('sleep-620'), 'Sleep after the cancel', OPERATION_TIMEOUT);
  const stopped = await s.execute(
    `const n = document.querySelector('[role="status"] [data-testid="notice-text"]'); return n && n.textContent;`,
  );
  assert.equal(stopped, 'Stopped. Nothing was changed: the game is as it was.');

  // Undo in the activity list: the undo's own entry offers the next Undo, and takes the focus.
  await tabTo(s, is('nav-activity'), 'the activity button');
  await s.pressKeys(ENTER);
  await waitForTestId(s, 'history');
  let pressed = null;
  const anotherUndo = (id) => typeof id === 'string' && id.startsWith('undo-') && id !== pressed;
  pressed = await tabTo(s, anotherUndo, 'Undo of Team Fortress 2');
  assert.equal(await s.execute('return document.activeElement.dataset.appId'), '440');
  await s.pressKeys(SPACE);
  await waitForFocus(s, anotherUndo, 'the new entry’s Undo', OPERATION_TIMEOUT);
  assert.equal(await s.execute('return document.activeElement.dataset.appId'), '440');
  assert.match(await textContent(s, 'notice-text'), /^Team Fortress 2 is awake/);

  // The setup opened from Settings starts with the focus on its heading.
  await tabTo(s, is('nav-settings'), 'the settings button');
  await s.pressKeys(ENTER);
  await tabTo(s, is('replay-onboarding'), 'Replay onboarding');
  await s.pressKeys(ENTER);
  await waitForTestId(s, 'onboarding-step-0');
  await waitForFocus(s, is('H1'), 'the setup’s heading');
});

test('at 200 % zoom game names keep a few words of room and the profile buttons wrap', { skip }, async (t) => {
  const app = await launch(t, { binary: BIN, prepare: world([TF2, DOTA, LONG_NAME], 'fast') });
  const s = app.session;
  await waitForTestId(s, 'game-row-570');
  await s.setWindowRect({ width: 1280, height: 800 });
  await waitFor(async () => (await s.execute('return innerWidth')) === 1280, { message: 'a window 1280 px wide' });

  for (const lang of ['en', 'it']) {
    await useLanguage(s, lang);
    // The page at 200 %, as WebKit's own zoom lays it out: a 640 × 400 px viewport of double size.
    await s.execute('document.documentElement.style.zoom = "2"');

    // WebDriver's clicks miss under CSS zoom: the sections open from the page's own click.
    await openZoomed(s, 'library');
    await waitForTestId(s, 'asleep-row-440');
    const names = await s.execute(`
      return [...document.querySelectorAll('.game-name')].map((e) => {
        const em = parseFloat(getComputedStyle(e).fontSize);
        return { name: e.textContent, width: e.clientWidth, needs: Math.min(e.scrollWidth, 10 * em) };
      });`);
    assert.equal(names.length, 3, JSON.stringify(names));
    for (const { name, width, needs } of names) {
      assert.ok(width + 1 >= needs, `${lang}: "${name}" is ${width} px wide, less than ${needs}`);
    }
    assert.deepEqual(await widerThanMain(s), [], `${lang}: the library scrolls sideways`);
    await saveShot(s, lang, 'library');
    await s.execute(`document.querySelector('[data-testid="game-row-292030"]').scrollIntoView()`);
    await saveShot(s, lang, 'library-rows');

    await openZoomed(s, 'settings');
    const problems = await s.execute(`
      const box = (q) => document.querySelector(q).getBoundingClientRect();
      const card = box('[data-testid="profile-card"]');
      const texts = [box('.profile-display-name'), box('.profile-email')];
      const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      const problems = [];
      for (const id of ['profile-photo', 'profile-edit']) {
        const b = box('[data-testid="' + id + '"]');
        if (b.left < card.left - 1 || b.right > card.right + 1) problems.push(id + ' runs off the card');
        if (texts.some((t) => meet(b, t))) problems.push(id + ' covers the name or the e-mail');
        const e = document.querySelector('[data-testid="' + id + '"]');
        if (e.scrollWidth > e.clientWidth + 1) problems.push(id + ' has its text cut');
      }
      return problems;`);
    assert.deepEqual(problems, [], `${lang}: ${problems.join('; ')}`);
    assert.deepEqual(await widerThanMain(s), [], `${lang}: the settings scroll sideways`);
    await saveShot(s, lang, 'settings');
    await s.execute(`document.querySelector('[data-testid="settings-archive-path"]').scrollIntoView()`);
    await saveShot(s, lang, 'settings-archive');
    await s.execute('document.documentElement.style.zoom = ""');
  }
});

/** The elements that reach past the right edge of the main area (it then scrolls sideways). */
function widerThanMain(s) {
  return s.execute(`
    const main = document.querySelector('[data-testid="main"]');
    if (main.scrollWidth <= main.clientWidth + 1) return [];
    const edge = main.getBoundingClientRect().right;
    return [...main.querySelectorAll('*')]
      .filter((e) => e.getBoundingClientRect().right > edge + 1 && e.children.length === 0)
      .map((e) => (e.dataset.testid || e.className || e.tagName) + ' "' + e.textContent.trim().slice(0, 30) + '"');`);
}

async function openZoomed(s, section) {
  await s.execute('document.querySelector(arguments[0]).click()', `[data-testid="nav-${section}"]`);
  await waitForTestId(s, `screen-${section}`);
}

async function saveShot(s, lang, screen) {
  await delay(100);
  await s.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  writeFileSync(join(ARTIFACTS_DIR, `zoom200-${lang}-${screen}.png`), await s.screenshot());
}
