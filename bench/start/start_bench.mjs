#!/usr/bin/env node
// Start benchmark: from the program's start to its first drawn library rows, and where the
// time goes on the way, beside the bare web view's start.
//
//   bench/start/start_bench.sh [--rounds 9] [--games 12] [--binary PATH[,PATH]] [--env N=V,...]
//                              [--bare PATH | --bare none]
//
// (or `ninja -C build bench_start`); the rounds alternate between the programs. The bare web view
// (bare_view.cpp: a GTK window, a web view, a page served through a custom scheme) shows a static
// copy of what the program draws at that point: the built page's stylesheet and fonts, and the
// markup of the program's own first rows, taken in a warm-up round. Its page holds the same
// observer in its head, so both are measured to the frame that draws the first rows. A second
// bare page (`bare, rows late`) sets the same markup from a script 30 ms after it is parsed, as a
// page that asks for its rows must: what a change after the page's load costs in this display. The
// program runs as the end-to-end tests run it: under
// WebKitWebDriver in a virtual display with a private D-Bus session, in a fresh home with a
// Steam library of small games, an archive folder chosen and its drive measured. A small
// wrapper records the time just before the program's exec; the program's start marks
// (IVRA_START_MARKS) name the shell's steps; the page reports its load and the frame in
// which the first game rows were drawn. Rows the program's page renders within the script that
// loads it are there before the session can watch the page: the page's own mark
// (`ivra-first-rows`) says when they came, and the first contentful paint, when it came after
// them, is the frame that drew them. Medians of the rounds, in milliseconds from the exec.

import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { cpus, loadavg } from 'node:os';
import { makeArchiveFolder, makeSteam, measureDrive, writeSettings } from '../../tests/e2e/lib/fixture.mjs';
import { BUILD_DIR, REPO_ROOT, makeHome, startDriver } from '../../tests/e2e/lib/launcher.mjs';
import { Session } from '../../tests/e2e/lib/webdriver.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}
const ROUNDS = Number(option('rounds', 9));
const GAMES = Number(option('games', 12));
// One program, or two to compare (rounds alternate between them).
const BINS = option('binary', join(BUILD_DIR, 'src/shell/ivra')).split(',');
// The bare web view to compare with; `none` leaves it out.
const BARE_OPTION = option('bare', join(BUILD_DIR, 'bench/start/ivra-bench-bare-view'));
const BARE = BARE_OPTION === 'none' ? null : resolve(BARE_OPTION);
if (BARE && !existsSync(BARE)) throw new Error(`${BARE} is not built (or pass --bare none)`);
// Extra environment for the program, NAME=VALUE[,NAME=VALUE], to see what a setting changes.
const EXTRA_ENV = Object.fromEntries(
  (option('env', '') || '').split(',').filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]),
);

// Runs in the page as soon as the session has it: notes when the first game row enters the
// document and answers, in wall-clock milliseconds, the page's load and the start of the frame
// that draws that row (the first animation frame from then on).
const OBSERVE = `
  const origin = performance.timeOrigin;
  const row = () => document.querySelector('[data-testid^="game-row-"]') !== null;
  const already = row();
  const finish = () => requestAnimationFrame(() => {
    const drawn = performance.now();
    // The paint entries are written once the frame is painted.
    setTimeout(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      const mark = performance.getEntriesByName('ivra-first-rows')[0];
      done({
        mark: mark ? origin + mark.startTime : null,
        already,
        origin,
        response: nav ? origin + nav.responseEnd : null,
        parsed: nav ? origin + nav.domContentLoadedEventEnd : null,
        loaded: nav && nav.loadEventEnd > 0 ? origin + nav.loadEventEnd : null,
        painted: paint ? origin + paint.startTime : null,
        inserted: origin + inserted,
        drawn: origin + drawn,
      });
    }, 500);
  });
  let inserted = performance.now();
  if (already) {
    finish();
  } else {
    const watch = new MutationObserver(() => {
      if (!row()) return;
      inserted = performance.now();
      watch.disconnect();
      finish();
    });
    watch.observe(document.documentElement, { subtree: true, childList: true });
  }
`;
const FIRST_ROWS = `const done = arguments[arguments.length - 1];\n${OBSERVE}`;
// The bare page runs the observer from its head, before any row is parsed, and keeps the answer.
const BARE_OBSERVER = `window.__firstRows = new Promise((done) => {\n${OBSERVE}\n});`;
const BARE_ANSWER = 'window.__firstRows.then(arguments[arguments.length - 1]);';

