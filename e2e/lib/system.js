'use strict';
// The whole system for one test file: the replay site, the stand-in host with the plugin
// pointed at that site and, if asked for, a browser that trusts the site.

const { launchBrowser } = require('./browser');
const { startReplaySite } = require('./replay-site');
const { startStandinHost } = require('./standin-host');

class System {
  constructor(site, host, browser) {
    this.site = site;
    this.host = host;
    this.browser = browser;
  }

  // Opens the demo page in a new tab; `hostName` other than localhost makes another origin.
  async openDemoPage(hostName = 'localhost') {
    const page = await this.browser.context.newPage();
    await page.goto(this.site.url(hostName));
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
  async dispose() {
    await this.closeBrowser().catch(() => {});
    await this.host.dispose();
    await this.site.dispose();
  }
}

// `withBrowser` is true or the browser's options (see launchBrowser).
async function startSystem({ siteOptions = [], withBrowser = false } = {}) {
  const site = await startReplaySite(siteOptions);
  let host = null;
  try {
    host = await startStandinHost(site);
    const browser = withBrowser ? await launchBrowser(site, withBrowser === true ? {} : withBrowser) : null;
    return new System(site, host, browser);
  } catch (error) {
    if (host) await host.dispose();
    await site.dispose();
    throw error;
  }
}

module.exports = { startSystem };
