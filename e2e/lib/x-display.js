'use strict';
// A display of our own for the Linux host's game window: an Xvfb server on the first free
// display number (it picks one itself, -displayfd), and real input into its windows through the
// XTEST extension (xdotool), as a player's mouse and keyboard would give it.

const { execFile, spawn } = require('node:child_process');
const { promisify } = require('node:util');
const { withDeadline } = require('./deadline');
const { CLOSE_WINDOW_PROGRAM, COVER_WINDOW_PROGRAM, requireFile } = require('./paths');

const START_DEADLINE_MS = 10000;
const run = promisify(execFile);

class XDisplay {
  constructor(server, name) {
    this.server = server;
    this.name = name;
  }

  xdotool(...args) {
    return run('xdotool', args, { env: { ...process.env, DISPLAY: this.name } });
  }

  // The window with this exact title, waited for as the host opens it.
  async windowTitled(title) {
    const deadline = Date.now() + START_DEADLINE_MS;
    for (;;) {
      // Shown (mapped) windows only: one that is still being made may yet go.
      const found = await this.xdotool('search', '--onlyvisible', '--name', `^${title.replace(/[()]/g, '\\$&')}$`).catch(() => ({ stdout: '' }));
      const id = found.stdout.trim().split('\n').at(-1);
      if (id) return id;
      if (Date.now() > deadline) throw new Error(`no window titled ${title} on ${this.name}`);
      await new Promise((resolve) => { setTimeout(resolve, 100); });
    }
  }

  // Gives the window the keyboard, then presses and releases the key.
  async key(window, key) {
    await this.xdotool('windowfocus', '--sync', window);
    await this.xdotool('key', key);
  }

  // Moves the pointer to (x, y) of the window and clicks the left button there.
  async click(window, x, y) {
    await this.xdotool('mousemove', '--window', window, '--sync', String(x), String(y));
    await this.xdotool('click', '1');
  }

  // Asks the window to close, as a window manager does for its close button.
  async close(window) {
    requireFile(CLOSE_WINDOW_PROGRAM, 'The close-window tool');
    await run(CLOSE_WINDOW_PROGRAM, [window], { env: { ...process.env, DISPLAY: this.name } });
  }

  // Clicks the left button at (x, y) of the screen: the window in front there gets it.
  async clickOnScreen(x, y) {
    await this.xdotool('mousemove', '--sync', String(x), String(y));
    await this.xdotool('click', '1');
  }

  // The window's place and size on the screen: {x, y, width, height}.
  async geometry(window) {
    const { stdout } = await this.xdotool('getwindowgeometry', '--shell', window);
    const value = (name) => Number(new RegExp(`^${name}=(\\d+)$`, 'm').exec(stdout)[1]);
    return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
  }

  // Another program's window in front of everything in {x, y, width, height}, until close().
  async cover({ x, y, width, height }) {
    requireFile(COVER_WINDOW_PROGRAM, 'The cover-window tool');
    const program = spawn(COVER_WINDOW_PROGRAM, [x, y, width, height].map(String),
      { env: { ...process.env, DISPLAY: this.name }, stdio: ['pipe', 'pipe', 'pipe'] });
    let said = '';
    program.stderr.setEncoding('utf8').on('data', (text) => { said += text; });
    const shown = new Promise((resolve, reject) => {
      program.stdout.setEncoding('utf8').on('data', (text) => {
        said += text;
        if (said.includes('shown\n')) resolve();
      });
      program.on('exit', (code) => reject(new Error(`cover-window ended (${code}): ${said}`)));
    });
    await withDeadline(shown, START_DEADLINE_MS, () => `cover-window showed nothing within ${START_DEADLINE_MS} ms: ${said}`,
      () => program.kill());
    return {
      async close() {
        if (program.exitCode !== null || program.signalCode !== null) return;
        const exited = new Promise((resolve) => { program.once('exit', resolve); });
        program.stdin.end();
        await exited;
      },
    };
  }

  async stop() {
    if (this.server.exitCode === null && this.server.signalCode === null) {
      const exited = new Promise((resolve) => { this.server.once('exit', resolve); });
      this.server.kill('SIGTERM');
      await exited;
    }
  }
}

async function startXDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  server.stderr.setEncoding('utf8').on('data', (text) => { errors += text; });
  const number = new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].setEncoding('utf8').on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.on('error', (error) => reject(new Error(`cannot run Xvfb: ${error.message}`)));
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it served: ${errors}`)));
  });
  const display = `:${await withDeadline(number, START_DEADLINE_MS, () => `Xvfb named no display within ${START_DEADLINE_MS} ms: ${errors}`, () => server.kill())}`;
  return new XDisplay(server, display);
}

module.exports = { startXDisplay };
