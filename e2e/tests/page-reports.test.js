'use strict';
// The plugin's reports of each request, as a page sees them, in each browser the suite drives:
// the demo page finds a plugin started after it by itself, and says how each download goes in
// its own words, what has played once another plays or the game has gone, and gets a new link
// for a replay whose link the site refused; the site's module, imported into a page, gives the
// same outcomes as events. A client that does not opt in gets the replies of a plugin without
// reports, and no report.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { BROWSERS } = require('../lib/browser');
const {
  playButton, pluginHelp, pluginStatus, replayStatus, replayStatusMatching, replyAt, sentTexts, settledPluginStatus,
} = require('../lib/demo-page');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin, probeWithReports } = require('../lib/plugin-client');
const { clickLinkTarget } = require('../lib/replay-site');
const { startSystem } = require('../lib/system');

const TOKEN = 'k7Qm2xT9';
const CATALOGUE = [
  // The site sends six blocks of 64 KiB and then holds the connection silent: the figures stand
  // still. Whole blocks, as WinHTTP reports a block only once it has all of it.
  { id: 'held-001', title: 'Held', token: TOKEN, size: 1000000, stall_after: 6 * 65536 },
  { id: 'held-002', title: 'Held when the game goes', token: TOKEN, size: 1000000, stall_after: 6 * 65536 },
  { id: 'demo-001', title: 'Plays', token: TOKEN, size: 200000 },
  { id: 'demo-002', title: 'Never clicked', token: TOKEN, size: 200000 },
  { id: 'expired-001', title: 'Its link changed', token: TOKEN, size: 1000 },
  { id: 'cut-001', title: 'Cut short', token: TOKEN, size: 64 * 1024, cut_after: 32 * 1024 },
  { id: 'CON', title: 'A Windows device name', token: TOKEN, size: 1000 },
];

// Links that went stale between the site handing them out and the game using them: the site
// no longer takes one replay's token, and has removed another replay. Run in the page before its
// scripts, this lists the removed replay too and answers the page's first request for a link to
// each of them with that stale link; later requests go to the site.
function withStaleLinks({ staleTokens, removed }) {
  const fetchFromSite = window.fetch;
  const stale = new Map(Object.entries(staleTokens));
  window.fetch = async (resource, options) => {
    const { pathname } = new URL(String(resource), location.href);
    const link = /^\/api\/replays\/([^/]+)\/token$/.exec(pathname);
    const id = link && decodeURIComponent(link[1]);
    if (stale.has(id)) {
      const token = stale.get(id);
      stale.delete(id);
      return new Response(JSON.stringify({ id, token }), { headers: { 'Content-Type': 'application/json' } });
    }
    const response = await fetchFromSite(resource, options);
    if (pathname !== '/api/replays') return response;
    return new Response(JSON.stringify([...await response.json(), removed]), { headers: { 'Content-Type': 'application/json' } });
  };
}
const STALE_LINKS = {
  staleTokens: { 'expired-001': 'the-old-token', 'removed-001': TOKEN },
  removed: { id: 'removed-001', title: 'Removed from the site', token: TOKEN, size: 1000 },
};

// What the demo page says of each click, from the plugin's reports.
const CLICKS = [
  { id: 'held-001', state: 'progress', text: 'Downloading 39 % (0.4 of 1.0 MB)' },
  { id: 'demo-001', state: 'playing', text: 'Playing in the game' },
  { id: 'expired-001', state: 'failed', text: 'The site refused the download link (403): play it again for a new link' },
  { id: 'removed-001', state: 'failed', text: 'The site has no such replay (404)' },
  // A connection that closed before the announced size, after bytes came.
  { id: 'cut-001', state: 'failed', text: 'The download was interrupted: try again' },
  { id: 'CON', state: 'failed', text: 'The game cannot store a replay under this id' },
];
// Replays of at most 200 kB from this machine; the file as a whole must end within the runner's
// 90 s, two browsers included, even where a row fails.
const REPORT_DEADLINE_MS = 20000;
// The page connects again by itself after a pause that doubles up to 30 s: the host is loaded
// right after the page's first failure, so a few short pauses pass before it is seen.
const NOTICE_DEADLINE_MS = 45000;

