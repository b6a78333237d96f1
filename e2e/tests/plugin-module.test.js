'use strict';
// The site's module for talking to the plugin (sitekit/tarnwick-plugin.js), run in Node
// against WebSocket servers on loopback that this file scripts to speak the plugin's protocol:
// a plugin with reports and library queries, one with reports only, an older one that answers
// the probe "true" only, one that starts later, one that closes. The browser's permission and
// the page's location are stand-ins here; the browser tests cover the real ones.

const assert = require('node:assert/strict');
const net = require('node:net');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { after, before, describe, it } = require('node:test');
const { WebSocketServer } = require('ws');
const { withDeadline } = require('../lib/deadline');

const MODULE_URL = pathToFileURL(path.join(__dirname, '..', '..', 'sitekit', 'tarnwick-plugin.js')).href;
const DEADLINE_MS = 10000;
const ACK = 'Attempting to download and open the replay with id ';

let M;
before(async () => {
  M = await import(MODULE_URL);
});

// Resolves with the first event of `type` on `target` for which `accept(event)` holds.
function nextEvent(target, type, accept = () => true) {
  let listener;
  const event = new Promise((resolve) => {
    listener = (e) => {
      if (accept(e)) resolve(e);
    };
    target.addEventListener(type, listener);
  });
  return withDeadline(event, DEADLINE_MS, () => `no "${type}" event within ${DEADLINE_MS} ms`)
    .finally(() => target.removeEventListener(type, listener));
}

function untilState(plugin, state) {
  return plugin.state === state ? Promise.resolve() : nextEvent(plugin, 'statechange', (e) => e.state === state);
}

// Every event of `types` that `target` sends, as {type, ...its own fields}.
function record(target, types) {
  const seen = [];
  for (const type of types) {
    target.addEventListener(type, (event) => {
      const fields = Object.entries(event).filter(([key]) => key !== 'isTrusted');
      seen.push({ type, ...Object.fromEntries(fields) });
    });
  }
  return seen;
}

const REQUEST_EVENTS = ['acknowledged', 'started', 'progress', 'playing', 'failed', 'lost'];

// A WebSocket server that plays the plugin. `answer(text, socket)` sends the replies to one
// message; by default it answers as a plugin with reports that has sent nothing else yet.
class ScriptedPlugin {
  // `accept`: whether the handshake succeeds (else 403, as for an Origin the plugin refuses).
  static async start({ port = 0, answer = answerWithReports, accept = true } = {}) {
    const handshake = { accept };
    const server = new WebSocketServer({ host: '127.0.0.1', port, verifyClient: () => handshake.accept });
    await new Promise((resolve) => server.once('listening', resolve));
    return new ScriptedPlugin(server, answer, handshake);
  }

  constructor(server, answer, handshake) {
    this.server = server;
    this.answer = answer;
    this.handshake = handshake;
    this.received = [];
    this.sockets = [];
    this.messages = new EventTarget();
    server.on('connection', (socket) => {
      this.sockets.push(socket);
      socket.on('message', (data) => {
        const text = data.toString('utf8');
        this.received.push(text);
        this.messages.dispatchEvent(Object.assign(new Event('message'), { text }));
        this.answer(text, socket);
      });
    });
  }

  get url() {
    return `ws://127.0.0.1:${this.server.address().port}`;
  }

  // Resolves once a message for which `accept(text)` holds has come, with it.
  async message(accept) {
    const already = this.received.find(accept);
    if (already !== undefined) return already;
    return (await nextEvent(this.messages, 'message', (e) => accept(e.text))).text;
  }

  close() {
    for (const socket of this.sockets) socket.terminate();
    return new Promise((resolve) => this.server.close(resolve));
  }
}

// The probe's answer of a plugin that offers what `offers` lists ('reports', 'library'): each
// word the page asked for, as long as the plugin offers it and the ones before it.
function probeAnswer(text, offers) {
  const asked = M.tokenize(text)[0].slice(2);
  const given = [];
  for (const [i, word] of asked.entries()) {
    if (word !== offers[i]) break;
    given.push(word);
  }
  return ['true', ...given].join(' ');
}

function answerWithReports(text, socket) {
  if (text.startsWith('tarnwick_viewer available')) socket.send(probeAnswer(text, ['reports']));
}

