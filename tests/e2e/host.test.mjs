// The host end to end: build/quillmere-automation driven through
// WebKitWebDriver under a virtual display, with per-user folders of its own.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildDir, launchApp, waitFor } from './support/driver.mjs';
import { readPng } from './support/png.mjs';

const logLine =
  /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]+\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] /;

describe('the host', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.quit();
  });

  test('opens one window titled Quillmere with a 500 x 450 page, its icon, visible and focused', async () => {
    const windows = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    assert.match(windows, /"Quillmere": \(.*\)\s+500x450\+/);
    assert.deepEqual(await app.execute('return [window.innerWidth, window.innerHeight]'), [500, 450]);
    const icon = execFileSync('xprop', ['-name', 'Quillmere', '_NET_WM_ICON'], { encoding: 'utf8' });
    assert.match(icon, /Icon \(32 x 32\)/);
    assert.deepEqual(await app.execute('return [document.visibilityState, document.hasFocus()]'), [
      'visible',
      true,
    ]);
  });

  test('serves the page from the local origin, unknown paths with the main page', async () => {
    assert.equal(await app.execute('return location.href'), 'quillmere://localhost/index.html');
    assert.equal(await app.execute('return document.contentType'), 'text/html');
    const [main, fallback] = await app.executeAsync(
      `const done = arguments[0];
       Promise.all([fetch('/index.html'), fetch('/settings/')])
         .then(async ([a, b]) => done([await a.text(), await b.text()]))
         .catch((error) => done(['', String(error)]));`,
    );
    assert.ok(main.length > 0);
    assert.equal(fallback, main);
  });

  test('answers an own command from the command surface', async () => {
    const reply = await app.bridge('validate_git', { gitPath: 'git' });
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.equal(reply.value.valid, true);
    assert.match(reply.value.version, /^git version /);
    assert.deepEqual(await app.bridge('validate_gits', {}), {
      ok: false,
      error: 'Command validate_gits not found',
    });
  });

  test('refuses operations outside the allow-list and runs nothing of them', async () => {
    const target = path.join(app.home, 'written.txt');
    const cases = [
      ['host:fs|write_file', { path: target, data: [65] }],
      ['host:fs|write_text_file', { path: target, data: 'x' }],
      ['host:log|log', { level: 3, message: 'from the page' }],
      ['host:window|close', {}],
    ];
    for (const [name, payload] of cases) {
      assert.deepEqual(await app.bridge(name, payload), {
        ok: false,
        error: `Command ${name} not allowed by ACL`,
      });
    }
    await assert.rejects(readFile(target));
  });

  test('checks file-system reads against the paths the user picked', async () => {
    assert.deepEqual(await app.bridge('host:fs|read_text_file', { path: '/etc/hostname' }), {
      ok: false,
      error: 'forbidden path: /etc/hostname',
    });
  });

  test('keeps the page when something tries to load another origin into the window', async () => {
    // A file dropped on the window arrives as such a load; the engine refuses
    // a file: load from this origin itself. The host's own refusal of the next
    // load is logged once it is decided, after the first load was settled.
    const log = path.join(app.dataHome, 'com.quillmere.app', 'logs', 'Quillmere.log');
    await app.execute(`location.assign('file:///etc/hostname'); window.stillHere = true;`);
    await app.execute(`location.assign('https://example.invalid/');`);
    await waitFor(async () => ((await readFile(log, 'utf8')).includes(
      '] navigation away from the page refused: https://example.invalid/\n') ? true : undefined),
    { what: 'the host to refuse the load in the log' });
    assert.deepEqual(await app.execute('return [location.href, window.stillHere]'), [
      'quillmere://localhost/index.html',
      true,
    ]);
  });

  test('injects the facilities\' page scripts before the page runs', async () => {
    // The dialog facility's confirm goes through the bridge, whose gate refuses it.
    const outcome = await app.executeAsync(
      `const done = arguments[0];
       Promise.resolve(window.confirm('sure?')).then((v) => done(['resolved', v]), (e) => done(['rejected', e]));`,
    );
    assert.deepEqual(outcome, ['rejected', 'Command host:dialog|confirm not allowed by ACL']);
  });

  test('writes a store change to the settings file by itself, two-blank indented', async () => {
    const load = await app.bridge('host:store|load', { path: '.settings.dat' });
    assert.equal(load.ok, true, JSON.stringify(load));
    const set = await app.bridge('host:store|set', { rid: load.value, key: 'gitPath', value: 'git' });
    assert.equal(set.ok, true, JSON.stringify(set));
    // Nothing but the store's own delay writes it; how soon is the delayed
    // writer's unit tests' to check, since a loaded machine stretches any
    // wall-clock bound here.
    const file = path.join(app.configHome, 'com.quillmere.app', '.settings.dat');
    const text = await waitFor(() => readFile(file, 'utf8').catch(() => undefined), { intervalMs: 20, what: file });
    assert.equal(text, '{\n  "gitPath": "git"\n}');
  });

  test('keeps a log file of lines in the log format', async () => {
    const file = path.join(app.dataHome, 'com.quillmere.app', 'logs', 'Quillmere.log');
    const lines = (await readFile(file, 'utf8')).split('\n');
    assert.equal(lines.pop(), '');
    assert.ok(lines.length > 0);
    for (const line of lines) assert.match(line, logLine);
  });

  test('answers a WebDriver screenshot with a PNG of the window as drawn', async () => {
    const text = await app.session('GET', '/screenshot', undefined, { timeoutMs: 20000 });
    const png = readPng(Buffer.from(text, 'base64'));
    assert.deepEqual([png.width, png.height], [500, 450]);
    // The create button's face (inside its padding, beside the label) against the page's background.
    const [x, y] = await app.execute(`const r = document.getElementById('create').getBoundingClientRect();
      return [Math.round(r.left + 6), Math.round(r.top + r.height / 2)];`);
    assert.notDeepEqual(png.pixel(x, y), png.pixel(2, 2), `the button at ${x}, ${y} is drawn over the background`);
  });

  test('ends the process with 0 when the window is closed', async () => {
    assert.equal(await app.closeWindow(), 0);
  });
});

