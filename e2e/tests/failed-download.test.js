'use strict';
// A download the site refuses leaves nothing in the cache and plays nothing; a later request
// for the same id goes to the site again. Driven by a plain WebSocket client.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { listDir, sha256OfFile } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const PLAYING_LINE = /^Playing replay /;

describe('downloads that the site refuses', () => {
  let system;
  let client;

  before(async () => {
    system = await startSystem();
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await system?.dispose();
  });

  async function requestReplay(id, token) {
    const since = system.host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${id} ${token}`),
      `Attempting to download and open the replay with id ${id}`);
    await system.host.output.waitFor(exactLine(`Attempting to download the replay with id ${id}`), { since });
    return since;
  }

  const cases = [
    { name: 'an unknown id', id: 'no-such-replay', token: 'k7Qm2xT9', status: 404 },
    { name: 'a wrong token', id: 'demo-003', token: 'not-the-token', status: 403 },
  ];
  for (const { name, id, token, status } of cases) {
    it(`deletes the file and logs status ${status} for ${name}, every time`, async () => {
      for (let attempt = 1; attempt <= 2; attempt += 1) {
        const since = await requestReplay(id, token);
        await system.host.output.waitFor(exactLine(`Error: response code not 200: (was ${status})`),
          { since, failOn: PLAYING_LINE });
        assert.deepEqual(await listDir(system.host.cacheDir()), [], `attempt ${attempt}`);
        assert.equal(await system.site.downloadCount(id), attempt);
        assert.equal((await system.site.recentDownloads()).at(-1).status, status);
      }
    });
  }

  it('downloads and plays the replay once the token is right', async () => {
    const replay = (await system.site.getJson('/api/replays')).find((entry) => entry.id === 'demo-003');
    const since = await requestReplay(replay.id, replay.token);
    await system.host.output.waitFor(
      exactLine(`Playing replay ${system.host.shownCacheFile(replay.id)} (${replay.size} bytes)`), { since, failOn: /^Error/ });
    assert.equal(await sha256OfFile(system.host.cacheFile(replay.id)), await system.site.sha256Of(replay.id));
  });

  it('stops the host and the site cleanly', async () => {
    client.close();
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
