'use strict';
// Unloading the plugin in a running host closes its connected clients with 1001 "Server
// stopping" and stops listening; loading it again serves again. Driven by plain WebSocket
// clients, and by a raw TCP client that stays silent after its handshake.

const assert = require('node:assert/strict');
const net = require('node:net');
const { after, before, describe, it } = require('node:test');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { PLUGIN_PORT } = require('../lib/standin-host');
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

// A client that finished its handshake and then never answers the close frame: the game
// unloads its plugins when it exits, so such a client must not hold the unload for long.
const UNLOAD_BOUND_MS = 1000;
// Far beyond the bound; past it the client leaves, so that a hanging stop still ends.
const SILENT_CLIENT_DEADLINE_MS = 15000;

function connectSilentClient() {
  return new Promise((resolve, reject) => {
    const socket = net.connect(PLUGIN_PORT, '127.0.0.1');
    let answer = '';
    const onData = (data) => {
      answer += data.toString('latin1');
      if (!answer.includes('\r\n\r\n')) return;
      socket.off('data', onData);
      if (!answer.startsWith('HTTP/1.1 101 ')) {
        socket.destroy();
        reject(new Error(`handshake refused: ${answer.split('\r\n')[0]}`));
        return;
      }
      // Whatever comes next, the close frame included, is read and never answered.
      socket.on('data', () => {});
      resolve(socket);
    };
    socket.on('data', onData);
    socket.once('error', reject);
    socket.write([
      'GET / HTTP/1.1', `Host: localhost:${PLUGIN_PORT}`, 'Upgrade: websocket', 'Connection: Upgrade',
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Version: 13', '', '',
    ].join('\r\n'));
  });
}

describe('unloading the plugin with a client that never answers the close frame', () => {
  let system;
  let silent;

  before(async () => {
    system = await startSystem();
  });
  after(async () => {
    silent?.destroy();
    await system?.dispose();
  });

  it(`unloads within ${UNLOAD_BOUND_MS} ms`, async (t) => {
    silent = await connectSilentClient();
    const since = system.host.output.mark();
    system.host.send('unload');
    const started = await system.host.output.waitFor(exactLine('Unloading plugin TarnwickReplayPlayer'), { since });
    const unloaded = system.host.output.waitFor(exactLine('Plugin TarnwickReplayPlayer unloaded'),
      { since, timeoutMs: SILENT_CLIENT_DEADLINE_MS });
    let elapsed;
    try {
      elapsed = (await unloaded).at - started.at;
    } finally {
      silent.destroy();
    }
    t.diagnostic(`unload with a silent client took ${elapsed.toFixed(0)} ms`);
    assert.ok(elapsed <= UNLOAD_BOUND_MS, `unload took ${elapsed.toFixed(0)} ms`);
  });

  it('quits with exit code 0 once the client has gone', async () => {
    await system.host.command('load', exactLine('Plugin TarnwickReplayPlayer loaded'));
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
