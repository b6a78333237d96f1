'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function makeTempDir(prefix) {
  return fs.promises.mkdtemp(path.join(os.tmpdir(), `${prefix}-`));
}

function removeDir(dir) {
  return fs.promises.rm(dir, { recursive: true, force: true });
}

async function sha256OfFile(file) {
  const hash = crypto.createHash('sha256');
  for await (const chunk of fs.createReadStream(file)) hash.update(chunk);
  return hash.digest('hex');
}

// Names in a folder, or none when the folder does not exist (yet).
async function listDir(dir) {
  try {
    return (await fs.promises.readdir(dir)).sort();
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

module.exports = { makeTempDir, removeDir, sha256OfFile, listDir };
