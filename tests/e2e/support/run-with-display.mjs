// Runs a command on a virtual display of its own:
//   node run-with-display.mjs <command> [arguments...]
// Xvfb picks a free display number itself (-displayfd), so two runs started
// at once never take the same one, and tells it only once it accepts
// clients. -noreset keeps the server's state (the root window's resources)
// when its last client leaves, between one program and the next. The display
// ends after the command, and this exits with the command's status.
// QUILLMERE_DISPLAY_SERVER names a program run in place of Xvfb, with the
// same arguments: only this wrapper's own test sets it, to a stand-in.
import { spawn } from 'node:child_process';

const kStartLimitMs = 60000;
const kEndGraceMs = 10000;

const [command, ...args] = process.argv.slice(2);
if (!command) {
  console.error('usage: run-with-display.mjs <command> [arguments...]');
  process.exit(2);
}

const serverProgram = process.env.QUILLMERE_DISPLAY_SERVER || 'Xvfb';
const server = spawn(serverProgram, ['-displayfd', '3', '-noreset', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'], {
  stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
});
let serverOutput = '';
server.stderr.on('data', (chunk) => { serverOutput += chunk; });
// Taken from the start: the server may end at any time, also before the
// command does, and its exit event comes only once.
const serverEnded = new Promise((resolve) => server.on('exit', (code, signal) => resolve(signal ?? code)));

const display = await new Promise((resolve, reject) => {
  let text = '';
  const timer = setTimeout(() => reject(new Error(`Xvfb gave no display within ${kStartLimitMs} ms`)), kStartLimitMs);
  server.stdio[3].on('data', (chunk) => {
    text += chunk;
    if (text.includes('\n')) {
      clearTimeout(timer);
      resolve(`:${text.trim()}`);
    }
  });
  serverEnded.then((status) => {
    clearTimeout(timer);
    reject(new Error(`Xvfb ended before it gave a display (${status}):\n${serverOutput}`));
  });
}).catch((error) => {
  console.error(`run-with-display: ${error.message}`);
  server.kill('SIGKILL');
  process.exit(1);
});

// The server runs without access control for local clients; a cookie file
// of another display would only be in the way.
const env = { ...process.env, DISPLAY: display };
delete env.XAUTHORITY;
const child = spawn(command, args, { stdio: 'inherit', env });
// A time limit (ctest's) ends this process: pass the signal on and end the display.
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, () => child.kill(signal));

const [code, signal] = await new Promise((resolve) => child.on('exit', (...status) => resolve(status)));
if (server.exitCode !== null || server.signalCode !== null) {
  // The command's own status still stands: a test that needed the display has failed by itself.
  console.error(`run-with-display: the display server ended before the command did ` +
                `(${server.signalCode ?? server.exitCode}):\n${serverOutput}`);
} else {
  server.kill('SIGTERM');
  const timer = setTimeout(() => server.kill('SIGKILL'), kEndGraceMs);
  await serverEnded;
  clearTimeout(timer);
}
if (signal) {
  console.error(`run-with-display: ${command} ended by ${signal}`);
  process.exit(1);
}
process.exit(code);