// A plugin with reports and library queries whose cache holds what `library` says of each
// trimmed id: 'cached', 'not-cached' or 'unknown'; it answers the rows of a message in order.
function answerWithLibrary(library) {
  return (text, socket) => {
    for (const [keyword, id] of M.tokenize(text)) {
      if (keyword === 'tarnwick_viewer' && id === 'available') socket.send(probeAnswer(text, ['reports', 'library']));
      if (keyword === 'tarnwick_viewer_library') {
        const trimmed = M.trimId(id);
        socket.send(`tarnwick_viewer_library ${M.commandToken(trimmed)} ${library[trimmed] ?? 'not-cached'}`);
      }
    }
  };
}

// A plugin with reports that sends none: requests stay open.
function acknowledgeEverything(text, socket) {
  const [, id] = M.tokenize(text)[0];
  socket.send(id === 'available' ? 'true reports' : `${ACK}${id}`);
}

function answerAsOlderPlugin(text, socket) {
  // An older plugin drops what follows "available", and acknowledges a request with nothing after.
  const [, id] = M.tokenize(text)[0];
  socket.send(id === 'available' ? 'true' : `${ACK}${id}`);
}

function startPlugin(url, options = {}) {
  const plugin = new M.TarnwickPlugin({ url, permissions: null, firstRetryMs: 20, lastRetryMs: 80, ...options });
  plugin.start();
  return plugin;
}

// The browser's permission as the module sees it: query() by name, a state, change events.
class PermissionStandIn extends EventTarget {
  constructor(state, name = 'loopback-network') {
    super();
    this.state = state;
    this.name = name;
  }

  async query({ name }) {
    if (name !== this.name) throw new TypeError(`'${name}' is not a valid value for enumeration PermissionName`);
    return this;
  }

  // How many "change" listeners are attached now.
  get changeListeners() {
    return this.listening ?? 0;
  }

  addEventListener(type, listener, options) {
    if (type === 'change') this.listening = this.changeListeners + 1;
    super.addEventListener(type, listener, options);
  }

  removeEventListener(type, listener, options) {
    if (type === 'change') this.listening = this.changeListeners - 1;
    super.removeEventListener(type, listener, options);
  }

  set(state) {
    this.state = state;
    this.dispatchEvent(new Event('change'));
  }
}

