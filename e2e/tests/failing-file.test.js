'use strict';
// The harness itself: a test file that fails, however it fails, ends its host and its site
// before the next file starts its own, so that the next one finds the plugin's port free. Each
// case runs two files in a `node --test` run of its own, as run.sh runs the suite: the first
// starts a site, a host and browsers and fails on purpose, the second checks that all of it has
// gone and binds the port.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const { BROWSERS } = require('../lib/browser');
const { until, withDeadline } = require('../lib/deadline');
const { makeTempDir, removeDir } = require('../lib/files');
const { PLUGIN_PORT } = require('../lib/standin-host');

const LIB = path.join(__dirname, '..', 'lib');
// Time-out of each run: the files must fail otherwise, and before it.
const RUN_TIME_OUT_MS = 60000;
// How long the failing file may take to start its site, host and browsers on a loaded machine.
const SETUP_DEADLINE_MS = 45000;
// How long the next file waits for each process of the failed one to be gone.
const GONE_DEADLINE_MS = 10000;

// The runner's time-out sends the file's process SIGTERM, and goes on to the next file without
// waiting for it to end: here the test sends it, once the file has started all it starts and
// waits in its test. Both browsers are open: their drivers' own SIGTERM handlers kept such a
// process running on into its next part, which started another host on the plugin's port.
const CASES = [
  { failure: 'a setup that throws', mode: 'setup', browsers: [], reported: /setup fails on purpose/ },
  { failure: 'a failed assertion', mode: 'assertion', browsers: [], reported: /the test fails on purpose/ },
  { failure: "the runner's time-out", mode: 'timeout', browsers: BROWSERS, reported: /^not ok \d+ - \S*timeout-1-failing\.test\.js$/m },
];

// The file that fails: site, host and browsers, the process ids of each written to `pidsFile`,
// then a part of its own that starts another host, marked by `${pidsFile}.next-part`.
function failingFile({ mode, browsers }, pidsFile) {
  return `'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { after, before, describe, it } = require('node:test');
const { launchBrowser } = require(${JSON.stringify(path.join(LIB, 'browser.js'))});
const { startSystem } = require(${JSON.stringify(path.join(LIB, 'system.js'))});

describe('a file that fails on purpose', () => {
  let system;
  const browsers = [];
  before(async () => {
    system = await startSystem();
    for (const browser of ${JSON.stringify(browsers)}) browsers.push(await launchBrowser(system.site, { browser }));
    // Renamed into place, so that it is never read half written.
    fs.writeFileSync(${JSON.stringify(`${pidsFile}.partial`)}, JSON.stringify({
      'test process': process.pid, host: system.host.child.process.pid, site: system.site.child.process.pid,
    }));
    fs.renameSync(${JSON.stringify(`${pidsFile}.partial`)}, ${JSON.stringify(pidsFile)});
    if (${JSON.stringify(mode)} === 'setup') throw new Error('setup fails on purpose');
  });
  after(async () => {
    for (const browser of browsers) await browser.close();
    await system?.dispose();
  });

  it('fails', async () => {
    if (${JSON.stringify(mode)} === 'assertion') assert.fail('the test fails on purpose');
    await new Promise(() => {});
  });
});

// As the suite's files with a part per browser go on after a part that failed.
describe('the next part of the file', () => {
  let system;
  before(async () => {
    fs.writeFileSync(${JSON.stringify(`${pidsFile}.next-part`)}, 'started');
    system = await startSystem();
  });
  after(() => system?.dispose());

  it('has a host of its own', () => {});
});
`;
}

// The next file: every process of the failed one has gone, and the plugin's port is free.
function nextFile(pidsFile) {
  return `'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const { it } = require('node:test');
const { until } = require(${JSON.stringify(path.join(LIB, 'deadline.js'))});

function running(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function bind(host) {
  return new Promise((resolve, reject) => {
    const server = net.createServer().once('error', reject).listen(${PLUGIN_PORT}, host, () => server.close(resolve));
  });
}

it('the next file finds the failed one gone and binds the port', async () => {
  assert.ok(fs.existsSync(${JSON.stringify(pidsFile)}), 'the failed file never got as far as its test');
  for (const [what, pid] of Object.entries(JSON.parse(fs.readFileSync(${JSON.stringify(pidsFile)}, 'utf8')))) {
    assert.ok(await until(() => !running(pid), ${GONE_DEADLINE_MS}), \`the failed file's \${what} (\${pid}) still runs\`);
  }
  await bind('127.0.0.1');
  await bind('::1');
});
`;
}

// Runs the two files as run.sh runs the suite; with `terminateWhenSetUp`, sends the first one's
// process SIGTERM once it has written its process ids. Resolves with the runner's output.
async function runFiles(files, pidsFile, terminateWhenSetUp) {
  // Without the variable by which the runner tells a test file that it runs one: it would
  // refuse to run files of its own.
  const { NODE_TEST_CONTEXT, ...env } = process.env;
  const runner = spawn(process.execPath,
    ['--test', '--test-concurrency=1', `--test-timeout=${RUN_TIME_OUT_MS}`, '--test-reporter=tap', ...files],
    { stdio: ['ignore', 'pipe', 'pipe'], env });
  let output = '';
  runner.stdout.setEncoding('utf8').on('data', (text) => { output += text; });
  runner.stderr.setEncoding('utf8').on('data', (text) => { output += text; });
  const exited = new Promise((resolve) => { runner.on('exit', resolve); });
  if (terminateWhenSetUp) {
    const setUp = await until(() => fs.existsSync(pidsFile) || runner.exitCode !== null, SETUP_DEADLINE_MS);
    assert.ok(setUp && fs.existsSync(pidsFile), `the failing file did not get as far as its test:\n${output}`);
    process.kill(JSON.parse(fs.readFileSync(pidsFile, 'utf8'))['test process'], 'SIGTERM');
  }
  await withDeadline(exited, RUN_TIME_OUT_MS + GONE_DEADLINE_MS * 4,
    () => `the test run did not end; its output:\n${output}`, () => runner.kill('SIGKILL'));
  return output;
}

describe('a test file that fails', () => {
  let dir;
  before(async () => { dir = await makeTempDir('tarnwick-e2e-failing-file'); });
  after(() => removeDir(dir));

  for (const failure of CASES) {
    it(`ends its host and site on ${failure.failure}, and the next file can bind the port`, async () => {
      const pidsFile = path.join(dir, `${failure.mode}.pids.json`);
      const files = [path.join(dir, `${failure.mode}-1-failing.test.js`), path.join(dir, `${failure.mode}-2-next.test.js`)];
      fs.writeFileSync(files[0], failingFile(failure, pidsFile));
      fs.writeFileSync(files[1], nextFile(pidsFile));
      const output = await runFiles(files, pidsFile, failure.mode === 'timeout');
      // A file ended by the runner goes no further; one that failed otherwise goes on, as it should.
      assert.equal(fs.existsSync(`${pidsFile}.next-part`), failure.mode !== 'timeout',
        `whether the failing file went on to its next part and started another host\n${output}`);
      assert.match(output, failure.reported, output);
      assert.match(output, /^ok \d+ - the next file finds the failed one gone and binds the port$/m, output);
    });
  }
});
