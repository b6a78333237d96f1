'use strict';
// The demo page's words for each way a request can fail, from the reports of a WebSocket server
// that plays a plugin and fails every request with the reason its replay is named after: the
// reasons a page must know before a plugin that sends them is at hand, and one no page knows.
// The page, its link for each click and the site are real.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { WebSocketServer } = require('ws');
const { launchBrowser } = require('../lib/browser');
const { playButton, replayStatusOnce, settledPluginStatus } = require('../lib/demo-page');
const { makeTempDir, removeDir } = require('../lib/files');
const { startReplaySite } = require('../lib/replay-site');

const CASES = [
  { reason: 'cut-short', text: 'The download was interrupted: try again' },
  { reason: 'disk-full', text: 'Not enough space on your disk for this replay' },
  { reason: 'cache-error', text: 'The game cannot write to its replay cache folder' },
  { reason: 'disk-on-fire', text: 'The game could not open the replay (disk-on-fire)' },
];

// Answers the probe as a plugin with reports, and fails each request with its id as reason.
function failEveryRequest(socket) {
  socket.on('message', (data) => {
    const [, id] = data.toString('utf8').split(' ');
    if (id === 'available') {
      socket.send('true reports');
      return;
    }
    socket.send(`Attempting to download and open the replay with id ${id}`);
    socket.send(`tarnwick_viewer_report ${id} failed ${id} -`);
  });
}

describe('the demo page\'s words for each failure reason', () => {
  let catalogueDir;
  let site;
  let plugin;
  let browser;
  let page;

  before(async () => {
    catalogueDir = await makeTempDir('tarnwick-e2e-catalogue');
    const catalogue = path.join(catalogueDir, 'catalogue.json');
    fs.writeFileSync(catalogue, JSON.stringify(CASES.map(({ reason }) => ({ id: reason, title: reason, token: 't', size: 10 }))));
    site = await startReplaySite(['--catalogue', catalogue]);
    plugin = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    await new Promise((resolve) => plugin.once('listening', resolve));
    plugin.on('connection', failEveryRequest);
    browser = await launchBrowser(site);
    page = await browser.newPage();
    await page.goto(`${site.url()}?ws=ws://127.0.0.1:${plugin.address().port}`);
    assert.equal((await settledPluginStatus(page)).state, 'available');
  });
  after(async () => {
    await browser?.close();
    for (const client of plugin?.clients ?? []) client.terminate();
    plugin?.close();
    await site?.dispose();
    if (catalogueDir) await removeDir(catalogueDir);
  });

  for (const { reason, text } of CASES) {
    it(`says "${text}" for ${reason}`, async () => {
      await playButton(page, reason).click();
      assert.deepEqual(await replayStatusOnce(page, reason, 'failed'), { state: 'failed', text });
    });
  }
});
