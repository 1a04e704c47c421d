// WebDriver support for the end-to-end tests: starts WebKitWebDriver, opens a
// session on build/quillmere-automation with its own per-user folders, and
// offers the few commands the tests need. Needs a display (xvfb-run -a).
import { spawn } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const supportDir = path.dirname(fileURLToPath(import.meta.url));
const recordExit = path.join(supportDir, 'record-exit.sh');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/// Polls `probe` until it returns a value other than undefined, or fails after
/// `timeoutMs`: generous, since a loaded machine can take seconds to start WebKit.
export async function waitFor(probe, { timeoutMs = 30000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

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
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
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
  const base = `http://127.0.0.1:${port}`;
  const requestTimeoutMs = options.requestTimeoutMs ?? 30000;
  // Ends the program if it still runs, then the driver, so that nothing keeps
  // the driver's output pipes (which the program inherits) open.
  async function stop() {
    const exited = await readFile(exitFile, 'utf8').catch(() => undefined);
    const pid = Number(await readFile(pidFile, 'utf8').catch(() => ''));
    if (exited === undefined && pid > 0) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    driver.kill('SIGTERM');
    driver.stdout.destroy();
    driver.stderr.destroy();
    const reports = await sanitizerReports();
    await rm(home, { recursive: true, force: true });
    if (reports) throw new Error(`the program's sanitizer found faults:\n${reports}`);
  }
  async function sanitizerReports() {
    const names = (await readdir(home)).filter((name) => name.startsWith('sanitizer.'));
    const texts = await Promise.all(names.map((name) => readFile(path.join(home, name), 'utf8')));
    return texts.join('\n');
  }
  async function abandon(error) {
    await stop();
    throw new Error(`${error.message}\n${output}`);
  }

  async function request(method, route, body) {
    const response = await fetch(base + route, {
      method,
      signal: AbortSignal.timeout(requestTimeoutMs),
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
    session: (method, route = '', body) => request(method, session + route, body),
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
