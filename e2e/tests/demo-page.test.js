'use strict';
// The demo page drives the plugin in the stand-in host: probe, play a replay that the plugin
// downloads from the site, and play it again from the cache. In each browser the suite drives,
// which sees the page as a public website's whose user has allowed it to reach this machine, as
// a player would.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { performance } = require('node:perf_hooks');
const { BROWSERS } = require('../lib/browser');
const {
  playButton, pluginHelp, replayStatusOnce, replyAt, replyCount, replyIndex, sentTexts, settledPluginStatus,
} = require('../lib/demo-page');
const { listDir, sha256OfFile } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { probeWithReports } = require('../lib/plugin-client');
const { ON_WINE } = require('../lib/paths');
const { clickLinkTarget } = require('../lib/replay-site');
const { startSystem } = require('../lib/system');

const REPLAY_ID = 'demo-001';
const ACKNOWLEDGEMENT = `Attempting to download and open the replay with id ${REPLAY_ID}`;
const DOWNLOAD_LINE = exactLine(`Attempting to download the replay with id ${REPLAY_ID}`);
const CACHED_LINE = exactLine('Replay for this id already downloaded. Using cached file');
const FRONT_LINE = exactLine('Game window brought to the front');
const FAILURE_LINE = /^Error/;
// Under Wine the game window is the only window on the (null driver's) desktop, in front from
// the start: bringing it to the front changes nothing that the host could see or report.
const FRONT_REPORTED = !ON_WINE;
// Time for a 10 MB download from the local site and its playback.
const PLAY_DEADLINE_MS = 30000;

for (const browserName of BROWSERS) {
  describe(`the demo page with the plugin running, in ${browserName}`, () => {
    let system;
    let page;
    let replay;
    // The plugin's own answer to the page's probe: "true reports" (and " library" where it answers
    // library queries) where it reports downloads.
    let probeAnswer;
    const reports = () => probeAnswer.startsWith('true reports');

    before(async () => {
      system = await startSystem({ withBrowser: { browser: browserName, publicSite: true } });
      await system.browser.allowLocalNetworkAccess(new URL(system.site.url()).origin);
      replay = (await system.site.getJson('/api/replays')).find((entry) => entry.id === REPLAY_ID);
      probeAnswer = await probeWithReports({ origin: new URL(system.site.url()).origin });
    });
    after(() => system?.dispose());

    function playingLine() {
      return exactLine(`Playing replay ${system.host.shownCacheFile(REPLAY_ID)} (${replay.size} bytes)`);
    }

    // The page's words for a request once the plugin has acknowledged it: from its reports where
    // it sends them.
    async function requestOutcome(state, timeoutMs) {
      return replayStatusOnce(page, REPLAY_ID, reports() ? state : 'acknowledged', timeoutMs);
    }

    it('shows "Plugin available" once its probe, opting in to reports, is answered', async () => {
      page = await system.openDemoPage();
      assert.deepEqual(await settledPluginStatus(page), { state: 'available', text: 'Plugin available' });
      assert.deepEqual(await pluginHelp(page), { help: '', text: '' });
      // The probe, and where the plugin answers library queries, one for each listed replay.
      const [probe, ...queries] = await sentTexts(page);
      assert.equal(probe, 'tarnwick_viewer available reports library');
      assert.deepEqual(queries.filter((text) => !text.startsWith('tarnwick_viewer_library ')), []);
      assert.equal(await replyAt(page, 0), probeAnswer);
      assert.equal(await page.evaluate(() => document.getElementById('plugin-note').dataset.reports),
        String(reports()));
      assert.equal(await playButton(page, REPLAY_ID).isEnabled(), true);
    });

    it('downloads a 10 MB replay on "Play in game" and plays exactly the bytes the site served', async () => {
      assert.equal(replay.size, 10 * 1024 * 1024);
      const since = system.host.output.mark();
      const clicked = performance.now();
      const replies = await replyCount(page);
      await playButton(page, REPLAY_ID).click();

      await replyIndex(page, ACKNOWLEDGEMENT, replies);
      assert.ok((await sentTexts(page)).includes(`tarnwick_viewer ${REPLAY_ID} <token>`), 'the log shows no token');
      await system.host.output.waitFor(DOWNLOAD_LINE, { since, failOn: FAILURE_LINE });
      assert.deepEqual(await requestOutcome('playing', PLAY_DEADLINE_MS),
        reports() ? { state: 'playing', text: 'Playing in the game' }
          : { state: 'acknowledged', text: 'The game is opening the replay' });
      const playing = await system.host.output.waitFor(playingLine(), { since, failOn: FAILURE_LINE, timeoutMs: PLAY_DEADLINE_MS });
      console.log(`click to "Playing replay" for a ${replay.size}-byte replay: ${(playing.at - clicked).toFixed(0)} ms`);

      assert.equal(await sha256OfFile(system.host.cacheFile(REPLAY_ID)), await system.site.sha256Of(REPLAY_ID));
      assert.equal(await system.site.downloadCount(REPLAY_ID), 1);
      const { target, ...download } = (await system.site.recentDownloads()).at(-1);
      assert.deepEqual(download, { method: 'POST', replay_id: REPLAY_ID, status: 200 });
      assert.match(target, clickLinkTarget(REPLAY_ID));
      // The partial file became the cache file; nothing else is left behind.
      assert.deepEqual(await listDir(system.host.cacheDir()), [`${REPLAY_ID}.replay`]);
      // The token is a credential: it travels in the request only, never to the console.
      const token = new URL(target, system.site.url()).searchParams.get('token');
      assert.deepEqual(system.host.output.textsSince(0).filter((line) => line.includes(token)), []);
    });

    it('plays the cached file on a second click without asking the site, bringing the game to the front', async () => {
      const since = system.host.output.mark();
      const replies = await replyCount(page);
      await playButton(page, REPLAY_ID).click();

      await replyIndex(page, ACKNOWLEDGEMENT, replies);
      assert.equal((await requestOutcome('playing')).state, reports() ? 'playing' : 'acknowledged');
      const cached = await system.host.output.waitFor(CACHED_LINE, { since, failOn: DOWNLOAD_LINE });
      await system.host.output.waitFor(playingLine(), { since: cached.index, failOn: FAILURE_LINE });
      if (FRONT_REPORTED) {
        const front = await system.host.output.waitFor(FRONT_LINE, { since });
        assert.ok(front.index < cached.index, 'the window comes to the front before the cache is looked at');
      }
      assert.equal(await system.site.downloadCount(REPLAY_ID), 1);
    });

    it('leaves the game window where it is once bring_to_frong is set to 0', async () => {
      await system.host.command('tarnwick_replay_player_bring_to_frong 0',
        exactLine('tarnwick_replay_player_bring_to_frong = "0"'));
      const since = system.host.output.mark();
      const replies = await replyCount(page);
      await playButton(page, REPLAY_ID).click();

      await replyIndex(page, ACKNOWLEDGEMENT, replies);
      const playing = await system.host.output.waitFor(playingLine(), { since, failOn: FAILURE_LINE });
      const printed = system.host.output.textsSince(since).slice(0, playing.index - since);
      assert.ok(!printed.some((line) => FRONT_LINE.test(line)), `no window activation expected, got:\n${printed.join('\n')}`);
    });

    it('stops the host and the site cleanly', async () => {
      assert.deepEqual(await system.stop(), { host: 0, site: 0 });
    });
  });
}