describe('the plugin module: quoting and the tokenizer', () => {
  // The plugin's own cases (tests/replay/CommandTokenizerTest.cpp): the module mirrors its
  // tokenizer, empty tokens before a ";" included.
  it('splits messages as the plugin does', () => {
    const cases = [
      ['a b c', [['a', 'b', 'c']]],
      ['  a   b ', [['a', 'b']]],
      ['', []],
      ['   ', []],
      ['a;b c', [['a'], ['b', 'c']]],
      ['a ;b', [['a', ''], ['b']]],
      ['a b ;c', [['a', 'b', ''], ['c']]],
      [';a', [[''], ['a']]],
      ['a;;b', [['a'], [''], ['b']]],
      ['a;', [['a']]],
      ['a ;', [['a', '']]],
      [';;', [[''], ['']]],
      ['a;  ', [['a']]],
      ['a\\ b', [['a\\', 'b']]],
      ['a) b', [['a)', 'b']]],
      ['x (', [['x', '()']]],
      ["x '' y", [['x', '', 'y']]],
      ["ab'cd ef'gh", [['abcd ef', 'gh']]],
      ["'a''b'", [['a', 'b']]],
      ["'a;b//c'", [['a;b//c']]],
      ["'a (b; c//d\\x'", [['a (b; c//d\\x']]],
      ['\'say "hi"\' x', [['say "hi"', 'x']]],
      ["a 'b c", [['a', 'b c']]],
      ["a\\'b", [["a'b"]]],
      ["'it\\'s'", [["it's"]]],
      ['f(a b; c)g h', [['f(a b; c)g', 'h']]],
      ['(a (b) c)', [['(a (b)', 'c)']]],
      ['x (a;b', [['x', '(a;b)']]],
      ['a//b c', [['a']]],
      ['a;b//c;d', [['a'], ['b']]],
      ['a;//', [['a']]],
      ['a /b', [['a', '/b']]],
      ['a\tb', [['a\tb']]],
      ['café ✓', [['café', '✓']]],
    ];
    for (const [text, rows] of cases) assert.deepEqual(M.tokenize(text), rows, JSON.stringify(text));
  });

  it('quotes any sendable value so that the plugin reads it back unchanged', () => {
    const values = [
      'demo-001', 'a.b_c~d', 'two words', ' padded ', 'semi;colon', 'slash//slash', '(paren', 'par)en',
      'say "hi"', "it's", 'back\\slash', 'back\\"quote', "mixed '\" quotes", '""', 'ünïcödé 🎬', 'tab\there', '',
    ];
    for (const value of values) {
      const token = M.commandToken(value);
      assert.deepEqual(M.tokenize(`tarnwick_viewer ${token} k7Qm2xT9`), [['tarnwick_viewer', value, 'k7Qm2xT9']], JSON.stringify(value));
    }
    assert.equal(M.commandToken('demo-001'), 'demo-001');
  });

  it('refuses values that cannot be sent, saying why', () => {
    const refusals = [
      ['ends\\', /ends with a backslash/],
      ['\\', /ends with a backslash/],
      ['half \uD83C', /half of a UTF-16 character/],
      ['\uDFAC half', /half of a UTF-16 character/],
    ];
    for (const [value, reason] of refusals) assert.throws(() => M.commandToken(value), reason, JSON.stringify(value));
  });

  it('reads reports, trimmed ids quoted where needed', () => {
    const cases = [
      ['tarnwick_viewer_report demo-001 started unknown', { id: 'demo-001', what: 'started', fields: ['unknown'] }],
      ['tarnwick_viewer_report "two words" progress 5 10', { id: 'two words', what: 'progress', fields: ['5', '10'] }],
      ['tarnwick_viewer_report "a\\"b" failed refused 403', { id: 'a"b', what: 'failed', fields: ['refused', '403'] }],
      ['tarnwick_viewer_report x', null],
      ['true reports', null],
    ];
    for (const [text, report] of cases) assert.deepEqual(M.parseReport(text), report, text);
    assert.equal(M.trimId(' \t a b \r\n'), 'a b');
    assert.equal(M.trimId('\u00A0a\u00A0'), '\u00A0a\u00A0', 'the plugin trims ASCII whitespace only');
  });
});

