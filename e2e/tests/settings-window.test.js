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
const { exactLine } = require('../lib/line-log');
const { ON_WINE } = require('../lib/paths');
const { connectToPlugin } = require('../lib/plugin-client');
const { centreOf, checkboxOf, findTexts, tickShown, whenShown, whenUnticked } = require('../lib/screen-text');
const { startSystem } = require('../lib/system');

const REPLAY = { id: 'cached-001', title: 'Cached', token: 'k7Qm2xT9' };
const CACHED = ['cached-001', 'cached-002'];
const REPLAY_BYTES = 600;
const TITLE = 'Tarnwick Replay Viewer';
const CHECKBOX = 'Activate game on replay download';
const ACTIVATED = 'Game window brought to the front';
const CVAR = 'tarnwick_replay_player_bring_to_frong';

describe('the settings window', () => {
  let system;

  before(async () => {
    system = await startSystem({ catalogue: [REPLAY] });
    fs.mkdirSync(system.host.cacheDir(), { recursive: true });
    for (const id of CACHED) fs.writeFileSync(system.host.cacheFile(id), Buffer.alloc(REPLAY_BYTES, 7));
    fs.writeFileSync(path.join(system.host.cacheDir(), 'notes.txt'), 'not a replay');
  });
  after(async () => {
    await system?.dispose();
  });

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
    const closed = await findTexts(await system.host.takeScreenshot(), [TITLE]);
    assert.equal(closed[0], null, 'no panel before the window is opened');
    await system.host.command('settings', exactLine('Settings window opened'));
    const cacheLine = `Replay cache: 2 replays, 1.2 KB, in ${shownCacheDir()}`;
    const { file, boxes } = await whenShown(system.host, [TITLE, CHECKBOX, cacheLine, 'Clear'], 'the panel');
    assert.ok(tickShown(file, boxes[1]), 'the checkbox is ticked, as the setting is on');
  });

  it('unticks the checkbox on a click; the next replay request then leaves the game window where it is', async () => {
    if (!ON_WINE) {
      assert.ok((await requestCachedReplay()).includes(ACTIVATED), 'ticked, a request brings the game forward');
    }
    const { boxes: [label] } = await whenShown(system.host, [CHECKBOX], 'the checkbox');
    await click(checkboxOf(label).centre);
    await whenUnticked(system.host, label);
    // The checkbox holds the setting itself; the console variable keeps the value it had.
    await system.host.command(CVAR, exactLine(`${CVAR} = "1"`));
    if (!ON_WINE) {
      assert.ok(!(await requestCachedReplay()).includes(ACTIVATED), 'unticked, a request leaves the game window');
    }
  });

  it('asks before it empties the cache on a click on Clear, then keeps what is not a replay, and says so', async () => {
    const { boxes: [button] } = await whenShown(system.host, ['Clear'], 'the Clear button');
    await click(centreOf(button));
    // The answers stand under the question, which begins with the same words as the first.
    const { boxes: [, removeAll, keep] } = await whenShown(system.host,
      ['Remove all 2 cached replays (1.2 KB)?', 'Remove all', 'Keep them'], 'the question');
    assert.equal(fs.readdirSync(system.host.cacheDir()).length, 3, 'nothing removed before the answer');
    const since = system.host.output.mark();
    await click({ x: centreOf(removeAll).x, y: centreOf(keep).y });
    const said = 'Cleared the replay cache: removed 2 replays (1.2 KB)';
    await system.host.output.waitFor(exactLine(said), { since });
    assert.deepEqual(fs.readdirSync(system.host.cacheDir()), ['notes.txt']);
    await whenShown(system.host, [`Replay cache: 0 replays, 0 bytes, in ${shownCacheDir()}`, said], 'the emptied cache');
  });
});
