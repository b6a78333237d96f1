'use strict';
// The host's settings window with the plugin's panel, driven through the host's console as a
// player's mouse would drive it: the window opens, shows the panel's title, its checkbox and the
// cache line; a click on the checkbox unticks it, and the next replay request leaves the game
// window where it is; a click on Clear empties the cache. What the window shows is read out of
// screenshots, pixel for pixel.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { makeTempDir, removeDir } = require('../lib/files');
const { readFrame } = require('../lib/frames');
const { exactLine } = require('../lib/line-log');
const { ON_WINE } = require('../lib/paths');
const { connectToPlugin } = require('../lib/plugin-client');
const { centreOf, checkboxOf, findTexts, tickShown } = require('../lib/screen-text');
const { startSystem } = require('../lib/system');

const REPLAY = { id: 'cached-001', title: 'Cached', token: 'k7Qm2xT9' };
const CACHED = ['cached-001', 'cached-002'];
const REPLAY_BYTES = 600;
const TITLE = 'Tarnwick Replay Viewer';
const CHECKBOX = 'Activate game on replay download';
const ACTIVATED = 'Game window brought to the front';
const CVAR = 'tarnwick_replay_player_bring_to_frong';
// The panel's count of the cache is refreshed every 3 seconds while it is shown.
const SHOWN_DEADLINE_MS = 10000;

describe('the settings window', () => {
  let system;
  let shots;

  before(async () => {
    system = await startSystem({ catalogue: [REPLAY] });
    shots = await makeTempDir('tarnwick-e2e-settings');
    fs.mkdirSync(system.host.cacheDir(), { recursive: true });
    for (const id of CACHED) fs.writeFileSync(system.host.cacheFile(id), Buffer.alloc(REPLAY_BYTES, 7));
    fs.writeFileSync(path.join(system.host.cacheDir(), 'notes.txt'), 'not a replay');
  });
  after(async () => {
    await system?.dispose();
    if (shots) await removeDir(shots);
  });

  const screen = () => system.host.screenshotInto(shots);

  // Takes screenshots until every one of `texts` is shown, or fails naming those that are not;
  // resolves with the screenshot file and the texts' boxes.
  async function whenShown(texts, what) {
    const deadline = Date.now() + SHOWN_DEADLINE_MS;
    for (;;) {
      const file = await screen();
      const boxes = await findTexts(file, texts);
      if (boxes.every(Boolean)) return { file, boxes };
      if (Date.now() > deadline) {
        assert.fail(`no screenshot within ${SHOWN_DEADLINE_MS} ms showed ${what}; missing: ${texts.filter((_, i) => !boxes[i]).join(' | ')}`);
      }
    }
  }

  // The cache folder as the host names it.
  const shownCacheDir = () => system.host.shownCacheFile('x').replace(/[\\/]x\.replay$/, '');

  async function click({ x, y }) {
    await system.host.command(`click ${x} ${y}`, exactLine(`Clicked at ${x}, ${y}`));
  }

  // Asks for the cached replay and waits until the plugin has played it; resolves with the lines
  // the host wrote meanwhile.
  async function requestCachedReplay() {
    const since = system.host.output.mark();
    const client = await connectToPlugin();
    try {
      client.send(`tarnwick_viewer ${REPLAY.id} ${REPLAY.token}`);
      await system.host.output.waitFor(exactLine('Replay for this id already downloaded. Using cached file'), { since });
    } finally {
      client.close();
    }
    return system.host.output.lines.slice(since).map((line) => line.text);
  }

  it('is closed until opened, then shows the panel: its title, the checkbox ticked, the cache line', async () => {
    const closed = await findTexts(await screen(), [TITLE]);
    assert.equal(closed[0], null, 'no panel before the window is opened');
    await system.host.command('settings', exactLine('Settings window opened'));
    const cacheLine = `Replay cache: 2 replays, 1.2 KB, in ${shownCacheDir()}`;
    const { file, boxes } = await whenShown([TITLE, CHECKBOX, cacheLine, 'Clear'], 'the panel');
    assert.ok(tickShown(readFrame(file), boxes[1]), 'the checkbox is ticked, as the setting is on');
  });

  it('unticks the checkbox on a click; the next replay request then leaves the game window where it is', async () => {
    if (!ON_WINE) {
      assert.ok((await requestCachedReplay()).includes(ACTIVATED), 'ticked, a request brings the game forward');
    }
    const { boxes: [label] } = await whenShown([CHECKBOX], 'the checkbox');
    await click(checkboxOf(label).centre);
    const deadline = Date.now() + SHOWN_DEADLINE_MS;
    while (tickShown(readFrame(await screen()), label)) {
      assert.ok(Date.now() < deadline, 'the click reached the checkbox');
    }
    // The checkbox holds the setting itself; the console variable keeps the value it had.
    await system.host.command(CVAR, exactLine(`${CVAR} = "1"`));
    if (!ON_WINE) {
      assert.ok(!(await requestCachedReplay()).includes(ACTIVATED), 'unticked, a request leaves the game window');
    }
  });

  it('empties the cache on a click on Clear, keeping what is not a replay, and says so', async () => {
    const { boxes: [button] } = await whenShown(['Clear'], 'the Clear button');
    const since = system.host.output.mark();
    await click(centreOf(button));
    await system.host.output.waitFor(exactLine('Cleared the replay cache: removed 2 replays (1.2 KB)'), { since });
    assert.deepEqual(fs.readdirSync(system.host.cacheDir()), ['notes.txt']);
    await whenShown([`Replay cache: 0 replays, 0 bytes, in ${shownCacheDir()}`], 'the emptied cache');
  });
});
