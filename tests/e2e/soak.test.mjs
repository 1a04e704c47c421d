// A long session through the real window: a few thousand mixed calls (the six
// commands, the store, file-system reads, bytes payloads, unknown names) with
// native dialogs answered between them, and an answer given after the
// engine's idle script context has been dropped. The window must go on
// answering and close with 0.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { answerDialog, pickFile, pickShownFolder } from './support/dialogs.mjs';
import { launchApp, sleep } from './support/driver.mjs';

// The engine drops its shared script context after 10 s without use.
const kIdleContextMs = 11000;

// Runs `calls` ([name, payload] pairs) at once from the page; gives the parsed replies.
const kBatchScript = `
  const done = arguments[arguments.length - 1];
  const handler = window.webkit.messageHandlers.quillmere;
  Promise.all(arguments[0].map(([name, payload]) =>
    handler.postMessage({ name, payload }).then((text) => JSON.parse(text), (error) => ({ thrown: String(error) }))))
    .then(done, (error) => done(String(error)));`;

describe('a long session', () => {
  let app;
  let folder;
  let repo;
  let pick;
  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quillmere-e2e-soak-'));
    repo = path.join(folder, 'repo');
    pick = path.join(folder, 'pick');
    await mkdir(repo);
    await mkdir(pick);
    await mkdir(path.join(folder, 'out'));
    const git = (...args) => execFileSync('git', ['-C', repo, ...args], { stdio: 'pipe' });
    git('init', '-q');
    for (let i = 0; i < 3; ++i) {
      await writeFile(path.join(repo, `file${i}.txt`), `content ${i}\n`);
      git('add', '.');
      git('-c', 'user.name=t', '-c', 'user.email=t@e', 'commit', '-q', '-m', `commit ${i}`);
    }
    for (let i = 0; i < 5; ++i) await writeFile(path.join(pick, `entry${i}.txt`), `line ${i}\nsecond\n`);
    app = await launchApp();
    await app.session('POST', '/timeouts', { script: 120000 });
  });
  after(async () => {
    await app?.quit();
    await rm(folder, { recursive: true, force: true });
  });

  const batch = (calls) => app.executeAsync(kBatchScript, [calls]);

  // One round of `size` calls; every reply is checked against what the call must give.
  async function round(rid, index, size) {
    const calls = [];
    const checks = [];
    const add = (name, payload, check) => {
      calls.push([name, payload]);
      checks.push(check);
    };
    const ok = (reply) => reply.ok === true;
    for (let i = 0; calls.length < size; ++i) {
      const key = `key${index}_${i % 20}`;
      add('host:store|set', { rid, key, value: { round: index, i } }, ok);
      add('host:store|get', { rid, key }, (r) => ok(r) && r.value[1] === true);
      add('host:fs|read_text_file', { path: path.join(pick, `entry${i % 5}.txt`) },
        (r) => r.value === `line ${i % 5}\nsecond\n`);
      add('host:fs|read_text_file', { path: path.join(folder, 'out', 'x') },
        (r) => r.error === `forbidden path: ${path.join(folder, 'out', 'x')}`);
      add('host:fs|exists', { path: path.join(pick, 'entry0.txt') }, (r) => r.value === true);
      add('validate_repo', { gitPath: 'git', repoPath: repo }, (r) => r.value === true);
      add('get_commit_info', { gitPath: 'git', repoPath: repo, offset: i % 3 },
        (r) => r.value?.message === `commit ${2 - (i % 3)}`);
      add('get_changed_files', { gitPath: 'git', repoPath: repo, offset: 0 },
        (r) => JSON.stringify(r.value) === '{"files":["file2.txt"]}');
      add('validate_gi\u0000t', {}, (r) => r.error === 'Command validate_gi\u0000t not found');
      add('host:window|close', {}, (r) => r.error === 'Command host:window|close not allowed by ACL');
      if (i % 10 === 0) {
        add('validate_git', { gitPath: 'git' }, (r) => r.value?.valid === true);
        add('fetch_remote', { gitPath: 'git', repoPath: repo }, (r) => r.ok === true || typeof r.error === 'string');
        add('create_zip', {
          gitPath: 'git', repoPath: repo, offset: 0,
          outputPath: path.join(folder, 'out', `r${index}_${i}.zip`), excludePatterns: [],
        }, (r) => r.value === null);
        add('host:store|keys', { rid }, (r) => Array.isArray(r.value));
      }
    }
    const replies = await batch(calls);
    assert.equal(replies.length, calls.length, String(replies));
    replies.forEach((reply, i) => {
      assert.ok(checks[i](reply), `round ${index} call ${i} ${calls[i][0]}: ${JSON.stringify(reply)}`);
    });
    return calls.length;
  }

  test('thousands of calls and dialogs keep the window answering, and it closes with 0', async () => {
    const started = Date.now();
    const load = await app.bridge('host:store|load', { path: '.settings.dat' });
    assert.equal(load.ok, true, JSON.stringify(load));
    const rid = load.value;
    const open = (options) => app.bridge('host:dialog|open', { options });
    const save = (options) => app.bridge('host:dialog|save', { options });
    const zip = [{ name: 'ZIP', extensions: ['zip'] }];
    const existing = path.join(folder, 'out', 'patch.zip');
    await writeFile(existing, 'old');

    const dialogs = [
      async () => {
        const reply = open({ directory: true, defaultPath: pick });
        await pickShownFolder();
        assert.deepEqual(await reply, { ok: true, value: pick });
      },
      async () => {
        const reply = open({ defaultPath: path.join(pick, 'entry1.txt') });
        await pickFile('entry1.txt');
        assert.deepEqual(await reply, { ok: true, value: path.join(pick, 'entry1.txt') });
      },
      async () => {
        // The chooser's own question about the name as typed.
        const reply = save({ filters: zip, defaultPath: existing });
        await answerDialog('Save File', ['Return', { question: true }, 'Return']);
        assert.deepEqual(await reply, { ok: true, value: existing });
      },
      async () => {
        // The name gets ".zip", and the question is asked about that file.
        const reply = save({ filters: zip, defaultPath: path.join(folder, 'out', 'patch') });
        await answerDialog('Save File', ['Return', { question: true }, 'Return']);
        assert.deepEqual(await reply, { ok: true, value: existing });
      },
      async () => {
        const reply = open({ filters: [{ name: 'Executable', extensions: ['exe'] }] });
        await answerDialog('Open File', ['Escape']);
        assert.deepEqual(await reply, { ok: true, value: null });
      },
      async () => {
        const reply = await open({ multiple: true });
        assert.equal(reply.ok, false, JSON.stringify(reply));
      },
    ];

    let calls = 0;
    for (let index = 0; index < 8; ++index) {
      if (index < dialogs.length) await dialogs[index]();
      calls += await round(rid, index, 300);
    }
    assert.ok(calls >= 2400, String(calls));

    // An answer that comes after the engine dropped the context of its message,
    // then a quiet spell in which the engine drops the next one.
    const late = open({ directory: true, defaultPath: pick });
    await sleep(kIdleContextMs);
    await pickShownFolder();
    assert.deepEqual(await late, { ok: true, value: pick });
    await sleep(kIdleContextMs);
    const stored = await app.bridge('host:store|get', { rid, key: 'key7_0' });
    assert.deepEqual([stored.ok, stored.value?.[0]?.round, stored.value?.[1]], [true, 7, true], JSON.stringify(stored));

    const log = await readFile(path.join(app.dataHome, 'com.quillmere.app', 'logs', 'Quillmere.log'), 'utf8');
    assert.doesNotMatch(log, /\[ERROR\]/);
    assert.equal(await app.closeWindow(), 0);
    console.log(`soak: ${calls} calls and ${dialogs.length + 1} dialogs in ${Date.now() - started} ms`);
  });
});
