#!/usr/bin/env node
// Start benchmark: from the program's start to its first drawn library rows, and where the
// time goes on the way.
//
//   bench/start/start_bench.sh [--rounds 9] [--games 12] [--binary PATH[,PATH]] [--env N=V,...]
//
// (or `ninja -C build bench_start`); with two programs the rounds alternate between them. The
// program runs as the end-to-end tests run it: under
// WebKitWebDriver in a virtual display with a private D-Bus session, in a fresh home with a
// Steam library of small games, an archive folder chosen and its drive measured. A small
// wrapper records the time just before the program's exec; the program's start marks
// (IVRA_START_MARKS) name the shell's steps; the page reports its load and the frame in
// which the first game rows were drawn. Medians of the rounds, in milliseconds from the exec.

import { chmodSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { cpus, loadavg } from 'node:os';
import { makeArchiveFolder, makeSteam, measureDrive, writeSettings } from '../../tests/e2e/lib/fixture.mjs';
import { BUILD_DIR, makeHome, startDriver } from '../../tests/e2e/lib/launcher.mjs';
import { Session } from '../../tests/e2e/lib/webdriver.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}
const ROUNDS = Number(option('rounds', 9));
const GAMES = Number(option('games', 12));
// One program, or two to compare (rounds alternate between them).
const BINS = option('binary', join(BUILD_DIR, 'src/shell/ivra')).split(',');
// Extra environment for the program, NAME=VALUE[,NAME=VALUE], to see what a setting changes.
const EXTRA_ENV = Object.fromEntries(
  (option('env', '') || '').split(',').filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]),
);

// Runs in the page as soon as the session has it: notes when the first game row enters the
// document and answers, in wall-clock milliseconds, the page's load and the start of the frame
// that draws that row (the first animation frame from then on).
const FIRST_ROWS = `
  const done = arguments[arguments.length - 1];
  const origin = performance.timeOrigin;
  const row = () => document.querySelector('[data-testid^="game-row-"]') !== null;
  const already = row();
  const finish = () => requestAnimationFrame(() => {
    const drawn = performance.now();
    // The paint entries are written once the frame is painted.
    setTimeout(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      done({
        already,
        origin,
        response: nav ? origin + nav.responseEnd : null,
        parsed: nav ? origin + nav.domContentLoadedEventEnd : null,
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

async function round(bin) {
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
    const driver = await startDriver({ ...home.env, ...EXTRA_ENV, IVRA_START_MARKS: '1' });
    let session = null;
    try {
      session = await Session.create(driver.url, wrapper, ['--automation']);
      await session.setTimeouts({ script: 60_000 });
      const page = await session.executeAsync(FIRST_ROWS);
      const exec = Number(readFileSync(stamp, 'utf8').trim()) / 1e6;
      const marks = {};
      for (const m of driver.log().matchAll(/^ivra-start (\S+) ([\d.]+)$/gm)) marks[m[1]] = Number(m[2]) - exec;
      const since = (t) => (typeof t === 'number' ? t - exec : null);
      return {
        ...marks,
        'page load starts': since(page.origin),
        'page received': since(page.response),
        'page parsed': since(page.parsed),
        'first paint': since(page.painted),
        'rows in the page': since(page.inserted),
        'first rows drawn': since(page.drawn),
        already: page.already,
      };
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

const before = loadavg();
const results = BINS.map(() => []);
for (let r = 0; r < ROUNDS; r++) {
  for (let b = 0; b < BINS.length; b++) {
    const which = (b + r) % BINS.length;
    const one = await round(BINS[which]);
    results[which].push(one);
    console.log(`round ${r + 1}, ${BINS[which]}: first rows drawn at ${one['first rows drawn'].toFixed(0)} ms` + (one.already ? ' (rows there before the page was watched: an upper bound)' : ''));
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
  ['page load starts', 'the web view starts loading the page'],
  ['page received', 'the page received'],
  ['page parsed', 'the page parsed and its scripts run'],
  ['first paint', 'the page first painted'],
  ['rows in the page', 'the first game rows in the page'],
  ['first rows drawn', 'the frame that draws them'],
];
console.log(`\n${ROUNDS} rounds, ${GAMES} games; ${cpus().length} cores; load average before ${before.map((x) => x.toFixed(1)).join(' ')}, after ${after.map((x) => x.toFixed(1)).join(' ')}`);
for (let b = 0; b < BINS.length; b++) {
  console.log(`\n${BINS[b]}, medians:\n`);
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
