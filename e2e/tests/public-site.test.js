'use strict';
// The demo page as a public website's page: the browser lets it reach the plugin on this
// machine only once the user has allowed that for the site. Until then the page must say that
// the browser stopped it or may ask, never that the plugin is not running when the browser
// knows otherwise, and the plugin sees nothing. In each browser the suite drives.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { BROWSERS } = require('../lib/browser');
const { playButton, pluginHelp, pluginStatus, replyAt, settledPluginStatus } = require('../lib/demo-page');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin, probeWithReports } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');
const { orSkip } = require('../lib/unsupported-feature');

const REPLAY_ID = 'demo-001';
const SERVER_LINE = /^Local websocket server: /;
const CONNECTED = 'Local websocket server: Client connected';
const DISCONNECTED = 'Local websocket server: Client disonnected';

const BLOCKED = {
  name: 'a refused question',
  prepare: (browser, origin) => browser.refuseLocalNetworkAccess(origin),
  settled: true,
  status: { state: 'blocked', text: 'Browser blocked the connection to the plugin' },
  help: 'blocked',
  advice: /turn it on in the site's settings .*then press Retry\. Browsers ask this once per site/,
};

// What each browser lets the tests do short of an answer. Each case opens the page anew; the
// last one's page stays open for the next test.
const REFUSALS = {
  chromium: [
    {
      name: 'a question closed unanswered',
      prepare: (browser, origin) => browser.closeLocalNetworkQuestionUnanswered(origin),
      // The page cannot tell this from a plugin that is not running; it says so, and what to do.
      settled: true,
      status: { state: 'unavailable', text: 'Plugin not running' },
      help: 'if-asked',
      advice: /^If your browser asked whether to allow this site to access other apps and services on this device .*press Retry and choose Allow\.$/,
    },
    BLOCKED,
  ],
  firefox: [
    {
      name: 'a question not yet answered',
      prepare: (browser, origin) => browser.leaveLocalNetworkQuestionPending(origin),
      // The connection waits for the answer, and the page says what to answer.
      settled: false,
      status: { state: 'connecting', text: 'Connecting to plugin' },
      help: 'may-ask',
      advice: /^Your browser may ask whether to allow this site to access other apps and services on this device .*: choose Allow, so that this page can reach the plugin\.$/,
    },
    BLOCKED,
  ],
};

for (const browserName of BROWSERS) {
  describe(`the demo page served as a public website, in ${browserName}`, () => {
    let system;
    let origin;
    let page;

    before(async () => {
      system = await startSystem({ withBrowser: { browser: browserName, publicSite: true } });
      origin = new URL(system.site.url()).origin;
    });
    after(() => system?.dispose());

    // The server's console lines since `since`, up to and with those of a client of ours that
    // connects now, after the page has given up or while it waits: any connection of the page
    // would come first.
    async function serverLinesUntilOurClient(since) {
      const client = await connectToPlugin({ origin });
      assert.equal(await client.request('tarnwick_viewer available'), 'true');
      client.close();
      const disconnected = await system.host.output.waitFor(exactLine(DISCONNECTED), { since });
      return system.host.output.textsSince(since).slice(0, disconnected.index - since + 1)
        .filter((line) => SERVER_LINE.test(line));
    }

    for (const refusal of REFUSALS[browserName]) {
      it(`after ${refusal.name} says what the user can do, and the plugin sees no connection`, async (t) => {
        await page?.close();
        page = undefined;
        // A release of the browser without the local-network permission asks nothing: skipped there.
        if (!await orSkip(t, () => refusal.prepare(system.browser, origin))) return;
        const since = system.host.output.mark();
        page = await system.openDemoPage();

        if (refusal.settled) {
          assert.deepEqual(await settledPluginStatus(page), refusal.status);
        } else {
          await page.waitFor((help) => document.getElementById('plugin-help').dataset.help === help, refusal.help);
        }
        const help = await pluginHelp(page);
        assert.equal(help.help, refusal.help);
        assert.match(help.text, refusal.advice);
        assert.equal(await page.isVisible('#retry'), refusal.settled);
        assert.equal(await playButton(page, REPLAY_ID).isEnabled(), false);
        assert.deepEqual(await serverLinesUntilOurClient(since), [CONNECTED, DISCONNECTED]);
        // Still the same once the plugin has been seen running: a page that waits never says it
        // is not.
        assert.deepEqual(await pluginStatus(page), refusal.status);
      });
    }

    it('reaches the plugin by itself once the user has allowed the site in its settings', async () => {
      const since = system.host.output.mark();
      await system.browser.allowLocalNetworkAccess(origin);
      // Where the cases above were skipped, no page is open yet.
      page ??= await system.openDemoPage();

      // The browser tells the page that the permission changed: the page connects without Retry.
      await page.waitFor(() => document.getElementById('plugin-status').dataset.state === 'available');
      assert.deepEqual(await pluginHelp(page), { help: '', text: '' });
      assert.equal(await replyAt(page, 0), await probeWithReports({ origin }));
      await system.host.output.waitFor(exactLine(CONNECTED), { since });
      assert.equal(await playButton(page, REPLAY_ID).isEnabled(), true);
    });

    it('stops the host and the site cleanly', async () => {
      assert.deepEqual(await system.stop(), { host: 0, site: 0 });
    });
  });
}
