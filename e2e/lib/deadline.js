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

module.exports = { withDeadline };
