// The host under faults and hostile input: a settings file that is too deep
// or no file at all, values and payloads too deep to hold, a store change
// right before the window closes, a file read of gigabytes when it closes, a
// standard output that nobody reads.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, stat, truncate, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { pickShownFolder } from './support/dialogs.mjs';
import { buildDir, launchApp, waitFor } from './support/driver.mjs';

const kDefaults = { gitPath: 'git', excludeFilter: '.pdf, .zip, .docx' };
const kTooDeep = (name) => `invalid arguments for ${name}: nested deeper than 512 levels`;

/// Per-user folders made before the program starts, so that its first store
/// load finds what `prepare(appFolder)` put there.
async function preparedHome(prepare) {
  const folder = await mkdtemp(path.join(tmpdir(), 'quillmere-faults-'));
  const appFolder = path.join(folder, 'config', 'com.quillmere.app');
  await mkdir(appFolder, { recursive: true });
  await prepare?.(appFolder);
  return {
    folder,
    settings: path.join(appFolder, '.settings.dat'),
    env: { XDG_CONFIG_HOME: path.join(folder, 'config'), XDG_DATA_HOME: path.join(folder, 'data') },
  };
}

/// The two remembered fields once the page has started (and read its store).
async function fieldsAfterStart(app) {
  await waitFor(async () => ((await app.bridge('host:store|get_store', { path: '.settings.dat' })).value ?? undefined),
    { what: 'the page\'s store' });
  return app.execute(`return {
    gitPath: document.getElementById('git-path').value,
    excludeFilter: document.getElementById('exclude-filter').value,
  };`);
}