describe('the plugin module against a plugin with reports', () => {
  let server;
  let plugin;
  let log;

  before(async () => {
    server = await ScriptedPlugin.start();
    plugin = startPlugin(server.url);
    log = record(plugin, ['message']);
    await untilState(plugin, 'available');
  });
  after(async () => {
    plugin?.close();
    await server?.close();
  });

  it('opts in with its probe and learns that reports come, and no library queries', async () => {
    assert.equal(server.received[0], 'tarnwick_viewer available reports library');
    assert.equal(plugin.reports, true);
    assert.equal(plugin.library, false);
    assert.deepEqual(log.slice(0, 2), [
      { type: 'message', direction: 'sent', text: 'tarnwick_viewer available reports library' },
      { type: 'message', direction: 'received', text: 'true reports' },
    ]);
  });

  // Each case: the id the page asks for, the frames the plugin sends after its acknowledgement,
  // and the events the request must give.
  const flows = [
    {
      name: 'a download that plays',
      id: 'demo-001',
      reports: ['started unknown', 'progress 4718592 10485760', 'progress 10485760 10485760', 'playing downloaded'],
      events: [
        { type: 'started', total: null },
        { type: 'progress', received: 4718592, total: 10485760 },
        { type: 'progress', received: 10485760, total: 10485760 },
        { type: 'playing', source: 'downloaded' },
      ],
      state: 'playing',
    },
    {
      name: 'a cached replay',
      id: 'demo-002',
      reports: ['playing cached'],
      events: [{ type: 'playing', source: 'cached' }],
      state: 'playing',
    },
    {
      name: 'a refused link, with an id that needs quotes and trimming',
      id: ' say "hi" ',
      reportedId: '"say \\"hi\\""',
      reports: ['started 100', 'failed refused 403'],
      events: [{ type: 'started', total: 100 }, { type: 'failed', reason: 'refused', status: 403 }],
      state: 'failed',
    },
    {
      name: 'a site out of reach, and a report of a kind this module does not know',
      id: 'demo-003',
      reports: ['queued 2', 'failed unreachable -'],
      events: [{ type: 'failed', reason: 'unreachable', status: null }],
      state: 'failed',
    },
    {
      name: 'a failure of a kind this module does not know',
      id: 'demo-004',
      reports: ['failed disk-on-fire -'],
      events: [{ type: 'failed', reason: 'disk-on-fire', status: null }],
      state: 'failed',
    },
  ];
  for (const flow of flows) {
    it(`passes on the reports of ${flow.name}`, async () => {
      const reportedId = flow.reportedId ?? flow.id;
      server.answer = (text, socket) => {
        const [, id] = M.tokenize(text)[0];
        socket.send(`${ACK}${id}`);
        for (const report of flow.reports) socket.send(`tarnwick_viewer_report ${reportedId} ${report}`);
      };
      const request = plugin.request(flow.id, 'k7Qm2xT9');
      const seen = record(request, REQUEST_EVENTS);
      const last = flow.events.at(-1).type;
      await nextEvent(request, last);

      assert.deepEqual(seen, [{ type: 'acknowledged', text: `${ACK}${flow.id}` }, ...flow.events]);
      assert.equal(request.state, flow.state);
      assert.equal(request.finished, true);
      // Answered, so received: the last message the server has.
      assert.equal(server.received.at(-1), `tarnwick_viewer ${M.commandToken(flow.id)} k7Qm2xT9`);
    });
  }

  it('gives reports for one replay asked twice to both requests, each its own end', async () => {
    server.answer = (text, socket) => {
      socket.send(`${ACK}${M.tokenize(text)[0][1]}`);
      // The second request joins the first one's download.
      if (text.endsWith('second')) {
        for (const report of ['started 10', 'progress 5 10', 'playing downloaded', 'playing downloaded']) {
          socket.send(`tarnwick_viewer_report joined ${report}`);
        }
      } else {
        socket.send('tarnwick_viewer_report joined started unknown');
      }
    };
    const first = plugin.request('joined', 'first');
    const firstSeen = record(first, REQUEST_EVENTS);
    await nextEvent(first, 'started');
    const second = plugin.request('joined', 'second');
    const secondSeen = record(second, REQUEST_EVENTS);
    await nextEvent(second, 'playing');

    assert.deepEqual(firstSeen.map((e) => e.type), ['acknowledged', 'started', 'progress', 'playing']);
    assert.deepEqual(secondSeen.map((e) => e.type), ['acknowledged', 'started', 'progress', 'playing']);
    assert.deepEqual(secondSeen[1], { type: 'started', total: 10 });
  });

  it('pairs each acknowledgement with its request by id, whatever line is missing or extra', async () => {
    server.answer = (text, socket) => {
      const [, id] = M.tokenize(text)[0];
      switch (id) {
        case 'unacknowledged':
          // As a plugin that failed a request on its cache before acknowledging it: the report
          // alone says that it took the request.
          socket.send('tarnwick_viewer_report unacknowledged failed cache-error -');
          return;
        case 'unanswered':
          return;
        default:
          socket.send(`${ACK}nobody-asked`);
          socket.send(`${ACK}${id}`);
          socket.send(`tarnwick_viewer_report ${M.commandToken(M.trimId(id))} playing cached`);
      }
    };
    const failed = plugin.request('unacknowledged', 'token');
    const failedSeen = record(failed, REQUEST_EVENTS);
    const unanswered = plugin.request('unanswered', 'token');
    const unansweredSeen = record(unanswered, REQUEST_EVENTS);
    const plays = plugin.request(' plays ', 'token');
    const playsSeen = record(plays, REQUEST_EVENTS);
    // Frames come in order: once the last request plays, the others have had their frames.
    await nextEvent(plays, 'playing');

    assert.deepEqual(failedSeen, [{ type: 'failed', reason: 'cache-error', status: null }]);
    assert.equal(failed.state, 'failed');
    assert.deepEqual(unansweredSeen, []);
    assert.equal(unanswered.state, 'sent');
    assert.deepEqual(playsSeen, [{ type: 'acknowledged', text: `${ACK} plays ` }, { type: 'playing', source: 'cached' }]);
  });

  it('keeps the token out of what it tells the page', () => {
    assert.ok(log.length > 2);
    assert.deepEqual(log.filter((entry) => /k7Qm2xT9|first|second/.test(entry.text)), []);
    assert.ok(log.some((entry) => entry.text === 'tarnwick_viewer demo-001 <token>'));
  });

  it('refuses what cannot be sent, sending nothing', async () => {
    const before = server.received.length;
    const refusals = [
      [['ends\\', 'token'], /ends with a backslash/],
      [['demo-001', 'secret\\'], /the token cannot be sent: it ends with a backslash$/],
      [['', 'token'], /empty/],
      [[' \t', 'token'], /empty/],
      [['demo-001', ''], /empty/],
      // The plugin's reports name the trimmed id, whose last backslash would escape their quote.
      [['a b\\ ', 'token'], /ends with a backslash once trimmed/],
      [['a\\\t\r\n', 'token'], /ends with a backslash once trimmed/],
      [['x'.repeat(M.MAX_MESSAGE_BYTES), 'token'], /over 65536 bytes/],
    ];
    for (const [[id, token], reason] of refusals) {
      assert.throws(() => plugin.request(id, token), reason, JSON.stringify(id));
    }
    // A value that is not text: a TypeError that says what was expected, never the value (a
    // token is a credential).
    const notText = [
      [[null, 'token'], 'the replay id must be text (a string), not null'],
      [[undefined, 'token'], 'the replay id must be text (a string), not undefined'],
      [[42, 'token'], 'the replay id must be text (a string), not a number'],
      [['demo-001', 12345], 'the token must be text (a string), not a number'],
      [['demo-001', null], 'the token must be text (a string), not null'],
      [['demo-001', { token: 'k7Qm2xT9' }], 'the token must be text (a string), not an object'],
      [['demo-001', ['k7Qm2xT9']], 'the token must be text (a string), not an array'],
    ];
    for (const [[id, token], message] of notText) {
      assert.throws(() => plugin.request(id, token), { name: 'TypeError', message }, message);
    }
    assert.throws(() => M.commandToken(Symbol('x')), { name: 'TypeError', message: 'the value must be text (a string), not a symbol' });
    // A message that reaches the server after all of them shows that none went out.
    server.answer = answerWithReports;
    plugin.request('marker', 'token');
    await server.message((text) => text.startsWith('tarnwick_viewer marker'));
    assert.equal(server.received.length, before + 1);
  });

  it('gives up the oldest of too many requests that await their end', async () => {
    server.answer = acknowledgeEverything;
    // A fresh connection, so that earlier cases' requests do not count.
    plugin.retry();
    await untilState(plugin, 'available');
    const requests = [];
    for (let i = 0; i < 64; i += 1) requests.push(plugin.request(`r${i}`, 'token'));
    await nextEvent(requests[63], 'acknowledged');
    const lost = nextEvent(requests[0], 'lost');
    plugin.request('r64', 'token');
    assert.equal((await lost).why, 'evicted');
    assert.equal(requests[1].state, 'acknowledged');
  });

  it('ends open requests when the plugin closes, and connects again by itself', async () => {
    server.answer = acknowledgeEverything;
    const request = plugin.request('open', 'token');
    await nextEvent(request, 'acknowledged');
    const lost = nextEvent(request, 'lost');
    const down = untilState(plugin, 'not-running');
    server.sockets.at(-1).close(1001, 'Server stopping');

    assert.equal((await lost).why, 'closed');
    await down;
    assert.deepEqual(plugin.lastClose, { code: 1001, reason: 'Server stopping' });
    assert.throws(() => plugin.request('demo-001', 'token'), /not available \(not-running\)/);
    await untilState(plugin, 'available');
  });
});

