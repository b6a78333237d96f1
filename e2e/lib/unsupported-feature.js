'use strict';

// Thrown by a browser's helper when this release of the browser lacks what a test needs; the
// test skips with its message instead of failing, so that the rest still runs there.
class UnsupportedFeature extends Error {}

// Runs `step`; where it throws UnsupportedFeature, skips the test `t` with the reason and
// resolves with false. Resolves with true where the step ran.
async function orSkip(t, step) {
  try {
    await step();
    return true;
  } catch (error) {
    if (!(error instanceof UnsupportedFeature)) throw error;
    t.skip(error.message);
    return false;
  }
}

module.exports = { UnsupportedFeature, orSkip };
