// The end-to-end driver itself: the folders of a program go only after every
// process of it has ended, even one that writes there after the program.
import assert from 'node:assert/strict';
import { chmod, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildDir, launchApp } from './support/driver.mjs';
import { processTree, waitForEnd } from './support/processes.mjs';

describe('the driver\'s stop', () => {
  let folder;
  // The late writer logs into `folder`: it goes only after the writer has
  // ended, also when a stop did not wait for it.
  let writerPid;
  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quillmere-e2e-driver-'));
  });
  after(async () => {
    if (writerPid) {
      const left = await waitForEnd(await processTree(writerPid, -1), 30000);
      assert.deepEqual(left, [], 'the late writer still runs');
    }
    await rm(folder, { recursive: true, force: true });
  });

  test('waits for a child that writes into the data folder after the program has ended', async () => {
    // Stands in for a web process: it outlives the program by a moment and
    // writes its last files into the folder meanwhile. Its log, outside that
    // folder, says which writes found the folder and whether all its files
    // were still there when it ended: only a stop that waited for it sees
    // every one of them.
    const log = path.join(folder, 'late-writer.log');
    const writer = path.join(folder, 'late-writer.sh');
    await writeFile(writer, `#!/bin/sh
echo $$ > '${log}'
while kill -0 "$1" 2>/dev/null; do sleep 0.05; done
for i in $(seq 20); do
  if { : > "$XDG_DATA_HOME/late-$i"; } 2>/dev/null; then echo "wrote $i"; else echo "could not write $i"; fi >> '${log}'
  sleep 0.05
done
missing=0
for i in $(seq 20); do [ -e "$XDG_DATA_HOME/late-$i" ] || missing=$((missing + 1)); done
echo "ended with $missing missing" >> '${log}'
`);
    const wrapper = path.join(folder, 'with-late-writer.sh');
    await writeFile(wrapper, `#!/bin/sh
'${writer}' $$ &
exec '${path.join(buildDir(), 'quillmere-automation')}' "$@"
`);
    await chmod(writer, 0o755);
    await chmod(wrapper, 0o755);
    const app = await launchApp({ program: wrapper });
    assert.equal(await app.execute('return location.href'), 'quillmere://localhost/index.html');
    await app.quit();
    const [pid, ...lines] = (await readFile(log, 'utf8')).trim().split('\n');
    writerPid = Number(pid);
    await assert.rejects(stat(app.home), { code: 'ENOENT' }, `${app.home} is left behind`);
    const expected = [...Array.from({ length: 20 }, (_, i) => `wrote ${i + 1}`), 'ended with 0 missing'];
    assert.deepEqual(lines, expected, 'the writer\'s log, read as soon as the driver has stopped');
  });
});