describe('the plugin module and the player\'s library', () => {
  const library = { 'demo-001': 'cached', 'two words': 'cached', 'demo-002': 'not-cached', 'demo-003': 'unknown' };
  let server;
  let plugin;
  let states;

  before(async () => {
    server = await ScriptedPlugin.start({ answer: answerWithLibrary(library) });
    plugin = new M.TarnwickPlugin({ url: server.url, permissions: null, firstRetryMs: 20, lastRetryMs: 80 });
    states = record(plugin, ['statechange']);
    plugin.start();
    await untilState(plugin, 'available');
  });
  after(async () => {
    plugin?.close();
    await server?.close();
  });

  it('learns from the probe\'s answer that the plugin answers library queries', () => {
    assert.deepEqual([plugin.reports, plugin.library], [true, true]);
    assert.equal(server.received[0], 'tarnwick_viewer available reports library');
    assert.deepEqual(states, [
      { type: 'statechange', state: 'connecting', permission: null, reports: null, library: null },
      { type: 'statechange', state: 'available', permission: null, reports: true, library: true },
    ]);
  });

  it('says whether each replay is in the library: cached, not cached, unknown', async () => {
    const cases = [
      ['demo-001', true, 'tarnwick_viewer_library demo-001'],
      [' two words\t', true, 'tarnwick_viewer_library " two words\t"'],
      ['demo-002', false, 'tarnwick_viewer_library demo-002'],
      ['demo-003', null, 'tarnwick_viewer_library demo-003'],
    ];
    const answers = await Promise.all(cases.map(([id]) => withDeadline(plugin.isInLibrary(id), DEADLINE_MS, () => `no answer for ${id}`)));
    assert.deepEqual(answers, cases.map(([, inLibrary]) => inLibrary));
    assert.deepEqual(server.received.slice(-cases.length), cases.map(([, , sent]) => sent));
  });

  it('answers each query of a page that asks about more replays than it sends at once', async () => {
    const ids = Array.from({ length: 150 }, (_, index) => (index % 2 ? 'demo-001' : 'demo-002'));
    const answers = await withDeadline(Promise.all(ids.map((id) => plugin.isInLibrary(id))), DEADLINE_MS, () => 'not every query was answered');
    assert.deepEqual(answers, ids.map((id) => id === 'demo-001'));
  });

  it('pairs answers with queries by id, whatever order they come in', async () => {
    // The plugin answers the second query first, and the first once the second is answered.
    const held = [];
    server.answer = (text, socket) => {
      held.push(text);
      if (held.length < 2) return;
      for (const query of held.reverse()) answerWithLibrary(library)(query, socket);
    };
    try {
      const answers = Promise.all([plugin.isInLibrary('demo-002'), plugin.isInLibrary('demo-001')]);
      assert.deepEqual(await withDeadline(answers, DEADLINE_MS, () => 'no answers'), [false, true]);
    } finally {
      server.answer = answerWithLibrary(library);
    }
  });

  it('settles with null when the connection ends before the answer', async () => {
    server.answer = () => {};
    try {
      const answer = plugin.isInLibrary('demo-lost');
      await server.message((text) => text === 'tarnwick_viewer_library demo-lost');
      server.sockets.at(-1).close(1001, 'Server stopping');
      assert.equal(await withDeadline(answer, DEADLINE_MS, () => 'the query never settled'), null);
    } finally {
      server.answer = answerWithLibrary(library);
    }
    await untilState(plugin, 'available');
  });

  it('refuses ids that cannot be sent, sending nothing', () => {
    const refusals = [
      [null, { name: 'TypeError', message: 'the replay id must be text (a string), not null' }],
      [7, { name: 'TypeError', message: 'the replay id must be text (a string), not a number' }],
      [' ', /the replay id is empty/],
      ['a b\\ ', /ends with a backslash once trimmed/],
    ];
    const before = server.received.length;
    for (const [id, error] of refusals) assert.throws(() => plugin.isInLibrary(id), error, String(id));
    assert.equal(server.received.length, before);
  });

  // A plugin that has not offered library queries gets none: to it, the row would be of an
  // unknown keyword, and pages that do not opt in must send what they always sent.
  for (const [name, answer] of [['reports only', answerWithReports], ['neither reports nor the library', answerAsOlderPlugin]]) {
    it(`asks nothing of a plugin that offers ${name}, and answers null`, async () => {
      const other = await ScriptedPlugin.start({ answer });
      const page = startPlugin(other.url);
      try {
        await untilState(page, 'available');
        assert.equal(page.library, false);
        assert.equal(await page.isInLibrary('demo-001'), null);
        page.request('marker', 'token');
        await other.message((text) => text.startsWith('tarnwick_viewer marker'));
        assert.deepEqual(other.received.filter((text) => text.includes('tarnwick_viewer_library')), []);
      } finally {
        page.close();
        await other.close();
      }
    });
  }

  it('answers null while the plugin is not available', async () => {
    const page = new M.TarnwickPlugin({ url: server.url, permissions: null });
    assert.equal(page.library, null);
    assert.equal(await page.isInLibrary('demo-001'), null);
  });
});

