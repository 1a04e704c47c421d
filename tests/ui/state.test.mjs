// The state container, the offset field's reading, the exclusion split and the
// bridge client's wire forms.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { createClient, decodeReply, webViewInvoke } from '../../ui/bridge.js';
import { splitExclusions } from '../../ui/operations.js';
import { createState, initialValues, isNegative, toOffset } from '../../ui/state.js';
import { fileCountText, shortHash } from '../../ui/view.js';
import { fakeHost, settle } from './fake_host.mjs';

test('a state changes only for a strictly different value', async () => {
  const state = createState();
  const heard = [];
  const steps = [];
  state.onChange((key, value) => heard.push([key, value]));
  state.afterStep((changed) => steps.push([...changed].sort()));

  state.repoPath = '';          // same as held: nothing
  state.offset = 0;             // same as held: nothing
  await settle();
  assert.deepEqual(heard, []);
  assert.deepEqual(steps, []);

  state.offset = '0';           // a text is not the number 0
  state.repoPath = 'r';
  state.repoPath = 'r2';
  await settle();
  assert.deepEqual(heard, [['offset', '0'], ['repoPath', 'r'], ['repoPath', 'r2']]);
  assert.deepEqual(steps, [['offset', 'repoPath']], 'one hook call for the whole step');
});

test('each step after an await gets its own hook call', async () => {
  const state = createState();
  const steps = [];
  state.afterStep((changed) => steps.push([...changed]));
  const run = async () => {
    state.gitPath = 'g1';
    await Promise.resolve();
    state.gitPath = 'g2';
    state.busy = true;
  };
  await run();
  await settle();
  assert.deepEqual(steps, [['gitPath'], ['gitPath', 'busy']]);
});

test('flush ends a step at once and leaves nothing for the scheduled flush', () => {
  const queued = [];
  const state = createState((job) => queued.push(job));
  const steps = [];
  state.afterStep((changed) => steps.push([...changed]));
  state.outputPath = 'x';
  state.flush();
  queued.forEach((job) => job());
  assert.deepEqual(steps, [['outputPath']]);
});

test('the markup starts from the initial values of the state', async () => {
  // The page is drawn from index.html before its script runs; the two must agree.
  const html = await readFile(new URL('../../ui/index.html', import.meta.url), 'utf8');
  const attribute = (id, name) => {
    const tag = html.match(new RegExp(`<input id="${id}"[^>]*>`))?.[0];
    assert.ok(tag, `field ${id}`);
    return tag.match(new RegExp(` ${name}="([^"]*)"`))?.[1];
  };
  const values = initialValues();
  const fields = { 'git-path': 'gitPath', 'repo-path': 'repoPath', 'exclude-filter': 'excludeFilter',
    'output-path': 'outputPath' };
  for (const [id, key] of Object.entries(fields)) {
    assert.equal(attribute(id, 'value'), values[key], id);
  }
  assert.equal(toOffset(attribute('offset', 'value')), values.offset);
  assert.equal(attribute('offset', 'min'), '0');
});

test('the offset field text becomes a number or none', () => {
  const cases = [
    ['', null], ['0', 0], ['3', 3], ['2.0', 2], ['2.5', 2.5], ['-1', -1],
    ['-', null], ['1e3', 1000], ['4294967296', 4294967296], ['abc', null], ['1e999', null],
  ];
  for (const [text, expected] of cases) {
    assert.equal(toOffset(text), expected, `text ${JSON.stringify(text)}`);
  }
  assert.equal(isNegative(-1), true);
  assert.equal(isNegative(-0.5), true);
  assert.equal(isNegative(0), false);
  assert.equal(isNegative(null), false);
});

test('the exclusion text splits at commas, trimmed, empty pieces dropped', () => {
  const cases = [
    ['.pdf, .zip, .docx', ['.pdf', '.zip', '.docx']],
    ['', []],
    [' , ,', []],
    ['a,,b, a ', ['a', 'b', 'a']],
    ['\t.log\u3000,\n.tmp ', ['.log', '.tmp']],
    ['one', ['one']],
    ['with space , x', ['with space', 'x']],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual(splitExclusions(text), expected, `text ${JSON.stringify(text)}`);
  }
});

