// The refresh rule and refresh itself: what starts a reload, with which
// values, and what the commit, the paths and the status line show after it.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fakePage, settle, type } from './fake_host.mjs';

const commitCalls = (host) =>
  host.named('get_commit_info').map((call) => call.payload);

test('mount evaluates the rule once; with an empty repository nothing is called', async () => {
  const { host, operations } = fakePage();
  await operations.mount();
  await settle();
  assert.deepEqual(host.commands(), []);
});

test('every keystroke in the repository field starts one refresh with the text so far', async () => {
  const { host, state, operations } = fakePage();
  await operations.mount();
  for (const text of ['/', '/r', '/re', '/rep']) await type(state, 'repoPath', text);
  assert.deepEqual(commitCalls(host).map((payload) => payload.repoPath), ['/', '/r', '/re', '/rep']);
  assert.deepEqual(host.commands().slice(0, 2), ['get_commit_info', 'get_changed_files']);
});

test('changes of several triggers in one step start one refresh', async () => {
  const { host, state } = fakePage();
  state.repoPath = '/repo';
  state.offset = 3;
  state.gitPath = '/usr/bin/git';
  await settle();
  assert.deepEqual(commitCalls(host), [{ gitPath: '/usr/bin/git', repoPath: '/repo', offset: 3 }]);
});

test('only offset, repository and Git path trigger; same values start nothing', async () => {
  const { host, state, settings } = fakePage();
  await type(state, 'repoPath', '/repo');
  await type(state, 'excludeFilter', '.log');
  await type(state, 'outputPath', '/out.zip');
  await type(state, 'repoPath', '/repo');
  await type(state, 'statusMessage', 'x');
  assert.equal(commitCalls(host).length, 1);
  await type(state, 'gitPath', '/usr/bin/git');
  assert.equal(commitCalls(host).length, 2);
  assert.deepEqual(host.named('validate_git'), [], 'typing a Git path does not validate it');
  assert.deepEqual(settings.saved, [], 'typing saves nothing');
});

test('a negative offset reloads nothing and keeps what is shown', async () => {
  const { host, state } = fakePage();
  await type(state, 'repoPath', '/repo');
  const shown = state.commitInfo;
  await type(state, 'offset', -1);
  await type(state, 'offset', -2);
  assert.equal(commitCalls(host).length, 1);
  assert.equal(state.commitInfo, shown);
  assert.deepEqual(state.changedFiles, ['a.txt', 'src/b.txt']);

  await type(state, 'offset', 4);
  assert.deepEqual(commitCalls(host).map((payload) => payload.offset), [0, 4]);
});

test('an empty offset reloads with null and shows the refusal alone', async () => {
  const { host, state } = fakePage();
  await type(state, 'repoPath', '/repo');
  const refusal = 'invalid args `offset` for command `get_commit_info`: invalid type: null, expected u32';
  host.on('get_commit_info', ({ offset }) => {
    if (offset === null) throw refusal;
    return { hash: 'h', message: 'm' };
  });
  await type(state, 'offset', null);
  assert.equal(host.named('get_commit_info').at(-1).json,
    '{"gitPath":"git","repoPath":"/repo","offset":null}');
  assert.equal(state.commitInfo, null);
  assert.deepEqual(state.changedFiles, []);
  assert.equal(state.isError, true);
  assert.equal(state.statusMessage, refusal);
  assert.equal(host.named('get_changed_files').length, 1, 'the failed commit query skips the paths');
});

test('refresh does nothing while the repository or the Git path is empty', async () => {
  const { host, state, operations } = fakePage();
  await type(state, 'gitPath', '');
  await type(state, 'repoPath', '/repo');
  await operations.refresh();
  assert.deepEqual(host.commands(), []);
  assert.equal(state.busy, false);
});

test('refresh shows the commit at once, then the paths, and clears the status line', async () => {
  const { host, state } = fakePage({ git: false });
  host.on('get_commit_info', () => ({ hash: 'abc', message: 'Subject' }));
  state.repoPath = '/repo';
  state.isError = true;
  state.statusMessage = 'old';
  state.flush();
  await settle();
  assert.deepEqual(state.commitInfo, { hash: 'abc', message: 'Subject' });
  assert.equal(state.busy, true);
  assert.equal(state.statusMessage, 'old', 'unchanged until the paths arrive');

  host.named('get_changed_files')[0].resolve({ files: ['x', 'y/z'] });
  await settle();
  assert.deepEqual(state.changedFiles, ['x', 'y/z']);
  assert.equal(state.isError, false);
  assert.equal(state.statusMessage, '');
  assert.equal(state.busy, false);
});

test('a failed path query clears the commit as well and shows the error text alone', async () => {
  const { host, state } = fakePage();
  await type(state, 'repoPath', '/repo');
  host.on('get_changed_files', () => {
    throw 'Gitエラー: fatal: bad revision\n';
  });
  await type(state, 'offset', 1);
  assert.equal(state.commitInfo, null);
  assert.deepEqual(state.changedFiles, []);
  assert.equal(state.isError, true);
  assert.equal(state.statusMessage, 'Gitエラー: fatal: bad revision\n');
  assert.equal(state.busy, false);
});

test('overlapping refreshes each apply their own answers; the last to arrive shows', async () => {
  const { host, state } = fakePage({ git: false });
  await type(state, 'repoPath', '/a');
  await type(state, 'repoPath', '/b');
  const [first, second] = host.named('get_commit_info');
  second.resolve({ hash: 'bbbbbbbb', message: 'B' });
  await settle();
  first.resolve({ hash: 'aaaaaaaa', message: 'A' });
  await settle();
  assert.equal(state.commitInfo.message, 'A');
  // Both refreshes now wait for their paths; the first to finish clears busy.
  assert.equal(state.busy, true);
  host.named('get_changed_files')[0].resolve({ files: ['b'] });
  await settle();
  assert.equal(state.busy, false, 'cleared although the other refresh still runs');
  host.named('get_changed_files')[1].resolve({ files: ['a'] });
  await settle();
  assert.deepEqual(state.changedFiles, ['a']);
});
