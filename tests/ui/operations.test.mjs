// The user's operations and the start-up step: their calls, the status line,
// the header text, the shared busy flag and what is saved when.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fakePage, settle, type } from './fake_host.mjs';

const status = (state) => [state.isError, state.statusMessage];

test('first start with no settings: defaults stay, nothing is validated', async () => {
  const { host, state, operations } = fakePage();
  await operations.mount();
  await settle();
  assert.equal(state.gitPath, 'git');
  assert.equal(state.excludeFilter, '.pdf, .zip, .docx');
  assert.equal(state.gitVersionText, '');
  assert.deepEqual(host.commands(), []);
  assert.equal(host.named('host:store|load').length, 1);
});

test('start-up takes the stored Git path and exclusion text and validates the path', async () => {
  const { host, state, settings, operations } = fakePage({
    store: { gitPath: '/usr/bin/git', excludeFilter: '' },
  });
  await operations.mount();
  await settle();
  assert.equal(state.gitPath, '/usr/bin/git');
  assert.equal(state.excludeFilter, '', 'an empty stored text is taken too');
  assert.equal(state.gitVersionText, 'git version 2.39.5');
  assert.deepEqual(host.named('validate_git').map((call) => call.payload), [{ gitPath: '/usr/bin/git' }]);
  assert.deepEqual(settings.saved, [{ gitPath: '/usr/bin/git', excludeFilter: '' }]);
  assert.equal(host.named('host:store|load').length, 1, 'the store is opened once');
});

test('start-up ignores an empty or non-text stored Git path', async () => {
  for (const stored of ['', 42, null]) {
    const { host, state, operations } = fakePage({ store: { gitPath: stored } });
    await operations.mount();
    await settle();
    assert.equal(state.gitPath, 'git', String(stored));
    assert.deepEqual(host.named('validate_git'), []);
  }
});

test('validateGit words each outcome in the header and saves only a valid path', async () => {
  const cases = [
    { name: 'valid', answer: () => ({ valid: true, version: 'git version 2.39.5' }),
      header: 'git version 2.39.5', saves: 1 },
    { name: 'not Git', answer: () => ({ valid: false, version: '' }),
      header: 'Gitではありません', saves: 0 },
    { name: 'rejected', answer: () => { throw 'Gitの実行に失敗しました: program not found'; },
      header: '検証失敗', saves: 0 },
    { name: 'save fails', answer: () => ({ valid: true, version: 'git version 2.39.5' }),
      saveError: 'Permission denied (os error 13)', header: '検証失敗', saves: 1 },
  ];
  for (const item of cases) {
    const { host, state, operations } = fakePage();
    host.on('validate_git', item.answer);
    if (item.saveError) host.on('host:store|save', () => { throw item.saveError; });
    await operations.validateGit();
    assert.equal(state.gitVersionText, item.header, item.name);
    assert.equal(host.named('host:store|save').length, item.saves, item.name);
    assert.deepEqual(status(state), [false, ''], `${item.name}: status line untouched`);
    assert.equal(state.busy, false, item.name);
  }
});

test('the Git path saved is the one in the field when the answer arrives', async () => {
  const { host, state, settings, operations } = fakePage();
  host.on('validate_git', () => new Promise(() => {}));
  const run = operations.validateGit();
  await settle();
  state.gitPath = '/changed/git';
  host.named('validate_git')[0].resolve({ valid: true, version: 'v' });
  await run;
  assert.equal(settings.content.get('gitPath'), '/changed/git');
});

test('a store that cannot be opened fails every later store use with its error', async () => {
  const { host, state, operations } = fakePage({ store: { gitPath: '/usr/bin/git' } });
  host.on('host:store|load', () => { throw 'store open failed'; });
  await operations.mount();
  await settle();
  assert.equal(state.gitPath, 'git');
  assert.deepEqual(status(state), [false, ''], 'no message at start');

  await type(state, 'repoPath', '/repo');
  state.outputPath = '/out/patch.zip';
  await operations.createZip();
  assert.deepEqual(status(state), [true, '作成失敗: store open failed']);
  assert.equal(host.named('host:store|load').length, 1, 'the opening is tried once');
});

test('browseGit adopts a chosen executable, validates it and reloads', async () => {
  const { host, state, operations } = fakePage();
  await type(state, 'repoPath', '/repo');
  host.on('host:dialog|open', () => '/opt/git/bin/git');
  await operations.browseGit();
  await settle();
  assert.equal(state.gitPath, '/opt/git/bin/git');
  assert.equal(state.gitVersionText, 'git version 2.39.5');
  assert.equal(host.named('get_commit_info').at(-1).payload.gitPath, '/opt/git/bin/git');
});

