'use strict';
// Quitting right after a download, while the plugin counts a cache of 150,000 replays for its
// settings panel: the game must not wait for that walk of the folder (before, it waited 0.6 s on
// Linux and 5.5 s under Wine; a slow network folder could hold it for as long as the network
// took). Prints the time the quit took. Driven by a plain WebSocket client.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { after, before, describe, it } = require('node:test');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const CACHED_REPLAYS = 150000;
const REPLAY = { id: 'small-001', title: 'Small', token: 'k7Qm2xT9', size: 1024 };
// A quit with an empty cache takes a tenth of a second; the walk it must not wait for, far more
// under Wine.
const QUIT_BOUND_MS = 2000;

describe(`quitting right after a download, with ${CACHED_REPLAYS} replays in the cache`, () => {
  let system;
  let client;

  before(async () => {
    system = await startSystem({ catalogue: [REPLAY] });
    const cacheDir = system.host.cacheDir();
    fs.mkdirSync(cacheDir, { recursive: true });
    for (let i = 0; i < CACHED_REPLAYS; i += 1) {
      fs.writeFileSync(path.join(cacheDir, `cached-${i}.replay`), 'r');
    }
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await system?.dispose();
  });

  it(`ends the program within ${QUIT_BOUND_MS} ms`, async (t) => {
    const since = system.host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${REPLAY.id} ${REPLAY.token}`),
      `Attempting to download and open the replay with id ${REPLAY.id}`);
    // The stored download asks for a count of the cache, which now walks the folder.
    await system.host.output.waitFor(
      exactLine(`Playing replay ${system.host.shownCacheFile(REPLAY.id)} (${REPLAY.size} bytes)`),
      { since, failOn: /^Error/ });
    client.close();
    const started = performance.now();
    const exitCode = await system.host.quit({ timeoutMs: 60000 });
    const elapsed = performance.now() - started;
    t.diagnostic(`quit right after a download with ${CACHED_REPLAYS} cached replays took ${elapsed.toFixed(0)} ms`);
    assert.equal(exitCode, 0);
    assert.ok(elapsed <= QUIT_BOUND_MS, `quit took ${elapsed.toFixed(0)} ms`);
  });
});
