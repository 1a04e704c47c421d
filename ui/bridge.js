// The client side of the command bridge: the six commands of the back end and
// the dialog and settings-store operations of the host.
//
// A raw call takes the wire name and the argument object and settles with the
// host's answer: the value, or a rejection with the error value itself (for the
// six commands the error text, unchanged).

/// The raw call through the web view's script message handler "quillmere".
/// The handler's promise resolves with one JSON text {ok, value} or {ok, error}.
/// An ArrayBuffer or typed-array payload travels as raw bytes. A call whose
/// message cannot be cloned (a function or a Symbol in its name or payload) is
/// rejected at once and not posted.
export function webViewInvoke(scope = globalThis) {
  return async (name, payload) => {
    const handler = scope.webkit?.messageHandlers?.quillmere;
    if (!handler) throw 'command bridge not available';
    const message = bridgeMessage(name, payload);
    if (!canBeCloned(message)) {
      throw `the call \`${callLabel(name)}\` cannot be sent: its name or payload holds a value that cannot be cloned, such as a function or a Symbol`;
    }
    return decodeReply(await handler.postMessage(message));
  };
}

// The engine drops a message it cannot clone and never answers it.
function canBeCloned(message) {
  try {
    structuredClone(message);
    return true;
  } catch (error) {
    if (error?.name === 'DataCloneError') return false;
    throw error;
  }
}

function callLabel(name) {
  if (typeof name === 'string' || typeof name === 'symbol') return String(name);
  return `(a ${typeof name})`;
}

/// The message for one call: {name, payload}, or {name, bytes} with the bytes
/// of a buffer payload in Base64, since the engine hands the host a typed
/// array as a plain object of its elements and an ArrayBuffer as an empty one.
export function bridgeMessage(name, payload) {
  let bytes = null;
  if (payload instanceof ArrayBuffer) bytes = new Uint8Array(payload);
  else if (ArrayBuffer.isView(payload)) {
    bytes = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
  }
  return bytes === null ? { name, payload } : { name, bytes: toBase64(bytes) };
}

function toBase64(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/// Turns the host's reply text into the value, or throws the error value.
export function decodeReply(reply) {
  let answer;
  try {
    answer = JSON.parse(reply);
  } catch {
    throw `invalid reply from host: ${String(reply)}`;
  }
  if (answer === null || typeof answer !== 'object') {
    throw `invalid reply from host: ${String(reply)}`;
  }
  if (answer.ok === true) return answer.value;
  throw answer.error;
}

/// The calls the page makes, over a raw call `invoke(name, payload)`.
/// Argument keys go in the order the back end documents; `offset` travels as
/// a JSON number, or null when the field holds none.
export function createClient(invoke) {
  const host = (module, operation, payload) =>
    invoke(`host:${module}|${operation}`, payload);
  return {
    validateGit: (gitPath) => invoke('validate_git', { gitPath }),
    validateRepo: (gitPath, repoPath) =>
      invoke('validate_repo', { gitPath, repoPath }),
    getCommitInfo: (gitPath, repoPath, offset) =>
      invoke('get_commit_info', { gitPath, repoPath, offset }),
    getChangedFiles: (gitPath, repoPath, offset) =>
      invoke('get_changed_files', { gitPath, repoPath, offset }),
    fetchRemote: (gitPath, repoPath) =>
      invoke('fetch_remote', { gitPath, repoPath }),
    createZip: (gitPath, repoPath, offset, outputPath, excludePatterns) =>
      invoke('create_zip', {
        gitPath,
        repoPath,
        offset,
        outputPath,
        excludePatterns,
      }),

    openGitDialog: () =>
      host('dialog', 'open', {
        options: {
          multiple: false,
          directory: false,
          filters: [{ name: 'Executable', extensions: ['exe'] }],
        },
      }),
    openFolderDialog: () =>
      host('dialog', 'open', { options: { multiple: false, directory: true } }),
    saveZipDialog: () =>
      host('dialog', 'save', {
        options: {
          filters: [{ name: 'ZIP', extensions: ['zip'] }],
          defaultPath: 'patch.zip',
        },
      }),

    storeLoad: (path) => host('store', 'load', { path }),
    storeGet: (rid, key) => host('store', 'get', { rid, key }),
    storeSet: (rid, key, value) => host('store', 'set', { rid, key, value }),
    storeSave: (rid) => host('store', 'save', { rid }),
  };
}

export const kSettingsFile = '.settings.dat';

/// The page's one settings store. It is opened on first use and the handle kept
/// for the life of the page; the opening is tried once, and when it failed
/// every later operation fails with that same error.
export function createSettings(client) {
  let opened = null;
  const rid = () => (opened ??= client.storeLoad(kSettingsFile));
  return {
    /// The stored value, or undefined when the key is absent.
    async get(key) {
      const [value, present] = await client.storeGet(await rid(), key);
      return present === true ? value : undefined;
    },
    async set(key, value) {
      await client.storeSet(await rid(), key, value);
    },
    async save() {
      await client.storeSave(await rid());
    },
  };
}
