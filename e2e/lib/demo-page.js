'use strict';
// What the demo page shows: the plugin status, the commands it sent and the plugin's replies.

const DEADLINE_MS = 10000;

// Waits until the page's probe is settled; resolves with {state, text}.
async function settledPluginStatus(page) {
  await page.waitForFunction(
    () => document.getElementById('plugin-status').dataset.state !== 'connecting', null, { timeout: DEADLINE_MS });
  const status = page.locator('#plugin-status');
  return { state: await status.getAttribute('data-state'), text: await status.textContent() };
}

// The page's advice under the status: {help, text}, help '' and text '' when there is none.
async function pluginHelp(page) {
  const help = page.locator('#plugin-help');
  if (await help.isHidden()) return { help: '', text: '' };
  return { help: await help.getAttribute('data-help'), text: await help.textContent() };
}

// The text of the reply at `index` (0 is the first), once it has arrived.
async function replyAt(page, index) {
  const item = page.locator('#replies li').nth(index);
  await item.waitFor({ timeout: DEADLINE_MS });
  return item.textContent();
}

async function sentTexts(page) {
  return page.locator('#sent li').allTextContents();
}

function playButton(page, replayId) {
  return page.locator(`button.play#play-${replayId}`);
}

module.exports = { settledPluginStatus, pluginHelp, replyAt, sentTexts, playButton };
