// The TCP port a process listens on, read from /proc: lets WebKitWebDriver
// take a free port itself (--port=0) instead of one chosen before it starts,
// which another process could take in between.
import { readdir, readFile, readlink } from 'node:fs/promises';

/// The loopback ports on which process `pid` listens (IPv4 and IPv6).
export async function listeningPorts(pid) {
  const fdDir = `/proc/${pid}/fd`;
  const links = await Promise.all(
    (await readdir(fdDir).catch(() => [])).map((fd) => readlink(`${fdDir}/${fd}`).catch(() => '')));
  const inodes = new Set(links.map((link) => /^socket:\[(\d+)\]$/.exec(link)?.[1]).filter(Boolean));
  const ports = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    const lines = (await readFile(table, 'utf8').catch(() => '')).split('\n').slice(1);
    for (const line of lines) {
      const fields = line.trim().split(/\s+/);
      // local address, state 0A (listen), inode
      if (fields.length > 9 && fields[3] === '0A' && inodes.has(fields[9])) {
        ports.add(parseInt(fields[1].split(':')[1], 16));
      }
    }
  }
  return [...ports];
}
