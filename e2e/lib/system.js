'use strict';
// The whole system for one test file: the replay site, the stand-in host with the plugin
// pointed at that site and, if asked for, a browser that trusts the site.

const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./browser');
const { PolicyViolations } = require('./browser-page');
const { makeTempDir, removeDir } = require('./files');
const { startReplaySite } = require('./replay-site');
const { startStandinHost } = require('./standin-host');

class System {
  // `publicSite`: the browser sees the site as a public website's.
  constructor(site, host, browser, catalogueDir, publicSite) {
    this.site = site;
    this.host = host;
    this.browser = browser;
    this.catalogueDir = catalogueDir;
    this.publicSite = publicSite;
  }

  // Opens the demo page in a new tab (a BrowserPage); `hostName` other than localhost makes
  // another origin. A page that the browser sees as a public website's is told so ("?public"):
  // its host name says that it comes from this machine, which needs no permission.
  async openDemoPage(hostName = 'localhost') {
    const page = await this.browser.newPage();
    await page.goto(`${this.site.url(hostName)}${this.publicSite ? '?public' : ''}`);
    return page;
  }

  // The orderly stop: browser, then host ("quit"), then site (SIGTERM); resolves with the
  // exit codes of host and site.
  async stop() {
    await this.closeBrowser();
    const host = await this.host.quit();
    const site = await this.site.stop();
    return { host, site };
  }

  async closeBrowser() {
    if (this.browser) {
      const { browser } = this;
      this.browser = null;
      await browser.close();
    }
  }

  // Cleanup whatever happened before: kills what still runs and removes the temporary folders.
  // Fails then if the browser's pages broke the site's policy; a browser that cannot close
  // otherwise is no failure of the test.
  async dispose() {
    const closeError = await this.closeBrowser().then(() => null, (error) => error);
    await this.host.dispose();
    await this.site.dispose();
    if (this.catalogueDir) await removeDir(this.catalogueDir);
    if (closeError instanceof PolicyViolations) throw closeError;
  }
}

// `withBrowser` is true (Chromium) or the browser's options (see launchBrowser); `catalogue`, a list of
// replays {id, title, token, size?, ...}, replaces the site's own; `display` is the X display
// for the Linux host's game window (none by default); `canvas` ({ width, height }) the size of
// the game canvas, small by default.
async function startSystem({
  siteOptions = [], withBrowser = false, catalogue = null, display = null, canvas = undefined,
} = {}) {
  let catalogueDir = null;
  let site = null;
  let host = null;
  try {
    const options = [...siteOptions];
    if (catalogue) {
      catalogueDir = await makeTempDir('tarnwick-e2e-catalogue');
      const file = path.join(catalogueDir, 'catalogue.json');
      fs.writeFileSync(file, JSON.stringify(catalogue));
      options.push('--catalogue', file);
    }
    site = await startReplaySite(options);
    host = await startStandinHost(site, { display, canvas });
    const browser = withBrowser ? await launchBrowser(site, withBrowser === true ? {} : withBrowser) : null;
    return new System(site, host, browser, catalogueDir, withBrowser?.publicSite === true);
  } catch (error) {
    if (host) await host.dispose();
    if (site) await site.dispose();
    if (catalogueDir) await removeDir(catalogueDir);
    throw error;
  }
}

module.exports = { startSystem };
