'use strict';
// The site kit is tested from its source folder, where its dependencies are not installed: the
// suite's own copy of `ws` (the version the kit depends on) stands in for the kit's. Loaded with
// `require` by a test before it imports the kit, or with `node --require` before a kit program.

const path = require('node:path');
const { registerHooks } = require('node:module');
const { pathToFileURL } = require('node:url');

const KIT_URL = pathToFileURL(path.resolve(__dirname, '..', '..', 'sitekit')).href + '/';
const SUITE_URL = pathToFileURL(path.resolve(__dirname, '..', 'package.json')).href;

registerHooks({
  resolve(specifier, context, nextResolve) {
    const fromKit = context.parentURL?.startsWith(KIT_URL) && !/^[./]|^node:/.test(specifier);
    return nextResolve(specifier, fromKit ? { ...context, parentURL: SUITE_URL } : context);
  },
});
