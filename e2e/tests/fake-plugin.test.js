'use strict';
// The site kit's fake plugin as a site's own test drives it (the contract, in
// protocol-contract.test.js, holds it to the plugin's rules): started in the test's process,
// told outcomes and library replays while it runs, on both loopback addresses; and its program's
// options, which say what is wrong with them.

require('../lib/kit-dependencies');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { connectToPlugin } = require('../lib/plugin-client');

const KIT = path.resolve(__dirname, '..', '..', 'sitekit');
const SITE = 'localhost:8443';
const report = (id, what) => `tarnwick_viewer_report ${id} ${what}`;

describe('the fake plugin in a test\'s own process', () => {
  let fake;

  before(async () => {
    const { FakePlugin } = await import(path.join(KIT, 'fake-plugin', 'fake-plugin.js'));
    fake = new FakePlugin({ site: SITE, replays: { 'demo-001': { end: 403 } } });
    assert.equal(await fake.start(), 20452);
  });
  after(() => fake?.stop());

  it('ends each request as it is told, also once it runs, on 127.0.0.1 and ::1', async () => {
    fake.tell('held-001', { end: 'stalled', stallMs: 1000 });
    fake.library.add('demo-002');
    for (const host of ['127.0.0.1', '[::1]']) {
      const page = await connectToPlugin({ origin: `https://${SITE}`, host });
      assert.equal(await page.request('tarnwick_viewer available reports library'), 'true reports library');
      page.send('tarnwick_viewer demo-001 t;tarnwick_viewer held-001 t;tarnwick_viewer demo-002 t;tarnwick_viewer_library demo-002');
      const frames = [];
      for (let i = 0; i < 8; i += 1) frames.push(await page.nextMessage());
      assert.deepEqual(frames, [
        'Attempting to download and open the replay with id demo-001',
        'Attempting to download and open the replay with id held-001',
        'Attempting to download and open the replay with id demo-002',
        'tarnwick_viewer_library demo-002 cached',
        report('demo-001', 'started unknown'),
        report('held-001', 'started unknown'),
        report('demo-002', 'playing cached'),
        report('demo-001', 'failed refused 403'),
      ]);
      assert.equal(await page.nextMessage(), report('held-001', 'failed stalled -'));
      page.close();
    }
  });
});

it('holds a download\'s progress rows to four in any second, however fast the download goes', async (t) => {
  const { Downloads } = await import(path.join(KIT, 'fake-plugin', 'downloads.js'));
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  const downloads = new Downloads(() => ({ end: 'playing', size: 4000, steps: 40, paceMs: 100 }), new Set(), () => Date.now());
  const rows = [];
  downloads.request('demo-001', { wantsReports: true, report: (text) => rows.push({ text, at: Date.now() }) });
  for (let ms = 0; ms < 5000; ms += 1) t.mock.timers.tick(1);
  assert.equal(rows.at(-1)?.text, report('demo-001', 'playing downloaded'));
  const progress = rows.filter((row) => row.text.includes(' progress '));
  assert.ok(progress.length >= 12, `only ${progress.length} progress rows`);
  for (let fifth = 4; fifth < progress.length; fifth += 1) {
    assert.ok(progress[fifth].at - progress[fifth - 4].at > 1000, `rows ${fifth - 4} to ${fifth} within ${progress[fifth].at - progress[fifth - 4].at} ms`);
  }
});

it('refuses to be told an outcome the plugin never comes to, saying why', async () => {
  const { FakePlugin } = await import(path.join(KIT, 'fake-plugin', 'fake-plugin.js'));
  const plugin = new FakePlugin({ port: 0 });
  for (const [outcome, complaint] of [
    [{ end: 'invalid-id' }, /ends in "invalid-id"/],
    [{ end: 403, steps: -1 }, /has steps: -1/],
    [{ end: 'playing', pace: 10 }, /has pace: 10/],
  ]) {
    assert.throws(() => plugin.tell('demo-001', outcome), complaint);
  }
  assert.throws(() => new FakePlugin({ replays: { 'demo-001': { end: 'stalld' } } }), /ends in "stalld"/);
});

describe('the fake plugin\'s program', () => {
  // Resolves with the exit code and standard error of the program run with `args`.
  function run(args) {
    return new Promise((resolve) => {
      execFile(process.execPath, ['--require', require.resolve('../lib/kit-dependencies'), path.join(KIT, 'fake-plugin', 'program.js'), ...args],
        (error, _stdout, stderr) => resolve({ code: error?.code ?? 0, stderr }));
    });
  }

  for (const [args, complaint] of [
    [['--replay', 'demo-001'], '--replay demo-001: expected ID=END'],
    [['--replay', 'demo-001=playing,size=big'], '--replay demo-001=playing,size=big: size=big is not one of size=, steps=, pace=, stall= with a whole number'],
    [['--colour'], 'Unknown option \'--colour\''],
    // Ends the plugin never comes to would let a site's test pass that the game would fail.
    [['--replay', 'demo-001=stalld'], 'the outcome of "demo-001" ends in "stalld", which is neither an HTTP status other than 200 nor one of'],
    [['--replay', 'demo-001=1000'], 'ends in "1000"'],
    [['--replay', 'demo-001=200'], 'ends in 200'],
    [['--replay', 'demo-001=busy'], 'ends in "busy"'],
  ]) {
    it(`refuses ${args.join(' ')}, saying why`, async () => {
      const { code, stderr } = await run(args);
      assert.equal(code, 2);
      assert.match(stderr.split('\n')[0], new RegExp(`^tarnwick-fake-plugin: .*${complaint.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    });
  }
});
