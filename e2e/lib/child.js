'use strict';
// A child process whose standard output is read line by line and whose standard error is kept
// for error messages.

const { spawn } = require('node:child_process');
const { until, withDeadline } = require('./deadline');
const { LineLog } = require('./line-log');

const EXIT_DEADLINE_MS = 15000;
// How long a test process ended by a signal waits for its children to be gone, so that the
// next test file finds the plugin's port free.
const SIGNAL_EXIT_DEADLINE_MS = 5000;
const SIGNAL_NUMBERS = { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 };

// Each child leads a process group of its own, which it shares with what it starts (openssl for
// the site's certificate, say): a kill of the group leaves nothing of it. Being a group of its
// own, it gets no Ctrl+C from the terminal either; this process's handler below passes it on.
function killGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch (error) {
    if (error.code !== 'ESRCH') throw error;
  }
}

function groupGone(pid) {
  try {
    process.kill(-pid, 0);
    return false;
  } catch (error) {
    return error.code === 'ESRCH';
  }
}

// Children still running when this test process ends (a crash, a cancelled run, the test
// runner's time-out, which sends SIGTERM, or a terminal closed) would keep the plugin's port or
// a site running: they go with it. At 'exit' nothing can be awaited, so they are killed only.
// A signal (the runner's time-out, Ctrl+C, a closed terminal) has them killed and awaited, and
// then ends the process with the shell's code for that signal, through 'exit', where the
// browser drivers kill their browsers. The drivers' own signal handlers are off (see
// chromium.js and firefox.js): they would keep the process running, tests and all, after the
// runner has gone on to the next file, which then found the port taken.
const running = new Set();
// Launch options of Playwright and Puppeteer alike (the same names in both) that leave the
// signals to this module.
const NO_DRIVER_SIGNAL_HANDLERS = { handleSIGINT: false, handleSIGTERM: false, handleSIGHUP: false };
function killRunning() {
  for (const child of running) child.killGroup('SIGKILL');
}
process.on('exit', killRunning);
for (const [signal, number] of Object.entries(SIGNAL_NUMBERS)) {
  process.once(signal, async () => {
    await withDeadline(Promise.allSettled([...running].map((child) => child.kill())), SIGNAL_EXIT_DEADLINE_MS,
      () => 'children outlived their kill').catch(() => {});
    process.exit(128 + number);
  });
}

class Child {
  // `env`: variables to set for the child beyond this process's own.
  constructor(name, command, args, { env = {} } = {}) {
    this.name = name;
    this.process = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ...env }, detached: true });
    this.output = new LineLog(this.process.stdout, name);
    this.errors = '';
    this.process.stderr.setEncoding('utf8').on('data', (text) => { this.errors += text; });
    // A child that died early makes writes to its stdin fail; kept with its standard error,
    // while the test fails on the missing answer or the exit code.
    this.process.stdin.on('error', (error) => { this.errors += `(writing to standard input failed: ${error.message})\n`; });
    running.add(this);
    this.exited = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => {
        running.delete(this);
        resolve({ code, signal });
      });
    });
    this.spawnFailure = new Promise((_, reject) => {
      this.process.on('error', (error) => reject(new Error(`${name}: cannot run ${command}: ${error.message}`)));
    });
    this.spawnFailure.catch(() => {});
  }

  running() {
    return this.process.exitCode === null && this.process.signalCode === null;
  }

  // Waits for the exit after a stop request; past the deadline the child is killed and the
  // wait fails, so that a hanging stop shows up as a failure.
  waitForExit(timeoutMs = EXIT_DEADLINE_MS) {
    return withDeadline(this.exited, timeoutMs,
      () => `${this.name} did not exit within ${timeoutMs} ms; last lines:\n${this.output.tail()}`,
      () => this.killGroup('SIGKILL'));
  }

  // Last resort for cleanup after a failed test: no questions asked. Resolves once the child
  // and all it started have gone, and with them any port they held.
  async kill() {
    const { pid } = this.process;
    if (pid === undefined) return;  // it never ran
    this.killGroup('SIGKILL');
    if (this.running()) await this.exited;
    if (!await until(() => groupGone(pid), EXIT_DEADLINE_MS)) {
      throw new Error(`${this.name}: processes of its group ${pid} outlived SIGKILL by ${EXIT_DEADLINE_MS} ms`);
    }
  }

  killGroup(signal) {
    if (this.process.pid !== undefined) killGroup(this.process.pid, signal);
  }

  // Standard error, for messages about a failed start (the output lines come with the wait's error).
  describeErrors() {
    return `${this.name} standard error:\n${this.errors.slice(-3000)}`;
  }
}

module.exports = { Child, NO_DRIVER_SIGNAL_HANDLERS };
