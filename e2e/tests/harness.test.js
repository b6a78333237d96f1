'use strict';
// The harness itself: a test process ended by a signal (the runner's time-out sends SIGTERM, a
// closed terminal SIGHUP) takes the children it started with it, so no site or host is left
// holding a port.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { describe, it } = require('node:test');

const CHILD_MODULE = path.join(__dirname, '..', 'lib', 'child.js');
// Starts a long sleep through the harness, prints its process id and waits.
const SCRIPT = `
const { Child } = require(${JSON.stringify(CHILD_MODULE)});
const child = new Child('sleeper', 'sleep', ['600']);
console.log(child.process.pid);
setInterval(() => {}, 1000);
`;

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe('the harness', () => {
  for (const [signal, number] of Object.entries({ SIGTERM: 15, SIGINT: 2, SIGHUP: 1 })) {
    it(`ends its children when the test process gets ${signal}, before it exits with ${128 + number}`, async () => {
      const runner = spawn(process.execPath, ['-e', SCRIPT], { stdio: ['ignore', 'pipe', 'inherit'] });
      const pid = await new Promise((resolve) => {
        runner.stdout.setEncoding('utf8').once('data', (text) => resolve(Number(text.trim())));
      });
      assert.ok(alive(pid));
      const ended = new Promise((resolve) => { runner.on('exit', (code) => resolve(code)); });
      runner.kill(signal);
      assert.equal(await ended, 128 + number);
      // Awaited before the test process ended.
      assert.equal(alive(pid), false, `the child ${pid} outlived the test process`);
    });
  }
});
