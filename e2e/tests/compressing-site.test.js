'use strict';
// A site that gzips a replay whenever the request allows it. The plugin asks for the replay's
// own bytes, so the host stores and plays the replay, not its gzip coding, whether its HTTP
// client decodes responses (the Linux host's libcurl does) or not (the Windows host's WinHTTP).
// Driven by a plain WebSocket client.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { after, before, describe, it } = require('node:test');
const { sha256OfFile } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const GZIPPED = { id: 'gzip-001', title: 'Compressed', token: 'k7Qm2xT9', size: 200 * 1024, gzip: true };
const GZIP_MAGIC = Buffer.from([0x1f, 0x8b]);

describe('a site that compresses replays', () => {
  let system;
  let client;

  before(async () => {
    system = await startSystem({ catalogue: [GZIPPED] });
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await system?.dispose();
  });

  it('stores and plays the replay\'s own bytes', async () => {
    const { id, token, size } = GZIPPED;
    const since = system.host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${id} ${token}`),
      `Attempting to download and open the replay with id ${id}`);
    await system.host.output.waitFor(
      exactLine(`Playing replay ${system.host.shownCacheFile(id)} (${size} bytes)`), { since, failOn: /^Error/ });
    const head = fs.readFileSync(system.host.cacheFile(id)).subarray(0, 2);
    assert.notDeepEqual(head, GZIP_MAGIC, 'the cache holds gzip bytes');
    assert.equal(await sha256OfFile(system.host.cacheFile(id)), await system.site.sha256Of(id));
  });
});
