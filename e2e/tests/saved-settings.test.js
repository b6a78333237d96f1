'use strict';
// The plugin's settings last from one run of the host to the next, as in the game: a value set on
// the host's console is read back after "quit" and a new start with the same data folder. A
// damaged settings file is kept aside under another name, with one console line saying what is
// wrong and where, and the defaults apply.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { listDir, makeTempDir, removeDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { hostPath } = require('../lib/paths');
const { startReplaySite } = require('../lib/replay-site');
const { startStandinHost } = require('../lib/standin-host');

const CVAR = 'tarnwick_replay_player_bring_to_frong';
const LIMIT = 'tarnwick_replay_player_cache_limit_mb';
const SETTINGS_FILE = 'standin-host.cfg';
const DAMAGED = `${CVAR} "0"\nsome_other_setting "never closed\n`;

describe('settings kept across runs', () => {
  let site;
  let dataDir;
  let host = null;

  before(async () => {
    site = await startReplaySite();
    dataDir = await makeTempDir('tarnwick-e2e-saved');
  });
  after(async () => {
    await host?.dispose();
    await site?.dispose();
    if (dataDir) await removeDir(dataDir);
  });

  // Quits the running host, if any, calls `whileStopped`, then starts a new host on the same data
  // folder.
  async function restart(whileStopped = () => {}) {
    if (host) {
      const running = host;
      host = null;
      assert.equal(await running.quit(), 0);
      await running.dispose();
    }
    whileStopped();
    host = await startStandinHost(site, { dataDir });
  }

  it('reads back after a restart the values set on the console', async () => {
    await restart();
    await host.command(CVAR, exactLine(`${CVAR} = "1"`));
    await host.command(`${CVAR} 0`, exactLine(`${CVAR} = "0"`));
    await host.command(LIMIT, exactLine(`${LIMIT} = "2048"`));
    await host.command(`${LIMIT} 500`, exactLine(`${LIMIT} = "500"`));
    await restart();
    await host.command(CVAR, exactLine(`${CVAR} = "0"`));
    await host.command(LIMIT, exactLine(`${LIMIT} = "500"`));
    const text = fs.readFileSync(path.join(dataDir, SETTINGS_FILE), 'utf8');
    assert.match(text, new RegExp(`^${CVAR} "0"$`, 'm'), 'the file says it as a person would read it');
    assert.match(text, new RegExp(`^${LIMIT} "500"$`, 'm'));
  });

  it('keeps a damaged file aside under another name, says why in one line, and takes the defaults', async () => {
    await restart(() => fs.writeFileSync(path.join(dataDir, SETTINGS_FILE), DAMAGED));
    const shownFile = hostPath(path.join(dataDir, SETTINGS_FILE));
    const reported = host.output.textsSince(0).filter((line) => line.startsWith('Saved console variables:'));
    const aside = (await listDir(dataDir)).filter((name) => name.startsWith(`${SETTINGS_FILE}.damaged-`));
    assert.equal(aside.length, 1, `one file kept aside, in ${(await listDir(dataDir)).join(', ')}`);
    assert.deepEqual(reported, [
      `Saved console variables: ${shownFile} is damaged (line 2, column 33: the value of some_other_setting `
      + `has no closing quote); it is kept as ${hostPath(path.join(dataDir, aside[0]))}, and the defaults apply`,
    ]);
    assert.equal(fs.readFileSync(path.join(dataDir, aside[0]), 'utf8'), DAMAGED, 'kept byte for byte');
    await host.command(CVAR, exactLine(`${CVAR} = "1"`));
  });
});
