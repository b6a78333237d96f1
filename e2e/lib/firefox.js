'use strict';
// Debian's Firefox ESR, headless, with a fresh profile, driven by Puppeteer over WebDriver BiDi.
//
// Firefox lets a public website's page reach this machine or the local network only with the
// user's permission ("Local network access"), asked on the first attempt and kept per site. Its
// ESR 153 checks WebSocket connections only with network.lna.websocket.enabled, and asks rather
// than lets them through only with network.lna.blocking (on under Enhanced Tracking Protection's
// strict mode): both are on here, the strictest a player's Firefox may be. A page served from
// this machine needs no permission. Firefox implements the Local Network Access proposal
// (https://github.com/WICG/local-network-access); the prefs are those of the ESR's about:config.

const puppeteer = require('puppeteer-core');
const { openBrowserPage, throwOnPolicyViolations } = require('./browser-page');
const { NO_DRIVER_SIGNAL_HANDLERS } = require('./child');
const { UnsupportedFeature } = require('./unsupported-feature');
const { FIREFOX, requireFile } = require('./paths');

const STRICT_LOCAL_NETWORK_PREFS = {
  'network.lna.enabled': true,
  'network.lna.blocking': true,
  'network.lna.websocket.enabled': true,
};

// Has Firefox see the site's address and port, under both loopback addresses, as a public
// website's.
function publicSitePrefs(site) {
  return { 'network.lna.address_space.public.override': `127.0.0.1:${site.port},[::1]:${site.port}` };
}

// A site that no test opens, whose permission the launch sets to learn whether this Firefox
// knows the permission at all.
const PROBE_ORIGIN = 'https://lna-probe.invalid';

class FirefoxBrowser {
  // `missingLocalNetworkAccess`: null, or why this Firefox cannot be given the user's answers.
  constructor(browser, missingLocalNetworkAccess) {
    this.browser = browser;
    this.missingLocalNetworkAccess = missingLocalNetworkAccess;
    // What its pages told of breaking their Content-Security-Policy.
    this.policyViolations = [];
  }

  async newPage() {
    const page = await this.browser.newPage();
    return openBrowserPage(page, {
      beforeScripts: (fn, arg) => page.evaluateOnNewDocument(fn, arg),
    }, this.policyViolations);
  }

  // The user's answer to the question, kept for the site: "granted" is Allow, "denied" Block,
  // and "prompt" has Firefox ask again. "loopback-network" is the name under which Firefox
  // publishes the permission to reach this machine.
  setLocalNetworkAccess(origin, state) {
    if (this.missingLocalNetworkAccess) throw new UnsupportedFeature(this.missingLocalNetworkAccess);
    return this.browser.defaultBrowserContext().setPermission(origin,
      { permission: { name: 'loopback-network' }, state });
  }

  // A Firefox without the permission does not ask either: its pages reach this machine as they
  // are, and there is nothing to allow.
  async allowLocalNetworkAccess(origin) {
    if (this.missingLocalNetworkAccess) return;
    await this.setLocalNetworkAccess(origin, 'granted');
  }

  refuseLocalNetworkAccess(origin) {
    return this.setLocalNetworkAccess(origin, 'denied');
  }

  // Headless Firefox puts the question where nobody answers it: the connection waits, as it
  // does while a player has not yet answered.
  leaveLocalNetworkQuestionPending(origin) {
    return this.setLocalNetworkAccess(origin, 'prompt');
  }

  // Fails, once the browser has gone, if one of its pages broke the site's policy.
  async close() {
    await this.browser.close();  // Puppeteer removes the profile it made
    throwOnPolicyViolations(this.policyViolations);
  }
}

// WebDriver BiDi takes no certificate pin, as Chromium does: the session accepts the site's
// self-signed certificate (acceptInsecureCerts) and, with it, any other certificate error. The
// site's certificate is tested by the plugin's host, not by the browser.
async function launchFirefox(site, { publicSite = false } = {}) {
  requireFile(FIREFOX, 'Firefox ESR');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: true,
    ...NO_DRIVER_SIGNAL_HANDLERS,
    protocol: 'webDriverBiDi',
    acceptInsecureCerts: true,
    extraPrefsFirefox: { ...STRICT_LOCAL_NETWORK_PREFS, ...(publicSite ? publicSitePrefs(site) : {}) },
  });
  try {
    return new FirefoxBrowser(browser, await missingLocalNetworkAccess(browser));
  } catch (error) {
    await browser.close();
    throw error;
  }
}

// Null where this Firefox takes the "loopback-network" permission, else why not. Older ESRs
// (140, as Debian 12 installs it without its security updates) predate the permission, and
// WebDriver BiDi's permissions.setPermission answers a name the browser does not know with an
// "invalid argument" error
// (https://w3c.github.io/webdriver-bidi/#command-permissions-setPermission, "If descriptor is
// not a valid PermissionDescriptor ... return error with error code invalid argument";
// Firefox's names: https://developer.mozilla.org/docs/Web/API/Permissions/query). Rather than
// guess from the version number, the launch sets it for a site no test opens and reads the
// answer.
async function missingLocalNetworkAccess(browser) {
  try {
    await browser.defaultBrowserContext().setPermission(PROBE_ORIGIN,
      { permission: { name: 'loopback-network' }, state: 'prompt' });
    return null;
  } catch (error) {
    // Its first line, without the browser's own stack.
    const reason = error.message.split('\n')[0].replace(/ RemoteError@\S+$/, '');
    return `${await browser.version()} cannot be given the "loopback-network" permission (${reason})`;
  }
}

module.exports = { launchFirefox };