test('a cancelled, empty or failing dialog changes nothing', async () => {
  const answers = [() => null, () => '', () => 5, () => { throw 'dialog failed'; }];
  for (const answer of answers) {
    const { host, state, operations } = fakePage();
    host.on('host:dialog|open', answer).on('host:dialog|save', answer);
    await operations.browseGit();
    await operations.browseRepo();
    await operations.browseOutput();
    await settle();
    assert.equal(state.gitPath, 'git');
    assert.equal(state.repoPath, '');
    assert.equal(state.outputPath, '');
    assert.deepEqual(status(state), [false, '']);
    assert.deepEqual(host.commands(), []);
  }
});

test('browseOutput takes the chosen path unchanged', async () => {
  const { host, state, operations } = fakePage();
  host.on('host:dialog|save', () => '/tmp/out/patch');
  await operations.browseOutput();
  assert.equal(state.outputPath, '/tmp/out/patch');
  assert.equal(host.commands().length, 0);
});

test('selectRepo: an accepted folder from the dialog reloads twice with the same values', async () => {
  const { host, state, operations } = fakePage();
  state.isError = true;
  state.statusMessage = 'old';
  host.on('host:dialog|open', () => '/repo');
  await operations.browseRepo();
  await settle();
  assert.equal(state.repoPath, '/repo');
  assert.deepEqual(host.commands(), ['validate_repo', 'get_commit_info', 'get_commit_info',
    'get_changed_files', 'get_changed_files']);
  assert.deepEqual(status(state), [false, '']);
  assert.deepEqual(state.commitInfo, { hash: '0123456789abcdef', message: 'Subject' });
});

test('selectRepo: a typed folder already in the state reloads once more', async () => {
  const { host, state, operations } = fakePage();
  await type(state, 'repoPath', '/repo');
  await operations.selectRepo('/repo');
  await settle();
  assert.deepEqual(host.commands(), ['get_commit_info', 'get_changed_files', 'validate_repo',
    'get_commit_info', 'get_changed_files']);
});

test('selectRepo: refusals and empty input', async () => {
  const cases = [
    { name: 'not a repository', answer: () => false, typed: '/plain', dialog: '/plain2',
      status: [true, 'Gitリポジトリではありません'] },
    { name: 'rejected', answer: () => { throw 'Gitの実行に失敗しました: No such file or directory (os error 2)'; },
      typed: '/x', dialog: '/y',
      status: [true, '検証失敗: Gitの実行に失敗しました: No such file or directory (os error 2)'] },
  ];
  for (const item of cases) {
    const { host, state, operations } = fakePage({ git: false });
    host.on('validate_repo', item.answer).on('host:dialog|open', () => item.dialog);
    await type(state, 'repoPath', item.typed);  // its refresh stays unanswered
    await operations.selectRepo(item.typed);
    assert.deepEqual(status(state), item.status, item.name);
    assert.equal(state.repoPath, item.typed, `${item.name}: the typed text stays`);
    await operations.browseRepo();
    assert.equal(state.repoPath, item.typed, `${item.name}: the dialog's folder is not adopted`);
  }

  const { host, state, operations } = fakePage();
  await operations.selectRepo('');
  await type(state, 'gitPath', '');
  await operations.selectRepo('/repo');
  assert.deepEqual(host.commands(), []);
});

test('fetchRemote: progress, success, and the refresh that empties the line', async () => {
  const { host, state, operations } = fakePage({ git: false });
  host.on('get_commit_info', () => ({ hash: 'h', message: 'm' }));
  host.on('get_changed_files', () => ({ files: [] }));
  await type(state, 'repoPath', '/repo');

  host.on('get_changed_files', () => new Promise(() => {}));
  host.on('fetch_remote', () => new Promise(() => {}));
  const fetching = operations.fetchRemote();
  assert.deepEqual(status(state), [false, '更新中...']);
  assert.equal(state.busy, true);

  host.named('fetch_remote')[0].resolve(null);
  await fetching;
  assert.deepEqual(status(state), [false, '更新完了']);
  assert.equal(state.busy, false, 'the fetch clears busy while its refresh still runs');
  assert.equal(host.named('get_commit_info').length, 2);

  await settle();
  host.named('get_changed_files').at(-1).resolve({ files: ['new.txt'] });
  await settle();
  assert.deepEqual(status(state), [false, '']);
  assert.deepEqual(state.changedFiles, ['new.txt']);
});

