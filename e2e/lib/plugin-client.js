'use strict';
// A WebSocket client of the plugin that is not a browser: it sends no Origin unless told to.

const WebSocket = require('ws');
const { withDeadline } = require('./deadline');
const { PLUGIN_PORT } = require('./standin-host');

const DEADLINE_MS = 10000;

class PluginClient {
  constructor(socket) {
    this.socket = socket;
    this.messages = [];
    this.waiting = [];
    // Each frame with when it came, for tests of how often the plugin sends.
    socket.on('message', (data) => {
      this.messages.push({ text: data.toString('utf8'), at: performance.now() });
      this.#deliver();
    });
    this.closed = new Promise((resolve) => {
      socket.on('close', (code, reason) => resolve({ code, reason: reason.toString('utf8') }));
    });
    // An error after the handshake ends in a close event, which the tests look at; the error
    // is kept for the messages of failed waits.
    this.lastError = null;
    socket.on('error', (error) => { this.lastError = error; });
  }

  send(text) {
    this.socket.send(text);
  }

  // The next text message from the plugin, within the deadline.
  async nextMessage(timeoutMs = DEADLINE_MS) {
    return (await this.nextFrame(timeoutMs)).text;
  }

  // The next message as { text, at }: `at` is when it came (performance.now()).
  nextFrame(timeoutMs = DEADLINE_MS) {
    let waiter;
    const message = new Promise((resolve) => {
      waiter = resolve;
      this.waiting.push(waiter);
      this.#deliver();
    });
    return withDeadline(message, timeoutMs,
      () => `no message from the plugin within ${timeoutMs} ms${this.#errorNote()}`,
      () => this.waiting.splice(this.waiting.indexOf(waiter), 1));
  }

  async request(text) {
    this.send(text);
    return this.nextMessage();
  }

  // Resolves with the close status and reason the plugin sent, within the deadline.
  waitForClose(timeoutMs = DEADLINE_MS) {
    return withDeadline(this.closed, timeoutMs,
      () => `the plugin did not close the connection within ${timeoutMs} ms${this.#errorNote()}`);
  }

  close() {
    this.socket.terminate();
  }

  #errorNote() {
    return this.lastError ? ` (socket error: ${this.lastError.message})` : '';
  }

  #deliver() {
    while (this.waiting.length > 0 && this.messages.length > 0) {
      this.waiting.shift()(this.messages.shift());
    }
  }
}

// Resolves with a connected client; rejects when the plugin refuses the handshake (the error
// then has the HTTP `status`) or nothing listens (the error has the system `code`). `host` is
// the name or address in the URL, such as 127.0.0.1 or [::1]. `headers` go with the handshake
// (an empty Origin header, which `origin` cannot give).
function connectToPlugin({ origin, host = 'localhost', headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://${host}:${PLUGIN_PORT}`, { origin, headers, handshakeTimeout: DEADLINE_MS });
    socket.once('open', () => resolve(new PluginClient(socket)));
    socket.once('unexpected-response', (_request, response) => {
      socket.terminate();
      reject(Object.assign(new Error(`the plugin refused the handshake with origin ${origin ?? JSON.stringify(headers.Origin)} with status ${response.statusCode}`),
        { status: response.statusCode }));
    });
    socket.on('error', (error) => reject(error));
  });
}

// What the plugin answers the probe of a page that opts in to reports and library queries, as
// the site's module does: "true reports library" from a plugin that answers both (to the site's
// origin only), "true reports" from a plugin that sends reports only, "true" from an older one.
async function probeWithReports({ origin } = {}) {
  const client = await connectToPlugin({ origin });
  try {
    return await client.request('tarnwick_viewer available reports library');
  } finally {
    client.close();
  }
}

module.exports = { connectToPlugin, probeWithReports };
