'use strict';
// While its connection waits, the demo page of a public website says that the browser may ask
// the user: such a page waits there for the answer to the browser's question. A page served from
// this machine, as the local site is, gets no question (though its permission reads "prompt"):
// it never speaks of one, not even for the moment its connection takes, and one that loads while
// the game is not running finds the plugin by itself once it starts. The connection goes to a listener in place of the plugin, which is not
// needed here. In each browser the suite drives.

const assert = require('node:assert/strict');
const net = require('node:net');
const { after, before, describe, it } = require('node:test');
const { WebSocketServer } = require('ws');
const { BROWSERS, launchBrowser } = require('../lib/browser');
const { pluginHelp, pluginStatus, settledPluginStatus } = require('../lib/demo-page');
const { startReplaySite } = require('../lib/replay-site');
const { orSkip } = require('../lib/unsupported-feature');

// Runs in the page before its scripts: keeps every advice the page shows under the status.
function recordHelp() {
  window.helpShown = [];
  new MutationObserver(() => {
    const help = document.getElementById('plugin-help')?.dataset.help;
    if (help && help !== window.helpShown.at(-1)) window.helpShown.push(help);
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-help'] });
}

// A port on loopback that nothing listens on now: a listener took it and let it go.
async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

for (const browserName of BROWSERS) {
  describe(`the demo page while its connection waits, in ${browserName}`, () => {
    let site;
    let browser;
    let silent;
    let plugin;
    const held = [];

    before(async () => {
      silent = net.createServer((socket) => held.push(socket));
      await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
      site = await startReplaySite();
      browser = await launchBrowser(site, { browser: browserName });
    });
    after(async () => {
      await browser?.close();
      await site?.dispose();
      for (const socket of held) socket.destroy();
      silent.close();
      for (const client of plugin?.clients ?? []) client.terminate();
      plugin?.close();
    });

    it('on a public website\'s page, says that the browser may ask whether this site may reach this device', async (t) => {
      const page = await browser.newPage();
      // Firefox held back the next tab's connections to this address while this one's waited
      // behind it: the page is closed however the test ends, skipped too.
      try {
        await page.goto(`${site.url()}?public&ws=ws://127.0.0.1:${silent.address().port}`);
        if (!await orSkip(t, () => page.requireLocalNetworkPermission())) return;

        await page.waitFor(() => document.getElementById('plugin-help').dataset.help === 'may-ask');
        assert.equal((await pluginStatus(page)).state, 'connecting');
        assert.match((await pluginHelp(page)).text,
          /^Your browser may ask whether to allow this site to access other apps and services on this device .*: choose Allow, so that this page can reach the plugin\.$/);
      } finally {
        await page.close();
      }
    });

    it('on a page from this machine that loads before the plugin, finds it by itself and never speaks of a question', async () => {
      const port = await freePort();
      const page = await browser.newPage();
      await page.runBeforePageScripts(recordHelp);
      await page.goto(`${site.url()}?ws=ws://127.0.0.1:${port}`);
      assert.deepEqual(await settledPluginStatus(page), { state: 'unavailable', text: 'Plugin not running' });

      plugin = new WebSocketServer({ host: '127.0.0.1', port });
      plugin.on('connection', (socket) => socket.on('message', () => socket.send('true reports')));
      // The module's first pauses are 1, 2 and 4 s.
      await page.waitFor(() => document.getElementById('plugin-status').dataset.state === 'available', undefined, 20000);
      assert.deepEqual(await page.evaluate(() => window.helpShown), []);
      await page.close();
    });

    // The browser answers the permission's query before the connection opens: a page that took
    // "prompt" for a question under way said "may ask" for that moment.
    it('on a page from this machine, connects to a running plugin without speaking of a question', async () => {
      const page = await browser.newPage();
      await page.runBeforePageScripts(recordHelp);
      await page.goto(`${site.url()}?ws=ws://127.0.0.1:${plugin.address().port}`);
      assert.deepEqual(await settledPluginStatus(page), { state: 'available', text: 'Plugin available' });
      assert.deepEqual(await page.evaluate(() => window.helpShown), []);
      await page.close();
    });
  });
}
