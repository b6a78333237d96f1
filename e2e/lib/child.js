'use strict';
// A child process whose standard output is read line by line and whose standard error is kept
// for error messages.

const { spawn } = require('node:child_process');
const { withDeadline } = require('./deadline');
const { LineLog } = require('./line-log');

const EXIT_DEADLINE_MS = 15000;

// Children still running when this test process ends (a crash, a cancelled run, the test
// runner's time-out, which sends SIGTERM, or a terminal closed) would keep the plugin's port or
// a site running: they go with it. A signal that ends the process runs no 'exit' handler, so
// each one kills them too, and then ends the process as the signal would have.
const running = new Set();
function killRunning() {
  for (const child of running) child.kill('SIGKILL');
}
process.on('exit', killRunning);
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.once(signal, () => {
    killRunning();
    process.kill(process.pid, signal);
  });
}

class Child {
  // `env`: variables to set for the child beyond this process's own.
  constructor(name, command, args, { env = {} } = {}) {
    this.name = name;
    this.process = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    this.output = new LineLog(this.process.stdout, name);
    this.errors = '';
    this.process.stderr.setEncoding('utf8').on('data', (text) => { this.errors += text; });
    // A child that died early makes writes to its stdin fail; kept with its standard error,
    // while the test fails on the missing answer or the exit code.
    this.process.stdin.on('error', (error) => { this.errors += `(writing to standard input failed: ${error.message})\n`; });
    running.add(this.process);
    this.exited = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => {
        running.delete(this.process);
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
      () => this.process.kill('SIGKILL'));
  }

  // Last resort for cleanup after a failed test: no questions asked.
  async kill() {
    if (this.running()) {
      this.process.kill('SIGKILL');
      await this.exited;
    }
  }

  // Standard error, for messages about a failed start (the output lines come with the wait's error).
  describeErrors() {
    return `${this.name} standard error:\n${this.errors.slice(-3000)}`;
  }
}

module.exports = { Child };