/**
 * The bare view's page: the built page's head without its script, and the given body markup,
 * or, `late`, a script that sets it 30 ms after the page is parsed.
 */
function writeBarePage(rootMarkup, late) {
  const dist = join(REPO_ROOT, 'ui/dist');
  const folder = mkdtempSync(join(tmpdir(), 'ivra-bare-page-'));
  const built = readFileSync(join(dist, 'index.html'), 'utf8');
  const html = built
    .replace(/<script[^>]*><\/script>\s*/g, '')
    .replace('</title>', `</title>\n    <script>${BARE_OBSERVER}</script>`)
    .replace(
      /<div id="root"><\/div>/,
      late
        ? `<div id="root"></div><script>setTimeout(() => { document.getElementById('root').innerHTML = ${JSON.stringify(rootMarkup)}; }, 30);</script>`
        : `<div id="root">${rootMarkup}</div>`,
    );
  writeFileSync(join(folder, 'index.html'), html);
  symlinkSync(join(dist, 'assets'), join(folder, 'assets'));
  symlinkSync(join(dist, 'icon.svg'), join(folder, 'icon.svg'));
  return folder;
}
// The programs of the run: a name, the binary and, for the bare view, the page it shows.
const programs = BINS.map((bin) => ({ name: bin, bin, page: null }));