describe('the window at twice the scale', () => {
  test('keeps 500 x 450 logical pixels, 1000 x 900 on the screen', async () => {
    const app = await launchApp({ env: { GDK_SCALE: '2' } });
    try {
      const windows = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
      assert.match(windows, /"Quillmere": \(.*\)\s+1000x900\+/);
      assert.deepEqual(await app.execute('return [innerWidth, innerHeight, devicePixelRatio]'), [
        500, 450, 2,
      ]);
      assert.equal(await app.closeWindow(), 0);
    } finally {
      await app.quit();
    }
  });
});

describe('start-up', () => {
  test('the plain program never lets an automation client in', async () => {
    await assert.rejects(
      launchApp({ program: path.join(buildDir(), 'quillmere'), requestTimeoutMs: 5000 }),
      /aborted|timeout/i,
    );
  });

  test('started with its standard output and error closed, it opens its window and logs to its file', async () => {
    // Closed streams must not lend their numbers to the display connection or
    // the log file, which would then receive the log's standard-output copy.
    const folder = await mkdtemp(path.join(tmpdir(), 'quillmere-e2e-'));
    const wrapper = path.join(folder, 'closed-streams.sh');
    await writeFile(
      wrapper,
      `#!/bin/sh\nexec '${path.join(buildDir(), 'quillmere-automation')}' "$@" >&- 2>&-\n`,
    );
    await chmod(wrapper, 0o755);
    const app = await launchApp({ program: wrapper });
    try {
      assert.equal(await app.execute('return location.href'), 'quillmere://localhost/index.html');
      const log = path.join(app.dataHome, 'com.quillmere.app', 'logs', 'Quillmere.log');
      const lines = (await readFile(log, 'utf8')).split('\n');
      assert.equal(lines.pop(), '');
      for (const line of lines) assert.match(line, logLine);
      assert.ok(lines.some((line) => line.endsWith(' window main opened')), lines.join('\n'));
      assert.equal(await app.closeWindow(), 0);
    } finally {
      await app.quit();
      await rm(folder, { recursive: true, force: true });
    }
  });

  test('a log folder that cannot be made stops start-up with 101, naming the module', async () => {
    const home = await mkdtemp(path.join(tmpdir(), 'quillmere-e2e-'));
    try {
      // A file where the local per-user folder's parent should be.
      const blocked = path.join(home, 'data');
      await writeFile(blocked, '');
      const result = spawnSync(path.join(buildDir(), 'quillmere'), [], {
        env: { ...process.env, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: blocked },
        encoding: 'utf8',
        timeout: 30000,
      });
      assert.equal(result.status, 101, result.stderr);
      assert.match(result.stderr, /^running the application failed: .*\blog\b/);
    } finally {
      await rm(home, { recursive: true, force: true });
    }
  });
});