describe('the plugin module against an older plugin', () => {
  let server;
  let plugin;

  before(async () => {
    server = await ScriptedPlugin.start({ answer: answerAsOlderPlugin });
    plugin = startPlugin(server.url);
    await untilState(plugin, 'available');
  });
  after(async () => {
    plugin?.close();
    await server?.close();
  });

  it('is available without reports, and its requests end with the acknowledgement', async () => {
    assert.equal(plugin.reports, false);
    const request = plugin.request('two words', 'k7Qm2xT9');
    assert.equal(request.reports, false);
    const acknowledged = await nextEvent(request, 'acknowledged');
    assert.equal(acknowledged.text, `${ACK}two words`);
    assert.equal(request.finished, true);
    assert.equal(await server.message((text) => text.includes('k7Qm2xT9')), 'tarnwick_viewer "two words" k7Qm2xT9');
  });
});

describe('the plugin module while the plugin is not there', () => {
  it('tries again with growing pauses, and finds the plugin once it starts', async () => {
    // A port that nothing holds now: a server took it and let it go.
    const probe = await ScriptedPlugin.start();
    const { port } = probe.server.address();
    await probe.close();

    const plugin = startPlugin(`ws://127.0.0.1:${port}`);
    const delays = [];
    let server;
    try {
      await new Promise((resolve, reject) => {
        plugin.addEventListener('retry', (event) => {
          delays.push(event.delayMs);
          if (delays.length === 4) resolve();
        });
        setTimeout(() => reject(new Error(`only ${delays.length} retries within ${DEADLINE_MS} ms`)), DEADLINE_MS).unref();
      });
      assert.deepEqual(delays, [20, 40, 80, 80]);
      assert.equal(plugin.state, 'not-running');

      server = await ScriptedPlugin.start({ port });
      await untilState(plugin, 'available');
      assert.equal(plugin.reports, true);
    } finally {
      plugin.close();
      await server?.close();
    }
  });

  it('says when something holds the port without answering, and takes a late answer', async () => {
    let late;
    const server = await ScriptedPlugin.start({ answer: (text, socket) => { late = socket; } });
    const plugin = startPlugin(server.url, { probeTimeoutMs: 50 });
    try {
      await untilState(plugin, 'no-answer');
      late.send('true');
      await untilState(plugin, 'available');
      assert.equal(plugin.reports, false);
    } finally {
      plugin.close();
      await server.close();
    }
  });
});

