'use strict';
// What docs/protocol.md promises a page, as one table of exchanges: what a page sends, what it
// gets back (replies, reports, closes), and for each row what makes the cause real for the
// plugin and what tells the fake plugin the same. tests/protocol-contract.test.js plays the
// table against both, so that neither can drift from the document.
//
// A row's steps run on named connections ("page" unless a step says another), opened at their
// first use with the Origin the row gives them (`origins`; "site" by default):
//   send(text), sendBytes(bytes, { binary })  a message
//   expect(...texts)                          the next frames, exactly
//   reports({ id: [what, ...] })              the next frames are reports of these replays, in
//                                             order for each (PROGRESS: any progress rows)
//   closes(code)                              the plugin closes the connection with this status
//   refused(origin)                           a handshake with this Origin gets HTTP 403
//   unload()                                  the game unloads the plugin (and loads it again)
// A row's `replays` say, for the plugin, what the local site answers for each id (a catalogue
// entry) and, for the fake, what a request for it ends in; `library` lists replays in the
// player's cache (for both, from the start); `realCause` makes what else a cause needs real for
// the plugin (and returns how to undo it), `needs: 'mounts'` a cause that needs a volume mounted
// over the cache, and `notReal` says why a cause cannot be made real for the plugin here.

const fs = require('node:fs');

const TOKEN = 'k7Qm2xT9';
const PROGRESS = Symbol('progress rows');

const send = (text, on) => ({ send: text, on });
const sendBytes = (bytes, { binary }, on) => ({ sendBytes: bytes, binary, on });
const expect = (...texts) => ({ expect: texts });
const expectOn = (on, ...texts) => ({ expect: texts, on });
const reports = (byId, on) => ({ reports: byId, on });
const closes = (code, on) => ({ closes: code, on });
const refused = (origin) => ({ refused: origin });
const unload = () => ({ unload: true });

const request = (id, token = TOKEN) => `tarnwick_viewer ${id} ${token}`;
const ack = (id) => `Attempting to download and open the replay with id ${id}`;
const OPT_IN = [send('tarnwick_viewer available reports'), expect('true reports')];
const PROBE = [send('tarnwick_viewer available'), expect('true')];

// A replay the site serves and the fake downloads: a few progress rows, then it plays.
const served = (site = {}, fake = {}) => ({ site: { size: 1000, ...site }, fake: { end: 'playing', size: 1000, steps: 2, paceMs: 20, ...fake } });
const DOWNLOADED = ['started unknown', PROGRESS, 'playing downloaded'];
// A request the site answers with a status: the download started, and what came was no replay.
const answered = (what) => ['started unknown', PROGRESS, `failed ${what}`];

// The plugin's site setting, changed on the host's console for one row; the fake is told the
// outcome instead.
function siteSetting(value, line) {
  return async ({ host, site }) => {
    await host.command(`tarnwick_replay_player_site ${value}`, line);
    return () => host.command(`tarnwick_replay_player_site ${site.hostWithPort}`,
      new RegExp(`^Replay website changed to ${site.hostWithPort}$`));
  };
}

