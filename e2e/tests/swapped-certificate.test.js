'use strict';
// A site that the host trusts only through --ca-file is checked by the Windows host in a step
// of its own, after which the request goes out on another connection. A server that shows the
// checked certificate and then another must not have its answer taken: the host compares the
// certificate of the connection the request went out on with the one it checked.
// The site here answers one request with the trusted certificate and shows another from then
// on. Under Wine, which does not keep the certificate of a refused handshake, the host fetches
// it with `HEAD /`, so that the swap comes between the check and the request. libcurl trusts
// the file within the handshake itself, so this step only exists in the Windows host.

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { makeTempDir, removeDir, listDir } = require('../lib/files');
const { ON_WINE } = require('../lib/paths');
const { exactLine } = require('../lib/line-log');
const { connectToPlugin } = require('../lib/plugin-client');
const { startStandinHost } = require('../lib/standin-host');

const PLAYING_LINE = /^Playing replay /;

function makeCertificate(dir, name) {
  const key = path.join(dir, `${name}.key`);
  const cert = path.join(dir, `${name}.pem`);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost'], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert), certificatePath: cert };
}

async function startSwappingSite(dir) {
  const trusted = makeCertificate(dir, 'trusted');
  const other = makeCertificate(dir, 'other');
  const requests = [];
  const server = https.createServer({ key: trusted.key, cert: trusted.cert }, (request, response) => {
    requests.push(`${request.method} ${request.url.split('?')[0]}`);
    server.setSecureContext({ key: other.key, cert: other.cert });
    // Every request on a connection of its own, so that each shows the certificate of its time.
    response.writeHead(404, { Connection: 'close' });
    response.end();
  });
  await new Promise((resolve) => server.listen({ host: '::', port: 0, ipv6Only: false }, resolve));
  const { port } = server.address();
  return {
    requests,
    certificatePath: trusted.certificatePath,
    hostWithPort: `localhost:${port}`,
    dispose: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

describe('a site that shows the checked certificate and then another', { skip: !ON_WINE && 'Windows host only' }, () => {
  let dir;
  let site;
  let host;
  let client;

  before(async () => {
    dir = await makeTempDir('swapped-certificate');
    site = await startSwappingSite(dir);
    host = await startStandinHost(site);
    client = await connectToPlugin();
  });
  after(async () => {
    client?.close();
    await host?.dispose();
    await site?.dispose();
    if (dir) await removeDir(dir);
  });

  it('has its answer refused after the swap, and the refusal is logged', async () => {
    const since = host.output.mark();
    assert.equal(await client.request('tarnwick_viewer demo-001 k7Qm2xT9'),
      'Attempting to download and open the replay with id demo-001');
    const refused = new RegExp(`^HTTP POST https://localhost:${site.hostWithPort.split(':')[1]}/dl/replay/demo-001: ` +
      'no response: the server showed another certificate than the one checked$');
    await host.output.waitFor(refused, { since, failOn: PLAYING_LINE });
    // The host logs the refusal before the plugin hears of it and deletes its partial file.
    await host.output.waitFor(exactLine('Error: response code not 200: (was 0)'), { since, failOn: PLAYING_LINE });
    // The swap came between the check and the request.
    assert.equal(site.requests[0], 'HEAD /');
    assert.deepEqual(await listDir(host.cacheDir()), []);
  });

  it('stops the host cleanly', async () => {
    client.close();
    assert.equal(await host.quit(), 0);
  });
});
