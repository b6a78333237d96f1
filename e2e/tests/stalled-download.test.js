'use strict';
// Quitting the host while a download is stuck, its server holding the connection without
// sending, ends the program at once: the game quits with its plugins, and a stuck transfer must
// not hold it until the HTTP client's own time-out (30 s) or the server's.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { after, before, describe, it } = require('node:test');
const { makeTempDir, removeDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const REPLAY = { id: 'stall-001', title: 'Stuck', token: 'k7Qm2xT9', size: 1024 * 1024, stall_after: 64 * 1024 };
// The quit itself takes a fraction of a second; the time-outs it must not wait for are 30 s.
const QUIT_BOUND_MS = 5000;
// Far beyond the bound, so that a slow quit is measured rather than cut short.
const QUIT_DEADLINE_MS = 60000;
const STALL_DEADLINE_MS = 15000;

// Resolves with the size of the one file in `dir` once it holds at least `bytes`: the host has
// then written what the site sent before it went silent.
async function partialFileReaching(host, bytes) {
  const dir = host.cacheDir();
  const deadline = Date.now() + STALL_DEADLINE_MS;
  let sizes = [];
  do {
    const names = fs.existsSync(dir) ? fs.readdirSync(dir) : [];
    sizes = names.map((name) => fs.statSync(path.join(dir, name)).size);
    if (sizes.length === 1 && sizes[0] >= bytes) return sizes[0];
    await new Promise((resolve) => { setTimeout(resolve, 50); });
  } while (Date.now() < deadline);
  return assert.fail(`no file in ${dir} reached ${bytes} bytes within ${STALL_DEADLINE_MS} ms: ${JSON.stringify(sizes)}; `
    + `the host's last lines:\n${host.output.tail()}`);
}

describe('quitting during a download whose server holds the connection', () => {
  let dir;
  let system;
  let client;

  before(async () => {
    dir = await makeTempDir('stalled-download');
    const catalogue = path.join(dir, 'catalogue.json');
    fs.writeFileSync(catalogue, JSON.stringify([REPLAY]));
    system = await startSystem({ siteOptions: ['--catalogue', catalogue] });
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await system?.dispose();
    if (dir) await removeDir(dir);
  });

  it(`ends the program within ${QUIT_BOUND_MS} ms`, async (t) => {
    const since = system.host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${REPLAY.id} ${REPLAY.token}`),
      `Attempting to download and open the replay with id ${REPLAY.id}`);
    await system.host.output.waitFor(exactLine(`Attempting to download the replay with id ${REPLAY.id}`), { since });
    assert.equal(await partialFileReaching(system.host, REPLAY.stall_after), REPLAY.stall_after);

    client.close();
    const started = performance.now();
    const exitCode = await system.host.quit({ timeoutMs: QUIT_DEADLINE_MS });
    const elapsed = performance.now() - started;
    t.diagnostic(`quit during a stalled download took ${elapsed.toFixed(0)} ms`);
    assert.equal(exitCode, 0);
    assert.ok(elapsed <= QUIT_BOUND_MS, `quit took ${elapsed.toFixed(0)} ms`);
    assert.ok(!system.host.output.textsSince(since).some((line) => /^Playing replay /.test(line)));
  });

  it('leaves the site to stop cleanly', async () => {
    assert.equal(await system.site.stop(), 0);
  });
});
