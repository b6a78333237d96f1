'use strict';
// A browser tab as the tests use it, the same whichever browser and driver show it: Playwright
// drives Chromium, Puppeteer drives Firefox, and the two differ in how they wait for a page's
// state. Everything the tests read, they read from the page's DOM.

const DEADLINE_MS = 10000;

class BrowserPage {
  // The driver's own ways: `waitForFunction(fn, arg, timeoutMs)` waits, `beforeScripts(fn, arg)`
  // has `fn(arg)` run in every document the page loads before the document's own scripts.
  constructor(page, { waitForFunction, beforeScripts }) {
    this.page = page;
    this.waitForFunction = waitForFunction;
    this.beforeScripts = beforeScripts;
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

  // Resolves once `fn(arg)` holds in the page; fails after `timeoutMs`.
  async waitFor(fn, arg, timeoutMs = DEADLINE_MS) {
    await this.waitForFunction(fn, arg, timeoutMs);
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

module.exports = { BrowserPage };
