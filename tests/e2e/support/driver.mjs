// WebDriver support for the end-to-end tests: starts WebKitWebDriver, opens a
// session on build/quillmere-automation with its own per-user folders, and
// offers the few commands the tests need. Needs a display (run-with-display.mjs).
import { spawn } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { fileURLToPath } from 'node:url';

import { listeningPorts } from './listening.mjs';
import { describeProcesses, processTree, signalAll, waitForEnd } from './processes.mjs';
import { sleep, waitFor } from './wait.mjs';

export { sleep, waitFor };

const supportDir = path.dirname(fileURLToPath(import.meta.url));
const recordExit = path.join(supportDir, 'record-exit.sh');

// How long the program and its web processes get to end after SIGTERM, and
// what may be left after SIGKILL: a loaded machine can take seconds to end WebKit.
const kTermGraceMs = 15000;
const kKillGraceMs = 5000;

// Clean-up failures (processes that would not end, a folder that would not go)
// are the driver's, not a test's result: they fail the file on their own, in
// a hook after its tests, never in place of what a test found.
const cleanupFailures = [];
after(() => {
  if (cleanupFailures.length > 0) {
    throw new Error(`the end-to-end driver's clean-up failed:\n${cleanupFailures.join('\n')}`);
  }
});

// Drivers still running when this process ends unexpectedly are killed with
// their whole process group, so that no program outlives its test file.
const liveGroups = new Set();
process.on('exit', () => {
  for (const pgid of liveGroups) {
    try {
      process.kill(-pgid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
});

/// The build folder: QUILLMERE_BUILD_DIR, else build/ at the top of the tree.
export function buildDir() {
  return process.env.QUILLMERE_BUILD_DIR ?? path.resolve(supportDir, '../../../build');
}

/// Starts the program under WebDriver. `options.program` replaces
/// build/quillmere-automation; `options.env` adds variables for the program
/// (XDG_CONFIG_HOME and XDG_DATA_HOME already point into `home`);
/// `options.requestTimeoutMs` bounds each WebDriver request (30 s).
/// The returned app must be ended with `quit()`.
export async function launchApp(options = {}) {
  const home = await mkdtemp(path.join(tmpdir(), 'quillmere-e2e-'));
  const configHome = path.join(home, 'config');
  const dataHome = path.join(home, 'data');
  const exitFile = path.join(home, 'exit-code');
  const pidFile = path.join(home, 'pid');
  // A sanitized build reports into files of `home`, read when the app stops.
  const reportPrefix = path.join(home, 'sanitizer');
  const sanitizerOptions = (name) =>
    [process.env[name], `log_path=${reportPrefix}`].filter(Boolean).join(':');
  // The driver takes a free port itself; it leads a process group of its own,
  // which the program and the web processes it starts join.
  const driver = spawn('WebKitWebDriver', ['--port=0'], {
    detached: true,
    env: {
      ...process.env,
      XDG_CONFIG_HOME: configHome,
      XDG_DATA_HOME: dataHome,
      QUILLMERE_E2E_PROGRAM: options.program ?? path.join(buildDir(), 'quillmere-automation'),
      QUILLMERE_E2E_EXIT_FILE: exitFile,
      QUILLMERE_E2E_PID_FILE: pidFile,
      ASAN_OPTIONS: sanitizerOptions('ASAN_OPTIONS'),
      UBSAN_OPTIONS: sanitizerOptions('UBSAN_OPTIONS'),
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  driver.stdout.on('data', (chunk) => { output += chunk; });
  driver.stderr.on('data', (chunk) => { output += chunk; });
  liveGroups.add(driver.pid);
  let base;
  const requestTimeoutMs = options.requestTimeoutMs ?? 30000;
  // Ends the program if it still runs, then the driver; waits until every
  // process of theirs has ended (SIGKILL for what is left after the grace),
  // and only then removes the home folder they write into. Throws only for
  // what the sanitizer reported; clean-up failures go to cleanupFailures.
  let stopped;
  const stop = () => (stopped ??= stopOnce());
  async function stopOnce() {
    const tree = await processTree(driver.pid);
    const pid = Number(await readFile(pidFile, 'utf8').catch(() => ''));
    const program = tree.find((info) => info.pid === pid);
    if (program) {
      // Its web processes first see their connection close, then end.
      const programTree = await processTree(pid, -1);
      await signalAll([program], 'SIGTERM');
      await waitForEnd(programTree, kTermGraceMs);
    }
    await signalAll(tree.filter((info) => info.pid === driver.pid), 'SIGTERM');
    // A process started after the first look (a late web process) is in the group.
    const everything = [...tree, ...(await processTree(driver.pid))];
    let left = await waitForEnd(everything, kTermGraceMs);
    if (left.length > 0) {
      const named = describeProcesses(left);
      await signalAll(left, 'SIGKILL');
      left = await waitForEnd(left, kKillGraceMs);
      cleanupFailures.push(left.length > 0
        ? `${home}: still running after SIGKILL: ${describeProcesses(left)}`
        : `${home}: killed, still running ${kTermGraceMs} ms after SIGTERM: ${named}`);
    }
    liveGroups.delete(driver.pid);
    driver.stdout.destroy();
    driver.stderr.destroy();
    const reports = await sanitizerReports();
    try {
      // Retries ride out the last writes of a process that has just ended.
      await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (error) {
      cleanupFailures.push(`${home}: not removed: ${error.message}`);
    }
    if (reports) throw new Error(`the program's sanitizer found faults:\n${reports}`);
  }
  async function sanitizerReports() {
    const names = (await readdir(home)).filter((name) => name.startsWith('sanitizer.'));
    const texts = await Promise.all(names.map((name) => readFile(path.join(home, name), 'utf8')));
    return texts.join('\n');
  }
  // The launch's own failure comes first; what the sanitizer found is added to it.
  async function abandon(error) {
    const found = await stop().then(() => '', (stopError) => `\n${stopError.message}`);
    throw new Error(`${error.message}\n${output}${found}`);
  }

  async function request(method, route, body, { timeoutMs = requestTimeoutMs } = {}) {
    const response = await fetch(base + route, {
      method,
      signal: AbortSignal.timeout(timeoutMs),
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      const { error, message } = answer.value ?? {};
      throw new Error(`${method} ${route}: ${error}: ${message}`);
    }
    return answer.value;
  }

  let created;
  try {
    const port = await waitFor(async () => (await listeningPorts(driver.pid))[0], {
      what: 'WebKitWebDriver to listen',
    });
    base = `http://127.0.0.1:${port}`;
    await waitFor(async () => ((await request('GET', '/status')).ready ? true : undefined), {
      what: 'WebKitWebDriver',
    });
    // A program that does not allow automation never answers: the request times out.
    created = await request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: recordExit, args: ['--automation'] },
        },
      },
    });
  } catch (error) {
    return abandon(error);
  }
  const session = `/session/${created.sessionId}`;

  const app = {
    home,
    configHome,
    dataHome,
    /// Whatever a sanitized build has reported so far ('' when nothing).
    sanitizerReports,
    /// The program's own output streams are not captured; this is the driver's.
    driverOutput: () => output,
    request,
    /// `options.timeoutMs` bounds this one request in place of `requestTimeoutMs`.
    session: (method, route = '', body, options) => request(method, session + route, body, options),
    /// Runs `script` (a function body) in the page and gives its result.
    execute: (script, args = []) => request('POST', `${session}/execute/sync`, { script, args }),
    /// Runs `script` with a callback as its last argument.
    executeAsync: (script, args = []) => request('POST', `${session}/execute/async`, { script, args }),
    /// Calls the bridge from the page and gives the parsed reply
    /// ({ok:true, value} or {ok:false, error}).
    async bridge(name, payload) {
      const text = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.quillmere.postMessage({ name: arguments[0], payload: arguments[1] })
           .then(done, (error) => done(JSON.stringify({ ok: false, thrown: String(error) })));`,
        [name, payload],
      );
      return JSON.parse(text);
    },
    /// Closes the window as the automation client does, and waits for the exit code.
    async closeWindow() {
      await app.session('DELETE', '/window').catch(() => {});
      return app.exitCode();
    },
    /// The program's exit code, once it has ended.
    exitCode: (timeoutMs = 10000) =>
      waitFor(async () => {
        const text = await readFile(exitFile, 'utf8').catch(() => undefined);
        return text === undefined ? undefined : Number(text.trim());
      }, { timeoutMs, what: 'the program to exit' }),
    async quit() {
      await app.session('DELETE').catch(() => {});
      await stop();
    },
  };
  return app;
}
