// The shell's bridge in the real web view: answers and rejections as data, the refusals of unknown
// and forbidden commands, calls that are not valid Unicode, events from worker threads, the asset
// scope, and the close policy (while busy, and with or without something to show the tray icon),
// also through the window's Ctrl+W and Ctrl+Q.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { eventsNamed, invoke, listen, loadImage, send, waitForBridge } from './lib/bridge.mjs';
import { writeSettings } from './lib/fixture.mjs';
import { pressOnWindow } from './lib/keyboard.mjs';
import { BUILD_DIR, launch, programLog } from './lib/launcher.mjs';
import { noTrayHost, startTrayHost } from './lib/tray.mjs';
import { loopVolume, noLoopVolumes } from './lib/volume.mjs';
import { delay, waitFor } from './lib/wait.mjs';

const BIN = join(BUILD_DIR, 'src/tools/shell/ivra-bridge-test');
const skip = existsSync(BIN) ? false : `${BIN} is not built`;
const skipTray = skip || noTrayHost;

/**
 * The main window's state: "viewable", "unmapped", or null when the display has none. A tray
 * icon may be a top-level window titled Ivra too: the main window is the one of window size.
 */
function windowState() {
  const tree = spawnSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  const main = tree.stdout
    .split('\n')
    .map((line) => /^\s*(0x[0-9a-f]+) "Ivra".*?\s(\d+)x(\d+)[+-]/.exec(line))
    .find((m) => m && Number(m[2]) >= 900 && Number(m[3]) >= 600);
  if (!main) return null;
  const info = spawnSync('xwininfo', ['-id', main[1]], { encoding: 'utf8' });
  return /Map State:\s+IsViewable/.test(info.stdout) ? 'viewable' : 'unmapped';
}

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

async function start(t, prepare) {
  const app = await launch(t, { binary: BIN, prepare });
  await waitForBridge(app.session);
  return app;
}

test('answers and rejections reach the page as data', { skip }, async (t) => {
  const { session: s } = await start(t);
  const value = {
    text: 'Caffè «naïve» 日本語 🎮',
    quotes: `"double" 'single' \`back\``,
    backslashes: 'C:\\Games\\Steam\\ \\" \\\\',
    markup: '</script><script>window.__pwned = 1</script><!--',
    separators: 'line\u2028para\u2029tab\tnl\n',
    nested: { list: [1, -2.5, 0, null, true, false, '', { deep: ['x'] }], empty: {} },
  };
  assert.deepEqual(await invoke(s, 'test_echo', { value }), { ok: true, value });
  assert.equal(await s.execute('return window.__pwned === undefined'), true, 'no answer ran as script');

  assert.deepEqual(await invoke(s, 'test_reject'), { ok: false, value: { code: 'busy', args: {} } });
  assert.deepEqual(await invoke(s, 'nope'), { ok: false, value: 'Command nope not found' });
});

test('shell commands outside the capability are refused', { skip }, async (t) => {
  const { session: s, programPid } = await start(t);
  // Services the page may not call at all, and a window command beyond the allowed queries.
  for (const cmd of ['plugin:fs|read_text_file', 'plugin:autostart|enable', 'plugin:shell|execute', 'plugin:window|close']) {
    const answer = await invoke(s, cmd, { path: '/etc/passwd', program: 'sh', args: ['-c', 'true'] });
    assert.equal(answer.ok, false, `${cmd} was answered: ${JSON.stringify(answer)}`);
    assert.equal(typeof answer.value, 'string', `${cmd} is refused with the shell's text`);
  }
  // The window is still there to answer.
  assert.deepEqual(await invoke(s, 'test_echo', { value: 1 }), { ok: true, value: 1 });
  assert.ok(programPid() !== null);
});

test('an event emitted on a worker thread reaches its listener', { skip }, async (t) => {
  const { session: s } = await start(t);
  const listening = await listen(s, 'operation-progress');
  assert.equal(listening.ok, true, JSON.stringify(listening));
  assert.equal(typeof listening.value, 'number', 'the listen call answers the event id');
  const payloads = [{ app_id: 440, phase: 'writing', done_bytes: 1, total_bytes: 2 }, { note: 'second «é»' }];
  for (const payload of payloads) {
    const answer = await invoke(s, 'test_emit_from_worker', { event: 'operation-progress', payload });
    assert.equal(answer.ok, true, JSON.stringify(answer));
  }
  const got = await waitFor(async () => {
    const events = await eventsNamed(s, 'operation-progress');
    return events.length >= payloads.length && events;
  }, { message: 'two operation-progress events' });
  assert.deepEqual(got.map((e) => e.payload), payloads, 'each payload once, in order');
  assert.ok(got.every((e) => typeof e.id === 'number'));

  // An event nobody listens to is not delivered.
  await invoke(s, 'test_emit_from_worker', { event: 'other-event', payload: 1 });
  await invoke(s, 'test_emit_from_worker', { event: 'operation-progress', payload: 'marker' });
  await waitFor(async () => (await eventsNamed(s, 'operation-progress')).length === 3, { message: 'the marker event' });
  assert.deepEqual(await eventsNamed(s, 'other-event'), []);
});

