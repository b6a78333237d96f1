'use strict';
// Where the pieces under test live: the repository's replay site and the build directory that
// run.sh names in TARNWICK_BUILD_DIR. A Windows build (bin/standin-host.exe) runs under Wine.

const fs = require('node:fs');
const path = require('node:path');

const REPO_ROOT = path.resolve(__dirname, '..', '..');
const BUILD_DIR = path.resolve(REPO_ROOT, process.env.TARNWICK_BUILD_DIR || path.join('build', 'default'));

const SITE_SCRIPT = path.join(REPO_ROOT, 'website', 'replay_site.py');
const WINDOWS_HOST_PROGRAM = path.join(BUILD_DIR, 'bin', 'standin-host.exe');
const ON_WINE = fs.existsSync(WINDOWS_HOST_PROGRAM);
const HOST_PROGRAM = ON_WINE ? WINDOWS_HOST_PROGRAM : path.join(BUILD_DIR, 'host', 'program', 'standin-host');
const PLUGIN_LIBRARY = ON_WINE
  ? path.join(BUILD_DIR, 'bin', 'TarnwickReplayPlayer.dll')
  : path.join(BUILD_DIR, 'plugin', 'TarnwickReplayPlayer.so');
// The test build's tool that finds text in a screenshot of the host (tests/host/find_text_main.cpp).
const FIND_TEXT_PROGRAM = ON_WINE ? path.join(BUILD_DIR, 'bin', 'find-text.exe') : path.join(BUILD_DIR, 'tests', 'host', 'find-text');
// The Linux test build's tool that puts another program's window over the game window (tests/host/cover_window_main.cpp).
const COVER_WINDOW_PROGRAM = path.join(BUILD_DIR, 'tests', 'host', 'cover-window');
// The Linux test build's tool that asks an X window to close as a window manager does (tests/host/close_window_main.cpp).
const CLOSE_WINDOW_PROGRAM = path.join(BUILD_DIR, 'tests', 'host', 'close-window');
// The Windows build's tool that sends the game window its own input messages (tests/host/post_input_main.cpp).
const POST_INPUT_PROGRAM = path.join(BUILD_DIR, 'bin', 'post-input.exe');
const CHROMIUM = process.env.TARNWICK_CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.TARNWICK_FIREFOX || '/usr/bin/firefox-esr';

function requireFile(file, what) {
  if (!fs.existsSync(file)) {
    throw new Error(`${what} not found at ${file}: build the project there first, or set TARNWICK_BUILD_DIR`);
  }
  return file;
}

// A path of this machine as the host program sees it: Wine shows the Linux root as drive Z:.
function hostPath(file) {
  return ON_WINE ? `Z:${file.replace(/\//g, '\\')}` : file;
}

// The command and arguments that run a program of the build (by default the host) with `args`.
function hostCommand(args, program = HOST_PROGRAM) {
  return ON_WINE ? ['wine', [program, ...args]] : [program, args];
}

module.exports = { SITE_SCRIPT, HOST_PROGRAM, FIND_TEXT_PROGRAM, POST_INPUT_PROGRAM, COVER_WINDOW_PROGRAM, CLOSE_WINDOW_PROGRAM, PLUGIN_LIBRARY, CHROMIUM, FIREFOX, ON_WINE, requireFile, hostPath, hostCommand };
