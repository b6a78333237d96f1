'use strict';
// What a failed download is told as, through the program, when the host gives no reason of its
// own: a transfer that broke after bytes came is "interrupted", not a site that could not be
// reached; a disk without room and a cache folder that cannot be written are named as such. The
// page that asked for reports hears the same cause, after its request's acknowledgement, and
// nothing partial stays. The game screen is read out of screenshots, pixel for pixel.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { listDir } = require('../lib/files');
const { NO_MOUNTS, mountOver } = require('../lib/mounts');
const { connectToPlugin } = require('../lib/plugin-client');
const { whenShown } = require('../lib/screen-text');
const { startSystem } = require('../lib/system');

const TOKEN = 'k7Qm2xT9';
const CUT = { id: 'cut-001', title: 'Cut short', token: TOKEN, size: 64 * 1024, cut_after: 32 * 1024 };
const BIG = { id: 'big-001', title: 'Too big for the disk', token: TOKEN, size: 10 * 1024 * 1024 };
const SMALL = { id: 'small-001', title: 'Small', token: TOKEN, size: 64 * 1024 };

const report = (id, what) => `tarnwick_viewer_report ${id} ${what}`;

describe('a download that fails without a reason from the host', () => {
  let system;
  let page;

  before(async () => {
    // The game's own screen size, where a notice takes one line.
    system = await startSystem({ catalogue: [CUT, BIG, SMALL], canvas: { width: 1280, height: 720 } });
    page = await connectToPlugin();
    assert.equal(await page.request('tarnwick_viewer available reports'), 'true reports');
  });
  after(async () => {
    page?.close();
    await system?.dispose();
  });

  // Sends the request and resolves with the frames up to its end: the acknowledgement first.
  async function framesOf(replay) {
    page.send(`tarnwick_viewer ${replay.id} ${replay.token}`);
    const frames = [await page.nextMessage()];
    while (!/ (playing|failed) /.test(frames[frames.length - 1])) frames.push(await page.nextMessage());
    assert.equal(frames[0], `Attempting to download and open the replay with id ${replay.id}`);
    return frames;
  }

  it('says a transfer cut after bytes came was interrupted, with how far it came', async () => {
    const frames = await framesOf(CUT);
    assert.equal(frames[frames.length - 1], report(CUT.id, 'failed cut-short -'));
    await whenShown(system.host, [`Replay ${CUT.id}: interrupted at 32.8 of 65.5 KB. Try again`],
      'the interrupted download', { canvas: true });
    assert.deepEqual(await listDir(system.host.cacheDir()), []);
  });

  it('stops a download the disk has not room for as soon as its size is known', { skip: NO_MOUNTS }, async () => {
    const unmount = mountOver(system.host.cacheDir(), 'size=3000000');
    try {
      const since = system.host.output.mark();
      const frames = await framesOf(BIG);
      assert.equal(frames[frames.length - 1], report(BIG.id, 'failed disk-full -'));
      const { text: line } = await system.host.output.waitFor(
        /^Could not open the replay with id big-001: not enough space on the disk \(10\.5 MB needed, [0-9.]+ MB free\)$/,
        { since });
      const told = line.slice('Could not open the replay with id big-001: '.length);
      await whenShown(system.host, [`Replay ${BIG.id}: ${told}`], 'the full disk', { canvas: true });
      // The host runs the transfer until the full disk ends it; what it wrote is then deleted.
      await system.host.output.waitFor(/^Discarded the download of the replay with id big-001: /, { since });
      assert.deepEqual(await listDir(system.host.cacheDir()), []);
    } finally {
      unmount();
    }
    // Room again: the same replay downloads and plays.
    const frames = await framesOf(BIG);
    assert.equal(frames[frames.length - 1], report(BIG.id, 'playing downloaded'));
  });

  it('names a cache folder that cannot be written, and downloads nothing', { skip: NO_MOUNTS }, async () => {
    const unmount = mountOver(system.host.cacheDir(), 'ro,size=1000000');
    try {
      const since = system.host.output.mark();
      const frames = await framesOf(SMALL);
      assert.deepEqual(frames.slice(1), [report(SMALL.id, 'failed cache-error -')]);
      const { text: line } = await system.host.output.waitFor(
        /^Could not open the replay with id small-001: the replay cache folder cannot be written: /, { since });
      await whenShown(system.host, [`Replay ${SMALL.id}: ${line.slice('Could not open the replay with id small-001: '.length)}`],
        'the folder that cannot be written', { canvas: true });
      assert.equal(await system.site.downloadCount(SMALL.id), 0);
    } finally {
      unmount();
    }
    const frames = await framesOf(SMALL);
    assert.equal(frames[frames.length - 1], report(SMALL.id, 'playing downloaded'));
  });
});
