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

// The text of the reply at `index` (0 is the first of the page's life), once it has arrived.
// The page lists its last 50 replies only: an older one is gone.
async function replyAt(page, index) {
  const selector = `#replies li[data-index="${index}"]`;
  await page.waitFor((i) => document.querySelectorAll('#replies li').length > 0 &&
    Number(document.querySelector('#replies li:last-child').dataset.index) >= i, index);
  return page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
}

// How many replies the page has had, listed or no longer.
function replyCount(page) {
  return page.evaluate(() => {
    const last = document.querySelector('#replies li:last-child');
    return last ? Number(last.dataset.index) + 1 : 0;
  });
}

// In the page: 1 + the index of the first reply at or after `since` whose text is `text`, or 0.
function replyPlace([text, since]) {
  const item = Array.from(document.querySelectorAll('#replies li'))
    .find((li) => Number(li.dataset.index) >= since && li.textContent === text);
  return item ? Number(item.dataset.index) + 1 : 0;
}

// The index of the first reply at or after `since` whose text is `text`, once it has arrived.
async function replyIndex(page, text, since) {
  await page.waitFor(replyPlace, [text, since]);
  return await page.evaluate(replyPlace, [text, since]) - 1;
}

// What the page says of a replay's last request: {state, text}; state '' before any.
function replayStatus(page, replayId) {
  return page.evaluate((id) => {
    const status = document.querySelector(`li.replay[data-replay-id="${id}"] .replay-status`);
    return { state: status.dataset.state, text: status.textContent };
  }, replayId);
}

// Waits until the page says of the replay's last request what `state` names; resolves with
// {state, text}.
async function replayStatusOnce(page, replayId, state, timeoutMs) {
  await page.waitFor(([id, s]) => document.querySelector(`li.replay[data-replay-id="${id}"] .replay-status`)?.dataset.state === s,
    [replayId, state], timeoutMs);
  return replayStatus(page, replayId);
}

// Waits until what the page says of the replay's last request matches `pattern` (a RegExp).
async function replayStatusMatching(page, replayId, pattern, timeoutMs) {
  await page.waitFor(([id, source]) => new RegExp(source).test(
    document.querySelector(`li.replay[data-replay-id="${id}"] .replay-status`)?.textContent ?? ''),
  [replayId, pattern.source], timeoutMs);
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

module.exports = {
  settledPluginStatus, pluginStatus, pluginHelp, replyAt, replyCount, replyIndex, replayStatus, replayStatusMatching, replayStatusOnce,
  sentTexts,
  playButton,
};
