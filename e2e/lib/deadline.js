'use strict';

// Settles like `promise`, or rejects with `message()` once `timeoutMs` has passed; `onTimeout`
// runs first, for instance to kill what did not answer.
async function withDeadline(promise, timeoutMs, message, onTimeout = () => {}) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => {
      onTimeout();
      reject(new Error(message()));
    }, timeoutMs);
  });
  try {
    return await Promise.race([promise, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

// Resolves with true once `condition()` holds, checked every 20 ms, or with false once
// `timeoutMs` has passed; for states of this process, which no event announces.
async function until(condition, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!condition() && Date.now() < deadline) {
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
  return condition();
}

module.exports = { until, withDeadline };