const CONTRACT = [
  // The connection.
  {
    name: 'a page of the site\'s Origin, in any letter case, and a program without an Origin or with an empty one connect',
    origins: { upper: (site) => site.toUpperCase(), none: null, empty: '' },
    steps: [...PROBE, ...['upper', 'none', 'empty'].flatMap((on) => [send('tarnwick_viewer available', on), expectOn(on, 'true')])],
  },
  {
    name: 'any other Origin is refused with 403',
    steps: [
      refused((site) => site.replace('https:', 'http:')),
      refused((site) => `${site}1`),
      refused((site) => `${site}.example.com`),
      refused(() => 'https://tarnwick.com'),
      refused(() => 'null'),
    ],
  },
  {
    name: 'a message of 64 KiB is read; one of a byte more closes the connection with 1009',
    steps: [
      send(`tarnwick_viewer available //${'x'.repeat(65536 - 28)}`), expect('true'),
      send(`tarnwick_viewer available //${'x'.repeat(65537 - 28)}`), closes(1009),
    ],
  },
  {
    name: 'a text frame that is not UTF-8 closes the connection with 1007',
    steps: [sendBytes(Buffer.from('tarnwick_viewer \xff', 'latin1'), { binary: false }), closes(1007)],
  },
  {
    name: 'a binary frame is read as text; one whose id is not UTF-8 gets no acknowledgement, and the rest of its message is dropped',
    steps: [
      ...OPT_IN,
      sendBytes(Buffer.from('tarnwick_viewer available', 'utf8'), { binary: true }), expect('true'),
      sendBytes(Buffer.from(`tarnwick_viewer caf\xe9 ${TOKEN};tarnwick_viewer CON`, 'latin1'), { binary: true }),
      ...PROBE,
    ],
  },
  {
    name: 'the plugin closes its pages with 1001 "Server stopping" when the game unloads it',
    steps: [...PROBE, unload()],
  },

  // Probing and opting in.
  {
    name: 'the probe is answered "true", and the rest of its message is dropped',
    steps: [send(`tarnwick_viewer available;${request('CON')}`), expect('true'), ...PROBE],
  },
  {
    name: 'opting in lasts: a plain probe afterwards is answered "true", and the reports go on',
    steps: [...OPT_IN, ...PROBE, send(request('missing-001')), expect(ack('missing-001')),
      reports({ 'missing-001': answered('not-found 404') })],
  },
  {
    name: 'a page that does not opt in gets no report; reports go only to the page that asked',
    origins: { other: 'site', plain: 'site' },
    steps: [
      ...OPT_IN,
      send('tarnwick_viewer available reports', 'other'), expectOn('other', 'true reports'),
      send(request('CON')), expect(ack('CON')), reports({ CON: ['failed invalid-id -'] }),
      send(request('CON'), 'plain'), expectOn('plain', ack('CON')),
      // A report would have come before the answer to a later message.
      send('tarnwick_viewer available', 'other'), expectOn('other', 'true'),
      send('tarnwick_viewer available', 'plain'), expectOn('plain', 'true'),
    ],
  },
  {
    name: 'only "available" is the probe: "AVAILABLE" is an id like any other',
    steps: [...OPT_IN, send(request('AVAILABLE')), expect(ack('AVAILABLE')), reports({ AVAILABLE: answered('not-found 404') })],
  },

  // Requests, quoting and acknowledgements.
  {
    name: 'the acknowledgement echoes the id with its quoting undone, untrimmed; reports name it trimmed, quoted only where needed',
    steps: [
      ...OPT_IN,
      send(`tarnwick_viewer " two words " ${TOKEN};tarnwick_viewer "it\\'s" ${TOKEN};tarnwick_viewer café ${TOKEN}`),
      expect(ack(' two words '), ack('it\'s'), ack('café')),
      reports({ '"two words"': answered('not-found 404'), '"it\\\'s"': answered('not-found 404'), café: answered('not-found 404') }),
    ],
  },
  {
    name: 'a tab is part of its token, and trimmed from the ends of an id; an unclosed "(" takes the rest of the message',
    steps: [
      ...OPT_IN,
      send(`tarnwick_viewer \ttabbed-001\t ${TOKEN}`), expect(ack('\ttabbed-001\t')), reports({ 'tabbed-001': answered('not-found 404') }),
      send(`tarnwick_viewer (open ${TOKEN}`), expect(ack(`(open ${TOKEN})`)), reports({ [`"(open ${TOKEN})"`]: answered('not-found 404') }),
    ],
  },
  {
    name: '"//" ends what is read of a message; each request is acknowledged before any report of its message',
    steps: [
      ...OPT_IN,
      send(`${request('CON')};tarnwick_viewer available // ${request('PRN')}`),
      expect(ack('CON'), 'true'), reports({ CON: ['failed invalid-id -'] }),
      send(`${request('PRN')} // ${request('AUX')}`), expect(ack('PRN')), reports({ PRN: ['failed invalid-id -'] }),
      ...PROBE,
    ],
  },
  {
    name: 'the token may be left out',
    replays: { 'no-token-001': served({ token: '' }) },
    steps: [...OPT_IN, send('tarnwick_viewer no-token-001'), expect(ack('no-token-001')), reports({ 'no-token-001': DOWNLOADED })],
  },
  {
    name: 'ids that cannot name a file are refused as invalid-id',
    steps: [
      ...OPT_IN,
      send(['nul.txt', 'COM1', 'a/b', 'a\\b', 'a:b', 'a?b', 'a*b', 'a|b', 'a<b', '.', '..', 'x'.repeat(300)].map((id) => request(id)).join(';')),
      expect(...['nul.txt', 'COM1', 'a/b', 'a\\b', 'a:b', 'a?b', 'a*b', 'a|b', 'a<b', '.', '..', 'x'.repeat(300)].map(ack)),
      reports(Object.fromEntries(['nul.txt', 'COM1', 'a/b', 'a\\b', 'a:b', 'a?b', 'a*b', 'a|b', 'a<b', '.', '..', 'x'.repeat(300)]
        .map((id) => [id, ['failed invalid-id -']]))),
    ],
  },
  {
    name: 'an empty or blank id, also one that ";" cuts off, is refused as invalid-id',
    steps: [
      ...OPT_IN,
      send(`tarnwick_viewer "" ${TOKEN}`), expect(ack('')), reports({ '""': ['failed invalid-id -'] }),
      send(`tarnwick_viewer "  " ${TOKEN}`), expect(ack('  ')), reports({ '""': ['failed invalid-id -'] }),
      send('tarnwick_viewer ;tarnwick_viewer available'), expect(ack(''), 'true'), reports({ '""': ['failed invalid-id -'] }),
    ],
  },
  {
    name: 'rows of one message that name one replay get an acknowledgement and an end each, and one download',
    replays: { 'twice-001': served() },
    steps: [
      ...OPT_IN,
      send(`${request('twice-001')};${request('" twice-001"')}`), expect(ack('twice-001'), ack(' twice-001')),
      reports({ 'twice-001': [...DOWNLOADED, 'playing downloaded'] }),
      send(`${request('CON')};${request('CON')}`), expect(ack('CON'), ack('CON')),
      reports({ CON: ['failed invalid-id -', 'failed invalid-id -'] }),
    ],
  },

  // What becomes of a request.
  {
    name: 'a replay in the player\'s cache plays at once; one downloaded is then in the cache',
    replays: { 'fresh-001': served() },
    library: ['cached-001'],
    steps: [
      ...OPT_IN,
      send(request('cached-001')), expect(ack('cached-001')), reports({ 'cached-001': ['playing cached'] }),
      send(request('fresh-001')), expect(ack('fresh-001')), reports({ 'fresh-001': DOWNLOADED }),
      send(request('fresh-001')), expect(ack('fresh-001')), reports({ 'fresh-001': ['playing cached'] }),
    ],
  },
  {
    name: 'the site\'s answer names the failure, with its status: refused (403), not-found (404), http-status (500, and 302: no redirect is followed)',
    replays: {
      'refused-001': served({}, { end: 403 }),
      'failing-001': served({ status: 500 }, { end: 500 }),
      'moved-001': served({ status: 302 }, { end: 302 }),
    },
    steps: [
      ...OPT_IN,
      send([request('refused-001', 'not-the-token'), request('gone-001'), request('failing-001'), request('moved-001')].join(';')),
      expect(ack('refused-001'), ack('gone-001'), ack('failing-001'), ack('moved-001')),
      reports({
        'refused-001': answered('refused 403'),
        'gone-001': answered('not-found 404'),
        'failing-001': answered('http-status 500'),
        'moved-001': answered('http-status 302'),
      }),
    ],
  },
  {
    name: 'a transfer cut after bytes came is cut-short',
    replays: { 'cut-001': served({ size: 64 * 1024, cut_after: 32 * 1024 }, { end: 'cut-short' }) },
    steps: [...OPT_IN, send(request('cut-001')), expect(ack('cut-001')), reports({ 'cut-001': answered('cut-short -') })],
  },
  {
    name: 'a replay whose file in the cache cannot be used is cache-error',
    replays: { 'blocked-001': served({}, { end: 'cache-error' }) },
    // A folder where the replay's file would be.
    realCause: ({ host }) => { fs.mkdirSync(host.cacheFile('blocked-001'), { recursive: true }); },
    steps: [...OPT_IN, send(request('blocked-001')), expect(ack('blocked-001')), reports({ 'blocked-001': ['failed cache-error -'] })],
  },
  {
    name: 'a site that cannot be reached is unreachable',
    origins: { page: null },
    replays: { 'far-001': served({}, { end: 'unreachable' }) },
    realCause: siteSetting('localhost:1', /^Replay website changed to localhost:1$/),
    steps: [...OPT_IN, send(request('far-001')), expect(ack('far-001')), reports({ 'far-001': answered('unreachable -') })],
  },
  {
    name: 'a site setting that names no site is no-site',
    origins: { page: null },
    replays: { 'nowhere-001': served({}, { end: 'no-site' }) },
    realCause: siteSetting('x@localhost', /^The setting tarnwick_replay_player_site is not a host name/),
    steps: [...OPT_IN, send(request('nowhere-001')), expect(ack('nowhere-001')), reports({ 'nowhere-001': ['failed no-site -'] })],
  },
  {
    name: 'a replay the disk has no room for is disk-full',
    needs: 'mounts',
    replays: { 'big-001': served({ size: 10 * 1024 * 1024 }, { end: 'disk-full' }) },
    realCause: ({ mountOverCache }) => mountOverCache('size=3000000'),
    steps: [...OPT_IN, send(request('big-001')), expect(ack('big-001')), reports({ 'big-001': answered('disk-full -') })],
  },
  {
    name: 'a download that makes no progress for a minute is stalled',
    notReal: 'the stand-in host\'s HTTP client gives up on a silent transfer after 30 s, which the plugin tells as cut-short, before its own minute',
    replays: { 'stuck-001': served({ size: 100_000, stall_after: 65_536 }, { end: 'stalled', stallMs: 500 }) },
    steps: [...OPT_IN, send(request('stuck-001')), expect(ack('stuck-001')), reports({ 'stuck-001': answered('stalled -') })],
  },

  {
    name: 'four downloads run at once: a fifth is busy; progress rows come at most four in any second',
    replays: Object.fromEntries(['busy-1', 'busy-2', 'busy-3', 'busy-4']
      .map((id) => [id, served({ size: 2_500_000 }, { size: 2_500_000, steps: 30, paceMs: 100 })])),
    steps: [
      ...OPT_IN,
      send(['busy-1', 'busy-2', 'busy-3', 'busy-4', 'busy-5'].map((id) => request(id)).join(';')),
      expect(...['busy-1', 'busy-2', 'busy-3', 'busy-4', 'busy-5'].map(ack)),
      reports({ 'busy-1': DOWNLOADED, 'busy-2': DOWNLOADED, 'busy-3': DOWNLOADED, 'busy-4': DOWNLOADED, 'busy-5': ['failed busy -'] }),
    ],
  },
  // Is a replay in the player's library?
  {
    name: 'a page of the site that opts in asks whether replays are in the library, one answer a row, ids trimmed and quoted as in reports, for as long as it stays',
    library: ['lib-001'],
    steps: [
      send('tarnwick_viewer available reports library'), expect('true reports library'),
      send('tarnwick_viewer_library lib-001;tarnwick_viewer_library " lib-001 ";tarnwick_viewer_library "two words";tarnwick_viewer_library CON'),
      expect('tarnwick_viewer_library lib-001 cached', 'tarnwick_viewer_library lib-001 cached',
        'tarnwick_viewer_library "two words" not-cached', 'tarnwick_viewer_library CON not-cached'),
      // Opting in lasts for the connection, whatever a later probe asks.
      ...OPT_IN, send('tarnwick_viewer_library lib-001'), expect('tarnwick_viewer_library lib-001 cached'),
    ],
  },
  {
    name: 'a library query is ignored before opting in to it, and on a connection without an Origin',
    library: ['lib-002'],
    origins: { none: null },
    steps: [
      send('tarnwick_viewer_library lib-002;tarnwick_viewer available'), expect('true'),
      ...OPT_IN,
      send('tarnwick_viewer_library lib-002;tarnwick_viewer available'), expect('true'),
      send('tarnwick_viewer available reports library', 'none'), expectOn('none', 'true reports'),
      send('tarnwick_viewer_library lib-002;tarnwick_viewer available', 'none'), expectOn('none', 'true'),
    ],
  },
];

module.exports = { CONTRACT, PROGRESS, TOKEN };
