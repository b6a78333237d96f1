'use strict';
// The demo page as a public website's page: Chromium lets it reach the plugin on this machine
// only once the user has allowed that for the site. Until then the page must say that the
// browser stopped it, not that the plugin is not running, and the plugin sees nothing.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { allowLocalNetworkAccess, leaveLocalNetworkQuestionUnanswered } = require('../lib/browser');
const { playButton, pluginHelp, replyAt, settledPluginStatus } = require('../lib/demo-page');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const REPLAY_ID = 'demo-001';
const SERVER_LINE = /^Local websocket server: /;
const CONNECTED = 'Local websocket server: Client connected';
const DISCONNECTED = 'Local websocket server: Client disonnected';

describe('the demo page served as a public website', () => {
  let system;
  let origin;
  let page;

  before(async () => {
    system = await startSystem({ withBrowser: { publicSite: true } });
    origin = new URL(system.site.url()).origin;
  });
  after(() => system?.dispose());

  // The server's console lines since `since`, up to and with those of a client of ours that
  // connects now, after the page has given up: any connection of the page would come first.
  async function serverLinesUntilOurClient(since) {
    const client = await connectToPlugin({ origin });
    assert.equal(await client.request('tarnwick_viewer available'), 'true');
    client.close();
    const disconnected = await system.host.output.waitFor(exactLine(DISCONNECTED), { since });
    return system.host.output.textsSince(since).slice(0, disconnected.index - since + 1)
      .filter((line) => SERVER_LINE.test(line));
  }

  // Each case opens the page anew; the last one's page stays open for the next test.
  const refusals = [
    {
      name: 'a question closed unanswered',
      prepare: () => leaveLocalNetworkQuestionUnanswered(system.browser.context, origin),
      // The page cannot tell this from a plugin that is not running; it says so, and what to do.
      status: { state: 'unavailable', text: 'Plugin not running' },
      help: 'if-asked',
      advice: /^If your browser asked whether to allow this site to access other apps and services on this device .*press Retry and choose Allow\.$/,
    },
    {
      name: 'a refused question',
      // With no answer set, headless Chromium answers the question with a refusal and keeps it
      // for the site, as a user's "Block" would be kept.
      prepare: () => system.browser.context.clearPermissions(),
      status: { state: 'blocked', text: 'Browser blocked the connection to the plugin' },
      help: 'blocked',
      advice: /turn it on in the site's settings .*then press Retry\. Browsers ask this once per site/,
    },
  ];
  for (const refusal of refusals) {
    it(`after ${refusal.name} says what the user can do, and the plugin sees no connection`, async () => {
      await page?.close();
      await refusal.prepare();
      const since = system.host.output.mark();
      page = await system.openDemoPage();

      assert.deepEqual(await settledPluginStatus(page), refusal.status);
      const help = await pluginHelp(page);
      assert.equal(help.help, refusal.help);
      assert.match(help.text, refusal.advice);
      assert.equal(await page.locator('#retry').isVisible(), true);
      assert.equal(await playButton(page, REPLAY_ID).isDisabled(), true);
      assert.deepEqual(await serverLinesUntilOurClient(since), [CONNECTED, DISCONNECTED]);
    });
  }

  it('reaches the plugin on Retry once the user has allowed the site in its settings', async () => {
    const since = system.host.output.mark();
    await allowLocalNetworkAccess(system.browser.context, origin);
    await page.locator('#retry').click();

    assert.deepEqual(await settledPluginStatus(page), { state: 'available', text: 'Plugin available' });
    assert.deepEqual(await pluginHelp(page), { help: '', text: '' });
    assert.equal(await replyAt(page, 0), 'true');
    await system.host.output.waitFor(exactLine(CONNECTED), { since });
    assert.equal(await playButton(page, REPLAY_ID).isEnabled(), true);
  });

  it('stops the host and the site cleanly', async () => {
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
