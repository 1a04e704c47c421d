// The end-to-end driver itself: the folders of a program go only after every
// process of it has ended, even one that writes there after the program.
import assert from 'node:assert/strict';
import { chmod, mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildDir, launchApp } from './support/driver.mjs';

describe('the driver\'s stop', () => {
  let folder;
  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quillmere-e2e-driver-'));
  });
  after(async () => {
    await rm(folder, { recursive: true, force: true });
  });

  test('waits for a child that writes into the data folder after the program has ended', async () => {
    // Stands in for a web process: it outlives the program by a moment and
    // writes its last files into the folder meanwhile.
    const writer = path.join(folder, 'late-writer.sh');
    await writeFile(writer, `#!/bin/sh
while kill -0 "$1" 2>/dev/null; do sleep 0.05; done
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
  : > "$XDG_DATA_HOME/late-$i"
  sleep 0.05
done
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
    await assert.rejects(stat(app.home), { code: 'ENOENT' }, `${app.home} is left behind`);
  });
});
