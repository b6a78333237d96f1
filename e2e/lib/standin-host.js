'use strict';
// The stand-in game host with the plugin loaded, as a child process: its console lines come on
// standard output (without timestamps) and its console commands go to standard input.

const fs = require('node:fs');
const path = require('node:path');
const { Child } = require('./child');
const { makeTempDir, removeDir } = require('./files');
const { writeProgressPicture } = require('./frames');
const { HOST_PROGRAM, ON_WINE, PLUGIN_LIBRARY, hostCommand, hostPath, requireFile } = require('./paths');

const PLUGIN_PORT = 20452;
const LISTENING_LINE = new RegExp(`^Local websocket server: Listening on ${PLUGIN_PORT}\\.$`);
const SERVER_FAILED_LINE = /^Local websocket server: failed to init\.$/;
const START_DEADLINE_MS = 15000;
const COMMAND_DEADLINE_MS = 10000;
// Smaller than the host's default, so that every frame and screenshot costs less; wide enough
// for the 400-pixel progress picture.
const CANVAS = { width: 640, height: 360 };

class StandinHost {
  constructor(child, dataDir, ownsDataDir) {
    this.child = child;
    this.dataDir = dataDir;
    this.ownsDataDir = ownsDataDir;
    this.output = child.output;
    this.screenshotCount = 0;
  }

  cacheDir() {
    return path.join(this.dataDir, 'tarnwick', 'dl');
  }

  cacheFile(replayId) {
    return path.join(this.cacheDir(), `${replayId}.replay`);
  }

  // The cache file as the host names it in its console lines.
  shownCacheFile(replayId) {
    return hostPath(this.cacheFile(replayId));
  }

  send(command) {
    this.child.process.stdin.write(`${command}\n`);
  }

  // Sends a console command and resolves with the first line after it that matches `expected`.
  command(command, expected, { failOn = null, timeoutMs = COMMAND_DEADLINE_MS } = {}) {
    const since = this.output.mark();
    const answer = this.output.waitFor(expected, { since, failOn, timeoutMs });
    this.send(command);
    return answer;
  }

  screenshot(file) {
    return this.command(`screenshot ${file}`, /^Screenshot written to /, { failOn: /^Screenshot failed/ });
  }

  // A screenshot into a new numbered file of the data folder's "screenshots", which goes with the
  // host; resolves with the file's path.
  async takeScreenshot() {
    const folder = path.join(this.dataDir, 'screenshots');
    fs.mkdirSync(folder, { recursive: true });
    this.screenshotCount += 1;
    const file = path.join(folder, `screen-${this.screenshotCount}.png`);
    await this.screenshot(file);
    return file;
  }

  waitForListening(since) {
    return this.output.waitFor(LISTENING_LINE, { since, failOn: SERVER_FAILED_LINE, timeoutMs: START_DEADLINE_MS });
  }

  // "quit", then the end of input; resolves with the exit code (or the signal that ended it).
  // Past `timeoutMs` (by default the child's exit deadline) the host is killed and this rejects.
  async quit({ timeoutMs } = {}) {
    if (this.child.running()) {
      this.send('quit');
      this.child.process.stdin.end();
    }
    const { code, signal } = await this.child.waitForExit(timeoutMs);
    return signal ? `signal ${signal}` : code;
  }

  // Kills the host if it still runs, and removes its data folder unless the caller gave it.
  async dispose() {
    await this.child.kill();
    if (this.ownsDataDir) await removeDir(this.dataDir);
  }
}

// Starts the host with a fresh data folder that holds the progress picture, pointing the
// plugin at `site` and trusting the certificate file `caFile` (by default the site's own; null
// for none but the system's); resolves once the plugin listens. The Linux host opens its game
// window on the X display `display` (":N"), and on none without it, so that a run on a desktop
// does not open a window for every test. The game canvas is small, so that screenshots are
// quick, unless `canvas` ({ width, height }) names another size. `dataDir` names a data folder
// to use instead of a fresh one, for a test of what lasts from one run to the next: the caller
// removes it.
async function startStandinHost(site, {
  caFile = site.certificatePath, display = null, canvas = CANVAS, dataDir: givenDataDir = null,
} = {}) {
  requireFile(HOST_PROGRAM, 'The stand-in host program');
  requireFile(PLUGIN_LIBRARY, 'The plugin library');
  const dataDir = givenDataDir ?? await makeTempDir('tarnwick-e2e-host');
  writeProgressPicture(path.join(dataDir, 'tarnwick', 'progress_bar.png'));
  const child = new Child('standin-host', ...hostCommand([
    '--plugin', hostPath(PLUGIN_LIBRARY),
    '--data-dir', hostPath(dataDir),
    '--set', `tarnwick_replay_player_site=${site.hostWithPort}`,
    ...(caFile === null ? [] : ['--ca-file', hostPath(caFile)]),
    '--width', String(canvas.width),
    '--height', String(canvas.height),
    '--no-timestamps',
    ...(display === null && !ON_WINE ? ['--no-window'] : []),
  ]), { env: display === null ? {} : { DISPLAY: display } });
  const host = new StandinHost(child, dataDir, givenDataDir === null);
  try {
    await Promise.race([host.waitForListening(0), child.spawnFailure]);
    return host;
  } catch (error) {
    await host.dispose();
    const portTaken = child.output.lines.some((line) => SERVER_FAILED_LINE.test(line.text));
    const hint = portTaken ? `\nIs another program holding port ${PLUGIN_PORT}?` : '';
    throw new Error(`${error.message}\n${child.describeErrors()}${hint}`);
  }
}

module.exports = { startStandinHost, PLUGIN_PORT };
