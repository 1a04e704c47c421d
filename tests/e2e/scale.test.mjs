// The window at the display's scales: its size on the screen read from the X
// server (xwininfo), the page's own view of it, and the layout compared with
// the one at 96 DPI.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { before, describe, test } from 'node:test';

import { launchApp, waitFor } from './support/driver.mjs';

// The window's size in device pixels, as the X server has it.
function screenSize() {
  const windows = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const found = windows.match(/"Quillmere": \(.*\)\s+(\d+)x(\d+)\+/);
  assert.ok(found, `no Quillmere window in:\n${windows}`);
  return [Number(found[1]), Number(found[2])];
}

// What the page sees: its viewport, and the boxes ([top, height]) of the form's
// labels and of the create button at the bottom, in CSS pixels.
const layoutScript = `
  const boxes = {};
  for (const element of document.querySelectorAll('label, h2, #create')) {
    const rect = element.getBoundingClientRect();
    boxes[element.id || element.textContent] = [rect.top, rect.height];
  }
  return {
    viewport: [innerWidth, innerHeight],
    boxes,
    scrolls: document.documentElement.scrollHeight > innerHeight,
  };`;

// At a fractional scale one-pixel borders snap to whole device pixels, so the
// boxes below them may move by a pixel or two; a wrapped label moves them by a line.
const kSnapTolerance = 3;

// Sets the X resource Xft.dpi, as a desktop at that resolution does, for as
// long as `body` runs. A server that resets when its last client leaves
// forgets its resources, so a client that watches the root window stays
// connected throughout: the resource is set only once the watcher has shown
// the property's first state, and the program starts only once the watcher has
// seen the new value and the root window gives it back.
async function withXftDpi(dpi, body) {
  const watcher = spawn('xprop', ['-root', '-spy', 'RESOURCE_MANAGER'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let seen = '';
  watcher.stdout.setEncoding('utf8');
  watcher.stdout.on('data', (chunk) => { seen += chunk; });
  const ended = new Promise((resolve) => watcher.on('exit', resolve));
  try {
    await waitFor(() => (seen.includes('RESOURCE_MANAGER') ? true : undefined), { what: 'the root window watcher' });
    execFileSync('xprop', ['-root', '-f', 'RESOURCE_MANAGER', '8s', '-set', 'RESOURCE_MANAGER',
                           `Xft.dpi:\t${dpi}\n`]);
    const expected = `Xft.dpi:\\t${dpi}`;
    await waitFor(() => (seen.includes(expected) ? true : undefined), { what: `the watcher to see Xft.dpi ${dpi}` });
    const resources = execFileSync('xprop', ['-root', 'RESOURCE_MANAGER'], { encoding: 'utf8' });
    assert.ok(resources.includes(expected), `the root window holds ${resources}`);
    return await body();
  } finally {
    execFileSync('xprop', ['-root', '-remove', 'RESOURCE_MANAGER']);
    watcher.kill();
    await ended;
  }
}

async function openAt(env, xftDpi) {
  if (xftDpi !== undefined) return withXftDpi(xftDpi, () => openAt(env));
  const app = await launchApp({ env });
  try {
    // The labels' font is in once the page has laid out its form.
    await app.execute('return document.fonts.ready.then(() => true)');
    const seen = { screen: screenSize(), layout: await app.execute(layoutScript) };
    // Ended by its window, so that nothing writes into its folders while they are removed.
    await app.closeWindow();
    return seen;
  } finally {
    await app.quit();
  }
}

describe('the window at every display scale', () => {
  let plain;
  before(async () => {
    plain = await openAt({});
  });

  test('at 96 DPI it is 500 x 450 pixels and the form fits', () => {
    assert.deepEqual(plain.screen, [500, 450]);
    assert.deepEqual(plain.layout.viewport, [500, 450]);
    assert.equal(plain.layout.scrolls, false);
    const [buttonTop, buttonHeight] = plain.layout.boxes.create;
    assert.ok(buttonTop + buttonHeight <= 450, `the create button ends at ${buttonTop + buttonHeight}`);
    assert.equal(plain.layout.boxes['除外フィルタ (カンマ区切り)'][1], plain.layout.boxes['Git.exe'][1],
                 'the exclusion label takes one line');
  });

  const cases = [
    { name: 'a text scale of 1.5', env: { GDK_DPI_SCALE: '1.5' }, screen: [750, 675] },
    { name: 'Xft.dpi 144', env: {}, xftDpi: 144, screen: [750, 675] },
    { name: 'twice the scale', env: { GDK_SCALE: '2' }, screen: [1000, 900] },
    { name: 'twice the scale and a text scale of 1.5', env: { GDK_SCALE: '2', GDK_DPI_SCALE: '1.5' },
      screen: [1500, 1350] },
  ];
  for (const { name, env, xftDpi, screen } of cases) {
    test(`at ${name} the page keeps 500 x 450 CSS pixels and lays out as at 96 DPI`, async () => {
      const scaled = await openAt(env, xftDpi);
      assert.deepEqual(scaled.screen, screen);
      assert.deepEqual(scaled.layout.viewport, [500, 450]);
      assert.deepEqual(Object.keys(scaled.layout.boxes), Object.keys(plain.layout.boxes));
      for (const [key, [top, height]] of Object.entries(scaled.layout.boxes)) {
        const [plainTop, plainHeight] = plain.layout.boxes[key];
        assert.equal(height, plainHeight, `the height of "${key}"`);
        assert.ok(Math.abs(top - plainTop) <= kSnapTolerance, `"${key}" at ${top}, at 96 DPI ${plainTop}`);
      }
      assert.equal(scaled.layout.scrolls, false);
    });
  }
});
