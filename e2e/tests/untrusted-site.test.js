'use strict';
// TLS verification stays on: a site whose certificate the host was not told to trust (here,
// that of another instance of the site), or whose trusted certificate names other hosts than the
// one the plugin asks, gets no request, nothing is stored or played, and the host's line says
// that the certificate is why.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { listDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startReplaySite } = require('../lib/replay-site');
const { startStandinHost } = require('../lib/standin-host');

const PLAYING_LINE = /^Playing replay /;

// How the site listens, which certificate the host trusts for the run (null: none but the
// system's), and what else the line must say of the certificate.
const cases = [
  {
    name: 'a site whose certificate is not trusted, by a host that trusts another site\'s certificate',
    siteOptions: [],
    trusted: ({ other }) => other.certificatePath,
  },
  {
    name: 'a site whose certificate is not trusted, by a host that trusts the system\'s certificates only',
    siteOptions: [],
    trusted: () => null,
  },
  // The site's certificate names localhost, 127.0.0.1 and ::1; the site listens on 127.0.0.2.
  // The Windows host lets WinHTTP through to its own check, which names the reason.
  {
    name: 'a site whose certificate names other hosts',
    siteOptions: ['--host', '127.0.0.2'],
    trusted: ({ site }) => site.certificatePath,
    reason: /name|host|CN|subject/i,
  },
];

for (const { name, siteOptions, trusted, reason } of cases) {
  describe(name, () => {
    let site;
    let other;
    let host;
    let client;

    before(async () => {
      site = await startReplaySite(siteOptions);
      other = await startReplaySite();
      host = await startStandinHost(site, { caFile: trusted({ site, other }) });
      client = await connectToPlugin();
    });
    after(async () => {
      client?.close();
      await host?.dispose();
      await site?.dispose();
      await other?.dispose();
    });

    it('is not asked for the replay, and the line says the certificate is why', async () => {
      const replay = (await site.getJson('/api/replays')).find((entry) => entry.id === 'demo-003');
      const since = host.output.mark();
      assert.equal(await client.request(`tarnwick_viewer ${replay.id} ${replay.token}`),
        `Attempting to download and open the replay with id ${replay.id}`);
      // Whichever check refuses it says that the certificate is why.
      const address = site.hostWithPort.replace(/\./g, '\\.');
      const refused = new RegExp(`^HTTP POST https://${address}/dl/replay/${replay.id}: no response: .*certificate`, 'i');
      const line = await host.output.waitFor(refused, { since, failOn: PLAYING_LINE });
      if (reason) assert.match(line.text, reason, line.text);
      await host.output.waitFor(exactLine('Error: response code not 200: (was 0)'), { since, failOn: PLAYING_LINE });
      assert.equal(await site.downloadCount(replay.id), 0);
      assert.deepEqual(await listDir(host.cacheDir()), []);
    });

    it('stops the host cleanly', async () => {
      client.close();
      assert.equal(await host.quit(), 0);
    });
  });
}
