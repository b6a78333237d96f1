'use strict';
// Downloads whose body stops short of its Content-Length. One whose connection closes is a
// failed download: the host reports it as one (libcurl and WinHTTP alike), and the plugin
// neither keeps nor plays the cut file, then or on a later request. Quitting while one is stuck,
// its server holding the connection silent, ends the program at once: the game quits with its
// plugins, and a stuck transfer must not hold it until the HTTP client's own time-out (30 s) or
// the server's. Driven by a plain WebSocket client.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { after, before, describe, it } = require('node:test');
const { listDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { ON_WINE } = require('../lib/paths');
const { startSystem } = require('../lib/system');

const PLAYING_LINE = /^Playing replay /;
const CUT = { id: 'cut-001', title: 'Cut short', token: 'k7Qm2xT9', size: 64 * 1024, cut_after: 32 * 1024 };
const CHUNKED_CUT = {
  id: 'chunked-cut-001', title: 'Chunks cut short', token: 'k7Qm2xT9', size: 64 * 1024, chunked: true, cut_after: 32 * 1024,
};
const STALLED = { id: 'stall-001', title: 'Stuck', token: 'k7Qm2xT9', size: 1024 * 1024, stall_after: 64 * 1024 };
// The quit itself takes a fraction of a second; the time-outs it must not wait for are 30 s.
const QUIT_BOUND_MS = 5000;
// Far beyond the bound, so that a slow quit is measured rather than cut short.
const QUIT_DEADLINE_MS = 60000;
const STALL_DEADLINE_MS = 15000;

// For the tests of one describe: the site serving `replay` alone and the host, started before
// them, and a plain client of the plugin; read the fields inside the tests.
function systemServing(replay) {
  const running = { system: null, client: null };
  before(async () => {
    running.system = await startSystem({ catalogue: [replay] });
    running.client = await connectToPlugin();
  });
  after(async () => {
    running.client?.close();
    await running.system?.dispose();
  });
  return running;
}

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

// Asks the plugin for `replay` and waits until it starts the download; resolves with the mark of
// the host's output before the request.
async function requestReplay({ system, client }, replay) {
  const since = system.host.output.mark();
  assert.equal(await client.request(`tarnwick_viewer ${replay.id} ${replay.token}`),
    `Attempting to download and open the replay with id ${replay.id}`);
  await system.host.output.waitFor(exactLine(`Attempting to download the replay with id ${replay.id}`),
    { since, failOn: PLAYING_LINE });
  return since;
}

describe('a download whose connection closes before the announced length', () => {
  const served = systemServing(CUT);

  it('is reported by the host as a failed transfer', async () => {
    const since = await requestReplay(served, CUT);
    // The host's own line: status 0 instead of 200, whatever the plugin checks itself.
    await served.system.host.output.waitFor(new RegExp(
      `^HTTP POST https://${served.system.site.hostWithPort}/dl/replay/${CUT.id}: no response: .*partial file`),
    { since, failOn: PLAYING_LINE });
    await served.system.host.output.waitFor(/^Error/, { since, failOn: PLAYING_LINE });
  });

  it('is neither kept nor played, and a later request downloads again', async () => {
    for (let attempt = 2; attempt <= 3; attempt += 1) {
      const since = await requestReplay(served, CUT);
      // Either layer may be the one to refuse the cut file: the host by its status, the plugin
      // by the size of what it got; the plugin's failure line begins with "Error" in both.
      await served.system.host.output.waitFor(/^Error/, { since, failOn: PLAYING_LINE });
      assert.deepEqual(await listDir(served.system.host.cacheDir()), [], `attempt ${attempt}`);
      assert.equal(await served.system.site.downloadCount(CUT.id), attempt);
    }
    assert.ok(!served.system.host.output.textsSince(0).some((line) => PLAYING_LINE.test(line)));
  });

  it('stops the host and the site cleanly', async () => {
    served.client.close();
    assert.deepEqual(await served.system.stop(), { host: 0, site: 0 });
  });
});

// Without a length, only the last, empty chunk tells a whole body from one whose connection
// closed; libcurl tells them apart. Wine's WinHTTP ends the body where the connection ends and
// says nothing, and neither the Windows host, which gets the body with the chunks taken off,
// nor the plugin, which is told no size, can tell: the README says so.
describe('a chunked download whose connection closes before its last chunk', () => {
  const served = systemServing(CHUNKED_CUT);

  it('is a failed transfer, neither kept nor played', {
    skip: ON_WINE && 'Wine\'s WinHTTP reports a chunked body cut short as whole',
  }, async () => {
    const since = await requestReplay(served, CHUNKED_CUT);
    await served.system.host.output.waitFor(new RegExp(
      `^HTTP POST https://${served.system.site.hostWithPort}/dl/replay/${CHUNKED_CUT.id}: no response: `),
    { since, failOn: PLAYING_LINE });
    await served.system.host.output.waitFor(/^Error/, { since, failOn: PLAYING_LINE });
    assert.deepEqual(await listDir(served.system.host.cacheDir()), []);
  });

  it('stops the host and the site cleanly', async () => {
    served.client.close();
    assert.deepEqual(await served.system.stop(), { host: 0, site: 0 });
  });
});

describe('quitting during a download whose server holds the connection', () => {
  const served = systemServing(STALLED);

  it(`ends the program within ${QUIT_BOUND_MS} ms`, async (t) => {
    const since = await requestReplay(served, STALLED);
    assert.equal(await partialFileReaching(served.system.host, STALLED.stall_after), STALLED.stall_after);

    served.client.close();
    const started = performance.now();
    const exitCode = await served.system.host.quit({ timeoutMs: QUIT_DEADLINE_MS });
    const elapsed = performance.now() - started;
    t.diagnostic(`quit during a stalled download took ${elapsed.toFixed(0)} ms`);
    assert.equal(exitCode, 0);
    assert.ok(elapsed <= QUIT_BOUND_MS, `quit took ${elapsed.toFixed(0)} ms`);
    assert.ok(!served.system.host.output.textsSince(since).some((line) => PLAYING_LINE.test(line)));
  });

  it('leaves the site to stop cleanly', async () => {
    assert.equal(await served.system.site.stop(), 0);
  });
});