test('the host reply decodes to the value or rejects with the error value', () => {
  assert.deepEqual(decodeReply('{"ok":true,"value":{"hash":"h","message":"m"}}'),
    { hash: 'h', message: 'm' });
  assert.equal(decodeReply('{"ok":true,"value":null}'), null);
  assert.throws(() => decodeReply('{"ok":false,"error":"Gitエラー: fatal\\n"}'),
    (error) => error === 'Gitエラー: fatal\n');
  for (const reply of ['not json', '42', 'null']) {
    assert.throws(() => decodeReply(reply),
      (error) => typeof error === 'string' && error.startsWith('invalid reply from host'),
      reply);
  }
});

test('the web view call posts name and payload to the "quillmere" handler', async () => {
  const posted = [];
  const scope = {
    webkit: {
      messageHandlers: {
        quillmere: {
          postMessage: async (message) => {
            posted.push(message);
            return message.name === 'bad' ? '{"ok":false,"error":"no"}' : '{"ok":true,"value":true}';
          },
        },
      },
    },
  };
  const invoke = webViewInvoke(scope);
  assert.equal(await invoke('validate_repo', { gitPath: 'g', repoPath: 'r' }), true);
  await assert.rejects(invoke('bad', {}), (error) => error === 'no');
  assert.deepEqual(posted[0], { name: 'validate_repo', payload: { gitPath: 'g', repoPath: 'r' } });
  await assert.rejects(webViewInvoke({})('validate_git', {}),
    (error) => error === 'command bridge not available');
});

test('each call goes out with its wire name and argument keys in order', async () => {
  const host = fakeHost();
  const client = createClient(host.invoke);
  client.validateGit('g');
  client.validateRepo('g', 'r');
  client.getCommitInfo('g', 'r', 2.0);
  client.getChangedFiles('g', 'r', null);
  client.fetchRemote('g', 'r');
  client.createZip('g', 'r', 2.5, 'o.zip', ['.pdf']);
  client.openGitDialog();
  client.openFolderDialog();
  client.saveZipDialog();
  client.storeLoad('.settings.dat');
  client.storeGet(1, 'gitPath');
  client.storeSet(1, 'gitPath', 'g');
  client.storeSave(1);
  assert.deepEqual(host.calls.map((call) => [call.name, call.json]), [
    ['validate_git', '{"gitPath":"g"}'],
    ['validate_repo', '{"gitPath":"g","repoPath":"r"}'],
    ['get_commit_info', '{"gitPath":"g","repoPath":"r","offset":2}'],
    ['get_changed_files', '{"gitPath":"g","repoPath":"r","offset":null}'],
    ['fetch_remote', '{"gitPath":"g","repoPath":"r"}'],
    ['create_zip', '{"gitPath":"g","repoPath":"r","offset":2.5,"outputPath":"o.zip","excludePatterns":[".pdf"]}'],
    ['host:dialog|open', '{"options":{"multiple":false,"directory":false,"filters":[{"name":"Executable","extensions":["exe"]}]}}'],
    ['host:dialog|open', '{"options":{"multiple":false,"directory":true}}'],
    ['host:dialog|save', '{"options":{"filters":[{"name":"ZIP","extensions":["zip"]}],"defaultPath":"patch.zip"}}'],
    ['host:store|load', '{"path":".settings.dat"}'],
    ['host:store|get', '{"rid":1,"key":"gitPath"}'],
    ['host:store|set', '{"rid":1,"key":"gitPath","value":"g"}'],
    ['host:store|save', '{"rid":1}'],
  ]);
});

test('the short hash is the first 7 characters, a shorter hash whole', () => {
  const cases = [['0123456789abcdef', '0123456'], ['0123456', '0123456'], ['abc', 'abc'], ['', '']];
  for (const [hash, expected] of cases) assert.equal(shortHash(hash), expected, hash);
  assert.equal(fileCountText([]), '変更ファイル (0)');
  assert.equal(fileCountText(['a', 'b', 'c']), '変更ファイル (3)');
});