// Waits until the page says `text` of the replay; past the deadline, fails with what it says and
// the plugin's replies that named the replay.
async function untilReplayStatusSays(page, replayId, text) {
  try {
    await replayStatusMatching(page, replayId, exactLine(text), REPORT_DEADLINE_MS);
  } catch (error) {
    const replies = await page.evaluate((id) => Array.from(document.querySelectorAll('#replies li'), (li) => li.textContent)
      .filter((reply) => reply.includes(id)), replayId);
    assert.fail(`the page says ${JSON.stringify(await replayStatus(page, replayId))} after the replies\n${replies.join('\n')}\n${error.message}`);
  }
}

const UNLOADED = exactLine('Plugin TarnwickReplayPlayer unloaded');

for (const browserName of BROWSERS) {
  describe(`the plugin's reports in a page, in ${browserName}`, () => {
    let system;
    let page;

    // As a player's browser sees the real site: a public website's page that the user allowed
    // to reach this machine. That allowed, the page connects again by itself.
    before(async () => {
      system = await startSystem({ withBrowser: { browser: browserName, publicSite: true }, catalogue: CATALOGUE });
      await system.browser.allowLocalNetworkAccess(new URL(system.site.url()).origin);
    });
    after(() => system?.dispose());

    it('the demo page opened before the plugin was loaded finds it by itself, without Retry', async () => {
      await system.host.command('unload', UNLOADED);
      page = await system.browser.newPage();
      await page.runBeforePageScripts(withStaleLinks, STALE_LINKS);
      // A public website's page, as openDemoPage() tells it.
      await page.goto(`${system.site.url()}?public`);
      assert.deepEqual(await settledPluginStatus(page), { state: 'unavailable', text: 'Plugin not running' });
      assert.deepEqual(await pluginHelp(page), { help: '', text: '' });

      const since = system.host.output.mark();
      system.host.send('load');
      await system.host.waitForListening(since);
      try {
        await page.waitFor(() => document.getElementById('plugin-status').dataset.state === 'available', undefined, NOTICE_DEADLINE_MS);
      } catch (error) {
        assert.fail(`the page still says ${JSON.stringify(await pluginStatus(page))}: ${error.message}`);
      }
      assert.deepEqual(await pluginStatus(page), { state: 'available', text: 'Plugin available' });
      // Only the attempt that reached the plugin could send the probe; the library queries of the
      // listed replays, if any, follow it.
      const [probe, ...queries] = await sentTexts(page);
      assert.equal(probe, 'tarnwick_viewer available reports library');
      assert.deepEqual(queries.filter((text) => !text.startsWith('tarnwick_viewer_library ')), []);
      assert.equal(await replyAt(page, 0), await probeWithReports({ origin: new URL(system.site.url()).origin }));
      assert.equal(await page.evaluate(() => document.getElementById('plugin-note').dataset.reports), 'true');
    });

    for (const click of CLICKS) {
      it(`the demo page says "${click.text}" for ${click.id}`, async () => {
        await playButton(page, click.id).click();
        await untilReplayStatusSays(page, click.id, click.text);
        assert.deepEqual(await replayStatus(page, click.id), { state: click.state, text: click.text });
      });
    }

    it('the demo page plays a replay whose link was refused with a new link, and then says the one before has played', async () => {
      await playButton(page, 'expired-001').click();
      await untilReplayStatusSays(page, 'expired-001', 'Playing in the game');
      assert.deepEqual(await replayStatus(page, 'demo-001'), { state: 'played', text: 'Played in the game' });
      const asked = (await system.site.recentDownloads()).filter((entry) => entry.replay_id === 'expired-001');
      assert.deepEqual(asked.map((entry) => entry.status), [403, 200]);
      assert.equal(asked[0].target, '/dl/replay/expired-001?token=the-old-token');
      assert.match(asked[1].target, clickLinkTarget('expired-001'));
    });

    it('the module, imported by a page as it is, reports a refused link, an unknown replay and a cached one', async () => {
      const outcomes = await page.evaluate(async (token) => {
        const { TarnwickPlugin } = await import('/tarnwick-plugin.js');
        const plugin = new TarnwickPlugin();
        const available = new Promise((resolve) => plugin.addEventListener('statechange', () => {
          if (plugin.state === 'available') resolve();
        }));
        plugin.start();
        await available;
        const outcome = (id, withToken) => new Promise((resolve) => {
          const request = plugin.request(id, withToken);
          for (const type of ['playing', 'failed', 'lost']) {
            // Through JSON, which leaves out the fields an event does not have.
            request.addEventListener(type, (event) => resolve(JSON.parse(JSON.stringify(
              { type, reason: event.reason, status: event.status, source: event.source }))));
          }
        });
        const result = {
          refused: await outcome('demo-002', 'not-the-token'),
          unknown: await outcome('no-such-replay', token),
          cached: await outcome(' demo-001 ', token),
        };
        plugin.close();
        return result;
      }, TOKEN);
      assert.deepEqual(outcomes, {
        refused: { type: 'failed', reason: 'refused', status: 403 },
        unknown: { type: 'failed', reason: 'not-found', status: 404 },
        cached: { type: 'playing', source: 'cached' },
      });
    });

    it('the demo page says, once the game has gone, what has played and that it no longer hears of a download', async () => {
      await playButton(page, 'held-002').click();
      await replayStatusMatching(page, 'held-002', /^Downloading /, REPORT_DEADLINE_MS);
      await system.host.command('unload', UNLOADED);
      await untilReplayStatusSays(page, 'held-002', 'The connection to the game was lost: this page no longer hears how the download goes');
      assert.deepEqual(await replayStatus(page, 'expired-001'), { state: 'played', text: 'Played in the game' });
    });

    it('stops the host and the site cleanly', async () => {
      assert.deepEqual(await system.stop(), { host: 0, site: 0 });
    });
  });
}

