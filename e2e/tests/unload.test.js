'use strict';
// Unloading the plugin in a running host closes its connected clients with 1001 "Server
// stopping" and stops listening; loading it again serves again. Driven by plain WebSocket
// clients.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

describe('unloading the plugin with clients connected', () => {
  let system;
  const clients = [];

  before(async () => {
    system = await startSystem();
  });
  after(async () => {
    for (const client of clients) client.close();
    await system?.dispose();
  });

  it('closes every client with 1001 "Server stopping" and stops listening', async () => {
    for (let i = 0; i < 2; i += 1) {
      const client = await connectToPlugin();
      clients.push(client);
      assert.equal(await client.request('tarnwick_viewer available'), 'true');
    }
    await system.host.command('unload', exactLine('Plugin TarnwickReplayPlayer unloaded'));

    for (const client of clients) {
      assert.deepEqual(await client.waitForClose(), { code: 1001, reason: 'Server stopping' });
    }
    await assert.rejects(connectToPlugin(), { code: 'ECONNREFUSED' });
  });

  it('serves again after "load"', async () => {
    const since = system.host.output.mark();
    system.host.send('load');
    await system.host.waitForListening(since);
    const client = await connectToPlugin();
    clients.push(client);
    assert.equal(await client.request('tarnwick_viewer available'), 'true');
  });

  it('quits with exit code 0, and the site stops cleanly', async () => {
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
