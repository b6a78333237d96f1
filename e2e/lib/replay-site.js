'use strict';
// The real replay website (website/replay_site.py) as a child process on a free loopback port,
// with its own temporary state folder and therefore its own self-signed certificate.

const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const { Child } = require('./child');
const { makeTempDir, removeDir } = require('./files');
const { SITE_SCRIPT, requireFile } = require('./paths');

const READY_LINE = /^Replay site ready at https:\/\/([^/]+):(\d+)\/ \(certificate: (.+)\)$/;
// The first start makes a certificate with openssl.
const START_DEADLINE_MS = 20000;
const REQUEST_DEADLINE_MS = 10000;

class ReplaySite {
  constructor(child, stateDir, hostName, port, certificatePath) {
    this.child = child;
    this.hostName = hostName;
    this.stateDir = stateDir;
    this.port = port;
    this.certificatePath = certificatePath;
    this.certificate = fs.readFileSync(certificatePath);
    // In DER form, as TLS shows it.
    this.certificateDer = new crypto.X509Certificate(this.certificate).raw;
  }

  // The host name with port that the plugin's site setting must hold for this site.
  get hostWithPort() {
    return `${this.hostName}:${this.port}`;
  }

  // The page's address under another host name makes another origin on the same server.
  url(hostName = 'localhost') {
    return `https://${hostName}:${this.port}/`;
  }

  // GET of a JSON resource, trusting only this site's certificate: that very certificate, even
  // where the site listens on an address it does not name.
  getJson(path) {
    return new Promise((resolve, reject) => {
      const request = https.get(
        {
          host: this.hostName,
          port: this.port,
          path,
          ca: this.certificate,
          servername: 'localhost',
          checkServerIdentity: (_name, certificate) => (certificate.raw.equals(this.certificateDer)
            ? undefined : new Error('the site showed another certificate')),
          timeout: REQUEST_DEADLINE_MS,
        },
        (response) => {
          let body = '';
          response.setEncoding('utf8').on('data', (text) => { body += text; });
          response.on('end', () => {
            if (response.statusCode !== 200) {
              reject(new Error(`GET ${path} on the replay site answered ${response.statusCode}: ${body}`));
              return;
            }
            try {
              resolve(JSON.parse(body));
            } catch (error) {
              reject(new Error(`GET ${path} on the replay site gave no JSON: ${error.message}`));
            }
          });
        });
      request.on('timeout', () => request.destroy(new Error(`GET ${path}: no answer within ${REQUEST_DEADLINE_MS} ms`)));
      request.on('error', (error) => reject(new Error(`GET ${path} on the replay site failed: ${error.message}`)));
    });
  }

  async sha256Of(replayId) {
    return (await this.getJson(`/api/replays/${encodeURIComponent(replayId)}/sha256`)).sha256;
  }

  // How many download requests the site has answered for a replay id, whatever their status.
  async downloadCount(replayId) {
    return (await this.getJson('/api/stats')).downloads[replayId] || 0;
  }

  async recentDownloads() {
    return (await this.getJson('/api/stats')).recent;
  }

  // SIGTERM is the site's orderly stop; resolves with its exit code.
  async stop() {
    if (this.child.running()) this.child.process.kill('SIGTERM');
    const { code, signal } = await this.child.waitForExit();
    return signal ? `signal ${signal}` : code;
  }

  async dispose() {
    await this.child.kill();
    await removeDir(this.stateDir);
  }
}

// Starts the site with extra command-line options (such as --slow --rate N) and waits until it
// listens.
async function startReplaySite(options = []) {
  requireFile(SITE_SCRIPT, 'The replay site');
  const stateDir = await makeTempDir('tarnwick-e2e-site');
  const child = new Child('replay site', 'python3',
    [SITE_SCRIPT, '--port', '0', '--state-dir', stateDir, ...options]);
  try {
    const ready = await Promise.race([
      child.output.waitFor(READY_LINE, { timeoutMs: START_DEADLINE_MS }),
      child.spawnFailure,
    ]);
    return new ReplaySite(child, stateDir, ready.match[1], Number(ready.match[2]), ready.match[3]);
  } catch (error) {
    await child.kill();
    await removeDir(stateDir);
    throw new Error(`${error.message}\n${child.describeErrors()}`);
  }
}

// The download target of a request that used a token the site made for one click (24 characters
// of URL-safe base64), not the catalogue's.
function clickLinkTarget(replayId) {
  return new RegExp(`^/dl/replay/${encodeURIComponent(replayId)}\\?token=[A-Za-z0-9_-]{24}$`);
}

module.exports = { clickLinkTarget, startReplaySite };