describe('a client that does not opt in to reports', () => {
  // Paced to 2 s, so that a second request joins the running download.
  const REPLAY = { id: 'demo-001', title: 'Plays', token: TOKEN, size: 400000 };
  let system;
  const clients = [];

  before(async () => {
    system = await startSystem({ siteOptions: ['--slow', '--rate', '200000'], catalogue: [REPLAY] });
  });
  after(async () => {
    for (const client of clients) client.close();
    await system?.dispose();
  });

  async function connect() {
    const client = await connectToPlugin({ origin: new URL(system.site.url()).origin });
    clients.push(client);
    return client;
  }

  it('gets "true", the acknowledgement and nothing more, however the download went', async () => {
    const plain = await connect();
    const optedIn = await connect();
    const request = `tarnwick_viewer ${REPLAY.id} ${REPLAY.token}`;
    const acknowledgement = `Attempting to download and open the replay with id ${REPLAY.id}`;
    assert.equal(await plain.request('tarnwick_viewer available'), 'true');
    assert.equal(await optedIn.request('tarnwick_viewer available reports'), 'true reports');
    const since = system.host.output.mark();
    assert.equal(await plain.request(request), acknowledgement);
    // Asked second, the opted-in client joins the same download: once it is told the end,
    // whatever the plugin sent the plain client of that download is already on its way.
    assert.equal(await optedIn.request(request), acknowledgement);
    let report;
    do {
      report = await optedIn.nextMessage(REPORT_DEADLINE_MS);
    } while (/ (started|progress) /.test(report));
    assert.equal(report, `tarnwick_viewer_report ${REPLAY.id} playing downloaded`);
    await system.host.output.waitFor(
      exactLine(`Playing replay ${system.host.shownCacheFile(REPLAY.id)} (${REPLAY.size} bytes)`),
      { since, failOn: /^Error/, timeoutMs: REPORT_DEADLINE_MS });
    // Frames come in order: a report sent to the plain client would come before this answer.
    assert.equal(await plain.request('tarnwick_viewer available'), 'true');
  });
});
