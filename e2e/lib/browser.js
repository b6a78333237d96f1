'use strict';
// The browsers the suite drives, each headless with a fresh profile: Debian's Chromium and
// Debian's Firefox ESR. Each launched browser offers newPage() (a BrowserPage), the user's answers
// to its local-network question for a site, and close().

const { launchChromium } = require('./chromium');
const { launchFirefox } = require('./firefox');

const LAUNCHERS = { chromium: launchChromium, firefox: launchFirefox };
const BROWSERS = Object.keys(LAUNCHERS);

// `browser` names one of BROWSERS; with `publicSite` the browser sees the site as a public
// website's.
function launchBrowser(site, { browser = 'chromium', publicSite = false } = {}) {
  const launch = LAUNCHERS[browser];
  if (!launch) throw new Error(`no browser named ${browser}: the suite drives ${BROWSERS.join(' and ')}`);
  return launch(site, { publicSite });
}

module.exports = { BROWSERS, launchBrowser };
