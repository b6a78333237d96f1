'use strict';
// A download the site refuses leaves nothing in the cache and plays nothing, and the game screen
// names the replay and says why; a later request for the same id goes to the site again. One that
// plays says so on the game screen, and the game shows it playing. Driven by a plain WebSocket
// client; the game screen is read out of screenshots, pixel for pixel.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { listDir, sha256OfFile } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { whenShown } = require('../lib/screen-text');
const { startSystem } = require('../lib/system');

const PLAYING_LINE = /^Playing replay /;

describe('downloads that the site refuses', () => {
  let system;
  let client;

  before(async () => {
    // The game's own screen size, where a notice takes one line.
    system = await startSystem({ canvas: { width: 1280, height: 720 } });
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

  const onScreen = (texts, what) => whenShown(system.host, texts, what, { canvas: true });

  const cases = [
    {
      name: 'an unknown id', id: 'no-such-replay', token: 'k7Qm2xT9', status: 404,
      reason: 'not found on the site (404)',
    },
    {
      name: 'a wrong token', id: 'demo-003', token: 'not-the-token', status: 403,
      reason: 'the site refused the link (403). Open it again on the site',
    },
  ];
  for (const { name, id, token, status, reason } of cases) {
    it(`deletes the file, logs status ${status} and says why on the game screen for ${name}, every time`, async () => {
      for (let attempt = 1; attempt <= 2; attempt += 1) {
        const since = await requestReplay(id, token);
        await system.host.output.waitFor(exactLine(`Error: response code not 200: (was ${status})`),
          { since, failOn: PLAYING_LINE });
        await system.host.output.waitFor(exactLine(`Could not open the replay with id ${id}: ${reason}`), { since });
        await onScreen([`Replay ${id}: ${reason}`], `the notice of ${name}`);
        assert.deepEqual(await listDir(system.host.cacheDir()), [], `attempt ${attempt}`);
        assert.equal(await system.site.downloadCount(id), attempt);
        assert.equal((await system.site.recentDownloads()).at(-1).status, status);
      }
    });
  }

  it('downloads and plays the replay once the token is right, and says so on the game screen', async () => {
    const replay = (await system.site.getJson('/api/replays')).find((entry) => entry.id === 'demo-003');
    const since = await requestReplay(replay.id, replay.token);
    await system.host.output.waitFor(
      exactLine(`Playing replay ${system.host.shownCacheFile(replay.id)} (${replay.size} bytes)`), { since, failOn: /^Error/ });
    assert.equal(await sha256OfFile(system.host.cacheFile(replay.id)), await system.site.sha256Of(replay.id));
    // The plugin's notice, and the game's own screen showing the replay it plays.
    await onScreen([`Playing replay ${replay.id}`, `Replay playing: ${replay.id}.replay`], 'the replay playing');
  });

  it('says on the game screen that a cached replay plays', async () => {
    const replay = (await system.site.getJson('/api/replays')).find((entry) => entry.id === 'demo-003');
    const since = system.host.output.mark();
    assert.equal(await client.request(`tarnwick_viewer ${replay.id} ${replay.token}`),
      `Attempting to download and open the replay with id ${replay.id}`);
    await system.host.output.waitFor(exactLine('Replay for this id already downloaded. Using cached file'), { since });
    await onScreen([`Playing replay ${replay.id} (from the cache)`], 'the cached replay playing');
  });

  it('stops the host and the site cleanly', async () => {
    client.close();
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
