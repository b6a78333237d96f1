'use strict';
// The site's pages forbid code made from text (no 'unsafe-eval', no inline scripts), and the
// harness keeps to that: it waits for a page's state without making code in the page, which a
// browser that enforces the policy on a driver's code would refuse. Every violation a page
// commits is told to the test, and a browser whose pages committed one fails as it closes, so
// that the whole suite, not this file alone, keeps to the policy. In each browser the suite
// drives.

const assert = require('node:assert/strict');
const { after, before, describe, it } = require('node:test');
const { BROWSERS, launchBrowser } = require('../lib/browser');
const { PolicyViolations } = require('../lib/browser-page');
const { until } = require('../lib/deadline');
const { startReplaySite } = require('../lib/replay-site');

// No plugin listens in this file: the page's connection is refused at once, and its status
// leaves "connecting".
const SETTLED = () => document.getElementById('plugin-status').dataset.state !== 'connecting';

const VIOLATION_DEADLINE_MS = 5000;

// Run in the page: what a page must not do under the site's policy, an inline script.
function addInlineScript() {
  const script = document.createElement('script');
  script.textContent = 'document.body.dataset.inline = "ran";';
  document.body.append(script);
}

for (const browserName of BROWSERS) {
  describe(`the harness in a page under the site's policy, in ${browserName}`, () => {
    let site;
    let browser;

    before(async () => {
      site = await startReplaySite();
      browser = await launchBrowser(site, { browser: browserName });
    });
    // The second test closes the browser itself.
    after(async () => {
      try {
        await browser?.close();
      } finally {
        await site?.dispose();
      }
    });

    it('waits for the demo page\'s state without breaking its policy', async () => {
      const page = await browser.newPage();
      await page.goto(site.url());
      await page.waitFor(SETTLED);
      assert.equal(await page.evaluate(() => document.getElementById('plugin-status').dataset.state), 'unavailable');
      // A violation is told on the console before the evaluation above could answer: the
      // page's event comes first, the console message with it.
      assert.deepEqual(browser.policyViolations, []);
    });

    it('fails the browser\'s close when a page broke its policy, naming what it blocked', async () => {
      const page = await browser.newPage();
      await page.goto(site.url());
      await page.evaluate(addInlineScript);
      assert.ok(await until(() => browser.policyViolations.length > 0, VIOLATION_DEADLINE_MS), 'no violation was told');
      assert.equal(await page.evaluate(() => document.body.dataset.inline), undefined);
      const closing = browser.close();
      browser = null;
      await assert.rejects(closing, (error) => error instanceof PolicyViolations && /script-src-elem blocked inline/.test(error.message));
    });
  });
}
