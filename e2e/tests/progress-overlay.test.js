'use strict';
// While a slow download runs, the host's game canvas shows the plugin's progress bar: screenshots
// taken through the host's console are read back pixel by pixel.

const assert = require('node:assert/strict');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { playButton, replayStatusMatching, replayStatusOnce, replyCount, replyIndex, settledPluginStatus } = require('../lib/demo-page');
const { makeTempDir, removeDir, sha256OfFile } = require('../lib/files');
const { readFrame, readProgressBar } = require('../lib/frames');
const { exactLine } = require('../lib/line-log');
const { probeWithReports } = require('../lib/plugin-client');
const { clickLinkTarget } = require('../lib/replay-site');
const { startSystem } = require('../lib/system');

const REPLAY_ID = 'demo-002';
const REPLAY_SIZE = 1500000;
// About three seconds of download, time for several frames.
const SITE_OPTIONS = ['--replay-size', String(REPLAY_SIZE), '--slow', '--rate', '500000'];
const FRAME_DEADLINE_MS = 10000;

describe('the download progress overlay', () => {
  let system;
  let screenshots;
  let shotCount = 0;

  before(async () => {
    system = await startSystem({ siteOptions: SITE_OPTIONS, withBrowser: true });
    screenshots = await makeTempDir('tarnwick-e2e-frames');
  });
  after(async () => {
    await system?.dispose();
    if (screenshots) await removeDir(screenshots);
  });

  async function progressBarNow() {
    shotCount += 1;
    const file = path.join(screenshots, `frame-${shotCount}.png`);
    await system.host.screenshot(file);
    return readProgressBar(readFrame(file));
  }

  // Takes screenshots until one shows a bar that `wanted` accepts; each screenshot is an
  // answered console command, so this polls at the host's pace.
  async function progressBarWhen(wanted, what) {
    const deadline = Date.now() + FRAME_DEADLINE_MS;
    let bar;
    do {
      bar = await progressBarNow();
      if (wanted(bar)) return bar;
    } while (Date.now() < deadline);
    assert.fail(`no frame within ${FRAME_DEADLINE_MS} ms showed ${what}; last bar read: ${JSON.stringify(bar)}`);
  }

  it('draws a bar that fills from the left as the download runs, and removes it once the replay plays', async () => {
    const page = await system.openDemoPage();
    assert.equal((await settledPluginStatus(page)).state, 'available');
    assert.equal((await progressBarNow()).visible, false, 'no bar before any download');

    const since = system.host.output.mark();
    const replies = await replyCount(page);
    await playButton(page, REPLAY_ID).click();
    await replyIndex(page, `Attempting to download and open the replay with id ${REPLAY_ID}`, replies);
    await system.host.output.waitFor(exactLine(`Attempting to download the replay with id ${REPLAY_ID}`), { since });
    // A plugin that reports downloads has the page show this one's figures as the game screen
    // does, once the site's response has announced the size.
    const reports = (await probeWithReports()).startsWith('true reports');
    if (reports) {
      await replayStatusMatching(page, REPLAY_ID, /^Downloading \d{1,2} % \((0|1)\.\d of 1\.5 MB\)$/, FRAME_DEADLINE_MS);
    }

    const partlyFilled = (bar) => bar.visible && bar.filled > 0 && bar.empty > 0;
    const first = await progressBarWhen(partlyFilled, 'a partly filled bar');
    assert.equal(first.stray, 0, `only bar colours inside the bar: ${JSON.stringify(first)}`);
    assert.equal(first.filledFromTheLeft, true);
    assert.equal(first.backgroundAround, true, 'the bar is 400 pixels wide, centred');
    assert.ok(first.labelPixels > 0, 'the percentage is written across the bar');
    const later = await progressBarWhen((bar) => partlyFilled(bar) && bar.filled > first.filled, 'the bar growing');
    assert.equal(later.stray, 0);
    assert.equal(later.filledFromTheLeft, true);

    await system.host.output.waitFor(
      exactLine(`Playing replay ${system.host.shownCacheFile(REPLAY_ID)} (${REPLAY_SIZE} bytes)`),
      { since, failOn: /^Error/, timeoutMs: 30000 });
    assert.equal(await sha256OfFile(system.host.cacheFile(REPLAY_ID)), await system.site.sha256Of(REPLAY_ID));
    assert.match((await system.site.recentDownloads()).at(-1).target, clickLinkTarget(REPLAY_ID));
    if (reports) assert.equal((await replayStatusOnce(page, REPLAY_ID, 'playing')).text, 'Playing in the game');
    await progressBarWhen((bar) => !bar.visible, 'the bar gone');
  });

  it('stops the host and the site cleanly', async () => {
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
