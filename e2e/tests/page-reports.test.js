'use strict';
// The plugin's reports of each request, as a page sees them in Chromium: the demo page's words
// for a download whose connection closed early, an id the game cannot store and a replay that plays, and the site's
// module imported into the page for a refused link and an unknown replay. Needs a plugin that
// answers the probe "true reports"; against an older one the tests are skipped.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { playButton, replayStatusOnce, settledPluginStatus } = require('../lib/demo-page');
const { probeWithReports } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const CATALOGUE = [
  { id: 'demo-001', title: 'Plays', token: 'k7Qm2xT9', size: 200000 },
  { id: 'demo-002', title: 'Never clicked', token: 'k7Qm2xT9', size: 200000 },
  { id: 'cut-001', title: 'Cut short', token: 'k7Qm2xT9', size: 64 * 1024, cut_after: 32 * 1024 },
  { id: 'CON', title: 'A Windows device name', token: 'k7Qm2xT9', size: 1000 },
];
const PLAY_DEADLINE_MS = 30000;

describe('the plugin\'s reports in a page, in chromium', () => {
  let system;
  let page;
  let reports;

  before(async () => {
    system = await startSystem({ withBrowser: true, catalogue: CATALOGUE });
    reports = await probeWithReports() === 'true reports';
    page = await system.openDemoPage();
    assert.equal((await settledPluginStatus(page)).state, 'available');
  });
  after(() => system?.dispose());

  const clicks = [
    // The host's HTTP client reports a connection that closed before the announced size as a
    // transfer without a complete response: the plugin cannot tell it from a site out of reach.
    { id: 'cut-001', state: 'failed', text: 'The game could not reach the site (offline, or its certificate is not trusted)' },
    { id: 'CON', state: 'failed', text: 'The game cannot store a replay under this id' },
    { id: 'demo-001', state: 'playing', text: 'Playing in the game' },
  ];
  for (const click of clicks) {
    it(`the demo page says "${click.text}" for ${click.id}`, async (t) => {
      if (!reports) return t.skip('the plugin under test does not answer the probe "true reports"');
      await playButton(page, click.id).click();
      assert.deepEqual(await replayStatusOnce(page, click.id, click.state, PLAY_DEADLINE_MS), { state: click.state, text: click.text });
    });
  }

  it('the module, imported by a page as it is, reports a refused link and an unknown replay', async (t) => {
    if (!reports) return t.skip('the plugin under test does not answer the probe "true reports"');
    const outcomes = await page.evaluate(async () => {
      const { TarnwickPlugin } = await import('/tarnwick-plugin.js');
      const plugin = new TarnwickPlugin();
      const available = new Promise((resolve) => plugin.addEventListener('statechange', () => {
        if (plugin.state === 'available') resolve();
      }));
      plugin.start();
      await available;
      const outcome = (id, token) => new Promise((resolve) => {
        const request = plugin.request(id, token);
        for (const type of ['playing', 'failed', 'lost']) {
          // Through JSON, which leaves out the fields an event does not have.
          request.addEventListener(type, (event) => resolve(JSON.parse(JSON.stringify(
            { type, reason: event.reason, status: event.status, source: event.source }))));
        }
      });
      const result = {
        refused: await outcome('demo-002', 'not-the-token'),
        unknown: await outcome('no-such-replay', 'k7Qm2xT9'),
        cached: await outcome(' demo-001 ', 'k7Qm2xT9'),
      };
      plugin.close();
      return result;
    });
    assert.deepEqual(outcomes, {
      refused: { type: 'failed', reason: 'refused', status: 403 },
      unknown: { type: 'failed', reason: 'not-found', status: 404 },
      cached: { type: 'playing', source: 'cached' },
    });
  });

  it('stops the host and the site cleanly', async () => {
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
