// What the page does: the start-up step, the user's operations and the rule
// that reloads the shown commit. No DOM here; the view calls these.
//
// Every operation catches its own failures and words them on the status line
// (or the header), so none of them ever rejects.

import { isNegative } from './state.js';

export const kTexts = {
  notGit: 'Gitではありません',
  validationFailed: '検証失敗',
  notRepository: 'Gitリポジトリではありません',
  validationFailedPrefix: '検証失敗: ',
  fetching: '更新中...',
  fetched: '更新完了',
  fetchFailedPrefix: '失敗: ',
  missingInput: '未入力項目があります',
  created: '作成成功',
  createFailedPrefix: '作成失敗: ',
};

// The states whose change reloads the commit.
const kRefreshTriggers = ['offset', 'repoPath', 'gitPath'];

/// The exclusion patterns of the filter text: split at commas, each piece
/// trimmed, empty pieces dropped; order and duplicates stay.
export function splitExclusions(text) {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/// The text a rejection carries: the back end's error text as it is.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

// The path a dialog gives: only a non-empty text counts; a cancel, any other
// answer and a failing dialog give null.
async function pickPath(dialog) {
  try {
    const answer = await dialog();
    return typeof answer === 'string' && answer !== '' ? answer : null;
  } catch {
    return null;
  }
}

/// The operations over `state` (state.js), `client` and `settings` (bridge.js).
/// Installs the refresh rule on the state's step hook.
export function createOperations({ state, client, settings }) {
  function report(isError, message) {
    state.isError = isError;
    state.statusMessage = message;
  }

  async function refresh() {
    if (state.repoPath === '' || state.gitPath === '') return;
    state.busy = true;
    try {
      state.commitInfo = await client.getCommitInfo(
        state.gitPath, state.repoPath, state.offset);
      const changed = await client.getChangedFiles(
        state.gitPath, state.repoPath, state.offset);
      state.changedFiles = changed.files;
      report(false, '');
    } catch (error) {
      state.commitInfo = null;
      state.changedFiles = [];
      report(true, errorText(error));
    } finally {
      state.busy = false;
    }
  }

  function refreshRule() {
    if (!isNegative(state.offset)) refresh();
  }

  state.afterStep((changed) => {
    if (kRefreshTriggers.some((key) => changed.has(key))) refreshRule();
  });

  async function validateGit() {
    try {
      const result = await client.validateGit(state.gitPath);
      if (result.valid === true) {
        state.gitVersionText = result.version;
        await settings.set('gitPath', state.gitPath);
        await settings.save();
      } else {
        state.gitVersionText = kTexts.notGit;
      }
    } catch {
      state.gitVersionText = kTexts.validationFailed;
    }
  }

  async function startUp() {
    try {
      const gitPath = await settings.get('gitPath');
      if (typeof gitPath === 'string' && gitPath !== '') {
        state.gitPath = gitPath;
        validateGit();
      }
      const excludeFilter = await settings.get('excludeFilter');
      if (typeof excludeFilter === 'string') state.excludeFilter = excludeFilter;
    } catch {
      // A store that cannot be read leaves the defaults, without a message.
    }
  }

  async function browseGit() {
    const path = await pickPath(client.openGitDialog);
    if (path === null) return;
    state.gitPath = path;
    await validateGit();
  }

  async function selectRepo(path) {
    if (path === '' || state.gitPath === '') return;
    try {
      const valid = await client.validateRepo(state.gitPath, path);
      if (valid === true) {
        state.repoPath = path;
        state.statusMessage = '';
      } else {
        report(true, kTexts.notRepository);
        return;
      }
    } catch (error) {
      report(true, kTexts.validationFailedPrefix + errorText(error));
      return;
    }
    await refresh();
  }

  async function browseRepo() {
    const path = await pickPath(client.openFolderDialog);
    if (path !== null) await selectRepo(path);
  }

  async function fetchRemote() {
    if (state.repoPath === '' || state.gitPath === '') return;
    state.busy = true;
    report(false, kTexts.fetching);
    try {
      await client.fetchRemote(state.gitPath, state.repoPath);
      report(false, kTexts.fetched);
      refresh();
    } catch (error) {
      report(true, kTexts.fetchFailedPrefix + errorText(error));
    } finally {
      state.busy = false;
    }
  }

  async function browseOutput() {
    const path = await pickPath(client.saveZipDialog);
    if (path !== null) state.outputPath = path;
  }

  async function createZip() {
    if (state.gitPath === '' || state.repoPath === '' || state.outputPath === '') {
      report(true, kTexts.missingInput);
      return;
    }
    state.busy = true;
    try {
      await client.createZip(state.gitPath, state.repoPath, state.offset,
        state.outputPath, splitExclusions(state.excludeFilter));
      await settings.set('excludeFilter', state.excludeFilter);
      await settings.save();
      report(false, kTexts.created);
    } catch (error) {
      report(true, kTexts.createFailedPrefix + errorText(error));
    } finally {
      state.busy = false;
    }
  }

  /// The page has taken over its markup: the start-up step, then the refresh
  /// rule's first evaluation.
  function mount() {
    const started = startUp();
    refreshRule();
    return started;
  }

  return {
    mount, startUp, refresh, validateGit, browseGit, selectRepo, browseRepo,
    fetchRemote, browseOutput, createZip,
  };
}
