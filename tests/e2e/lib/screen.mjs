// The window as a user sees it: its size, its language, screenshots of it into the artifacts, and
// what is cut or out of place on it.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS_DIR } from './launcher.mjs';
import { click, waitForAttribute } from './page.mjs';
import { delay, waitFor } from './wait.mjs';

export function shotName(...parts) {
  return join(ARTIFACTS_DIR, `window-${parts.join('-')}.png`);
}

export async function saveShot(s, ...parts) {
  // Past the page's short transitions, and two frames on: the screen as the last change left it.
  await delay(250);
  await s.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  writeFileSync(shotName(...parts), await s.screenshot());
}

export async function resize(s, width, height) {
  await s.setWindowRect({ width, height });
  await waitFor(async () => {
    const [w, h] = await s.execute('return [innerWidth, innerHeight]');
    return w === width && h === height;
  }, { message: `a window of ${width}×${height}` });
}

export async function useLanguage(s, lang) {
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
export function layoutProblems(s) {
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
        // Joined by a plain space, a narrower window or a longer name would part them.
        for (const m of node.data.matchAll(/\\d[\\d.,]* [KMGT]?B\\b/g)) problems.push('"' + m[0] + '" has a breakable space');
        for (const m of node.data.matchAll(/\\d[\\d.,]*\\s+[KMGT]?B\\b/g)) {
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

export async function expectFits(s, where) {
  const problems = await layoutProblems(s);
  assert.deepEqual(problems, [], `${where}: ${problems.join('; ')}`);
}
