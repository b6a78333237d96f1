'use strict';
// TLS verification stays on: a site whose certificate the host was not told to trust (here,
// that of another instance of the site) gets no request, and nothing is stored or played.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { listDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startReplaySite } = require('../lib/replay-site');
const { startStandinHost } = require('../lib/standin-host');

const PLAYING_LINE = /^Playing replay /;

// The host trusts another site's certificate for the run, or none but the system's.
for (const trusting of ['another site\'s certificate', 'the system\'s certificates only']) {
describe(`a site whose certificate is not trusted, by a host that trusts ${trusting}`, () => {
  let site;
  let other;
  let host;
  let client;

  before(async () => {
    site = await startReplaySite();
    other = await startReplaySite();
    host = await startStandinHost(site, { caFile: trusting.startsWith('another') ? other.certificatePath : null });
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await host?.dispose();
    await site?.dispose();
    await other?.dispose();
  });

  it('is not asked for the replay, and the failure is logged', async () => {
    const replay = (await site.getJson('/api/replays')).find((entry) => entry.id === 'demo-003');
    const since = host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${replay.id} ${replay.token}`),
      `Attempting to download and open the replay with id ${replay.id}`);
    // Whichever check refuses it says that the certificate is why.
    const refused = new RegExp(`^HTTP POST https://localhost:${site.port}/dl/replay/${replay.id}: no response: .*certificate`, 'i');
    await host.output.waitFor(refused, { since, failOn: PLAYING_LINE });
    await host.output.waitFor(exactLine('Error: response code not 200: (was 0)'), { since, failOn: PLAYING_LINE });
    assert.equal(await site.downloadCount(replay.id), 0);
    assert.deepEqual(await listDir(host.cacheDir()), []);
  });

  it('stops the host cleanly', async () => {
    client.close();
    assert.equal(await host.quit(), 0);
  });
});
}
