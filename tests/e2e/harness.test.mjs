// The WebDriver client and launcher against the stock WebKitGTK browser: what the other tests rely
// on (elements, scripts, the alert endpoints, screenshots, teardown) works before the program is
// involved.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { test } from 'node:test';
import { launch } from './lib/launcher.mjs';
import { click, waitForDialog, waitForTestId, waitForText } from './lib/page.mjs';
import { waitFor } from './lib/wait.mjs';

const MINIBROWSER = process.env.IVRA_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const skip = existsSync(MINIBROWSER) ? false : `no stock browser at ${MINIBROWSER}`;

const PAGE = `<!doctype html><meta charset="utf-8"><title>harness</title>
<button data-testid="ask">ask</button><button data-testid="pick">pick</button>
<output data-testid="answer">none</output>
<script>
  const out = document.querySelector('[data-testid="answer"]');
  document.querySelector('[data-testid="ask"]').onclick = () =>
    setTimeout(() => { out.textContent = 'confirm:' + confirm('Put it to sleep?'); });
  document.querySelector('[data-testid="pick"]').onclick = () =>
    setTimeout(() => { out.textContent = 'prompt:' + JSON.stringify(prompt('Folder', '')); });
</script>`;

test('the client drives elements, scripts and the page dialogs', { skip }, async (t) => {
  const app = await launch(t, { binary: MINIBROWSER });
  const s = app.session;
  await s.navigate('data:text/html;charset=utf-8,' + encodeURIComponent(PAGE));
  await waitForTestId(s, 'answer');

  assert.equal(await s.execute('return arguments[0] + 1', 41), 42);
  const viaCallback = await s.executeAsync('const done = arguments[1]; setTimeout(() => done({ got: arguments[0] }), 10)', 'é"\\');
  assert.deepEqual(viaCallback, { got: 'é"\\' });

  const cases = [
    { button: 'ask', answer: (s) => s.acceptAlert(), expect: 'confirm:true', dialog: 'Put it to sleep?' },
    { button: 'ask', answer: (s) => s.dismissAlert(), expect: 'confirm:false', dialog: 'Put it to sleep?' },
    {
      button: 'pick',
      answer: async (s) => {
        await s.sendAlertText('/tmp/a folder/é');
        await s.acceptAlert();
      },
      expect: 'prompt:"/tmp/a folder/é"',
      dialog: 'Folder',
    },
    { button: 'pick', answer: (s) => s.dismissAlert(), expect: 'prompt:null', dialog: 'Folder' },
  ];
  for (const c of cases) {
    await click(s, c.button);
    assert.equal(await waitForDialog(s), c.dialog);
    await c.answer(s);
    assert.equal(await waitForText(s, 'answer', (text) => text === c.expect), c.expect);
  }

  const png = await s.screenshot();
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.ok(app.programPid() !== null, 'the browser runs below the driver');
});

test('a wait that never comes true names what it waited for', async () => {
  await assert.rejects(
    waitFor(() => false, { timeout: 300, message: 'the moon' }),
    /timed out after 300 ms waiting for the moon/,
  );
  let calls = 0;
  assert.equal(await waitFor(() => (++calls < 3 ? Promise.reject(new Error('not yet')) : 'ready')), 'ready');
});
