'use strict';
// The protocol's contract (lib/protocol-contract.js), played against the plugin in the stand-in
// host (on Linux, or the Windows build under Wine) with the local replay site, and against the
// site kit's fake plugin: a row that fails for one and passes for the other shows where they
// part, and a row that fails for both where the document does.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { Child } = require('../lib/child');
const { makeTempDir, removeDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { NO_MOUNTS, mountOver } = require('../lib/mounts');
const { connectToPlugin } = require('../lib/plugin-client');
const { CONTRACT, PROGRESS, TOKEN } = require('../lib/protocol-contract');
const { startSystem } = require('../lib/system');

const FAKE_PROGRAM = path.resolve(__dirname, '..', '..', 'sitekit', 'fake-plugin', 'program.js');
const KIT_DEPENDENCIES = path.resolve(__dirname, '..', 'lib', 'kit-dependencies.js');
const FAKE_LISTENING = /^Fake Tarnwick plugin listening on 20452 for pages of https:\/\/localhost:8443$/;
// A download the site paces takes 2.5 s.
const REPORT_DEADLINE_MS = 20000;
// The plugin sends at most this many progress rows of a request in any window of this length.
// The frames arrive later than they left, some later than others, so a page cannot time each
// window; the rows of a whole download are counted instead, against the time they took to come
// and this much more, for a first row that came late (on a loaded machine, a good part of a
// second).
const PROGRESS_ROWS = 4;
const PROGRESS_WINDOW_MS = 1000;
const DELIVERY_ALLOWANCE_MS = 1000;
const UNLOADED = exactLine('Plugin TarnwickReplayPlayer unloaded');

const replaysOf = (part) => CONTRACT.flatMap((row) => Object.entries(row.replays ?? {}).map(([id, sides]) => [id, sides[part]]));
const LIBRARY = CONTRACT.flatMap((row) => row.library ?? []);

// The plugin in the stand-in host, with a site that sends replays at 1 MB/s.
const realPlugin = {
  name: 'the plugin',
  async start() {
    const catalogue = replaysOf('site').map(([id, entry]) => ({ id, title: id, token: TOKEN, ...entry }));
    this.system = await startSystem({ catalogue, siteOptions: ['--slow', '--rate', '1000000'] });
    this.siteOrigin = new URL(this.system.site.url()).origin;
    const { host } = this.system;
    fs.mkdirSync(host.cacheDir(), { recursive: true });
    for (const id of LIBRARY) fs.writeFileSync(host.cacheFile(id), `replay ${id}`);
  },
  skip(row) {
    return row.notReal || (row.needs === 'mounts' && NO_MOUNTS);
  },
  cause(row) {
    const { host, site } = this.system;
    return row.realCause?.({ host, site, mountOverCache: (options) => mountOver(host.cacheDir(), options) });
  },
  async unload() {
    await this.system.host.command('unload', UNLOADED);
    const since = this.system.host.output.mark();
    this.system.host.send('load');
    await this.system.host.waitForListening(since);
  },
  dispose() {
    return this.system?.dispose();
  },
};

// The site kit's fake plugin, run as a site's CI runs it: its program, told every row's
// outcomes and library at its start.
const fakePlugin = {
  name: 'the fake plugin',
  siteOrigin: 'https://localhost:8443',
  async start() {
    this.dir = await makeTempDir('tarnwick-e2e-fake');
    const replays = path.join(this.dir, 'replays.json');
    fs.writeFileSync(replays, JSON.stringify(Object.fromEntries(replaysOf('fake'))));
    this.args = ['--require', KIT_DEPENDENCIES, FAKE_PROGRAM, '--site', 'localhost:8443', '--replays', replays,
      ...LIBRARY.flatMap((id) => ['--library', id])];
    await this.run();
  },
  async run() {
    this.child = new Child('fake plugin', process.execPath, this.args);
    try {
      await Promise.race([this.child.output.waitFor(FAKE_LISTENING), this.child.spawnFailure]);
    } catch (error) {
      throw new Error(`${error.message}\n${this.child.describeErrors()}`);
    }
  },
  skip: () => false,
  cause: () => {},
  // As the program is stopped: its pages are closed as at an unload.
  async unload() {
    this.child.process.kill('SIGTERM');
    assert.deepEqual(await this.child.waitForExit(), { code: 0, signal: null });
    await this.run();
  },
  async dispose() {
    await this.child?.kill();
    await removeDir(this.dir);
  },
};

// The Origin a connection sends: the site's, none (null), or another made from the site's.
function originFor(wanted, siteOrigin) {
  if (wanted === 'site' || wanted === undefined) return { origin: siteOrigin };
  if (wanted === null) return {};
  const origin = typeof wanted === 'function' ? wanted(siteOrigin) : wanted;
  return { headers: { Origin: origin } };
}

// Reads the next frames as reports of the replays in `expected`, each in its own order, until
// every one has ended; progress rows grow, and keep to their bound.
async function readReports(client, expected) {
  const pending = new Map(Object.entries(expected).map(([id, pattern]) => [id, { pattern, at: 0, progress: [] }]));
  const seen = [];
  const fail = (why) => assert.fail(`${why}\nframes so far:\n${seen.join('\n')}`);
  while ([...pending.values()].some((state) => state.at < state.pattern.length)) {
    const frame = await client.nextFrame(REPORT_DEADLINE_MS).catch((error) => fail(error.message));
    seen.push(frame.text);
    const id = [...pending.keys()].find((key) => frame.text.startsWith(`tarnwick_viewer_report ${key} `));
    if (id === undefined) fail(`not a report of ${Object.keys(expected).join(', ')}: ${frame.text}`);
    const state = pending.get(id);
    const what = frame.text.slice(`tarnwick_viewer_report ${id} `.length);
    if (state.pattern[state.at] === PROGRESS && what.startsWith('progress ')) {
      checkProgress(state.progress, what, frame.at, fail);
      continue;
    }
    if (state.pattern[state.at] === PROGRESS) {
      checkProgressBound(state.progress, fail);
      state.at += 1;
    }
    if (state.pattern[state.at] !== what) fail(`${id}: expected ${String(state.pattern[state.at])}, got ${what}`);
    state.at += 1;
  }
}

function checkProgressBound(rows, fail) {
  if (rows.length === 0) return;
  const span = rows[rows.length - 1].at - rows[0].at;
  const bound = PROGRESS_ROWS * (Math.floor((span + DELIVERY_ALLOWANCE_MS) / PROGRESS_WINDOW_MS) + 1);
  if (rows.length > bound) fail(`${rows.length} progress rows came within ${Math.round(span)} ms, more than ${bound}`);
}

function checkProgress(earlier, what, at, fail) {
  const [received, total] = what.split(' ').slice(1);
  const last = earlier[earlier.length - 1];
  if (!/^\d+$/.test(received) || !/^(\d+|unknown)$/.test(total)) fail(`not a progress row: ${what}`);
  if (total !== 'unknown' && Number(received) > Number(total)) fail(`more received than the total: ${what}`);
  if (last && Number(received) < last.received) fail(`progress went back: ${what}`);
  earlier.push({ received: Number(received), at });
}

// Plays one row's steps, on connections opened at their first use.
async function play(row, implementation) {
  const clients = new Map();
  const client = async (name = 'page') => {
    if (!clients.has(name)) clients.set(name, await connectToPlugin(originFor(row.origins?.[name], implementation.siteOrigin)));
    return clients.get(name);
  };
  const undo = await implementation.cause(row);
  try {
    for (const step of row.steps) {
      if (step.send !== undefined) (await client(step.on)).send(step.send);
      else if (step.sendBytes) (await client(step.on)).socket.send(step.sendBytes, { binary: step.binary });
      else if (step.expect) {
        const c = await client(step.on);
        const frames = [];
        for (let i = 0; i < step.expect.length; i += 1) frames.push(await c.nextMessage());
        assert.deepEqual(frames, step.expect);
      } else if (step.reports) {
        await readReports(await client(step.on), step.reports);
      } else if (step.closes) {
        assert.equal((await (await client(step.on)).waitForClose()).code, step.closes);
      } else if (step.refused) {
        await assert.rejects(connectToPlugin(originFor(step.refused, implementation.siteOrigin)), { status: 403 });
      } else if (step.unload) {
        const open = [...clients.values()];
        await implementation.unload();
        for (const c of open) assert.deepEqual(await c.waitForClose(), { code: 1001, reason: 'Server stopping' });
      } else {
        assert.fail(`a step of no known kind: ${JSON.stringify(step)}`);
      }
    }
  } finally {
    for (const c of clients.values()) c.close();
    await undo?.();
  }
}

for (const implementation of [realPlugin, fakePlugin]) {
  describe(`the protocol's contract, against ${implementation.name}`, () => {
    before(() => implementation.start());
    after(() => implementation.dispose());

    for (const row of CONTRACT) {
      it(row.name, { skip: implementation.skip(row) }, () => play(row, implementation));
    }
  });
}
