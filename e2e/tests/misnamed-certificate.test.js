'use strict';
// A site whose certificate the host trusts but which names other hosts than the one the plugin
// asks (the site's certificate names localhost, 127.0.0.1 and ::1; the site listens on
// 127.0.0.2): no request reaches it, and the host's line says that the certificate is why.
// The Windows host lets WinHTTP through to its own check, which names the reason.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { listDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startReplaySite } = require('../lib/replay-site');
const { startStandinHost } = require('../lib/standin-host');

const PLAYING_LINE = /^Playing replay /;

describe('a site whose certificate names other hosts', () => {
  let site;
  let host;
  let client;

  before(async () => {
    site = await startReplaySite(['--host', '127.0.0.2']);
    host = await startStandinHost(site);
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await host?.dispose();
    await site?.dispose();
  });

  it('is not asked for the replay, and the line says the certificate is why', async () => {
    const replay = (await site.getJson('/api/replays')).find((entry) => entry.id === 'demo-003');
    const since = host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${replay.id} ${replay.token}`),
      `Attempting to download and open the replay with id ${replay.id}`);
    const refused = new RegExp(`^HTTP POST https://127\\.0\\.0\\.2:${site.port}/dl/replay/${replay.id}: no response: .*certificate`, 'i');
    const line = await host.output.waitFor(refused, { since, failOn: PLAYING_LINE });
    assert.match(line.text, /name|host|CN|subject/i, line.text);
    await host.output.waitFor(exactLine('Error: response code not 200: (was 0)'), { since, failOn: PLAYING_LINE });
    assert.equal(await site.downloadCount(replay.id), 0);
    assert.deepEqual(await listDir(host.cacheDir()), []);
  });
});
