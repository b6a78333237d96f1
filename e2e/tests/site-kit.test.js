'use strict';
// The site kit as a site gets it: packed with `npm pack`, installed from the .tgz. Its version
// follows the protocol's, its declarations type-check a typed example page (and refuse wrong
// arguments saying what was expected), and the packed module, served by the local site, runs
// the demo page's main flow against the plugin in each browser the suite drives.

const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { promisify } = require('node:util');
const { after, before, describe, it } = require('node:test');
const { BROWSERS } = require('../lib/browser');
const { playButton, replayStatusOnce, settledPluginStatus } = require('../lib/demo-page');
const { makeTempDir, removeDir } = require('../lib/files');
const { exactLine } = require('../lib/line-log');
const { probeWithReports } = require('../lib/plugin-client');
const { startSystem } = require('../lib/system');

const run = promisify(execFile);

// Whether the demo page marks the replay "in your library" now.
function libraryMark(page, replayId) {
  return page.evaluate((id) => !document.querySelector(`li.replay[data-replay-id="${id}"] .library-mark`).hidden, replayId);
}
const REPO_ROOT = path.resolve(__dirname, '..', '..');
const KIT_DIR = path.join(REPO_ROOT, 'sitekit');
const TSC = path.join(__dirname, '..', 'node_modules', '.bin', 'tsc');
const REPLAY_ID = 'demo-001';
// Time for a 10 MB download from the local site and its playback.
const PLAY_DEADLINE_MS = 30000;

// The example's lines that the declarations must refuse: `// @ts-expect-error <message>`, the
// message that tsc gives for the line below it.
const EXPECTED_ERROR = /^\s*\/\/ @ts-expect-error (.+)$/;

let workDir;
let tarball;
let unpacked;

before(async () => {
  workDir = await makeTempDir('tarnwick-e2e-sitekit');
  const { stdout } = await run('npm', ['pack', '--silent', '--pack-destination', workDir], { cwd: KIT_DIR });
  tarball = path.join(workDir, stdout.trim().split('\n').at(-1));
  unpacked = path.join(workDir, 'unpacked');
  await fs.promises.mkdir(unpacked);
  await run('tar', ['-xzf', tarball, '-C', unpacked, '--strip-components=1']);
});
after(() => workDir && removeDir(workDir));