describe('the plugin module and the browser\'s permission to reach this machine', () => {
  // The plugin refuses every connection (as for a wrong Origin), so each attempt fails; the
  // cases tell what the page is told and whether it tries again by itself.
  let refusing;
  before(async () => {
    refusing = await ScriptedPlugin.start({ accept: false });
  });
  after(() => refusing?.close());

  const cases = [
    { permission: null, state: 'not-running', retries: true },
    { permission: 'granted', state: 'not-running', retries: true },
    { permission: 'prompt', state: 'not-running', retries: false },
    { permission: 'denied', state: 'blocked', retries: false },
  ];
  for (const c of cases) {
    it(`with the permission ${c.permission}: ${c.state}, ${c.retries ? '' : 'not '}trying again by itself`, async () => {
      const permissions = c.permission === null ? null : new PermissionStandIn(c.permission, 'local-network-access');
      const plugin = new M.TarnwickPlugin({ url: refusing.url, permissions, firstRetryMs: 20 });
      const events = record(plugin, ['statechange', 'retry']);
      plugin.start();
      try {
        await untilState(plugin, c.state);
        assert.equal(plugin.permission, c.permission);
        // The state comes before the retry is planned: a retry, if any, is then in the list.
        assert.equal(events.some((e) => e.type === 'retry'), c.retries);
      } finally {
        plugin.close();
      }
    });
  }

  it('while undecided, says that the browser may be asking', async () => {
    // A listener that takes the connection and never answers: the connection waits, as the
    // browser holds one while it asks.
    const held = [];
    const waiting = net.createServer((socket) => held.push(socket));
    await new Promise((resolve) => waiting.listen(0, '127.0.0.1', resolve));
    const plugin = new M.TarnwickPlugin({ url: `ws://127.0.0.1:${waiting.address().port}`, permissions: new PermissionStandIn('prompt') });
    plugin.start();
    try {
      await untilState(plugin, 'waiting-for-permission');
      assert.equal(plugin.permission, 'prompt');
    } finally {
      plugin.close();
      for (const socket of held) socket.destroy();
      waiting.close();
    }
  });

  it('connects as soon as a refused site is allowed in its settings, without retry()', async () => {
    const permissions = new PermissionStandIn('denied');
    const plugin = new M.TarnwickPlugin({ url: refusing.url, permissions });
    plugin.start();
    try {
      await untilState(plugin, 'blocked');
      refusing.handshake.accept = true;
      permissions.set('granted');
      await untilState(plugin, 'available');
    } finally {
      plugin.close();
      refusing.handshake.accept = false;
    }
  });

  // A page's host name as the module reads it in a browser, while the module is made.
  function pluginOfPageFrom(hostname, options) {
    globalThis.location = { hostname };
    try {
      return new M.TarnwickPlugin(options);
    } finally {
      delete globalThis.location;
    }
  }

  // A page served from this machine reads "prompt" too, but the browser asks it nothing: it
  // tries again by itself, also when it loads while the game is not running.
  const pages = [
    { hostname: 'localhost', local: true },
    { hostname: 'replays.localhost', local: true },
    { hostname: '127.0.0.1', local: true },
    { hostname: '127.10.0.3', local: true },
    { hostname: '[::1]', local: true },
    { hostname: 'tarnwick.com', local: false },
    { hostname: 'localhost.tarnwick.com', local: false },
    { hostname: '127.0.0.1.example.net', local: false },
  ];
  for (const { hostname, local } of pages) {
    it(`on a page from ${hostname} that reads "prompt" and finds no plugin: ${local ? '' : 'not '}trying again by itself`, async () => {
      const plugin = pluginOfPageFrom(hostname, { url: refusing.url, permissions: new PermissionStandIn('prompt'), firstRetryMs: 20 });
      const events = record(plugin, ['statechange', 'retry']);
      plugin.start();
      try {
        await untilState(plugin, 'not-running');
        assert.equal(plugin.permission, local ? null : 'prompt');
        assert.equal(events.some((e) => e.type === 'retry'), local);
      } finally {
        plugin.close();
      }
    });
  }

  it('never says on a page from this machine that it waits for the permission', async () => {
    const server = await ScriptedPlugin.start();
    const plugin = pluginOfPageFrom('localhost', { url: server.url, permissions: new PermissionStandIn('prompt') });
    const states = record(plugin, ['statechange']);
    plugin.start();
    try {
      await untilState(plugin, 'available');
      assert.deepEqual(states.map((e) => e.state), ['connecting', 'available']);
    } finally {
      plugin.close();
      await server.close();
    }
  });

  it('tries again by itself on a page that needs no permission, though it reads "prompt"', async () => {
    // The page reached the plugin while the permission read "prompt": it is served from this
    // machine, and a failed attempt asks the user nothing.
    const server = await ScriptedPlugin.start();
    const permissions = new PermissionStandIn('prompt');
    const plugin = new M.TarnwickPlugin({ url: server.url, permissions, firstRetryMs: 20 });
    plugin.start();
    try {
      await untilState(plugin, 'available');
      const retry = nextEvent(plugin, 'retry');
      server.sockets[0].close(1001, 'Server stopping');
      await retry;
      assert.equal(plugin.permission, null);
      await untilState(plugin, 'available');
    } finally {
      plugin.close();
      await server.close();
    }
  });

  it('follows the permission with one listener, however often the page closes and starts it', async () => {
    const server = await ScriptedPlugin.start();
    const permissions = new PermissionStandIn('granted');
    const plugin = new M.TarnwickPlugin({ url: server.url, permissions });
    try {
      for (let round = 0; round < 3; round += 1) {
        plugin.start();
        await untilState(plugin, 'available');
        plugin.close();
      }
      assert.equal(permissions.changeListeners, 1);
    } finally {
      plugin.close();
      await server.close();
    }
  });

  it('connects on retry() whatever the permission', async () => {
    const server = await ScriptedPlugin.start();
    const plugin = new M.TarnwickPlugin({ url: server.url, permissions: new PermissionStandIn('denied') });
    try {
      plugin.retry();
      await untilState(plugin, 'available');
    } finally {
      plugin.close();
      await server.close();
    }
  });
});
