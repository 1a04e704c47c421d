// The view: takes over the markup of index.html, binds the fields two-way to
// the state and draws every change. The only module that touches the DOM.
// Texts go in as text nodes, never as markup.

import { toOffset } from './state.js';

export const kViewTexts = {
  noCommit: '情報なし',
  noFiles: '変更なし',
  create: 'ZIP作成',
  creating: '作成中...',
  errorMark: '× ',
  successMark: '✓ ',
};

/// "変更ファイル (N)" for a list of N paths.
export function fileCountText(files) {
  return `変更ファイル (${files.length})`;
}

/// The short hash: the first 7 characters (the whole hash when shorter).
export function shortHash(hash) {
  return hash.slice(0, 7);
}

// The text fields and the state each of them holds.
const kTextFields = {
  'git-path': 'gitPath',
  'repo-path': 'repoPath',
  'exclude-filter': 'excludeFilter',
  'output-path': 'outputPath',
};

function paragraph(document, text, className) {
  const element = document.createElement('p');
  element.className = className;
  element.textContent = text;
  return element;
}

/// Binds `document` to `state` and the user's actions to `operations`.
export function mountView(document, state, operations) {
  const byId = (id) => document.getElementById(id);
  const element = {
    version: byId('git-version'),
    offset: byId('offset'),
    fetch: byId('fetch'),
    shortHash: byId('short-hash'),
    commitBox: byId('commit-box'),
    fileCount: byId('file-count'),
    fileList: byId('file-list'),
    progress: byId('progress'),
    status: byId('status'),
    create: byId('create'),
  };

  for (const [id, key] of Object.entries(kTextFields)) {
    const field = byId(id);
    field.addEventListener('input', () => {
      state[key] = field.value;
    });
  }
  element.offset.addEventListener('input', () => {
    state.offset = toOffset(element.offset.value);
  });
  byId('repo-path').addEventListener('change', (event) => {
    operations.selectRepo(event.target.value);
  });
  byId('git-browse').addEventListener('click', () => operations.browseGit());
  byId('repo-browse').addEventListener('click', () => operations.browseRepo());
  element.fetch.addEventListener('click', () => operations.fetchRemote());
  byId('output-browse').addEventListener('click', () => operations.browseOutput());
  element.create.addEventListener('click', () => operations.createZip());

  function drawField(key) {
    for (const [id, fieldKey] of Object.entries(kTextFields)) {
      const field = byId(id);
      if (fieldKey === key && field.value !== state[key]) field.value = state[key];
    }
    // The number field keeps its own spelling ("2.0") while it means the state.
    if (key === 'offset' && toOffset(element.offset.value) !== state.offset) {
      element.offset.value = state.offset === null ? '' : String(state.offset);
    }
  }

  function drawButtons() {
    element.fetch.disabled = state.repoPath === '' || state.busy;
    element.create.disabled = state.busy;
    element.create.textContent = state.busy ? kViewTexts.creating : kViewTexts.create;
    element.progress.hidden = !state.busy;
  }

  function drawCommit() {
    const info = state.commitInfo;
    element.shortHash.hidden = info === null;
    element.shortHash.textContent = info === null ? '' : shortHash(info.hash);
    element.commitBox.replaceChildren(info === null
      ? paragraph(document, kViewTexts.noCommit, 'empty')
      : paragraph(document, info.message, 'message'));
  }

  function drawFiles() {
    const files = state.changedFiles;
    element.fileCount.textContent = fileCountText(files);
    if (files.length === 0) {
      element.fileList.replaceChildren(paragraph(document, kViewTexts.noFiles, 'empty'));
      return;
    }
    const list = document.createElement('ul');
    for (const path of files) {
      const item = document.createElement('li');
      item.textContent = path;
      list.append(item);
    }
    element.fileList.replaceChildren(list);
  }

  function drawStatus() {
    if (state.statusMessage === '') {
      element.status.replaceChildren();
      return;
    }
    const text = (state.isError ? kViewTexts.errorMark : kViewTexts.successMark)
      + state.statusMessage;
    element.status.replaceChildren(
      paragraph(document, text, state.isError ? 'status-text error' : 'status-text success'));
  }

  function drawVersion() {
    element.version.hidden = state.gitVersionText === '';
    element.version.textContent = state.gitVersionText;
  }

  const drawers = {
    gitPath: drawField,
    repoPath: (key) => { drawField(key); drawButtons(); },
    offset: drawField,
    excludeFilter: drawField,
    outputPath: drawField,
    gitVersionText: drawVersion,
    commitInfo: drawCommit,
    changedFiles: drawFiles,
    busy: drawButtons,
    statusMessage: drawStatus,
    isError: drawStatus,
  };
  state.onChange((key) => drawers[key](key));
  for (const [key, draw] of Object.entries(drawers)) draw(key);
}
