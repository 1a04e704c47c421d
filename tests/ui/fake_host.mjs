// A fake of the host behind the command bridge, for the page's state tests.
// Every call is recorded; a handler per wire name answers it (a value, a
// thrown error, or a promise), and a call without handler stays pending until
// the test settles it through `calls`.

import { createClient, createSettings } from '../../ui/bridge.js';
import { createOperations } from '../../ui/operations.js';
import { createState } from '../../ui/state.js';

export function fakeHost() {
  const calls = [];
  const handlers = new Map();
  const invoke = (name, payload) =>
    new Promise((resolve, reject) => {
      // The wire form: what JSON makes of the argument object.
      calls.push({ name, payload, json: JSON.stringify(payload), resolve, reject });
      const handler = handlers.get(name);
      if (!handler) return;
      try {
        Promise.resolve(handler(payload)).then(resolve, reject);
      } catch (error) {
        reject(error);
      }
    });
  return {
    invoke,
    calls,
    on(name, handler) {
      handlers.set(name, handler);
      return this;
    },
    /// The calls of one wire name.
    named: (name) => calls.filter((call) => call.name === name),
    /// The wire names of the commands called (host operations left out).
    commands: () => calls.map((call) => call.name).filter((name) => !name.startsWith('host:')),
  };
}

/// A settings store on the fake host, holding `initial` (key -> value).
/// `saved` collects a copy of the content at every save.
export function fakeStore(host, initial = {}) {
  const content = new Map(Object.entries(initial));
  const saved = [];
  host
    .on('host:store|load', () => 7)
    .on('host:store|get', ({ key }) =>
      content.has(key) ? [content.get(key), true] : [null, false])
    .on('host:store|set', ({ key, value }) => {
      content.set(key, value);
      return null;
    })
    .on('host:store|save', () => {
      saved.push(Object.fromEntries(content));
      return null;
    });
  return { content, saved };
}

/// Lets every pending promise job and timer-free continuation run.
export async function settle() {
  for (let i = 0; i < 20; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

/// The page without its view: state, operations and the fake host, with
/// every command answered as for a valid Git and repository unless `git` is
/// false or the test installs other handlers.
export function fakePage({ store = {}, git = true } = {}) {
  const host = fakeHost();
  const settings = fakeStore(host, store);
  if (git) {
    host
      .on('validate_git', () => ({ valid: true, version: 'git version 2.39.5' }))
      .on('validate_repo', () => true)
      .on('get_commit_info', () => ({ hash: '0123456789abcdef', message: 'Subject' }))
      .on('get_changed_files', () => ({ files: ['a.txt', 'src/b.txt'] }))
      .on('fetch_remote', () => null)
      .on('create_zip', () => null);
  }
  const state = createState();
  const client = createClient(host.invoke);
  const operations = createOperations({ state, client, settings: createSettings(client) });
  return { host, settings, state, operations };
}

/// Sets one state the way a keystroke does: one step of its own.
export async function type(state, key, value) {
  state[key] = value;
  await settle();
}
