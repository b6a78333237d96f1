'use strict';
// The protocol's contract (lib/protocol-contract.js), played against the plugin in the stand-in
// host (on Linux, or the Windows build under Wine) with the local replay site, and against the
// site kit's fake plugin: a row that fails for one and passes for the other shows where they
// part, and a row that fails for both where the document does.

require('../lib/kit-dependencies');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { exactLine } = require('../lib/line-log');
const { NO_MOUNTS, mountOver } = require('../lib/mounts');
const { connectToPlugin } = require('../lib/plugin-client');
const { CONTRACT, PROGRESS, TOKEN } = require('../lib/protocol-contract');
const { startSystem } = require('../lib/system');

const FAKE_PLUGIN = path.resolve(__dirname, '..', '..', 'sitekit', 'fake-plugin', 'fake-plugin.js');
// A download the site paces takes 2.5 s.
const REPORT_DEADLINE_MS = 20000;
// At most this many progress rows of a request in any window of this length, as they arrive:
// the margin is for frames that the system delivers late and then together.
const PROGRESS_ROWS = 4;
const PROGRESS_WINDOW_MS = 1000;
const DELIVERY_MARGIN_MS = 50;
const UNLOADED = exactLine('Plugin TarnwickReplayPlayer unloaded');

const replaysOf = (part) => CONTRACT.flatMap((row) => Object.entries(row.replays ?? {}).map(([id, sides]) => [id, sides[part]]));

// The plugin in the stand-in host, with a site that sends replays at 1 MB/s.
const realPlugin = {
  name: 'the plugin',
  async start() {
    const catalogue = replaysOf('site').map(([id, entry]) => ({ id, title: id, token: TOKEN, ...entry }));
    this.system = await startSystem({ catalogue, siteOptions: ['--slow', '--rate', '1000000'] });
    this.siteOrigin = new URL(this.system.site.url()).origin;
  },
  skip(row) {
    return row.notReal ?? (row.needs === 'mounts' ? NO_MOUNTS : false);
  },
  async arrange(row) {
    const { host, site } = this.system;
    for (const id of row.library ?? []) {
      fs.mkdirSync(host.cacheDir(), { recursive: true });
      fs.writeFileSync(host.cacheFile(id), `replay ${id}`);
    }
    const mountOverCache = (options) => mountOver(host.cacheDir(), options);
    return row.arrange?.real?.({ host, site, mountOverCache });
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

// The site kit's fake plugin, told each row's outcomes.
const fakePlugin = {
  name: 'the fake plugin',
  siteOrigin: 'https://localhost:8443',
  async start() {
    const { FakePlugin } = await import(FAKE_PLUGIN);
    this.fake = new FakePlugin({ site: 'localhost:8443', replays: Object.fromEntries(replaysOf('fake')) });
    await this.fake.start();
  },
  skip: () => false,
  arrange(row) {
    for (const id of row.library ?? []) this.fake.library.add(id);
    return row.arrange?.fake?.(this.fake);
  },
  async unload() {
    await this.fake.stop();
    await this.fake.start();
  },
  dispose() {
    return this.fake?.stop();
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
// every one has ended; progress rows grow, and come at most PROGRESS_ROWS in any window.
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
    if (state.pattern[state.at] === PROGRESS) state.at += 1;
    if (state.pattern[state.at] !== what) fail(`${id}: expected ${String(state.pattern[state.at])}, got ${what}`);
    state.at += 1;
  }
}

function checkProgress(earlier, what, at, fail) {
  const [received, total] = what.split(' ').slice(1);
  const last = earlier[earlier.length - 1];
  if (!/^\d+$/.test(received) || !/^(\d+|unknown)$/.test(total)) fail(`not a progress row: ${what}`);
  if (total !== 'unknown' && Number(received) > Number(total)) fail(`more received than the total: ${what}`);
  if (last && Number(received) < last.received) fail(`progress went back: ${what}`);
  earlier.push({ received: Number(received), at });
  const window = earlier.slice(-PROGRESS_ROWS - 1);
  if (window.length > PROGRESS_ROWS && window[PROGRESS_ROWS].at - window[0].at < PROGRESS_WINDOW_MS - DELIVERY_MARGIN_MS) {
    fail(`${window.length} progress rows within ${Math.round(window[PROGRESS_ROWS].at - window[0].at)} ms`);
  }
}

// Plays one row's steps, on connections opened at their first use.
async function play(row, implementation) {
  const clients = new Map();
  const client = async (name = 'page') => {
    if (!clients.has(name)) clients.set(name, await connectToPlugin(originFor(row.origins?.[name], implementation.siteOrigin)));
    return clients.get(name);
  };
  const undo = await implementation.arrange(row);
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