async function round({ bin, page: barePage }, { capture = false } = {}) {
  const bare = barePage !== null;
  const home = makeHome();
  try {
    const games = Array.from({ length: GAMES }, (_, i) => ({
      appid: 1000 + i, name: `Game ${i + 1}`, installdir: `game${i + 1}`, file_count: 20, file_size: 2000,
    }));
    makeSteam(home, { libraries: [{ games }] });
    writeSettings(home, { archive_dir: makeArchiveFolder(home) });
    measureDrive(home, '/');
    const stamp = join(home.path, 'exec-stamp');
    const wrapper = join(home.path, 'ivra-timed');
    writeFileSync(wrapper, `#!/bin/sh\ndate +%s%N > '${stamp}'\nexec '${bin}' "$@"\n`);
    chmodSync(wrapper, 0o755);
    const env = bare ? { ...home.env, BARE_VIEW_PAGE: barePage } : { ...home.env, ...EXTRA_ENV, IVRA_START_MARKS: '1' };
    const driver = await startDriver(env);
    let session = null;
    try {
      session = await Session.create(driver.url, wrapper, ['--automation']);
      await session.setTimeouts({ script: 60_000 });
      const page = await session.executeAsync(bare ? BARE_ANSWER : FIRST_ROWS);
      if (capture) return await session.execute("return document.getElementById('root').innerHTML;");
      const exec = Number(readFileSync(stamp, 'utf8').trim()) / 1e6;
      const marks = {};
      for (const m of driver.log().matchAll(/^ivra-start (\S+) ([\d.]+)$/gm)) marks[m[1]] = Number(m[2]) - exec;
      const since = (t) => (typeof t === 'number' ? t - exec : null);
      // Rows the page drew within its own script are there before the page can be watched: its
      // mark says when they came, and when that was before its first paint, that paint drew them.
      const drawnByFirstPaint = page.already && page.mark !== null && page.painted !== null && page.painted >= page.mark;
      return {
        ...marks,
        'page load starts': since(page.origin),
        'page received': since(page.response),
        'page parsed': since(page.parsed),
        'first paint': since(page.painted),
        'page loaded': since(page.loaded),
        'rows in the page': since(page.mark ?? page.inserted),
        'first rows drawn': since(drawnByFirstPaint ? page.painted : page.drawn),
        already: page.already && !drawnByFirstPaint,
      };
    } catch (error) {
      console.error(`driver log of ${bin}:\n${driver.log()}`);
      throw error;
    } finally {
      if (session) await session.delete().catch(() => {});
      await driver.stop();
    }
  } finally {
    rmSync(home.path, { recursive: true, force: true });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// A warm-up round of the program, not counted: it gives the markup the bare page shows, and
// brings both programs' files into the page cache.
if (BARE) {
  const markup = await round(programs[0], { capture: true });
  programs.unshift(
    { name: 'bare web view', bin: BARE, page: writeBarePage(markup, false) },
    { name: 'bare web view, rows late', bin: BARE, page: writeBarePage(markup, true) },
  );
}
const before = loadavg();
const results = programs.map(() => []);
for (let r = 0; r < ROUNDS; r++) {
  for (let b = 0; b < programs.length; b++) {
    const which = (b + r) % programs.length;
    const one = await round(programs[which]);
    results[which].push(one);
    console.log(`round ${r + 1}, ${programs[which].name}: first rows drawn at ${one['first rows drawn'].toFixed(0)} ms` + (one.already ? ' (rows there before the page was watched: an upper bound)' : ''));
  }
}
const after = loadavg();

const steps = [
  ['main', 'the shell starts (libraries loaded, static set-up)'],
  ['gtk', 'GTK and the display initialised'],
  ['context', 'page assets and window icon ready'],
  ['window', 'window and web view created'],
  ['load', 'page load asked for'],
  ['journal', 'journal opened'],
  ['tray', 'tray icon registered'],
  ['shown', 'window shown'],
  ['answers', 'the start-up answers in'],
  ['page-with-answers', 'the page served with the answers'],
  ['page-without-answers', 'the page served without them'],
  ['page load starts', 'the web view starts loading the page'],
  ['page received', 'the page received'],
  ['page parsed', 'the page parsed and its scripts run'],
  ['first paint', 'the page first painted'],
  ['page loaded', 'the page\'s load event done'],
  ['rows in the page', 'the first game rows in the page'],
  ['first rows drawn', 'the frame that draws them'],
];
console.log(`\n${ROUNDS} rounds, ${GAMES} games; ${cpus().length} cores; load average before ${before.map((x) => x.toFixed(1)).join(' ')}, after ${after.map((x) => x.toFixed(1)).join(' ')}`);
const drawn = programs.map((_, b) => median(results[b].map((r) => r['first rows drawn'])));
for (let b = 0; b < programs.length; b++) {
  console.log(`\n${programs[b].name}, medians:\n`);
  console.log('| point | from the exec | since the point before |');
  console.log('|---|---|---|');
  const rows = [];
  for (const [key, text] of steps) {
    const values = results[b].map((r) => r[key]).filter((v) => typeof v === 'number' && !Number.isNaN(v));
    if (values.length > 0) rows.push([key, text, median(values)]);
  }
  rows.sort((x, y) => x[2] - y[2]);
  let last = 0;
  for (const [key, text, m] of rows) {
    console.log(`| ${text} (\`${key}\`) | ${m.toFixed(0)} ms | ${(m - last).toFixed(0)} ms |`);
    last = m;
  }
}
if (BARE) {
  console.log('\nfirst rows drawn, median against the bare web view\'s:');
  for (let b = 1; b < programs.length; b++) {
    console.log(`  ${programs[b].name}: ${drawn[b].toFixed(0)} ms against ${drawn[0].toFixed(0)} ms, ${(drawn[b] / drawn[0]).toFixed(2)}×`);
  }
  for (const p of programs) if (p.page) rmSync(p.page, { recursive: true, force: true });
}
