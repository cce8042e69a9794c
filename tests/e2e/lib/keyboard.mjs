// Real key presses on the program's window, through the X server's test extension: WebDriver's
// own keys go to the web page only, so the window's shortcuts never see them.

import { execFileSync } from 'node:child_process';

/**
 * Focuses the shown window of the process `pid` and presses `keys` there (xdotool's names:
 * "ctrl+q").
 */
export function pressOnWindow(pid, keys) {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'], {
    encoding: 'utf8',
  })
    .split('\n')
    .filter((id) => id !== '');
  if (ids.length !== 1) throw new Error(`expected one shown window of pid ${pid}, found ${ids.length}`);
  execFileSync('xdotool', ['windowfocus', '--sync', ids[0], 'key', '--clearmodifiers', keys]);
}
