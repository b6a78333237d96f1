'use strict';
// Debian's Chromium, headless, with a fresh profile, driven by Playwright. It trusts the replay
// site's self-signed certificate by its public key only (SPKI pinning): every other certificate
// error still fails.

const crypto = require('node:crypto');
const fs = require('node:fs');
const { chromium } = require('playwright-core');
const { openBrowserPage, throwOnPolicyViolations } = require('./browser-page');
const { NO_DRIVER_SIGNAL_HANDLERS } = require('./child');
const { UnsupportedFeature } = require('./unsupported-feature');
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

// Chromium lets a page reach a more private address space than its own (this machine, the
// local network) only with the user's permission, asked on the first attempt and kept per
// site; pages served from this machine, as the site is here, need none. This flag has Chromium
// see the site's address and port, under both loopback addresses, as a public website's:
// https://github.com/WICG/local-network-access/blob/main/explainer.md
function publicSiteFlag(site) {
  return `--ip-address-space-overrides=127.0.0.1:${site.port}=public,[::1]:${site.port}=public`;
}

class ChromiumBrowser {
  constructor(context, userDataDir) {
    this.context = context;
    this.userDataDir = userDataDir;
    // What its pages told of breaking their Content-Security-Policy.
    this.policyViolations = [];
  }

  async newPage() {
    const page = await this.context.newPage();
    return openBrowserPage(page, {
      beforeScripts: (fn, arg) => page.addInitScript(fn, arg),
    }, this.policyViolations);
  }

  // The user's "Allow" for the site's origin. Playwright grants "local-network-access" under
  // each name Chromium has given it ("local-network-access", "local-network", "loopback-network").
  allowLocalNetworkAccess(origin) {
    return this.context.grantPermissions(['local-network-access'], { origin });
  }

  // The user's "Block": with no answer set, headless Chromium cannot show the question and
  // answers it with a refusal, kept for the site as a user's "Block" would be.
  refuseLocalNetworkAccess() {
    return this.context.clearPermissions();
  }

  // The user closes the question without answering it: the connection fails and the permission
  // stays "prompt". Set to "prompt" through DevTools, the question is put and left unanswered.
  // "loopback-network" is the name that decides whether this machine may be reached. DevTools
  // drops the setting when its session ends, so the session lives as long as the browser;
  // refuseLocalNetworkAccess() undoes it.
  //
  // Chromium releases before the split know the permission as "local-network-access" only, and
  // DevTools answers a name its release does not know with "Invalid PermissionDescriptor name"
  // (https://chromedevtools.github.io/devtools-protocol/tot/Browser/#method-setPermission takes
  // a PermissionDescriptor, https://w3c.github.io/permissions/#dom-permissiondescriptor): the
  // names are tried newest first, and a release that knows neither has the test skipped.
  async closeLocalNetworkQuestionUnanswered(origin) {
    const page = this.context.pages()[0] || await this.context.newPage();
    const session = await this.context.newCDPSession(page);
    const refusals = [];
    for (const name of ['loopback-network', 'local-network-access']) {
      try {
        await session.send('Browser.setPermission', { permission: { name }, setting: 'prompt', origin });
        return;
      } catch (error) {
        if (!/Invalid PermissionDescriptor name/.test(error.message)) throw error;
        refusals.push(error.message);
      }
    }
    throw new UnsupportedFeature(`Chromium ${this.context.browser()?.version() ?? ''} has no local-network permission to set (${refusals.join('; ')})`);
  }

  // Fails, once the browser has gone, if one of its pages broke the site's policy.
  async close() {
    await this.context.close();
    await removeDir(this.userDataDir);
    throwOnPolicyViolations(this.policyViolations);
  }
}

// `headless: true` has Playwright pass --headless, and the persistent context is how it takes
// our own --user-data-dir. With `publicSite` the site is seen as a public website.
async function launchChromium(site, { publicSite = false } = {}) {
  requireFile(CHROMIUM, 'Chromium');
  const userDataDir = await makeTempDir('tarnwick-e2e-chromium');
  try {
    const context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      ...NO_DRIVER_SIGNAL_HANDLERS,
      args: [
        ...CHROMIUM_FLAGS,
        `--ignore-certificate-errors-spki-list=${spkiHash(fs.readFileSync(site.certificatePath))}`,
        ...(publicSite ? [publicSiteFlag(site)] : []),
      ],
    });
    return new ChromiumBrowser(context, userDataDir);
  } catch (error) {
    await removeDir(userDataDir);
    throw error;
  }
}

module.exports = { launchChromium };
