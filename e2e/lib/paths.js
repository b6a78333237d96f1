'use strict';
// Where the pieces under test live: the repository's replay site and the build directory that
// run.sh names in TARNWICK_BUILD_DIR.

const fs = require('node:fs');
const path = require('node:path');

const REPO_ROOT = path.resolve(__dirname, '..', '..');
const BUILD_DIR = path.resolve(REPO_ROOT, process.env.TARNWICK_BUILD_DIR || path.join('build', 'default'));

const SITE_SCRIPT = path.join(REPO_ROOT, 'website', 'replay_site.py');
const HOST_PROGRAM = path.join(BUILD_DIR, 'host', 'program', 'standin-host');
const PLUGIN_LIBRARY = path.join(BUILD_DIR, 'plugin', 'TarnwickReplayPlayer.so');
const CHROMIUM = process.env.TARNWICK_CHROMIUM || '/usr/bin/chromium';

function requireFile(file, what) {
  if (!fs.existsSync(file)) {
    throw new Error(`${what} not found at ${file}: build the project there first, or set TARNWICK_BUILD_DIR`);
  }
  return file;
}

module.exports = { SITE_SCRIPT, HOST_PROGRAM, PLUGIN_LIBRARY, CHROMIUM, requireFile };
