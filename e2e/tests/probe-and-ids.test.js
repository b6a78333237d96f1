'use strict';
// The plugin in the stand-in host (on Linux, or the Windows build under Wine) answers probes over
// IPv4 and IPv6 loopback, stores a replay whose id is not ASCII under that very name, and
// refuses ids that name a Windows device, saying so. Driven by plain WebSocket clients.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { listDir, sha256OfFile } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const NON_ASCII_ID = 'финал-Größe-決勝';
// Device names open a device instead of a file on Windows; the site serves them like any other
// replay, so only the plugin's refusal keeps them out of the cache.
const DEVICE_IDS = ['CON', 'nul.txt', 'COM1'];
const CATALOGUE = [
  { id: NON_ASCII_ID, title: 'Not ASCII', token: 'tok-ü', size: 100 * 1024 + 7 },
  ...DEVICE_IDS.map((id) => ({ id, title: `Device ${id}`, token: 'device-token', size: 1024 })),
];

describe('probes and replay ids', () => {
  let system;
  let client;

  before(async () => {
    system = await startSystem({ catalogue: CATALOGUE });
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await system?.dispose();
  });

  for (const host of ['127.0.0.1', '[::1]']) {
    it(`answers a probe over ${host}`, async () => {
      const probe = await connectToPlugin({ host });
      assert.equal(await probe.request('tarnwick_viewer available'), 'true');
      probe.close();
    });
  }

  it('downloads a replay whose id is not ASCII into a cache file of that name, and plays it', async () => {
    const { id, token, size } = CATALOGUE[0];
    const since = system.host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${id} ${token}`),
      `Attempting to download and open the replay with id ${id}`);
    await system.host.output.waitFor(
      exactLine(`Playing replay ${system.host.shownCacheFile(id)} (${size} bytes)`), { since, failOn: /^Error/ });
    assert.deepEqual(await listDir(system.host.cacheDir()), [`${id}.replay`]);
    assert.equal(await sha256OfFile(system.host.cacheFile(id)), await system.site.sha256Of(id));
  });

  it('refuses ids that name a device: nothing is downloaded or stored', async () => {
    for (const id of DEVICE_IDS) {
      const since = system.host.output.mark();
      assert.equal(await client.request(`tarnwick_viewer ${id} device-token`),
        `Attempting to download and open the replay with id ${id}`);
      // A probe after the request is answered after the request was handled.
      assert.equal(await client.request('tarnwick_viewer available'), 'true');
      // One line names the refused replay, and none says anything was downloaded.
      assert.deepEqual(system.host.output.textsSince(since).filter((line) => line.includes(id)),
        [`Could not open the replay with id ${id}: not a valid replay id`], id);
      assert.equal(await system.site.downloadCount(id), 0, id);
    }
    assert.deepEqual(await listDir(system.host.cacheDir()), [`${NON_ASCII_ID}.replay`]);
  });

  it('stops the host and the site cleanly', async () => {
    client.close();
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
