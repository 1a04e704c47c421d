// The page end to end: the program driven through WebKitWebDriver, typing into
// the real fields, against a repository the test makes, with per-user folders
// of its own so that a restart finds the settings of the run before.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, waitFor } from './support/driver.mjs';

const kElementKey = 'element-6066-11e4-a52e-4f735466cecf';
const kEnter = '\uE007';

function git(repo, ...args) {
  return execFileSync('git', args, { cwd: repo, encoding: 'utf8' });
}

// Two commits: the first adds a.txt and b.pdf; the second changes a.txt and
// adds src/c.txt and docs/d.pdf.
async function makeRepository(folder) {
  const repo = path.join(folder, 'repo');
  execFileSync('mkdir', ['-p', path.join(repo, 'src'), path.join(repo, 'docs')]);
  git(repo, 'init', '-q', '-b', 'main');
  git(repo, 'config', 'user.name', 'Page Test');
  git(repo, 'config', 'user.email', 'page@test.invalid');
  const write = (name, text) => execFileSync('sh', ['-c', `printf '%s' "$1" > "$2"`, 'sh', text, path.join(repo, name)]);
  write('a.txt', 'one\n');
  write('b.pdf', 'pdf\n');
  git(repo, 'add', '.');
  git(repo, 'commit', '-q', '-m', 'First commit');
  write('a.txt', 'two\n');
  write('src/c.txt', 'c\n');
  write('docs/d.pdf', 'd\n');
  git(repo, 'add', '.');
  git(repo, 'commit', '-q', '-m', 'Second commit with a subject');
  return repo;
}

/// The page's view of itself: what a user sees of every element.
const kSnapshot = `
  const byId = (id) => document.getElementById(id);
  const shown = (id) => { const e = byId(id); return !e.hidden && getComputedStyle(e).display !== 'none'; };
  return {
    gitPath: byId('git-path').value,
    repoPath: byId('repo-path').value,
    repoPlaceholder: byId('repo-path').placeholder,
    offset: byId('offset').value,
    excludeFilter: byId('exclude-filter').value,
    outputPath: byId('output-path').value,
    outputPlaceholder: byId('output-path').placeholder,
    version: shown('git-version') ? byId('git-version').textContent : null,
    shortHash: shown('short-hash') ? byId('short-hash').textContent : null,
    commit: byId('commit-box').textContent,
    fileCount: byId('file-count').textContent,
    files: [...byId('file-list').querySelectorAll('li')].map((item) => item.textContent),
    fileListText: byId('file-list').textContent,
    progress: shown('progress'),
    status: byId('status').textContent,
    statusColour: byId('status').firstElementChild ? getComputedStyle(byId('status').firstElementChild).color : null,
    fetchDisabled: byId('fetch').disabled,
    create: byId('create').textContent,
    createDisabled: byId('create').disabled,
  };`;

/// The page of one running program, with the few user actions the tests need.
function pageOf(app) {
  const element = async (id) =>
    (await app.session('POST', '/element', { using: 'css selector', value: `#${id}` }))[kElementKey];
  const page = {
    snapshot: () => app.execute(kSnapshot),
    /// Waits until `check(snapshot)` holds and gives that snapshot.
    until: (check, what) =>
      waitFor(async () => {
        const snapshot = await page.snapshot();
        return check(snapshot) ? snapshot : undefined;
      }, { what }).catch(async (error) => {
        error.message += `\nlast seen: ${JSON.stringify(await page.snapshot())}`;
        throw error;
      }),
    /// Types `text` key by key into the field (each key an input event).
    async type(id, text) {
      await app.session('POST', `/element/${await element(id)}/value`, { text });
    },
    async clear(id) {
      await app.session('POST', `/element/${await element(id)}/clear`, {});
    },
    async replace(id, text) {
      await page.clear(id);
      await page.type(id, text);
    },
    async click(id) {
      await app.session('POST', `/element/${await element(id)}/click`, {});
    },
    /// Answers the next open dialog with `answer` in place of the native one,
    /// which the driver cannot reach; every other call goes to the host.
    async answerOpenDialog(answer) {
      await app.execute(
        `const handler = window.webkit.messageHandlers.quillmere;
         const post = handler.postMessage.bind(handler);
         const answer = arguments[0];
         handler.postMessage = (message) => message.name === 'host:dialog|open'
           ? Promise.resolve(JSON.stringify({ ok: true, value: answer }))
           : post(message);`,
        [answer],
      );
    },
  };
  return page;
}

