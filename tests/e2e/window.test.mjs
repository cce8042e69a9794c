// The program's window as a user meets it: every screen fits the smallest window (and the usual
// and large ones) in both languages without cut controls, a section opens at its top, Enter saves
// the profile, and a drive plugged in during the onboarding is measured and called by its label.
// Each screen is saved as a screenshot into the artifacts, to be looked at.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { invokeCommand, makeArchiveFolder, makeSteam, measureDrive, writeSettings } from './lib/fixture.mjs';
import { ARTIFACTS_DIR, BUILD_DIR, launch } from './lib/launcher.mjs';
import { click, textContent, waitForAttribute, waitForDialog, waitForTestId, waitForText, waitGone } from './lib/page.mjs';
import { loopVolume, noLoopVolumes } from './lib/volume.mjs';
import { delay, waitFor } from './lib/wait.mjs';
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

function shotName(...parts) {
  return join(ARTIFACTS_DIR, `window-${parts.join('-')}.png`);
}

async function saveShot(s, ...parts) {
  // Past the page's short transitions, and two frames on: the screen as the last change left it.
  await delay(250);
  await s.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  writeFileSync(shotName(...parts), await s.screenshot());
}

async function resize(s, width, height) {
  await s.setWindowRect({ width, height });
  await waitFor(async () => {
    const [w, h] = await s.execute('return [innerWidth, innerHeight]');
    return w === width && h === height;
  }, { message: `a window of ${width}×${height}` });
}

async function useLanguage(s, lang) {
  await click(s, 'nav-settings');
  await click(s, `language-${lang}`);
  await waitForAttribute(s, `language-${lang}`, 'aria-checked', (v) => v === 'true');
}

/**
 * What is cut or out of place on the screen now: controls outside the window or their column,
 * controls whose text does not fit, a sidebar that needs scrolling, a main area that scrolls
 * sideways, meter figures past their box, figures broken across lines, wake estimates cut off
 * and history statuses out of line.
 */
function layoutProblems(s) {
  return s.execute(`
    const problems = [];
    const name = (e) => (e.dataset.testid || e.className || e.tagName) + ' "' + (e.textContent || '').trim().slice(0, 40) + '"';
    const shown = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
    const sidebar = document.querySelector('[data-testid="sidebar"]');
    const main = document.querySelector('[data-testid="main"]');
    const stage = document.querySelector('.onboarding-stage');
    if (sidebar && sidebar.scrollHeight > sidebar.clientHeight + 1)
      problems.push('the sidebar needs ' + (sidebar.scrollHeight - sidebar.clientHeight) + ' px more height');
    for (const area of [main, stage].filter(Boolean))
      if (area.scrollWidth > area.clientWidth + 1) problems.push(name(area) + ' scrolls sideways');
    const controls = 'button, input, [role="switch"], [role="radio"], select';
    for (const area of [sidebar, main, document.querySelector('[data-testid="screen-onboarding"]')].filter(Boolean)) {
      const box = area.getBoundingClientRect();
      for (const e of area.querySelectorAll(controls)) {
        if (!shown(e) || e.closest('[hidden]')) continue;
        const r = e.getBoundingClientRect();
        if (r.left < box.left - 1 || r.right > box.right + 1) problems.push(name(e) + ' is cut at the side');
        if (area === sidebar && r.bottom > innerHeight + 1) problems.push(name(e) + ' is below the window');
        if (e.tagName === 'BUTTON' && e.scrollWidth > e.clientWidth + 1) problems.push(name(e) + ' has its text cut');
      }
    }
    for (const meter of document.querySelectorAll('.meter')) {
      const box = meter.getBoundingClientRect();
      const padding = parseFloat(getComputedStyle(meter).paddingRight);
      for (const part of meter.querySelectorAll('.meter-numbers, .meter-label')) {
        if (part.getBoundingClientRect().right > box.right - padding + 1) problems.push(name(part) + ' runs past the meter');
      }
    }
    for (const figure of document.querySelectorAll('.speed-value, .meter-numbers')) {
      if (figure.getClientRects().length > 1) problems.push(name(figure) + ' breaks across lines');
    }
    for (const part of document.querySelectorAll('.asleep-wakes, .asleep-since, .asleep-offline')) {
      const info = part.closest('.game-info').getBoundingClientRect();
      if (part.getBoundingClientRect().right > info.right + 1 || part.scrollWidth > part.clientWidth + 1)
        problems.push(name(part) + ' is cut off');
    }
    // No control lies over another (the profile form's buttons over its fields, say).
    const boxes = [...document.querySelectorAll(controls)]
      .filter((e) => shown(e) && !e.closest('[hidden]'))
      .map((e) => [e, e.getBoundingClientRect()]);
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, ra] = boxes[i];
        const [b, rb] = boxes[j];
        if (a.contains(b) || b.contains(a)) continue;
        const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
        const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
        if (w > 1 && h > 1) problems.push(name(a) + ' covers ' + name(b));
      }
    // A size and its unit stay on one line ("500 MB", never "500" and "MB" apart).
    for (const area of [main, stage].filter(Boolean)) {
      const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const m of node.data.matchAll(/\d[\d.,]*\s+[KMGT]?B\b/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          if (tops.size > 1) problems.push('"' + m[0] + '" breaks across lines');
        }
      }
    }
    // The setup's step is seen whole above its footer, without scrolling.
    if (stage) {
      const box = stage.getBoundingClientRect();
      for (const e of stage.querySelectorAll('.step-note, .step-error, button')) {
        const r = e.getBoundingClientRect();
        if (shown(e) && (r.bottom > box.bottom + 1 || r.top < box.top - 1)) problems.push(name(e) + ' is cut by the footer');
      }
    }
    const card = document.querySelector('[data-testid="profile-card"]');
    const remove = document.querySelector('[data-testid="profile-remove-photo"]');
    if (card && remove) {
      const c = card.getBoundingClientRect();
      const r = remove.getBoundingClientRect();
      if (r.top < c.top || r.bottom > c.bottom || r.left < c.left || r.right > c.right) problems.push(name(remove) + ' lies outside the profile card');
    }
    const statuses = [...document.querySelectorAll('.history-status')].map((e) => Math.round(e.getBoundingClientRect().left));
    if (new Set(statuses).size > 1) problems.push('history statuses start at ' + [...new Set(statuses)].join(', '));
    return problems;
  `);
}

async function expectFits(s, where) {
  const problems = await layoutProblems(s);
  assert.deepEqual(problems, [], `${where}: ${problems.join('; ')}`);
}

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