test('fetchRemote: a rejection and empty fields', async () => {
  const { host, state, operations } = fakePage();
  await operations.fetchRemote();
  assert.deepEqual(host.commands(), [], 'no repository: nothing');

  await type(state, 'repoPath', '/repo');
  host.on('fetch_remote', () => { throw 'Gitエラー: fatal: no remote\n'; });
  await operations.fetchRemote();
  assert.deepEqual(status(state), [true, '失敗: Gitエラー: fatal: no remote\n']);
  assert.equal(state.busy, false);
  assert.equal(host.named('get_commit_info').length, 1, 'no reload after a failed fetch');
});

test('createZip: a missing field stops before any call and leaves busy alone', async () => {
  for (const empty of ['gitPath', 'repoPath', 'outputPath']) {
    const { host, state, operations } = fakePage();
    state.repoPath = '/repo';
    state.outputPath = '/out.zip';
    state[empty] = '';
    state.offset = -5;
    await settle();
    const before = host.calls.length;
    await operations.createZip();
    assert.deepEqual(status(state), [true, '未入力項目があります'], empty);
    assert.equal(host.calls.length, before, empty);
    assert.equal(state.busy, false, empty);
  }
});

test('createZip: sends the split patterns, saves the raw text, then reports success', async () => {
  const { host, state, settings, operations } = fakePage();
  await type(state, 'repoPath', '/repo');
  await type(state, 'offset', 2);
  state.outputPath = '/out/patch';
  state.excludeFilter = ' .pdf, ,.ZIP ,';
  host.on('create_zip', () => new Promise(() => {}));
  const creating = operations.createZip();
  assert.equal(state.busy, true);
  assert.equal(host.named('create_zip')[0].json,
    '{"gitPath":"git","repoPath":"/repo","offset":2,' +
    '"outputPath":"/out/patch","excludePatterns":[".pdf",".ZIP"]}');
  assert.deepEqual(settings.saved, [], 'nothing saved before the archive is written');

  host.named('create_zip')[0].resolve(null);
  await creating;
  assert.deepEqual(settings.saved, [{ excludeFilter: ' .pdf, ,.ZIP ,' }]);
  assert.deepEqual(status(state), [false, '作成成功']);
  assert.equal(state.busy, false);
  assert.equal(host.named('get_commit_info').length, 2, 'no reload after creating');
});

test('createZip: a rejected command or store step shows "作成失敗: " and its text', async () => {
  const cases = [
    { name: 'command', on: 'create_zip', error: 'ファイルを開けませんでした (/out.zip): Permission denied (os error 13)', saved: 0 },
    { name: 'set', on: 'host:store|set', error: 'store set failed', saved: 0 },
    { name: 'save', on: 'host:store|save', error: 'No space left on device (os error 28)', saved: 0 },
  ];
  for (const item of cases) {
    const { host, state, settings, operations } = fakePage();
    host.on('create_zip', () => null).on(item.on, () => { throw item.error; });
    await type(state, 'repoPath', '/repo');
    state.outputPath = '/out.zip';
    await operations.createZip();
    assert.deepEqual(status(state), [true, `作成失敗: ${item.error}`], item.name);
    assert.equal(settings.saved.length, item.saved, item.name);
    assert.equal(state.busy, false, item.name);
  }
});

test('createZip sends a negative or empty offset as it stands', async () => {
  for (const offset of [-1, null]) {
    const { host, state, operations } = fakePage();
    host.on('create_zip', () => { throw 'invalid args `offset` for command `create_zip`: bad'; });
    await type(state, 'repoPath', '/repo');
    await type(state, 'offset', offset);
    state.outputPath = '/out.zip';
    await operations.createZip();
    assert.equal(host.named('create_zip')[0].payload.offset, offset);
    assert.deepEqual(status(state),
      [true, '作成失敗: invalid args `offset` for command `create_zip`: bad']);
  }
});

test('busy is shared: a refresh that ends first clears it while an archive is written', async () => {
  const { host, state, operations } = fakePage();
  await type(state, 'repoPath', '/repo');
  state.outputPath = '/out.zip';
  host.on('create_zip', () => new Promise(() => {}));
  const creating = operations.createZip();
  assert.equal(state.busy, true);
  await type(state, 'offset', 1);         // a keystroke reloads meanwhile
  assert.equal(state.busy, false);
  host.named('create_zip')[0].resolve(null);
  await creating;
  assert.deepEqual(status(state), [false, '作成成功']);
  assert.equal(state.busy, false);
});
