// The bridge message: JSON payloads as they are, buffers as Base64 bytes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bridgeMessage } from '../../ui/bridge.js';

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
