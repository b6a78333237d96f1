'use strict';
// Two downloads at once show two bars on the game screen, each labelled with its replay and how
// much of it has come: the site sends part of each replay and then holds its connection, so that
// the figures stand still while screenshots are read pixel for pixel. Driven by a plain WebSocket
// client.

const { after, before, describe, it } = require('node:test');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { whenShown } = require('../lib/screen-text');
const { startSystem } = require('../lib/system');

// Whole blocks of 64 KiB, as WinHTTP reports a block only once it has all of it.
const HELD = [
  { id: 'held-first', title: 'Held first', token: 'k7Qm2xT9', size: 1000000, stall_after: 6 * 65536 },
  { id: 'held-second', title: 'Held second', token: 'k7Qm2xT9', size: 2000000, stall_after: 8 * 65536 },
];

describe('two downloads at once', () => {
  let system;
  let client;

  before(async () => {
    system = await startSystem({ catalogue: HELD });
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await system?.dispose();
  });

  it('show a bar each, labelled with its own replay and figures', async () => {
    for (const replay of HELD) {
      const since = system.host.output.mark();
      client.send(`tarnwick_viewer ${replay.id} ${replay.token}`);
      await system.host.output.waitFor(exactLine(`Attempting to download the replay with id ${replay.id}`), { since });
    }
    await whenShown(system.host, ['held-first: 0.4 of 1.0 MB', 'held-second: 0.5 of 2.0 MB'], 'the two labelled bars',
      { canvas: true });
  });
});
