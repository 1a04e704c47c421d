// The command bridge through the real window: whole names, bytes payloads and
// the file-system facility's path rule after a real folder pick.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { answerDialog, pickShownFolder, pressUntil } from './support/dialogs.mjs';
import { launchApp } from './support/driver.mjs';

describe('the bridge', () => {
  let app;
  let folder;
  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quillmere-e2e-bridge-'));
    app = await launchApp();
  });
  after(async () => {
    await app?.quit();
    await rm(folder, { recursive: true, force: true });
  });

  test('compares the whole command name, U+0000 included', async () => {
    const cases = [
      ['validate_git\u0000junk', 'Command validate_git\u0000junk not found'],
      ['validate_gi\u0000t', 'Command validate_gi\u0000t not found'],
      ['host:store|load\u0000x', 'Command host:store|load\u0000x not allowed by ACL'],
    ];
    for (const [name, error] of cases) {
      assert.deepEqual(await app.bridge(name, { gitPath: 'git', path: '.settings.dat' }), { ok: false, error });
    }
  });

  test('hands an ArrayBuffer or typed-array payload to the command surface as raw bytes', async () => {
    const outcomes = await app.executeAsync(
      `const done = arguments[0];
       import('/bridge.js').then(async ({ webViewInvoke }) => {
         const invoke = webViewInvoke();
         const settle = (promise) => promise.then((value) => ['resolved', value], (error) => ['rejected', error]);
         done([
           await settle(invoke('validate_git', new Uint8Array([1, 2]))),
           await settle(invoke('get_commit_info', new Uint8Array([1, 2, 3]).buffer)),
           await settle(invoke('validate_git', { gitPath: 'git' }).then((v) => v.valid)),
         ]);
       }, (error) => done(String(error)));`,
    );
    const bytesText = (command, key) =>
      `invalid args \`${key}\` for command \`${command}\`: command ${command} expected a value for key ${key} but the IPC call used a bytes payload`;
    assert.deepEqual(outcomes, [
      ['rejected', bytesText('validate_git', 'gitPath')],
      ['rejected', bytesText('get_commit_info', 'gitPath')],
      ['resolved', true],
    ]);
  });

  test('a call whose name or payload cannot be cloned is rejected at once', async () => {
    // Each call against a bound inside the page: a dropped message never settles.
    const outcomes = await app.executeAsync(
      `const done = arguments[0];
       import('/bridge.js').then(async ({ webViewInvoke }) => {
         const invoke = webViewInvoke();
         const settle = (promise) => Promise.race([
           promise.then((value) => ['resolved', value], (error) => ['rejected', error]),
           new Promise((resolve) => setTimeout(() => resolve(['pending']), 5000)),
         ]);
         done(await Promise.all([
           settle(invoke('validate_git', { gitPath: 'git', f: () => 1 })),
           settle(invoke('validate_git', { gitPath: Symbol('git') })),
           settle(invoke('validate_git', () => 1)),
           settle(invoke(Symbol('name'), { gitPath: 'git' })),
           settle(invoke('validate_git', { gitPath: 'git' }).then((v) => v.valid)),
         ]));
       }, (error) => done(String(error)));`,
    );
    const cannot = (label) =>
      `the call \`${label}\` cannot be sent: its name or payload holds a value that cannot be cloned, such as a function or a Symbol`;
    assert.deepEqual(outcomes, [
      ['rejected', cannot('validate_git')],
      ['rejected', cannot('validate_git')],
      ['rejected', cannot('validate_git')],
      ['rejected', cannot('Symbol(name)')],
      ['resolved', true],
    ]);
  });

  test('file-system reads of a named pipe in the picked folder are refused at once', async () => {
    const pick = path.join(folder, 'pipes');
    await mkdir(pick);
    execFileSync('mkfifo', [path.join(pick, 'pipe')]);
    const picked = app.bridge('host:dialog|open', { options: { directory: true, defaultPath: pick } });
    await pickShownFolder();
    assert.deepEqual(await picked, { ok: true, value: pick });
    const refusal = `cannot open the file (${path.join(pick, 'pipe')}): Operation not supported (os error 95)`;
    for (const operation of ['read_file', 'read_text_file', 'read_text_file_lines']) {
      assert.deepEqual(await app.bridge(`host:fs|${operation}`, { path: path.join(pick, 'pipe') }),
                       { ok: false, error: refusal }, operation);
    }
  });

  test('the save dialog asks and answers nothing when the name with ".zip" is a folder', async () => {
    const out = path.join(folder, 'save');
    await mkdir(path.join(out, 'a.zip'), { recursive: true });
    const reply = app.bridge('host:dialog|save', {
      options: { filters: [{ name: 'ZIP', extensions: ['zip'] }], defaultPath: path.join(out, 'a') },
    });
    // Return on "a" leaves the chooser open: the keys that follow give it
    // another name. A replace question would come up in the pause, take those
    // keys and answer "a.zip"; an answer would come before them. When the
    // chooser has completed "a" to the folder's name by then, it enters the
    // folder itself, the name lands there, and the Return that follows may be
    // dropped while the folder loads.
    let settled = false;
    reply.then(() => { settled = true; }, () => { settled = true; });
    await answerDialog('Save File', ['Return', { pause: 700 }, 'ctrl+a', { type: 'c' }]);
    await pressUntil('Save File', 'Return', () => settled);
    const answer = await reply;
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.ok([path.join(out, 'c.zip'), path.join(out, 'a.zip', 'c.zip')].includes(answer.value), answer.value);
  });

  test('the save dialog\'s name field completes a typed name with Tab, and the answer gets ".zip"', async () => {
    const out = path.join(folder, 'complete');
    await mkdir(out);
    for (const name of ['release-a.zip', 'release-b.zip', 'other.zip']) await writeFile(path.join(out, name), '');
    const reply = app.bridge('host:dialog|save', {
      options: { filters: [{ name: 'ZIP', extensions: ['zip'] }], defaultPath: path.join(out, 'x') },
    });
    let settled = false;
    reply.then(() => { settled = true; }, () => { settled = true; });
    // Tab completes only once the field has matched what was typed against
    // the folder; a Tab after the completion adds nothing, so a few of them
    // complete "rel" to the common part of the two names exactly once.
    const tabs = Array.from({ length: 5 }, () => ['Tab', { pause: 300 }]).flat();
    await answerDialog('Save File', ['ctrl+a', { type: 'rel' }, ...tabs]);
    await pressUntil('Save File', 'Return', () => settled);
    assert.deepEqual(await reply, { ok: true, value: path.join(out, 'release-.zip') });
  });

  test('file-system reads reach nothing through links that the pick did not allow', async () => {
    const pick = path.join(folder, 'pick');
    await mkdir(path.join(pick, 'sub'), { recursive: true });
    await mkdir(path.join(folder, 'outside'));
    await writeFile(path.join(pick, 'a.txt'), 'inside');
    await writeFile(path.join(pick, 'sub', 'b.txt'), 'below');
    await writeFile(path.join(folder, 'outside', 'secret.txt'), 'secret');
    await symlink(path.join(folder, 'outside', 'secret.txt'), path.join(pick, 'pw'));
    await symlink('../outside', path.join(pick, 'etc'));
    await symlink('a.txt', path.join(pick, 'same'));

    const picked = app.bridge('host:dialog|open', { options: { directory: true, defaultPath: pick } });
    await pickShownFolder();
    assert.deepEqual(await picked, { ok: true, value: pick });

    const read = (operation, p) => app.bridge(`host:fs|${operation}`, { path: p });
    const refused = [
      ['read_text_file', path.join(pick, 'pw')],
      ['read_file', path.join(pick, 'pw')],
      ['read_dir', path.join(pick, 'etc')],
      ['read_text_file', path.join(pick, 'etc', 'secret.txt')],
      ['read_text_file', `${pick}/sub/../a.txt`],
    ];
    for (const [operation, p] of refused) {
      assert.deepEqual(await read(operation, p), { ok: false, error: `forbidden path: ${p}` }, p);
    }
    assert.deepEqual(await read('read_text_file', path.join(pick, 'same')), { ok: true, value: 'inside' });
    assert.deepEqual(await read('read_text_file', path.join(pick, 'a.txt')), { ok: true, value: 'inside' });
  });
});
