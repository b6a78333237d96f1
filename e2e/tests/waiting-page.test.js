'use strict';
// While its connection waits, the demo page says that the browser may ask the user: a public
// site's page waits there for the answer to the browser's question. The page cannot tell
// whether a question will come (a page served from this machine, as here, gets none), so it
// says "may". The connection goes to a listener that takes it and never answers, in place of
// the plugin, which is not needed here. In each browser the suite drives.

const assert = require('node:assert/strict');
const net = require('node:net');
const { after, before, describe, it } = require('node:test');
const { BROWSERS, launchBrowser } = require('../lib/browser');
const { pluginHelp, pluginStatus } = require('../lib/demo-page');
const { startReplaySite } = require('../lib/replay-site');
const { orSkip } = require('../lib/unsupported-feature');

for (const browserName of BROWSERS) {
  describe(`the demo page while its connection waits, in ${browserName}`, () => {
    let site;
    let browser;
    let silent;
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
    });

    it('says that the browser may ask whether this site may reach this device', async (t) => {
      const page = await browser.newPage();
      await page.goto(`${site.url()}?ws=ws://127.0.0.1:${silent.address().port}`);
      if (!await orSkip(t, () => page.requireLocalNetworkPermission())) return;

      await page.waitFor(() => document.getElementById('plugin-help').dataset.help === 'may-ask');
      assert.equal((await pluginStatus(page)).state, 'connecting');
      assert.match((await pluginHelp(page)).text,
        /^Your browser may ask whether to allow this site to access other apps and services on this device .*: choose Allow, so that this page can reach the plugin\.$/);
    });
  });
}
