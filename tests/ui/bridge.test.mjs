// The bridge message: JSON payloads as they are, buffers as Base64 bytes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bridgeMessage, webViewInvoke } from '../../ui/bridge.js';

test('a buffer payload travels as its bytes, a view as the bytes it covers', () => {
  const buffer = new Uint8Array([0, 1, 2, 250, 255]).buffer;
  const cases = [
    [new Uint8Array([1, 2]), 'AQI='],
    [buffer, 'AAEC+v8='],
    [new Uint8Array(buffer, 1, 3), 'AQL6'],
    [new Uint16Array([0x0201]), 'AQI='],
    [new DataView(buffer, 3), '+v8='],
    [new Uint8Array(0), ''],
  ];
  for (const [payload, bytes] of cases) {
    assert.deepEqual(bridgeMessage('validate_git', payload), { name: 'validate_git', bytes }, String(payload));
  }
  const large = new Uint8Array(200000).map((_, i) => i % 251);
  assert.equal(Buffer.from(bridgeMessage('x', large).bytes, 'base64').equals(Buffer.from(large)), true);
});

test('every other payload travels as it is', () => {
  for (const payload of [{ gitPath: 'git' }, [1, 2], 'text', null, undefined, { nested: new Uint8Array([1]) }]) {
    assert.deepEqual(bridgeMessage('n', payload), { name: 'n', payload });
  }
});

// A stand-in for the web view's handler that, as the engine does with a
// message it cannot clone, drops it and leaves the reply pending.
function droppingScope() {
  const posted = [];
  const scope = {
    webkit: {
      messageHandlers: {
        quillmere: {
          postMessage(message) {
            posted.push(message);
            return new Promise(() => {});
          },
        },
      },
    },
  };
  return { scope, posted };
}

// How the call settled, or 'pending' when it had not within the bound.
async function settledWithin(promise, ms) {
  let timer;
  const bound = new Promise((resolve) => {
    timer = setTimeout(() => resolve(['pending']), ms);
  });
  try {
    return await Promise.race([
      promise.then((value) => ['resolved', value], (error) => ['rejected', error]),
      bound,
    ]);
  } finally {
    clearTimeout(timer);
  }
}

test('a call whose name or payload cannot be cloned is rejected at once and never posted', async () => {
  const cannot = (label) =>
    `the call \`${label}\` cannot be sent: its name or payload holds a value that cannot be cloned, such as a function or a Symbol`;
  const cases = [
    ['validate_git', { gitPath: 'git', f: () => 1 }, 'validate_git'],
    ['validate_git', { gitPath: Symbol('git') }, 'validate_git'],
    ['get_commit_info', [1, { deep: [Symbol.iterator] }], 'get_commit_info'],
    ['validate_git', () => 1, 'validate_git'],
    ['validate_git', Symbol('payload'), 'validate_git'],
    [Symbol('name'), { gitPath: 'git' }, 'Symbol(name)'],
    [() => 'validate_git', { gitPath: 'git' }, '(a function)'],
  ];
  for (const [name, payload, label] of cases) {
    const { scope, posted } = droppingScope();
    assert.deepEqual(await settledWithin(webViewInvoke(scope)(name, payload), 2000), ['rejected', cannot(label)], label);
    assert.equal(posted.length, 0, label);
  }
});

test('a call that can be cloned is posted as it is', async () => {
  const { scope, posted } = droppingScope();
  // The message is posted before the call's first wait; the reply never comes.
  for (const payload of [{ gitPath: 'git', when: new Date(0), nothing: undefined }, new Uint8Array([1]), null]) {
    webViewInvoke(scope)('validate_git', payload);
  }
  assert.deepEqual(posted, [
    { name: 'validate_git', payload: { gitPath: 'git', when: new Date(0), nothing: undefined } },
    { name: 'validate_git', bytes: 'AQ==' },
    { name: 'validate_git', payload: null },
  ]);
});