describe('the site kit\'s package', () => {
  it('holds the module, its declarations and the changelog, at the protocol\'s version', async () => {
    const files = await fs.promises.readdir(unpacked);
    for (const file of ['CHANGELOG.md', 'README.md', 'package.json', 'tarnwick-plugin.d.ts', 'tarnwick-plugin.js']) {
      assert.ok(files.includes(file), `${file} is not in the package: ${files.join(', ')}`);
    }
    assert.ok(!files.includes('example'), 'the typed example is for the tests, not for sites');
    const manifest = JSON.parse(await fs.promises.readFile(path.join(unpacked, 'package.json'), 'utf8'));
    const { PROTOCOL_VERSION } = await import(path.join(unpacked, 'tarnwick-plugin.js'));
    const documented = /protocol version (\d+)/.exec(await fs.promises.readFile(path.join(REPO_ROOT, 'docs', 'protocol.md'), 'utf8'));
    assert.deepEqual(
      [Number(manifest.version.split('.')[0]), manifest.tarnwick.protocolVersion, PROTOCOL_VERSION, Number(documented?.[1])],
      [PROTOCOL_VERSION, PROTOCOL_VERSION, PROTOCOL_VERSION, PROTOCOL_VERSION]);
    assert.match(await fs.promises.readFile(path.join(unpacked, 'CHANGELOG.md'), 'utf8'), new RegExp(`^## ${manifest.version.replace(/\./g, '\\.')} `, 'm'));
  });

  // tsc reads the module twice: by its JSDoc alone (checked strictly, so that the JSDoc agrees
  // with the code), and by its declarations; the first must be assignable to the second, with
  // no export that the declarations leave out.
  it('has JSDoc that agrees with its code, and declarations that agree with both', async () => {
    const check = path.join(workDir, 'declarations');
    for (const [folder, files] of [['code', ['tarnwick-plugin.js']], ['declared', ['tarnwick-plugin.js', 'tarnwick-plugin.d.ts']]]) {
      await fs.promises.mkdir(path.join(check, folder), { recursive: true });
      for (const file of files) await fs.promises.copyFile(path.join(unpacked, file), path.join(check, folder, file));
    }
    await fs.promises.writeFile(path.join(check, 'tsconfig.json'), JSON.stringify({
      compilerOptions: {
        target: 'es2022', module: 'esnext', moduleResolution: 'bundler', lib: ['es2022', 'dom'],
        strict: true, allowJs: true, checkJs: true, noEmit: true, types: [],
      },
      files: ['check.ts'],
    }));
    await fs.promises.writeFile(path.join(check, 'check.ts'), [
      'import * as code from "./code/tarnwick-plugin.js";',
      'import * as declared from "./declared/tarnwick-plugin.js";',
      'export const asDeclared: typeof declared = code;',
      'export const noneUndeclared: [Exclude<keyof typeof code, keyof typeof declared>] extends [never] ? true : false = true;',
      '',
    ].join('\n'));
    const failed = await run(TSC, ['--noEmit', '-p', check]).then(() => null, (error) => error);
    assert.equal(failed?.stdout ?? null, null);
  });

  it('type-checks the typed example page installed from the .tgz, and refuses wrong arguments saying what was expected', async () => {
    const example = path.join(workDir, 'example');
    await fs.promises.cp(path.join(KIT_DIR, 'example'), example, { recursive: true });
    // As a site installs it, offline: the suite's own copy of `ws` (the version the kit depends
    // on, for its fake plugin) is there already, as a site's own would be, so npm needs nothing
    // from the registry.
    await fs.promises.cp(path.dirname(require.resolve('ws/package.json')), path.join(example, 'node_modules', 'ws'), { recursive: true });
    await run('npm', ['install', '--offline', '--no-audit', '--no-fund', '--no-save', tarball], { cwd: example });
    assert.ok(fs.existsSync(path.join(example, 'node_modules', 'tarnwick-plugin', 'tarnwick-plugin.d.ts')));
    await run(TSC, ['--noEmit', '-p', example]);

    // Without the directives, tsc must give each line the error its directive names.
    const page = path.join(example, 'src', 'page.ts');
    const lines = (await fs.promises.readFile(page, 'utf8')).split('\n');
    const expected = [];
    lines.forEach((line, index) => {
      const match = EXPECTED_ERROR.exec(line);
      if (match) expected.push(`src/page.ts(${index + 2}): ${match[1]}`);
    });
    assert.ok(expected.length >= 5, `only ${expected.length} refused lines in the example`);
    await fs.promises.writeFile(page, lines.map((line) => (EXPECTED_ERROR.test(line) ? '' : line)).join('\n'));
    const failed = await run(TSC, ['--noEmit', '-p', example], { cwd: example }).then(() => null, (error) => error);
    assert.ok(failed, 'tsc passed the lines the declarations must refuse');
    const errors = failed.stdout.trim().split('\n').map((line) => line.replace(/^(src\/page\.ts\(\d+),\d+\): error TS\d+: /, '$1): '));
    assert.deepEqual(errors, expected);
  });
});

for (const browserName of BROWSERS) {
  describe(`the packed module in the demo page, in ${browserName}`, () => {
    let system;
    let page;

    before(async () => {
      system = await startSystem({
        siteOptions: ['--module', path.join(unpacked, 'tarnwick-plugin.js')],
        withBrowser: { browser: browserName, publicSite: true },
      });
      await system.browser.allowLocalNetworkAccess(new URL(system.site.url()).origin);
    });
    after(() => system?.dispose());

    it('is the module the site serves, and finds the plugin', async () => {
      page = await system.openDemoPage();
      assert.deepEqual(await settledPluginStatus(page), { state: 'available', text: 'Plugin available' });
      const served = await page.evaluate(async () => (await fetch('/tarnwick-plugin.js')).text());
      assert.equal(served, await fs.promises.readFile(path.join(unpacked, 'tarnwick-plugin.js'), 'utf8'));
    });

    it('plays a replay on "Play in game", and marks it "in your library" once it played downloaded', async () => {
      const answer = await probeWithReports({ origin: new URL(system.site.url()).origin });
      const reports = answer.startsWith('true reports');
      assert.equal(await libraryMark(page, REPLAY_ID), false);
      const since = system.host.output.mark();
      await playButton(page, REPLAY_ID).click();
      const outcome = await replayStatusOnce(page, REPLAY_ID, reports ? 'playing' : 'acknowledged', PLAY_DEADLINE_MS);
      assert.equal(outcome.text, reports ? 'Playing in the game' : 'The game is opening the replay');
      await system.host.output.waitFor(exactLine(`Playing replay ${system.host.shownCacheFile(REPLAY_ID)} (${10 * 1024 * 1024} bytes)`),
        { since, failOn: /^Error/, timeoutMs: PLAY_DEADLINE_MS });
      if (answer === 'true reports library') {
        await page.waitFor((id) => !document.querySelector(`li.replay[data-replay-id="${id}"] .library-mark`).hidden, REPLAY_ID);
      }
    });

    it('stops the host and the site cleanly', async () => {
      assert.deepEqual(await system.stop(), { host: 0, site: 0 });
    });
  });
}
