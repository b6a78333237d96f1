'use strict';
// What the demo page shows: the plugin status, the commands it sent and the plugin's replies.
// `page` is a BrowserPage, in either browser.

// Waits until the page's probe is settled; resolves with {state, text}.
async function settledPluginStatus(page) {
  await page.waitFor(() => document.getElementById('plugin-status').dataset.state !== 'connecting');
  return pluginStatus(page);
}

// The status as it is now, settled or not: {state, text}.
function pluginStatus(page) {
  return page.evaluate(() => {
    const status = document.getElementById('plugin-status');
    return { state: status.dataset.state, text: status.textContent };
  });
}

// The page's advice under the status: {help, text}, help '' and text '' when there is none.
async function pluginHelp(page) {
  if (!await page.isVisible('#plugin-help')) return { help: '', text: '' };
  return page.evaluate(() => {
    const help = document.getElementById('plugin-help');
    return { help: help.dataset.help, text: help.textContent };
  });
}

// The text of the reply at `index` (0 is the first), once it has arrived.
async function replyAt(page, index) {
  await page.waitFor((i) => document.querySelectorAll('#replies li').length > i, index);
  return page.evaluate((i) => document.querySelectorAll('#replies li')[i].textContent, index);
}

function replyCount(page) {
  return page.evaluate(() => document.querySelectorAll('#replies li').length);
}

function sentTexts(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#sent li'), (item) => item.textContent));
}

// A replay's "Play in game" button: {isEnabled(), click()}. The page lists the replays once the
// site has sent their list.
function playButton(page, replayId) {
  const selector = `button.play#play-${replayId}`;
  return {
    async isEnabled() {
      await page.waitFor((s) => document.querySelector(s) !== null, selector);
      return page.evaluate((s) => !document.querySelector(s).disabled, selector);
    },
    click: () => page.click(selector),
  };
}

module.exports = { settledPluginStatus, pluginStatus, pluginHelp, replyAt, replyCount, sentTexts, playButton };
