// Answers the program's native dialogs as a user would, with key presses sent
// to the X display (xdotool): WebDriver cannot reach them.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { sleep, waitFor } from './wait.mjs';

const run = promisify(execFile);

async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 20000 });
  return stdout.trim();
}

// The top-level windows on the screen now.
async function visibleWindows() {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--maxdepth', '1', '--name', ''], { timeout: 20000 })
    .catch((error) => ({ stdout: error.stdout ?? '' }));
  return stdout.split('\n').filter(Boolean);
}

/// Waits for the visible window titled exactly `title`, gives it the focus and
/// presses `keys` one after the other: xdotool key names, { type: text },
/// { question: true } (waits until a question that the last key brought up
/// is on the screen and gives it the focus), or { pause: ms }.
export async function answerDialog(title, keys) {
  const found = await xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`);
  const window = found.split('\n').pop();
  const shown = await visibleWindows();
  await xdotool('windowfocus', '--sync', window);
  // The chooser takes keys only once it has drawn itself.
  await sleep(150);
  for (const key of keys) {
    if (typeof key === 'string') await xdotool('key', '--clearmodifiers', key);
    else if (key.question) {
      const question = await waitFor(async () => (await visibleWindows()).find((id) => !shown.includes(id)),
        { timeoutMs: 10000, what: `a question over "${title}"` });
      await xdotool('windowfocus', '--sync', question);
    } else if (key.pause) await sleep(key.pause);
    else await xdotool('type', '--delay', '2', key.type);
    await sleep(80);
  }
}

/// Picks the file `name` of the folder the open dialog shows.
export const pickFile = (name) => answerDialog('Open File', ['ctrl+l', { type: name }, 'Return']);
/// Picks the folder the dialog shows (its default path).
export const pickShownFolder = () => answerDialog('Select Folder', ['Return']);

/// Presses `key` in the visible window titled exactly `title` until
/// `settled()` holds: a chooser drops the press while it is still loading a
/// folder it has just entered, so the press is made again while the window is
/// shown. Fails after `timeoutMs`.
export async function pressUntil(title, key, settled, { timeoutMs = 20000, intervalMs = 500 } = {}) {
  const end = Date.now() + timeoutMs;
  while (!settled()) {
    if (Date.now() > end) throw new Error(`"${title}" did not take ${key} within ${timeoutMs} ms`);
    const shown = await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '');
    if (shown !== '') {
      const window = shown.split('\n').pop();
      try {
        await xdotool('windowfocus', '--sync', window);
        await xdotool('key', '--clearmodifiers', key);
      } catch (error) {
        // The window may close between the search and the press: the press
        // before took. Only a window still there that refuses keys is a fault.
        const still = await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '');
        if (still.split('\n').includes(window)) throw error;
      }
    }
    const wait = Date.now() + intervalMs;
    while (!settled() && Date.now() < wait) await sleep(20);
  }
}
