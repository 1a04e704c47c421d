// Bounded waiting for the end-to-end tests: a condition polled until it holds
// or a time limit passes, never a fixed pause in its place.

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
