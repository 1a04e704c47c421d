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

// A dialog's answer counts only when it is a non-empty text.
function chosenPath(answer) {
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

/// The operations over `state` (state.js), `client` and `settings` (bridge.js).
/// Installs the refresh rule on the state's step hook.
export function createOperations({ state, client, settings }) {
  async function refresh() {
    if (state.repoPath === '' || state.gitPath === '') return;
    state.busy = true;
    try {
      state.commitInfo = await client.getCommitInfo(
        state.gitPath, state.repoPath, state.offset);
      const changed = await client.getChangedFiles(
        state.gitPath, state.repoPath, state.offset);
      state.changedFiles = changed.files;
      state.isError = false;
      state.statusMessage = '';
    } catch (error) {
      state.commitInfo = null;
      state.changedFiles = [];
      state.isError = true;
      state.statusMessage = errorText(error);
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
    let path;
    try {
      path = chosenPath(await client.openGitDialog());
    } catch {
      return;
    }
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
        state.isError = true;
        state.statusMessage = kTexts.notRepository;
        return;
      }
    } catch (error) {
      state.isError = true;
      state.statusMessage = kTexts.validationFailedPrefix + errorText(error);
      return;
    }
    await refresh();
  }

  async function browseRepo() {
    let path;
    try {
      path = chosenPath(await client.openFolderDialog());
    } catch {
      return;
    }
    if (path !== null) await selectRepo(path);
  }

  async function fetchRemote() {
    if (state.repoPath === '' || state.gitPath === '') return;
    state.busy = true;
    state.statusMessage = kTexts.fetching;
    state.isError = false;
    try {
      await client.fetchRemote(state.gitPath, state.repoPath);
      state.isError = false;
      state.statusMessage = kTexts.fetched;
      refresh();
    } catch (error) {
      state.isError = true;
      state.statusMessage = kTexts.fetchFailedPrefix + errorText(error);
    } finally {
      state.busy = false;
    }
  }

  async function browseOutput() {
    let path;
    try {
      path = chosenPath(await client.saveZipDialog());
    } catch {
      return;
    }
    if (path !== null) state.outputPath = path;
  }

  async function createZip() {
    if (state.gitPath === '' || state.repoPath === '' || state.outputPath === '') {
      state.isError = true;
      state.statusMessage = kTexts.missingInput;
      return;
    }
    state.busy = true;
    try {
      await client.createZip(state.gitPath, state.repoPath, state.offset,
        state.outputPath, splitExclusions(state.excludeFilter));
      await settings.set('excludeFilter', state.excludeFilter);
      await settings.save();
      state.isError = false;
      state.statusMessage = kTexts.created;
    } catch (error) {
      state.isError = true;
      state.statusMessage = kTexts.createFailedPrefix + errorText(error);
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
