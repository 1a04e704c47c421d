// The page's interaction state. A value counts as changed only when it differs
// strictly from the one held, so giving a field the same text again fires nothing.
// Listeners hear each change at once (the view draws it); step hooks run once
// after the synchronous step that made changes, with every key that step changed.

export const kDefaultGitPath = 'git';
export const kDefaultExcludeFilter = '.pdf, .zip, .docx';

/// The initial values, matching the markup of index.html.
export function initialValues() {
  return {
    gitPath: kDefaultGitPath,
    repoPath: '',
    offset: 0,
    excludeFilter: kDefaultExcludeFilter,
    outputPath: '',
    gitVersionText: '',
    commitInfo: null,
    changedFiles: [],
    busy: false,
    statusMessage: '',
    isError: false,
  };
}

/// Holds the state as plain properties (`state.gitPath = ...`).
/// `schedule` runs the end-of-step flush; a microtask by default, so every
/// change made before the next await belongs to one step.
export function createState(schedule = queueMicrotask) {
  const values = initialValues();
  const listeners = [];
  const stepHooks = [];
  let pending = new Set();
  let scheduled = false;

  const state = {
    /// Calls `listener(key, value)` after every change.
    onChange(listener) {
      listeners.push(listener);
    },
    /// Calls `hook(changedKeys)` once after each step that changed something.
    afterStep(hook) {
      stepHooks.push(hook);
    },
    /// Ends the current step now: runs the step hooks for the changes so far.
    flush() {
      scheduled = false;
      if (pending.size === 0) return;
      const changed = pending;
      pending = new Set();
      for (const hook of stepHooks) hook(changed);
    },
  };

  for (const key of Object.keys(values)) {
    Object.defineProperty(state, key, {
      enumerable: true,
      get: () => values[key],
      set: (value) => {
        if (values[key] === value) return;
        values[key] = value;
        pending.add(key);
        for (const listener of listeners) listener(key, value);
        if (!scheduled) {
          scheduled = true;
          schedule(() => state.flush());
        }
      },
    });
  }
  return state;
}

/// The `offset` state for a number field's text: none for an empty or
/// unreadable text, otherwise its numeric value (negative, fractional and
/// large values included; the back end judges them).
export function toOffset(text) {
  if (text.trim() === '') return null;
  const number = Number(text);
  return Number.isFinite(number) ? number : null;
}

/// True while `offset` holds a negative number; none is not negative.
export function isNegative(offset) {
  return typeof offset === 'number' && offset < 0;
}
