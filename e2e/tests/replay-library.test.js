'use strict';
// The replay cache as a library in the host's settings window, driven through the host's console
// as a player's mouse would drive it: the cached replays are listed newest first; Play has the
// game play the replay of its row; Delete removes that one file; and a cache limit of 1 MB has
// the oldest replays removed after the next download, never the new one. What the window shows
// is read out of screenshots, pixel for pixel.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { listDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { centreOf, whenShown } = require('../lib/screen-text');
const { startSystem } = require('../lib/system');

const FRESH = { id: 'fresh-001', title: 'Fresh', token: 'q4Lp8wZ2', size: 300 * 1000 };
const LIMIT = 'tarnwick_replay_player_cache_limit_mb';

// Writes the replays one after the other, each stored later than the one before, as downloads
// that end one after the other store them: the cache orders them by that time.
function storeInOrder(host, ids, bytes) {
  let last = -1n;
  for (const id of ids) {
    const file = host.cacheFile(id);
    do {
      fs.writeFileSync(file, Buffer.alloc(bytes, 7));
    } while (fs.statSync(file, { bigint: true }).ctimeNs <= last);
    last = fs.statSync(file, { bigint: true }).ctimeNs;
  }
}

describe('the replay library in the settings window', () => {
  let system;

  before(async () => {
    system = await startSystem({ catalogue: [FRESH] });
    fs.mkdirSync(system.host.cacheDir(), { recursive: true });
    storeInOrder(system.host, ['older-001', 'newer-002'], 700);
    fs.writeFileSync(path.join(system.host.cacheDir(), 'notes.txt'), 'not a replay');
    await system.host.command('settings', exactLine('Settings window opened'));
  });
  after(async () => {
    await system?.dispose();
  });

  async function click({ x, y }) {
    await system.host.command(`click ${x} ${y}`, exactLine(`Clicked at ${x}, ${y}`));
  }

  // Clicks the button `label` (Play or Delete) on the row of the replay `id`: the buttons of all
  // rows stand in one column, so the first row's gives the column, the id's text the row.
  async function clickOnRow(label, id) {
    const { boxes: [row, button] } = await whenShown(system.host, [id, label], `the row of ${id}`);
    await click({ x: centreOf(button).x, y: centreOf(row).y });
  }

  it('lists the cached replays newest first, each with its size, Play and Delete', async () => {
    const { boxes: [newer, older] } = await whenShown(system.host,
      ['newer-002', 'older-001', '700 bytes', 'Play', 'Delete', 'Replay cache: 2 replays, 1.4 KB'], 'the list');
    assert.ok(newer.y < older.y, 'the newer replay stands above the older');
  });

  it('plays the replay of the row whose Play is clicked', async () => {
    const since = system.host.output.mark();
    await clickOnRow('Play', 'older-001');
    await system.host.output.waitFor(exactLine('Playing the replay with id older-001 from the replay cache'), { since });
    await system.host.output.waitFor(
      exactLine(`Playing replay ${system.host.shownCacheFile('older-001')} (700 bytes)`), { since, failOn: /newer-002/ });
  });

  it('deletes that file only when its Delete is clicked, and says so in the window', async () => {
    const since = system.host.output.mark();
    await clickOnRow('Delete', 'newer-002');
    const said = 'Deleted the replay with id newer-002 from the replay cache (700 bytes)';
    await system.host.output.waitFor(exactLine(said), { since });
    assert.deepEqual((await listDir(system.host.cacheDir())).sort(), ['notes.txt', 'older-001.replay']);
    await whenShown(system.host, [said, 'Replay cache: 1 replay, 700 bytes'], 'the deletion');
    // The rows keep their places while the pointer is over the list; a click beside the window
    // takes it away, and the list then shows what the cache holds now.
    await click({ x: 0, y: 0 });
  });

  it('keeps the cache under a limit of 1 MB: after the next download the oldest go, the new one stays', async () => {
    await system.host.command(`${LIMIT} 1`, exactLine(`${LIMIT} = "1"`));
    fs.rmSync(system.host.cacheFile('older-001'));
    storeInOrder(system.host, ['old-1', 'old-2', 'old-3'], 600 * 1000);
    // Once the plugin has read the limit and listed the replays, it says what the next download
    // will do; nothing goes before it.
    await whenShown(system.host,
      ['Over the limit of 1.0 MB: the oldest replays go after the next download'], 'the cache over its limit');
    assert.deepEqual((await listDir(system.host.cacheDir())).sort(),
      ['notes.txt', 'old-1.replay', 'old-2.replay', 'old-3.replay']);
    const since = system.host.output.mark();
    const client = await connectToPlugin();
    try {
      client.send(`tarnwick_viewer ${FRESH.id} ${FRESH.token}`);
      await system.host.output.waitFor(exactLine(
        'Removed the 2 oldest replays (1.2 MB) from the replay cache to keep it under its limit of 1.0 MB: old-1, old-2'),
      { since, failOn: /^Error/ });
    } finally {
      client.close();
    }
    assert.deepEqual((await listDir(system.host.cacheDir())).sort(), ['fresh-001.replay', 'notes.txt', 'old-3.replay']);
    await whenShown(system.host, ['Replay cache: 2 replays, 900.0 KB', 'fresh-001', 'old-3'], 'the cache after the trim');
  });

  it('stops the host and the site cleanly', async () => {
    assert.deepEqual(await system.stop(), { host: 0, site: 0 });
  });
});
