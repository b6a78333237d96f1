'use strict';
// A download whose connection closes after part of the announced Content-Length is a failed
// download: the host reports it as one (libcurl and WinHTTP alike), and the plugin neither
// keeps nor plays the cut file, then or on a later request. Driven by a plain WebSocket client.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { listDir, makeTempDir, removeDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const PLAYING_LINE = /^Playing replay /;
const REPLAY = { id: 'cut-001', title: 'Cut short', token: 'k7Qm2xT9', size: 64 * 1024, cut_after: 32 * 1024 };

describe('a download whose connection closes before the announced length', () => {
  let dir;
  let system;
  let client;

  before(async () => {
    dir = await makeTempDir('short-body');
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

  async function requestReplay() {
    const since = system.host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${REPLAY.id} ${REPLAY.token}`),
      `Attempting to download and open the replay with id ${REPLAY.id}`);
    await system.host.output.waitFor(exactLine(`Attempting to download the replay with id ${REPLAY.id}`),
      { since, failOn: PLAYING_LINE });
    return since;
  }

  it('is reported by the host as a failed transfer', async () => {
    const since = await requestReplay();
    // The host's own line: status 0 instead of 200, whatever the plugin checks itself.
    await system.host.output.waitFor(new RegExp(
      `^HTTP POST https://${system.site.hostWithPort}/dl/replay/${REPLAY.id}: no response: .*partial file`),
    { since, failOn: PLAYING_LINE });
    await system.host.output.waitFor(/^Error/, { since, failOn: PLAYING_LINE });
  });

  it('is neither kept nor played, and a later request downloads again', async () => {
    for (let attempt = 2; attempt <= 3; attempt += 1) {
      const since = await requestReplay();
      // Either layer may be the one to refuse the cut file: the host by its status, the plugin
      // by the size of what it got; the plugin's failure line begins with "Error" in both.
      await system.host.output.waitFor(/^Error/, { since, failOn: PLAYING_LINE });
      assert.deepEqual(await listDir(system.host.cacheDir()), [], `attempt ${attempt}`);
      assert.equal(await system.site.downloadCount(REPLAY.id), attempt);
    }
    assert.ok(!system.host.output.textsSince(0).some((line) => PLAYING_LINE.test(line)));
  });

  it('stops the host and the site cleanly', async () => {
    client.close();
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
