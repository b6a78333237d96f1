'use strict';
// The demo page marks the listed replays that are in the player's library "in your library", as
// a WebSocket server that plays a plugin with library queries answers them, and marks a replay
// once it has played downloaded. A plugin that does not answer library queries is asked none,
// and the page marks nothing. The page, its link for each click and the site are real. In each
// browser the suite drives.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { WebSocketServer } = require('ws');
const { BROWSERS, launchBrowser } = require('../lib/browser');
const { playButton, replayStatusOnce, settledPluginStatus } = require('../lib/demo-page');
const { startReplaySite } = require('../lib/replay-site');

const ACK = 'Attempting to download and open the replay with id ';

// A plugin whose cache holds `cached` (a Set of ids) and that adds to it each replay it is asked
// to play. With `library` false it answers the probe "true reports", as a plugin without library
// queries does. Every message it gets is kept in `received`.
async function startScriptedPlugin({ cached, library }) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => server.once('listening', resolve));
  server.received = [];
  server.on('connection', (socket) => socket.on('message', (data) => {
    const text = data.toString('utf8');
    server.received.push(text);
    const [keyword, id] = text.split(' ');
    if (keyword === 'tarnwick_viewer_library') {
      socket.send(`${text} ${cached.has(id) ? 'cached' : 'not-cached'}`);
    } else if (id === 'available') {
      socket.send(library ? 'true reports library' : 'true reports');
    } else {
      socket.send(`${ACK}${id}`);
      socket.send(`tarnwick_viewer_report ${id} started 10`);
      cached.add(id);
      socket.send(`tarnwick_viewer_report ${id} playing downloaded`);
    }
  }));
  return server;
}

function closeServer(server) {
  for (const client of server?.clients ?? []) client.terminate();
  server?.close();
}

// The ids of the listed replays that the page marks "in your library" now.
function markedReplays(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('li.replay'))
    .filter((item) => !item.querySelector('.library-mark').hidden)
    .map((item) => item.dataset.replayId));
}

for (const browserName of BROWSERS) {
  describe(`the demo page's library marks, in ${browserName}`, () => {
    let site;
    let browser;
    const servers = [];

    before(async () => {
      site = await startReplaySite();
      browser = await launchBrowser(site, { browser: browserName });
    });
    after(async () => {
      await browser?.close();
      await site?.dispose();
      for (const server of servers) closeServer(server);
    });

    async function openPage(server) {
      const page = await browser.newPage();
      await page.goto(`${site.url()}?ws=ws://127.0.0.1:${server.address().port}`);
      assert.equal((await settledPluginStatus(page)).state, 'available');
      return page;
    }

    it('marks the replays in the library, and one that has played downloaded', async () => {
      const server = await startScriptedPlugin({ cached: new Set(['demo-001', 'demo-003']), library: true });
      servers.push(server);
      const page = await openPage(server);
      await page.waitFor(() => Array.from(document.querySelectorAll('.library-mark')).filter((mark) => !mark.hidden).length === 2);
      assert.deepEqual(await markedReplays(page), ['demo-001', 'demo-003']);
      assert.equal(await page.evaluate(() => document.querySelector('li.replay[data-replay-id="demo-001"] .library-mark').textContent),
        'in your library');

      await playButton(page, 'demo-002').click();
      await replayStatusOnce(page, 'demo-002', 'playing');
      await page.waitFor(() => !document.querySelector('li.replay[data-replay-id="demo-002"] .library-mark').hidden);
      assert.deepEqual(await markedReplays(page), ['demo-001', 'demo-002', 'demo-003']);
      await page.close();
    });

    it('asks a plugin without library queries nothing, and marks nothing', async () => {
      const server = await startScriptedPlugin({ cached: new Set(['demo-001']), library: false });
      servers.push(server);
      const page = await openPage(server);
      // A request after the page has listed the replays: were queries sent, they came before it.
      await page.waitFor(() => document.querySelectorAll('li.replay').length > 0);
      await playButton(page, 'demo-002').click();
      await replayStatusOnce(page, 'demo-002', 'playing');
      assert.deepEqual(server.received.filter((text) => text.startsWith('tarnwick_viewer_library')), []);
      assert.deepEqual(await markedReplays(page), []);
      await page.close();
    });
  });
}