/// Posts a bridge call whose payload `build` makes in the page (WebDriver
/// would not carry a value this deep); gives the parsed reply and its time.
async function bridgeBuilt(app, name, build) {
  const started = Date.now();
  const text = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const payload = (${build})();
     window.webkit.messageHandlers.quillmere.postMessage({ name: arguments[0], payload })
       .then(done, (error) => done(JSON.stringify({ ok: false, thrown: String(error) })));`,
    [name],
  );
  return { reply: JSON.parse(text), ms: Date.now() - started };
}

const nestedInPage = (levels) => `() => { let v = []; for (let i = 1; i < ${levels}; ++i) v = [v]; return v; }`;

describe('a settings file nested 300,000 levels deep', () => {
  let home;
  let app;
  before(async () => {
    home = await preparedHome((appFolder) => writeFile(path.join(appFolder, '.settings.dat'),
      `{"gitPath":"git","other":${'['.repeat(300000)}${']'.repeat(300000)}}`));
    app = await launchApp({ env: home.env });
  });
  after(async () => {
    await app?.quit();
    await rm(home.folder, { recursive: true, force: true });
  });

  test('opens as an empty store: the page shows its defaults', async () => {
    assert.deepEqual(await fieldsAfterStart(app), kDefaults);
    const rid = (await app.bridge('host:store|load', { path: '.settings.dat' })).value;
    assert.deepEqual(await app.bridge('host:store|length', { rid }), { ok: true, value: 0 });
  });

  test('a value or payload deeper than the bound is refused at once, and nothing is written', async () => {
    const rid = (await app.bridge('host:store|load', { path: '.settings.dat' })).value;
    const value = nestedInPage(20000);
    const set = await bridgeBuilt(app, 'host:store|set', `() => ({ rid: ${rid}, key: 'deep', value: (${value})() })`);
    assert.deepEqual(set.reply, { ok: false, error: kTooDeep('host:store|set') });
    assert.ok(set.ms < 5000, `${set.ms} ms`);
    const command = await bridgeBuilt(app, 'validate_git', `() => ({ gitPath: (${value})() })`);
    assert.deepEqual(command.reply, { ok: false, error: kTooDeep('validate_git') });

    // One level less than the bound inside the arguments still fits the file.
    const fits = await bridgeBuilt(app, 'host:store|set', `() => ({ rid: ${rid}, key: 'deep', value: (${nestedInPage(511)})() })`);
    assert.deepEqual(fits.reply, { ok: true, value: null });
    assert.deepEqual(await app.bridge('host:store|save', { rid }), { ok: true, value: null });
    const saved = JSON.parse(await readFile(home.settings, 'utf8'));
    assert.deepEqual(Object.keys(saved), ['deep']);
    assert.ok((await stat(home.settings)).size < 2_000_000);
  });

  test('the window still closes with 0', async () => {
    assert.equal(await app.closeWindow(), 0);
  });
});

describe('a named pipe as the settings file', () => {
  test('is an empty store, and the window closes with 0', async () => {
    const home = await preparedHome((appFolder) => execFileSync('mkfifo', [path.join(appFolder, '.settings.dat')]));
    const app = await launchApp({ env: home.env, requestTimeoutMs: 10000 });
    try {
      assert.deepEqual(await fieldsAfterStart(app), kDefaults);
      assert.equal(await app.closeWindow(), 0);
    } finally {
      await app.quit();
      await rm(home.folder, { recursive: true, force: true });
    }
  });
});

describe('temporary settings files left by an earlier run', () => {
  test('are removed at start; a newer one and every other file stay', async () => {
    const now = Date.now() / 1000;
    const planted = [
      ['.settings.dat.Ab9xYz', now - 600],
      ['.settings.dat.Nw9xYz', now + 3600],
      ['other.dat.Ab9xYz', now - 600],
      ['.settings.dat.Ab9xYz.bak', now - 600],
    ];
    const home = await preparedHome(async (appFolder) => {
      await writeFile(path.join(appFolder, '.settings.dat'), '{\n  "gitPath": "/usr/bin/git"\n}');
      for (const [name, time] of planted) {
        await writeFile(path.join(appFolder, name), '{}');
        await utimes(path.join(appFolder, name), time, time);
      }
    });
    const app = await launchApp({ env: home.env });
    try {
      assert.deepEqual(await fieldsAfterStart(app), { ...kDefaults, gitPath: '/usr/bin/git' });
      // The page may be saving meanwhile, with a temporary file of its own.
      const left = await readdir(path.dirname(home.settings));
      assert.deepEqual(planted.map(([name]) => left.includes(name)), [false, true, true, true]);
      assert.equal(await app.closeWindow(), 0);
    } finally {
      await app.quit();
      await rm(home.folder, { recursive: true, force: true });
    }
  });
});

describe('a store change just before the end', () => {
  // The delayed write is still waiting when the exit write or the close takes it.
  test('is written when the window closes or the store is closed at once', async () => {
    const home = await preparedHome();
    const app = await launchApp({ env: home.env });
    try {
      const rid = (await app.bridge('host:store|load', { path: 'other.dat' })).value;
      assert.deepEqual(await app.bridge('host:store|set', { rid, key: 'k', value: 'closed' }), { ok: true, value: null });
      assert.deepEqual(await app.bridge('host:resources|close', { rid }), { ok: true, value: null });
      assert.equal(await readFile(path.join(path.dirname(home.settings), 'other.dat'), 'utf8'), '{\n  "k": "closed"\n}');

      const settings = (await app.bridge('host:store|load', { path: '.settings.dat' })).value;
      await app.bridge('host:store|set', { rid: settings, key: 'gitPath', value: 'git' });
      assert.equal(await app.closeWindow(), 0);
      assert.equal(await readFile(home.settings, 'utf8'), '{\n  "gitPath": "git"\n}');
    } finally {
      await app.quit();
      await rm(home.folder, { recursive: true, force: true });
    }
  });
});

describe('a file read of gigabytes when the window closes', () => {
  // A sparse file: it takes no disk space, yet reading it takes seconds and
  // its bytes fill memory as they come.
  const kFileSize = 4 * 1024 ** 3;
  const kMiB = 1024 ** 2;

  test('is stopped, and the program ends at once', async (t) => {
    const folder = await mkdtemp(path.join(tmpdir(), 'quillmere-faults-'));
    const pick = path.join(folder, 'pick');
    const big = path.join(pick, 'big');
    await mkdir(pick);
    await writeFile(big, '');
    await truncate(big, kFileSize);
    const app = await launchApp();
    let overMemory;
    try {
      const picked = app.bridge('host:dialog|open', { options: { directory: true, defaultPath: pick } });
      await pickShownFolder();
      assert.deepEqual(await picked, { ok: true, value: pick });
      const pid = Number(await readFile(path.join(app.home, 'pid'), 'utf8'));
      const field = async (file, name) =>
        Number(new RegExp(`^${name}:\\s*(\\d+)`, 'm').exec(await readFile(`/proc/${pid}/${file}`, 'utf8'))[1]);
      // The process's start time tells it from a later one given its number.
      const startTime = async () => {
        const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
        return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
      };
      const started = await startTime();
      const readBefore = await field('io', 'rchar');
      // Posted, not awaited: its answer has no page to go to.
      await app.execute(
        `window.webkit.messageHandlers.quillmere.postMessage({ name: 'host:fs|read_file', payload: { path: arguments[0] } });
         return true;`, [big]);
      await waitFor(async () => ((await field('io', 'rchar')) - readBefore >= 64 * kMiB ? true : undefined),
        { what: 'the read to be under way' });

      // A read that goes on past the close holds the whole file, then builds
      // its answer: past the file's size it has begun that, and is ended
      // before it takes the machine's memory.
      const guard = setInterval(async () => {
        const rss = await field('status', 'VmRSS').catch(() => 0);
        if (rss * 1024 > kFileSize + 1024 * kMiB && overMemory === undefined
            && await startTime().catch(() => undefined) === started) {
          overMemory = rss;
          try { process.kill(pid, 'SIGKILL'); } catch { /* ended meanwhile */ }
        }
      }, 50);
      let code;
      const closing = Date.now();
      try {
        await app.session('DELETE', '/window').catch(() => {});
        code = await app.exitCode(10000);
      } finally {
        clearInterval(guard);
      }
      t.diagnostic(`ended ${Date.now() - closing} ms after the close`);
      assert.equal(overMemory, undefined, `the read went on after the close (${overMemory} kB resident)`);
      assert.equal(code, 0);
    } finally {
      await app.quit();
      await rm(folder, { recursive: true, force: true });
    }
  });
});

describe('a standard output that nobody reads', () => {
  test('holds up no call, and the log file still gets every line', async () => {
    // The program's standard output is a pipe that it alone holds open: once
    // its 64 KiB are full, every further write would wait for ever.
    const folder = await mkdtemp(path.join(tmpdir(), 'quillmere-faults-'));
    const pipe = path.join(folder, 'stalled');
    execFileSync('mkfifo', [pipe]);
    const wrapper = path.join(folder, 'stalled-output.sh');
    await writeFile(wrapper,
      `#!/bin/sh\nexec '${path.join(buildDir(), 'quillmere-automation')}' "$@" 1<>'${pipe}'\n`);
    await chmod(wrapper, 0o755);
    const app = await launchApp({ program: wrapper, requestTimeoutMs: 15000 });
    try {
      // Each missing page file logs three lines on the main thread; these
      // come to about 300 KB.
      const name = 'x'.repeat(1000);
      const fetched = await app.executeAsync(
        `const done = arguments[0];
         (async () => {
           for (let i = 0; i < 50; ++i) await fetch('/${name}' + i);
           await fetch('/last-of-them');
           return 'fetched';
         })().then(done, (error) => done(String(error)));`,
      );
      assert.equal(fetched, 'fetched');
      assert.deepEqual(await app.bridge('validate_gits', {}), { ok: false, error: 'Command validate_gits not found' });

      const log = await readFile(path.join(app.dataHome, 'com.quillmere.app', 'logs', 'Quillmere.log'), 'utf8');
      const lines = log.split('\n');
      assert.equal(lines.pop(), '');
      for (const line of lines) assert.match(line, /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]+\]\[[A-Z]+\] /);
      const last = lines.filter((line) => line.includes('Asset `last-of-them` not found; fallback to '));
      assert.equal(last.length, 3, log.slice(-1000));
      assert.equal(await app.closeWindow(), 0);
    } finally {
      await app.quit();
      await rm(folder, { recursive: true, force: true });
    }
  });
});