// The error and success colours as the engine computes them (its last digits vary).
const kRed = /^oklch\(0\.577 0\.245 27\.325/;
const kGreen = /^oklch\(0\.627 0\.194 149\.214/;

describe('the page', () => {
  let folder;
  let repo;
  let env;
  let app;
  let page;
  const gitProgram = execFileSync('sh', ['-c', 'command -v git'], { encoding: 'utf8' }).trim();

  const start = async () => {
    app = await launchApp({ env });
    page = pageOf(app);
    await page.until((s) => s.create === 'ZIP作成', 'the page');
  };

  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quillmere-page-'));
    repo = await makeRepository(folder);
    env = { XDG_CONFIG_HOME: path.join(folder, 'config'), XDG_DATA_HOME: path.join(folder, 'data') };
    await start();
  });
  after(async () => {
    await app?.quit();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  test('first start shows the initial state', async () => {
    assert.deepEqual(await page.snapshot(), {
      gitPath: 'git',
      repoPath: '',
      repoPlaceholder: 'C:\\Project',
      offset: '0',
      excludeFilter: '.pdf, .zip, .docx',
      outputPath: '',
      outputPlaceholder: 'C:\\temp\\patch.zip',
      version: null,
      shortHash: null,
      commit: '情報なし',
      fileCount: '変更ファイル (0)',
      files: [],
      fileListText: '変更なし',
      progress: false,
      status: '',
      statusColour: null,
      fetchDisabled: true,
      create: 'ZIP作成',
      createDisabled: false,
    });
  });

  test('typing the Git path and the repository shows the commit and its files', async () => {
    await page.replace('git-path', gitProgram);
    await page.type('repo-path', repo + kEnter);
    const hash = git(repo, 'rev-parse', 'HEAD').trim();
    // Idle as well: the reload that committing the field starts keeps the fetch button disabled.
    const shown = await page.until(
      (s) => s.shortHash !== null && s.fileCount === '変更ファイル (3)' && !s.progress, 'the commit');
    assert.equal(shown.shortHash, hash.slice(0, 7));
    assert.equal(shown.commit, 'Second commit with a subject');
    assert.deepEqual(shown.files, ['a.txt', 'docs/d.pdf', 'src/c.txt']);
    assert.equal(shown.status, '', 'the errors of the incomplete paths are gone');
    assert.equal(shown.fetchDisabled, false);
    assert.equal(shown.version, null, 'typing does not validate the Git path');
  });

  test('changing N shows the commit N steps back', async () => {
    await page.replace('offset', '1');
    // The files arrive after the commit, by a call of their own.
    const shown = await page.until((s) => s.commit === 'First commit' && s.fileCount === '変更ファイル (2)', 'HEAD~1');
    assert.equal(shown.shortHash, git(repo, 'rev-parse', 'HEAD~1').trim().slice(0, 7));
    assert.deepEqual(shown.files, ['a.txt', 'b.pdf']);
    await page.replace('offset', '0');
    await page.until((s) => s.fileCount === '変更ファイル (3)', 'HEAD again');
  });

  test('N past the first commit clears the commit and says so in red', async () => {
    await page.replace('offset', '2');
    const shown = await page.until((s) => s.status !== '', 'the error');
    assert.equal(shown.status, '× 指定されたコミットが存在しません');
    assert.match(shown.statusColour, kRed);
    assert.equal(shown.shortHash, null);
    assert.equal(shown.commit, '情報なし');
    assert.equal(shown.fileListText, '変更なし');
    await page.replace('offset', '0');
    await page.until((s) => s.fileCount === '変更ファイル (3)' && s.status === '', 'HEAD again');
  });

  test('"ZIP作成" with an empty output path asks for the missing field', async () => {
    await page.click('create');
    const shown = await page.snapshot();
    assert.equal(shown.status, '× 未入力項目があります');
    assert.match(shown.statusColour, kRed);
    assert.equal(shown.progress, false);
  });

  test('"ZIP作成" writes the archive and the manifest beside it', async () => {
    const output = path.join(folder, 'out', 'patch.zip');
    await page.type('output-path', output);
    await page.click('create');
    const shown = await page.until((s) => s.status !== '' && !s.createDisabled, 'the archive');
    assert.equal(shown.status, '✓ 作成成功');
    assert.match(shown.statusColour, kGreen);
    const entries = execFileSync('unzip', ['-Z1', output], { encoding: 'utf8' }).split('\n').filter(Boolean);
    assert.deepEqual(entries, ['a.txt', 'src/c.txt', 'readme.txt'], 'the .pdf is excluded');
    assert.ok((await stat(path.join(folder, 'out', 'manifest.txt'))).isFile());
  });

  test('a typed folder that is not a repository is refused and stays in the field', async () => {
    const plain = path.join(folder, 'out');
    await page.replace('repo-path', plain + kEnter);
    const shown = await page.until((s) => s.status === '× Gitリポジトリではありません', 'the refusal');
    assert.equal(shown.repoPath, plain);
    assert.equal(shown.fetchDisabled, false);
    await page.replace('repo-path', repo + kEnter);
    await page.until((s) => s.fileCount === '変更ファイル (3)' && s.status === '', 'the repository again');
  });

  test('the Git path and the exclusion text come back after a restart', async () => {
    await page.answerOpenDialog(gitProgram);
    await page.click('git-browse');
    const validated = await page.until((s) => s.version !== null, 'the Git version');
    assert.match(validated.version, /^git version /);

    await page.replace('exclude-filter', ' .txt ,,');
    await page.click('create');
    await page.until((s) => s.status === '✓ 作成成功', 'the archive');
    const entries = execFileSync('unzip', ['-Z1', path.join(folder, 'out', 'patch.zip')], { encoding: 'utf8' });
    assert.equal(entries, 'docs/d.pdf\nreadme.txt\n');

    const settings = path.join(folder, 'config', 'com.quillmere.app', '.settings.dat');
    assert.deepEqual(JSON.parse(await readFile(settings, 'utf8')),
      { gitPath: gitProgram, excludeFilter: ' .txt ,,' });

    await app.quit();
    await start();
    // The version may arrive before the exclusion text is read: the start-up
    // step does not wait for the Git path's validation.
    const restored = await page.until((s) => s.version !== null && s.excludeFilter !== '.pdf, .zip, .docx',
      'the restored Git path validated and the exclusion text read');
    assert.equal(restored.gitPath, gitProgram);
    assert.equal(restored.excludeFilter, ' .txt ,,');
    assert.match(restored.version, /^git version /);
    assert.equal(restored.repoPath, '', 'the repository is not remembered');
    assert.equal(restored.outputPath, '');
  });

  test('the file list shows each path as Git prints it, spaces included', async () => {
    const spaced = path.join(folder, 'spaced');
    execFileSync('mkdir', ['-p', spaced]);
    git(spaced, 'init', '-q', '-b', 'main');
    git(spaced, 'config', 'user.name', 'Page Test');
    git(spaced, 'config', 'user.email', 'page@test.invalid');
    execFileSync('touch', [path.join(spaced, ' lead.txt'), path.join(spaced, 'two  spaces.txt')]);
    git(spaced, 'add', '.');
    git(spaced, 'commit', '-q', '-m', 'Spaced names');

    await page.replace('repo-path', spaced + kEnter);
    await page.until((s) => s.commit === 'Spaced names' && s.fileCount === '変更ファイル (2)', 'the commit');
    // What is drawn, not only what the items hold: collapsed spaces would misname the files.
    const drawn = await app.execute(
      "return [...document.querySelectorAll('#file-list li')].map((item) => item.innerText);");
    assert.deepEqual(drawn, [' lead.txt', 'two  spaces.txt']);
  });
});

describe('a first start with Git on PATH', () => {
  let folder;
  let app;

  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quillmere-first-'));
    app = await launchApp({
      env: { XDG_CONFIG_HOME: path.join(folder, 'config'), XDG_DATA_HOME: path.join(folder, 'data') },
    });
  });
  after(async () => {
    await app?.quit();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  test('typing only the repository shows its head commit and files', async () => {
    const repo = await makeRepository(folder);
    const page = pageOf(app);
    await page.until((s) => s.create === 'ZIP作成', 'the page');
    await page.type('repo-path', repo);
    const shown = await page.until((s) => s.fileCount === '変更ファイル (3)' && !s.progress, 'the commit');
    assert.equal(shown.gitPath, 'git');
    assert.equal(shown.shortHash, git(repo, 'rev-parse', 'HEAD').trim().slice(0, 7));
    assert.equal(shown.commit, 'Second commit with a subject');
    assert.deepEqual(shown.files, ['a.txt', 'docs/d.pdf', 'src/c.txt']);
    assert.equal(shown.status, '', 'no error is left from the keys typed before');
  });
});
