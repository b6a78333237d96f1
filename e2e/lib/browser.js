'use strict';
// Debian's Chromium, headless, with a fresh profile. It trusts the replay site's self-signed
// certificate by its public key only (SPKI pinning): every other certificate error still fails.

const crypto = require('node:crypto');
const fs = require('node:fs');
const { chromium } = require('playwright-core');
const { makeTempDir, removeDir } = require('./files');
const { CHROMIUM, requireFile } = require('./paths');

const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Base64 of the SHA-256 of the certificate's SubjectPublicKeyInfo, the form Chromium takes.
function spkiHash(certificatePem) {
  const spki = new crypto.X509Certificate(certificatePem).publicKey.export({ type: 'spki', format: 'der' });
  return crypto.createHash('sha256').update(spki).digest('base64');
}

// Resolves with {context, close}; `headless: true` has Playwright pass --headless, and the
// persistent context is how it takes our own --user-data-dir.
async function launchBrowser(site) {
  requireFile(CHROMIUM, 'Chromium');
  const userDataDir = await makeTempDir('tarnwick-e2e-chromium');
  try {
    const context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: [...CHROMIUM_FLAGS, `--ignore-certificate-errors-spki-list=${spkiHash(fs.readFileSync(site.certificatePath))}`],
    });
    return {
      context,
      async close() {
        await context.close();
        await removeDir(userDataDir);
      },
    };
  } catch (error) {
    await removeDir(userDataDir);
    throw error;
  }
}

module.exports = { launchBrowser };
