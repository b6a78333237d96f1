'use strict';
// The download token may only reach a server over a connection whose certificate the host has
// checked. The site here is trusted through --ca-file and shows that certificate until it has
// answered one request; from then on new connections get another one for the same name, as a
// man in the middle that lets the first exchange through would. The test watches every request
// line the server receives and the certificate of the connection it came on.
// The Windows host checks a certificate that only --ca-file vouches for on a harmless request
// ("HEAD /") and sends the plugin's request only where the system's own check, or that
// connection kept open, lets it go; libcurl checks every handshake against the file itself.

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { X509Certificate } = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { makeTempDir, removeDir, listDir } = require('../lib/files');
const { ON_WINE } = require('../lib/paths');
const { connectToPlugin } = require('../lib/plugin-client');
const { startStandinHost } = require('../lib/standin-host');

const PLAYING_LINE = /^Playing replay /;
const TOKEN = 'k7Qm2xT9';

function makeCertificate(dir, name) {
  const key = path.join(dir, `${name}.key`);
  const cert = path.join(dir, `${name}.pem`);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost'], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert), certificatePath: cert };
}

// `keepAlive` false closes every connection after its response, so that each request needs a
// new handshake.
async function startSwappingSite(dir, { keepAlive }) {
  const trusted = makeCertificate(dir, 'trusted');
  const other = makeCertificate(dir, 'other');
  const trustedFingerprint = new X509Certificate(trusted.cert).fingerprint256;
  // Every request line as it arrived, and whether its connection showed the trusted certificate.
  const requests = [];
  const server = https.createServer({ key: trusted.key, cert: trusted.cert, keepAliveTimeout: 30000 }, (request, response) => {
    requests.push({
      line: `${request.method} ${request.url}`,
      overTrusted: request.socket.getCertificate().fingerprint256 === trustedFingerprint,
    });
    server.setSecureContext({ key: other.key, cert: other.cert });
    response.writeHead(404, keepAlive ? { 'Content-Length': '0' } : { Connection: 'close' });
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

const cases = [
  { name: 'closes every connection', keepAlive: false },
  { name: 'keeps the checked connection open', keepAlive: true },
];
for (const { name, keepAlive } of cases) {
  describe(`a site that swaps its certificate after one request and ${name}`, () => {
    let dir;
    let site;
    let host;
    let client;

    before(async () => {
      dir = await makeTempDir('swapped-certificate');
      site = await startSwappingSite(dir, { keepAlive });
      host = await startStandinHost(site);
      client = await connectToPlugin();
    });
    after(async () => {
      client?.close();
      await host?.dispose();
      await site?.dispose();
      if (dir) await removeDir(dir);
    });

    it('gets the token only over a connection that showed the checked certificate', async () => {
      const since = host.output.mark();
      assert.equal(await client.request(`tarnwick_viewer demo-001 ${TOKEN}`),
        'Attempting to download and open the replay with id demo-001');
      const failure = await host.output.waitFor(/^Error: response code not 200: /, { since, failOn: PLAYING_LINE });
      const withToken = site.requests.filter((request) => request.line.includes('token='));
      assert.deepEqual(withToken.filter((request) => !request.overTrusted), [],
        `requests: ${JSON.stringify(site.requests)}`);
      if (ON_WINE) {
        // The check of the certificate, then the plugin's request only where the checked
        // connection could carry it.
        assert.equal(site.requests[0].line, 'HEAD /');
        assert.equal(withToken.length, keepAlive ? 1 : 0, `requests: ${JSON.stringify(site.requests)}`);
        assert.equal(failure.text, `Error: response code not 200: (was ${keepAlive ? 404 : 0})`);
        if (!keepAlive) {
          assert.ok(host.output.textsSince(since).some((line) => line.startsWith(
            `HTTP POST https://${site.hostWithPort}/dl/replay/demo-001: no response: the server's certificate was `
            + 'checked on HEAD / (answered with status 404), but the connection it was checked on did not stay open '
            + 'for the request')),
          host.output.tail());
        }
      } else {
        assert.equal(withToken.length, 1, `requests: ${JSON.stringify(site.requests)}`);
      }
      assert.deepEqual(await listDir(host.cacheDir()), []);
    });

    it('stops the host cleanly', async () => {
      client.close();
      assert.equal(await host.quit(), 0);
    });
  });
}
