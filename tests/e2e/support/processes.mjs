// The processes a test started, read from /proc: a process group and every
// descendant, so that a test can wait until all of them have ended before it
// removes the folders they write into.
import { readdir, readFile } from 'node:fs/promises';

import { sleep } from './wait.mjs';

/// One process as /proc/<pid>/stat has it, or undefined once it is gone. A
/// zombie has ended: it holds no files and waits only for its parent.
async function processInfo(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => undefined);
  if (stat === undefined) return undefined;
  // The command name is in parentheses and may hold any character.
  const close = stat.lastIndexOf(')');
  const name = stat.slice(stat.indexOf('(') + 1, close);
  const fields = stat.slice(close + 2).split(' ');
  return {
    pid,
    name,
    state: fields[0],
    ppid: Number(fields[1]),
    pgid: Number(fields[2]),
    // Distinguishes this process from a later one given the same number.
    startTime: fields[19],
  };
}

async function allProcesses() {
  const pids = (await readdir('/proc')).filter((entry) => /^\d+$/.test(entry)).map(Number);
  return (await Promise.all(pids.map(processInfo))).filter((info) => info && info.state !== 'Z');
}

/// The live processes of process group `pgid` and every live descendant of
/// `rootPid` (children whose parent ended are found by their group).
export async function processTree(rootPid, pgid = rootPid) {
  const processes = await allProcesses();
  const found = new Map();
  for (const info of processes) if (info.pid === rootPid || info.pgid === pgid) found.set(info.pid, info);
  for (let grown = true; grown;) {
    grown = false;
    for (const info of processes) {
      if (!found.has(info.pid) && found.has(info.ppid)) {
        found.set(info.pid, info);
        grown = true;
      }
    }
  }
  return [...found.values()];
}

/// Whether `info` (from processTree) still runs: same number, same start, not a zombie.
export async function isRunning(info) {
  const now = await processInfo(info.pid);
  return now !== undefined && now.state !== 'Z' && now.startTime === info.startTime;
}

async function running(processes) {
  const flags = await Promise.all(processes.map(isRunning));
  return processes.filter((_, i) => flags[i]);
}

/// Waits until none of `processes` runs, for at most `timeoutMs`; gives those still running.
export async function waitForEnd(processes, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  let left = await running(processes);
  while (left.length > 0 && Date.now() < deadline) {
    await sleep(20);
    left = await running(left);
  }
  return left;
}

/// Sends `signal` to each of `processes` that still runs.
export async function signalAll(processes, signal) {
  for (const info of await running(processes)) {
    try {
      process.kill(info.pid, signal);
    } catch {
      // ended in between
    }
  }
}

/// What a list of processes is, for a message: "123 (WebKitWebProcess), ...".
export const describeProcesses = (processes) => processes.map((p) => `${p.pid} (${p.name})`).join(', ');
