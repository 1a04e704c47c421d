// The display wrapper itself (support/run-with-display.mjs): it answers the
// command's own status also when the display server has ended first.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmod, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { waitFor } from './support/wait.mjs';

const wrapperPath = path.join(path.dirname(fileURLToPath(import.meta.url)), 'support', 'run-with-display.mjs');

/// Runs the wrapper on `command`; `env` is added to its environment. Gives the
/// child and a promise of { code, signal, stderr } at its end.
function runWrapper(command, env = {}) {
  const child = spawn(process.execPath, [wrapperPath, ...command], {
    env: { ...process.env, ...env },
    stdio: ['pipe', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const ended = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({ code, signal, stderr }));
  });
  return { child, ended };
}

describe('the display wrapper', () => {
  let folder;
  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quillmere-e2e-display-'));
  });
  after(async () => {
    await rm(folder, { recursive: true, force: true });
  });

  for (const status of [0, 7]) {
    test(`answers the command's status ${status} when the display server has ended before the command`, async () => {
      const caseFolder = await mkdtemp(path.join(folder, 'case-'));
      const pidFile = path.join(caseFolder, 'server-pid');
      const started = path.join(caseFolder, 'started');
      execFileSync('mkfifo', [started]);
      // Gives a display, waits until the command has started, and ends.
      const server = path.join(caseFolder, 'server.sh');
      await writeFile(server, `#!/bin/sh
echo $$ > '${pidFile}'
echo 99 >&3
read line < '${started}'
`);
      await chmod(server, 0o755);
      // Tells the server it has started, then ends with its status once its
      // standard input (the test's pipe, through the wrapper) is closed.
      const { child, ended } = runWrapper(
        ['/bin/sh', '-c', `echo > '${started}'; cat > /dev/null; exit ${status}`],
        { QUILLMERE_DISPLAY_SERVER: server },
      );
      const serverPid = await waitFor(async () => (await readFile(pidFile, 'utf8')).trim() || undefined, {
        what: 'the stand-in server to start',
      });
      // Its entry goes once the wrapper has reaped it, so the wrapper has seen
      // its end before the command ends.
      await waitFor(() => stat(`/proc/${serverPid}`).then(() => undefined, () => true), {
        what: 'the stand-in server to end',
      });
      child.stdin.end();
      const result = await ended;
      assert.equal(result.signal, null, result.stderr);
      assert.equal(result.code, status, result.stderr);
      assert.match(result.stderr, /the display server ended before the command did/);
    });
  }

  test('fails when the display server ends before it gives a display', async () => {
    const server = path.join(folder, 'silent-server.sh');
    await writeFile(server, '#!/bin/sh\necho "no screens found" >&2\nexit 1\n');
    await chmod(server, 0o755);
    const { child, ended } = runWrapper(['/bin/true'], { QUILLMERE_DISPLAY_SERVER: server });
    child.stdin.end();
    const result = await ended;
    assert.equal(result.code, 1, result.stderr);
    assert.match(result.stderr, /Xvfb ended before it gave a display \(1\)/);
  });

  test('answers the command\'s status on a real display, where DISPLAY names it', async () => {
    const { child, ended } = runWrapper(['/bin/sh', '-c', 'case "$DISPLAY" in :[0-9]*) exit 7;; esac; exit 1']);
    child.stdin.end();
    const result = await ended;
    assert.equal(result.code, 7, result.stderr);
    assert.equal(result.stderr, '');
  });
});