test('a drive mounted or unmounted is told to the page as volumes-changed, once per change', { skip: skip || noLoopVolumes }, async (t) => {
  const { session: s } = await start(t);
  assert.equal((await listen(s, 'volumes-changed')).ok, true);
  const volume = loopVolume(t, 'Backup', { label: 'Backup', plugged: false });
  // Nothing changed yet: no notice.
  await delay(600);
  assert.deepEqual(await eventsNamed(s, 'volumes-changed'), []);
  const notices = async (count, what) => {
    const begun = Date.now();
    const got = await waitFor(async () => {
      const events = await eventsNamed(s, 'volumes-changed');
      return events.length >= count && events;
    }, { timeout: 5_000, message: what });
    return { got, after: Date.now() - begun };
  };
  for (const [step, count] of [['plug', 1], ['unplug', 2]]) {
    volume[step]();
    const { got, after } = await notices(count, `volumes-changed after the ${step}`);
    assert.ok(after < 1_500, `the notice of the ${step} came after ${after} ms`);
    assert.deepEqual(got[count - 1].payload, {});
    // The burst of one change settles into one notice.
    await delay(700);
    assert.equal((await eventsNamed(s, 'volumes-changed')).length, count, `one notice for the ${step}`);
  }
});

test('local images load only inside the asset scope', { skip }, async (t) => {
  let files;
  const { session: s } = await start(t, (home) => {
    const root = join(home.path, 'images');
    const allowed = join(root, 'allowed');
    mkdirSync(join(allowed, 'sub'), { recursive: true });
    files = {
      cover: join(root, 'cover.png'),
      inFolder: join(allowed, 'sub', 'inside.png'),
      secret: join(root, 'secret.png'),
      neighbour: join(root, 'allowed-not.png'),
      allowed,
      link: join(allowed, 'link.png'),
    };
    for (const f of [files.cover, files.inFolder, files.secret, files.neighbour]) writeFileSync(f, PNG);
    symlinkSync(files.secret, files.link);
  });
  for (const [path, dir] of [[files.cover, false], [files.allowed, true]]) {
    const answer = await invoke(s, 'test_allow_asset', { path, dir });
    assert.equal(answer.ok, true, JSON.stringify(answer));
  }
  const cases = [
    { what: 'an allowed single file', path: files.cover, loads: true },
    { what: 'a file below an allowed folder', path: files.inFolder, loads: true },
    { what: 'a file never allowed', path: files.secret, loads: false },
    { what: 'a file whose name merely starts like the allowed folder', path: files.neighbour, loads: false },
    { what: 'a way out of the allowed folder through ..', path: `${files.allowed}/../secret.png`, loads: false },
    { what: 'a deeper way out through ..', path: `${files.allowed}/sub/../../secret.png`, loads: false },
    { what: 'a link inside the allowed folder pointing out', path: files.link, loads: false },
    { what: 'a file that does not exist', path: join(files.allowed, 'missing.png'), loads: false },
  ];
  for (const c of cases) {
    assert.equal(await loadImage(s, c.path), c.loads, `${c.what}: ${c.path}`);
  }
});

test('a close while busy is refused and told to the page; once idle it ends the program', { skip }, async (t) => {
  const app = await start(t);
  const s = app.session;
  assert.equal((await listen(s, 'close-requested-while-busy')).ok, true);
  assert.equal((await invoke(s, 'test_hold_busy', { hold: true })).ok, true);
  await send(s, 'test_request_close');
  const events = await waitFor(async () => {
    const got = await eventsNamed(s, 'close-requested-while-busy');
    return got.length > 0 && got;
  }, { message: 'close-requested-while-busy in the page' });
  assert.equal(events[0].payload, null);
  // Give a wrongly accepted close time to take the window down, then check it is still there.
  await delay(1_000);
  assert.ok(app.programPid() !== null, 'the program still runs');
  assert.deepEqual(await invoke(s, 'test_echo', { value: 'still here' }), { ok: true, value: 'still here' });
  await app.saveScreenshot();

  assert.equal((await invoke(s, 'test_hold_busy', { hold: false })).ok, true);
  await send(s, 'test_request_close').catch(() => {});
  await app.waitForExit();
});

