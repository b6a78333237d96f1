'use strict';
// A browser tab as the tests use it, the same whichever browser and driver show it: Playwright
// drives Chromium, Puppeteer drives Firefox, and the two differ in how they run a script before
// a document's own. Everything the tests read, they read from the page's DOM, through evaluate().

const { performance } = require('node:perf_hooks');
const { setTimeout: delay } = require('node:timers/promises');
const { withDeadline } = require('./deadline');
const { UnsupportedFeature } = require('./unsupported-feature');

const DEADLINE_MS = 10000;
// How often a wait reads the page again: at most twenty round trips to the browser a second.
const POLL_INTERVAL_MS = 50;
// How long past a wait's deadline its last reading of the page may take.
const EVALUATION_GRACE_MS = 5000;
// What the page writes on its console for each violation of its Content-Security-Policy.
const VIOLATION_PREFIX = 'Content-Security-Policy violation:';

// Run in the page before its own scripts: tells the console of each violation of the page's
// policy, which the browser reports to the page as an event and to the driver not at all.
function reportPolicyViolations(prefix) {
  document.addEventListener('securitypolicyviolation', (event) => {
    console.error(`${prefix} ${event.effectiveDirective} blocked ${event.blockedURI || 'code'}` +
      ` at ${event.sourceFile || 'the page'}:${event.lineNumber}${event.sample ? ` (${event.sample})` : ''}`);
  });
}

// Thrown by a browser's close() when one of its pages broke the site's policy: the harness must
// reach into the page only in ways the policy allows, as the site's pages must.
class PolicyViolations extends Error {
  constructor(violations) {
    super(`the pages broke their Content-Security-Policy:\n${violations.join('\n')}`);
  }
}

function throwOnPolicyViolations(violations) {
  if (violations.length > 0) throw new PolicyViolations(violations);
}

class BrowserPage {
  // The driver's own way, `beforeScripts(fn, arg)`, has `fn(arg)` run in every document the page
  // loads before the document's own scripts. `violations` is where the browser collects what its
  // pages told of their policy: Playwright's and Puppeteer's pages alike tell each console
  // message as a 'console' event.
  constructor(page, { beforeScripts }, violations) {
    this.page = page;
    this.beforeScripts = beforeScripts;
    this.violations = violations;
    page.on('console', (message) => {
      if (message.text().startsWith(VIOLATION_PREFIX)) violations.push(message.text());
    });
  }

  goto(url) {
    return this.page.goto(url);
  }

  // Has `fn(arg)` run in the documents loaded from now on, before their own scripts: what a
  // test changes there, the page's scripts find as they start.
  runBeforePageScripts(fn, arg) {
    return this.beforeScripts(fn, arg);
  }

  // Runs `fn(arg)` in the page and resolves with what it returns.
  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  // Resolves with what `fn(arg)` returns in the page once that is truthy; fails after
  // `timeoutMs` with what it returned last. The drivers' own waits make a function from text in
  // the page, which a page's Content-Security-Policy may forbid (Firefox 140 enforces it on
  // them): this one only calls `fn` through evaluate(), as every other reading of the page does,
  // again and again until the deadline.
  async waitFor(fn, arg, timeoutMs = DEADLINE_MS) {
    const deadline = performance.now() + timeoutMs;
    let last;
    for (;;) {
      const left = deadline - performance.now();
      last = await withDeadline(this.evaluate(fn, arg), Math.max(left, 0) + EVALUATION_GRACE_MS,
        () => `the page did not answer within ${timeoutMs} ms while waiting for ${fn}`);
      if (last) return last;
      if (left <= 0) break;
      await delay(Math.min(POLL_INTERVAL_MS, left));
    }
    throw new Error(`the page still gave ${JSON.stringify(last)} after ${timeoutMs} ms for ${fn}` +
      `${arg === undefined ? '' : ` with ${JSON.stringify(arg)}`}`);
  }

  // Fails with UnsupportedFeature where the browser publishes no permission to reach this
  // machine under either name the site's module asks for (sitekit/tarnwick-plugin.js): such a
  // browser never asks the user, and the page has nothing to say of a question.
  async requireLocalNetworkPermission() {
    const names = ['loopback-network', 'local-network-access'];
    const known = await this.evaluate(async (candidates) => {
      for (const name of candidates) {
        try {
          await navigator.permissions.query({ name });
          return true;
        } catch {
          // Not a permission of this browser: the next name.
        }
      }
      return false;
    }, names);
    if (!known) {
      throw new UnsupportedFeature(`this browser has no permission to reach this device: navigator.permissions.query knows neither "${names.join('" nor "')}"`);
    }
  }

  // Whether the element is there and shown: a box on the screen and not hidden by its style.
  isVisible(selector) {
    return this.evaluate((s) => {
      const element = document.querySelector(s);
      return !!element && element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
    }, selector);
  }

  // Clicks the element once it is shown and enabled, as a user could.
  async click(selector) {
    await this.waitFor((s) => {
      const element = document.querySelector(s);
      return !!element && !element.disabled && element.getClientRects().length > 0;
    }, selector);
    await this.page.click(selector);
  }

  close() {
    return this.page.close();
  }
}

// A BrowserPage for the driver's new `page`, which has loaded nothing yet: see the constructor.
async function openBrowserPage(page, driver, violations) {
  const browserPage = new BrowserPage(page, driver, violations);
  await browserPage.runBeforePageScripts(reportPolicyViolations, VIOLATION_PREFIX);
  return browserPage;
}

module.exports = { openBrowserPage, PolicyViolations, throwOnPolicyViolations };
