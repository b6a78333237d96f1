'use strict';
// The plugin talks only to pages of the replay site named in its settings, and to local
// programs that send no Origin at all.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { replyCount, settledPluginStatus } = require('../lib/demo-page');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const CONNECTED_LINE = exactLine('Local websocket server: Client connected');
const DISCONNECTED_LINE = exactLine('Local websocket server: Client disonnected');

function refusedLine(origin) {
  return new RegExp(`^Local websocket server: Refused a connection from \\S+ with origin "${origin.replace(/[.]/g, '\\.')}"$`);
}

describe('which origins may connect', () => {
  let system;

  before(async () => {
    system = await startSystem({ withBrowser: true });
  });
  after(() => system?.dispose());

  it('refuses the same page served from another origin (https://127.0.0.1:PORT)', async () => {
    const origin = `https://127.0.0.1:${system.site.port}`;
    const since = system.host.output.mark();
    const page = await system.openDemoPage('127.0.0.1');

    assert.deepEqual(await settledPluginStatus(page), { state: 'unavailable', text: 'Plugin not running' });
    await system.host.output.waitFor(refusedLine(origin), { since, failOn: CONNECTED_LINE });
    assert.equal(await replyCount(page), 0);
    await page.close();
  });

  it('answers a local program without an Origin and a page of the configured site', async () => {
    for (const origin of [undefined, `https://localhost:${system.site.port}`]) {
      const since = system.host.output.mark();
      const client = await connectToPlugin({ origin });
      assert.equal(await client.request('tarnwick_viewer available'), 'true', `origin ${origin}`);
      client.close();
      // The reply may overtake the console lines; the next case must not see them as its own.
      await system.host.output.waitFor(DISCONNECTED_LINE, { since });
    }
  });

  it('refuses other origins with 403, logging each', async () => {
    const port = system.site.port;
    const others = [
      `http://localhost:${port}`,
      `https://localhost:${port + 1}`,
      `https://localhost:${port}.example.com`,
      'https://tarnwick.com',
      'null',
    ];
    for (const origin of others) {
      const since = system.host.output.mark();
      await assert.rejects(connectToPlugin({ origin }), { status: 403 }, `origin ${origin}`);
      await system.host.output.waitFor(refusedLine(origin), { since, failOn: CONNECTED_LINE });
    }
  });

  it('stops the host and the site cleanly', async () => {
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