test('with "minimize to tray" on and nothing to show the tray icon, a close ends the program', { skip }, async (t) => {
  // The tests' desktop has neither a status-notifier host nor a system tray.
  const app = await start(t, (home) => writeSettings(home, { minimize_to_tray: true }));
  await waitFor(() => windowState() === 'viewable', { message: 'the window shown' });
  await send(app.session, 'test_request_close').catch(() => {});
  await app.waitForExit();
  assert.match(programLog(app.home), /nothing can show the tray icon: the window closes instead of hiding/);
});

for (const kind of ['status-notifier', 'system-tray']) {
  test(`with a ${kind} host that came after the start, a close hides the window to the tray`, { skip: skipTray }, async (t) => {
    const app = await start(t, (home) => writeSettings(home, { minimize_to_tray: true }));
    const s = app.session;
    await waitFor(() => windowState() === 'viewable', { message: 'the window shown' });
    // Hosts come and go: the one that counts is there when the window is closed.
    await startTrayHost(t, kind);
    assert.equal((await invoke(s, 'test_request_close')).ok, true);
    await waitFor(() => windowState() === 'unmapped', { message: 'the window hidden' });
    await delay(500);
    assert.ok(app.programPid() !== null, 'the program still runs');
    assert.deepEqual(await invoke(s, 'test_echo', { value: 'behind the tray' }), { ok: true, value: 'behind the tray' });
    // The tray's "open" brings it back.
    assert.equal((await invoke(s, 'test_show_window')).ok, true);
    await waitFor(() => windowState() === 'viewable', { message: 'the window shown again' });
  });
}

test('with "minimize to tray" on and a tray host, Ctrl+W hides the window and Ctrl+Q ends the program', { skip: skipTray }, async (t) => {
  const app = await start(t, (home) => writeSettings(home, { minimize_to_tray: true }));
  const s = app.session;
  await waitFor(() => windowState() === 'viewable', { message: 'the window shown' });
  await startTrayHost(t, 'status-notifier');
  // The close button's way: behind the tray.
  pressOnWindow(app.programPid(), 'ctrl+w');
  await waitFor(() => windowState() === 'unmapped', { message: 'the window hidden' });
  assert.deepEqual(await invoke(s, 'test_echo', { value: 'behind the tray' }), { ok: true, value: 'behind the tray' });
  // The tray's Quit way: the program ends, tray or not.
  assert.equal((await invoke(s, 'test_show_window')).ok, true);
  await waitFor(() => windowState() === 'viewable', { message: 'the window shown again' });
  pressOnWindow(app.programPid(), 'ctrl+q');
  await app.waitForExit();
});

test('a call with half a surrogate pair is answered; one without a readable id is logged', { skip }, async (t) => {
  const app = await start(t);
  const s = app.session;
  // Made in the page, as the page would make it: JSON.stringify writes the half as an escape.
  const call = (value) =>
    s.executeAsync(
      `const done = arguments[0];
       window.bridge.invoke('test_echo', { value: ${value} }).then(done, (e) => done({ thrown: String(e) }));`,
    );
  const lone = await call(`'Ada ' + String.fromCharCode(0xd83c)`);
  assert.equal(lone.ok, false, JSON.stringify(lone));
  assert.match(lone.value, /test_echo hold text with a lone UTF-16 surrogate/);
  assert.deepEqual(await call('String.fromCharCode(0xd83c, 0xdf2e)'), { ok: true, value: '🌮' });

  await s.execute(
    `window.webkit.messageHandlers.ipc.postMessage('{"cmd":"test_echo","args":{"value":"' + '\\\\ud83c' + '"}}');
     return true;`,
  );
  await waitFor(() => programLog(app.home).includes('dropped a bridge call whose id cannot be read'), {
    message: 'the dropped call in the log',
  });
  assert.deepEqual(await invoke(s, 'test_echo', { value: 1 }), { ok: true, value: 1 });
});

test('a reloaded page gets each event once', { skip }, async (t) => {
  const { session: s } = await start(t);
  assert.equal((await listen(s, 'operation-progress')).ok, true);
  await s.execute('window.__before = true; location.reload(); return true').catch(() => {});
  await waitFor(() => s.execute('return !window.__before && typeof window.bridge === "object"').catch(() => false), {
    message: 'the reloaded page',
  });
  // The new page numbers its callbacks from 1 again, like the one before it.
  assert.equal((await listen(s, 'operation-progress')).ok, true);
  assert.equal((await invoke(s, 'test_emit_from_worker', { event: 'operation-progress', payload: 'once' })).ok, true);
  await waitFor(async () => (await eventsNamed(s, 'operation-progress')).length > 0, { message: 'the event' });
  // Anything delivered twice arrives right after the first: a later call's answer comes behind it.
  await invoke(s, 'test_emit_from_worker', { event: 'other-event', payload: 'marker' });
  await delay(300);
  assert.deepEqual((await eventsNamed(s, 'operation-progress')).map((e) => e.payload), ['once']);
});
