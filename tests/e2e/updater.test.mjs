// The shell's updater through the bridge, against a release server on 127.0.0.1: the check's
// handle, the download's channel messages, the signature check, the replaced file of a per-user
// install and the refusal of a system installation's.

import assert from 'node:assert/strict';
import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';
import { invoke, send, waitForBridge } from './lib/bridge.mjs';
import { desktopEntry, installForUser } from './lib/fixture.mjs';
import { BUILD_DIR, launch, makeHome } from './lib/launcher.mjs';
import { waitFor } from './lib/wait.mjs';

const BIN = join(BUILD_DIR, 'src/tools/shell/ivra-bridge-test');
const skip = existsSync(BIN) ? false : `${BIN} is not built`;

/** A minisign key pair: the public key file's text and a signer of minisign signature files. */
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const pubFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  const signFile = (data, trusted = 'timestamp:1765000000\tfile:ivra') => {
    const signature = sign(null, data, privateKey);
    const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
    return (
      'untrusted comment: signature from minisign secret key\n' +
      `${Buffer.concat([Buffer.from('Ed'), keyId, signature]).toString('base64')}\n` +
      `trusted comment: ${trusted}\n${global.toString('base64')}\n`
    );
  };
  return { pubFile, signFile };
}

/** Serves the manifest and the package; `signature` is what the manifest announces. */
async function releaseServer(t, { version, pkg, signature }) {
  const server = createServer((req, res) => {
    if (req.url === '/updates/latest.json') {
      const base = `http://127.0.0.1:${server.address().port}`;
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify({
        version,
        notes: 'Faster wakes',
        pub_date: '2026-12-01T10:00:00Z',
        platforms: { 'linux-x86_64': { url: `${base}/ivra-${version}`, signature } },
      }));
    } else if (req.url === `/ivra-${version}`) {
      res.setHeader('content-length', String(pkg.length));
      res.end(pkg);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => server.close());
  return `http://127.0.0.1:${server.address().port}/updates/latest.json`;
}

async function startWith(t, { server, pubFile, target }) {
  const app = await launch(t, {
    binary: BIN,
    prepare: (home) => {
      home.env.IVRA_TEST_UPDATE_SERVER = server;
      home.env.IVRA_TEST_UPDATE_PUBKEY = Buffer.from(pubFile).toString('base64');
      home.env.IVRA_TEST_UPDATE_TARGET = join(home.path, target);
      writeFileSync(join(home.path, target), 'old program');
    },
  });
  await waitForBridge(app.session);
  return app;
}

function install(s, rid) {
  return s.executeAsync(
    `const [rid, done] = arguments;
     const onEvent = window.bridge.channel();
     window.bridge.invoke('plugin:updater|download_and_install', { onEvent, rid })
       .then((answer) => done({ answer, messages: window.bridge.channelMessages }));`,
    rid,
  );
}

test('a newer signed release is offered, downloaded with progress and installed', { skip }, async (t) => {
  const key = minisignKey();
  const pkg = randomBytes(300_000);
  const server = await releaseServer(t, { version: '0.1.0', pkg, signature: Buffer.from(key.signFile(pkg)).toString('base64') });
  const { session: s, home } = await startWith(t, { server, pubFile: key.pubFile, target: 'ivra' });

  const found = await invoke(s, 'plugin:updater|check');
  assert.equal(found.ok, true, JSON.stringify(found));
  assert.equal(found.value.version, '0.1.0');
  assert.equal(found.value.currentVersion, '0.1.0-beta.8');
  assert.equal(found.value.body, 'Faster wakes');
  assert.equal(typeof found.value.rid, 'number');

  const { answer, messages } = await install(s, found.value.rid);
  assert.deepEqual(answer, { ok: true, value: null });
  assert.deepEqual(messages[0], { event: 'Started', data: { contentLength: pkg.length } });
  assert.deepEqual(messages.at(-1), { event: 'Finished' });
  const chunks = messages.filter((m) => m.event === 'Progress').map((m) => m.data.chunkLength);
  assert.ok(chunks.length > 0);
  assert.equal(chunks.reduce((a, b) => a + b, 0), pkg.length, 'the progress adds up to the package');
  assert.deepEqual(readFileSync(join(home.path, 'ivra')), pkg);
});

test('a package whose signature does not match is refused and nothing is replaced', { skip }, async (t) => {
  const key = minisignKey();
  const pkg = randomBytes(50_000);
  const tampered = Buffer.from(pkg);
  tampered[1000] ^= 1;
  const server = await releaseServer(t, { version: '0.2.0', pkg: tampered, signature: Buffer.from(key.signFile(pkg)).toString('base64') });
  const { session: s, home } = await startWith(t, { server, pubFile: key.pubFile, target: 'ivra' });

  const found = await invoke(s, 'plugin:updater|check');
  assert.equal(found.ok, true, JSON.stringify(found));
  const { answer } = await install(s, found.value.rid);
  assert.equal(answer.ok, false);
  assert.equal(typeof answer.value, 'string');
  assert.equal(readFileSync(join(home.path, 'ivra'), 'utf8'), 'old program');
});

test('no newer release answers null; an unknown handle is refused', { skip }, async (t) => {
  const key = minisignKey();
  const pkg = Buffer.from('same');
  const server = await releaseServer(t, { version: '0.1.0-beta.8', pkg, signature: Buffer.from(key.signFile(pkg)).toString('base64') });
  const { session: s } = await startWith(t, { server, pubFile: key.pubFile, target: 'ivra' });

  assert.deepEqual(await invoke(s, 'plugin:updater|check'), { ok: true, value: null });
  const { answer } = await install(s, 4242);
  assert.equal(answer.ok, false);
});

test('an update replaces the installed program, and its link, menu entry and start at login start the new one', { skip }, async (t) => {
  const key = minisignKey();
  // The "new release": a script that leaves how it was started where the test can see it.
  const pkg = Buffer.from('#!/bin/sh\nprintf \'%s\\n\' "$0" "$@" > "$HOME/restarted"\n');
  const server = await releaseServer(t, { version: '0.1.0', pkg, signature: Buffer.from(key.signFile(pkg)).toString('base64') });
  const home = makeHome();
  const installed = installForUser(home);
  // The installed program is the bridge host here, so that the test can point its updater at
  // the local server; what it replaces is its own file, as the product's updater does.
  copyFileSync(BIN, installed.program);
  chmodSync(installed.program, 0o755);
  home.env.IVRA_TEST_UPDATE_SERVER = server;
  home.env.IVRA_TEST_UPDATE_PUBKEY = Buffer.from(key.pubFile).toString('base64');
  const app = await launch(t, { binary: installed.launcher, home });
  // Hooks run in the order they were added: this one after the launch has ended the program.
  t.after(() => rmSync(home.path, { recursive: true, force: true }));
  const s = app.session;
  await waitForBridge(s);

  const found = await invoke(s, 'plugin:updater|check');
  assert.equal(found.ok, true, JSON.stringify(found));
  const { answer } = await install(s, found.value.rid);
  assert.deepEqual(answer, { ok: true, value: null });
  assert.deepEqual(readFileSync(installed.program), pkg, 'the installed program is the new release');
  assert.equal(realpathSync(installed.launcher), installed.program);
  assert.equal(desktopEntry(installed.entry).Exec, installed.program);
  assert.equal((statSync(installed.program).mode & 0o777).toString(8), '755');
  // Switched on after the update, start at login names the installed program, not the file the
  // update replaced.
  const prefs = await invoke(s, 'update_preferences', { patch: { start_with_windows: true } });
  assert.equal(prefs.ok, true, JSON.stringify(prefs));
  assert.equal(desktopEntry(installed.autostart).Exec, `${installed.program} --hidden`);

  await send(s, 'plugin:process|restart').catch(() => {});
  const marker = join(home.path, 'restarted');
  await waitFor(() => existsSync(marker), { message: 'the new program to start' });
  assert.deepEqual(readFileSync(marker, 'utf8').split('\n').slice(0, 2), [installed.program, '--automation'],
    'the installed program, with the same arguments');
});

test('a system installation is not updated: the package manager owns its program', { skip }, async (t) => {
  const key = minisignKey();
  const pkg = randomBytes(10_000);
  const server = await releaseServer(t, { version: '0.1.0', pkg, signature: Buffer.from(key.signFile(pkg)).toString('base64') });
  // The program in a folder with the marker the Debian package lays beside it.
  const binDir = makeHome().path;
  const program = join(binDir, 'ivra');
  copyFileSync(BIN, program);
  chmodSync(program, 0o755);
  writeFileSync(join(binDir, 'package-managed'), '');
  const app = await launch(t, {
    binary: program,
    prepare: (home) => {
      home.env.IVRA_TEST_UPDATE_SERVER = server;
      home.env.IVRA_TEST_UPDATE_PUBKEY = Buffer.from(key.pubFile).toString('base64');
    },
  });
  t.after(() => rmSync(binDir, { recursive: true, force: true }));
  await waitForBridge(app.session);

  const found = await invoke(app.session, 'plugin:updater|check');
  assert.equal(found.ok, true, JSON.stringify(found));
  const { answer, messages } = await install(app.session, found.value.rid);
  assert.equal(answer.ok, false);
  assert.match(answer.value, /package manager/);
  assert.deepEqual(messages, [], 'nothing was downloaded');
  assert.deepEqual(readFileSync(program), readFileSync(BIN));
});
