'use strict';
// Small and read-only volumes mounted over a folder, for tests of a full disk and a folder that
// cannot be written. Mounting takes the administrator's rights, and e2e/run.sh gives the suite a
// mount namespace of its own as root, so that no mount outlives it.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

// Why mounts cannot be made in this run, or false when they can.
const NO_MOUNTS = {
  private: false,
  'outside-wineserver': 'the Wine prefix\'s wineserver, which opens the files, sees no mount of the suite\'s',
}[process.env.TARNWICK_E2E_MOUNTS]
  ?? 'mounting a volume over the cache folder takes root, in the mount namespace e2e/run.sh makes';

// A volume of `options` mounted over `folder` until `unmount`.
function mountOver(folder, options) {
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('mount', ['-t', 'tmpfs', '-o', options, 'tarnwick-e2e', folder]);
  return () => execFileSync('umount', ['-l', folder]);
}

module.exports = { NO_MOUNTS, mountOver };
