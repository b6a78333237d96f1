'use strict';
// Collects the lines a child process prints and lets a test wait for one, with a deadline.

const { performance } = require('node:perf_hooks');
const readline = require('node:readline');

class LineLog {
  constructor(stream, name) {
    this.name = name;
    // Every line so far, with the moment it arrived (performance.now(), in ms).
    this.lines = [];
    this.ended = false;
    this.waiters = new Set();
    readline.createInterface({ input: stream, crlfDelay: Infinity })
      .on('line', (text) => this.#add(text))
      .on('close', () => this.#end());
  }

  // Index of the next line to arrive: pass it as `since` to wait only for lines printed after now.
  mark() {
    return this.lines.length;
  }

  // Resolves with the first line at index `since` or later that matches `pattern`, as
  // {text, at, index, match}. Rejects when `failOn` matches a line first, when the stream ends
  // or when `timeoutMs` passes, naming what was awaited and showing the last lines.
  waitFor(pattern, { since = 0, timeoutMs = 10000, failOn = null } = {}) {
    return new Promise((resolve, reject) => {
      const waiter = { pattern, failOn, resolve, reject, next: since, timer: null };
      waiter.timer = setTimeout(
        () => this.#fail(waiter, `no line matching ${pattern} within ${timeoutMs} ms`), timeoutMs);
      this.waiters.add(waiter);
      this.#check(waiter);
      if (this.waiters.has(waiter) && this.ended) {
        this.#fail(waiter, `output ended before a line matching ${pattern}`);
      }
    });
  }

  // The lines from index `since` on, for assertions on what was (not) printed.
  textsSince(since) {
    return this.lines.slice(since).map((line) => line.text);
  }

  tail(count = 25) {
    return this.lines.slice(-count).map((line) => `  ${line.text}`).join('\n');
  }

  #add(text) {
    this.lines.push({ text, at: performance.now() });
    for (const waiter of [...this.waiters]) this.#check(waiter);
  }

  #end() {
    this.ended = true;
    for (const waiter of [...this.waiters]) {
      this.#fail(waiter, `output ended before a line matching ${waiter.pattern}`);
    }
  }

  #check(waiter) {
    for (; waiter.next < this.lines.length; waiter.next += 1) {
      const line = this.lines[waiter.next];
      if (waiter.failOn && waiter.failOn.test(line.text)) {
        this.#fail(waiter, `line ${JSON.stringify(line.text)} came while waiting for ${waiter.pattern}`);
        return;
      }
      const match = line.text.match(waiter.pattern);
      if (match) {
        this.#settle(waiter);
        waiter.resolve({ ...line, index: waiter.next, match });
        return;
      }
    }
  }

  #fail(waiter, reason) {
    this.#settle(waiter);
    waiter.reject(new Error(`${this.name}: ${reason}; last lines:\n${this.tail()}`));
  }

  #settle(waiter) {
    clearTimeout(waiter.timer);
    this.waiters.delete(waiter);
  }
}

module.exports = { LineLog };

// A pattern that matches exactly this line.
function exactLine(text) {
  return new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
}

module.exports.exactLine = exactLine;
