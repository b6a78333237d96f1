'use strict';
// Takes docs/demo-page.png, the README's picture of the demo page, in headless Chromium with
// the plugin in the stand-in host: one replay has played, one plays, one downloads, the two
// downloaded are marked "in your library", and the messages show no token. It needs the
// plugin's port, so run it as the suite runs, in a network namespace of its own, against a
// build (TARNWICK_BUILD_DIR, build/default by default):
//
//   unshare --net bash -c 'ip link set lo up; cd e2e && node pictures/demo-page.js'

const path = require('node:path');
const { playButton, replayStatusMatching, replayStatusOnce, settledPluginStatus } = require('../lib/demo-page');
const { startSystem } = require('../lib/system');

const PICTURE = path.resolve(__dirname, '..', '..', 'docs', 'demo-page.png');
// 2 MB replays at 1 MB/s: each takes two seconds, so the last one is caught halfway.
const SITE_OPTIONS = ['--replay-size', '2000000', '--slow', '--rate', '1000000'];
const DEADLINE_MS = 20000;

async function main() {
  const system = await startSystem({ siteOptions: SITE_OPTIONS, withBrowser: true });
  try {
    const page = await system.openDemoPage();
    // Playwright's page: the width the README's picture has always had.
    await page.page.setViewportSize({ width: 900, height: 700 });
    const { state } = await settledPluginStatus(page);
    if (state !== 'available') throw new Error(`the page says the plugin is ${state}`);
    for (const id of ['demo-003', 'demo-001']) {
      await playButton(page, id).click();
      await replayStatusOnce(page, id, 'playing', DEADLINE_MS);
    }
    await playButton(page, 'demo-002').click();
    await replayStatusMatching(page, 'demo-002', /^Downloading [4-6]\d % /, DEADLINE_MS);
    await page.page.screenshot({ path: PICTURE, fullPage: true });
    console.log(`Wrote ${PICTURE}`);
  } finally {
    await system.dispose();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
