'use strict';
// Reading the host's settings window out of screenshots: where its texts stand, found pixel for
// pixel by the build's find-text tool, and whether its checkbox shows a tick; and waiting,
// screenshot by screenshot, until they show what a test expects.

const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { readFrame } = require('./frames');
const { FIND_TEXT_PROGRAM, hostCommand, hostPath, requireFile } = require('./paths');

// Dear ImGui's default dark style: the tick is drawn in this colour, nothing else is.
const CHECK_MARK = { r: 66, g: 150, b: 250 };
// A checkbox is as tall as a frame (19 pixels) and stands 4 pixels left of its label.
const CHECKBOX_SIZE = 19;
const LABEL_GAP = 4;
// The panel's count of the cache is refreshed every 3 seconds while it is shown.
const SHOWN_DEADLINE_MS = 10000;

// The boxes ({ x, y, width, height }) of `texts` in the screenshot `file`, null for each text
// that is not shown: texts of the settings window, or with `canvas` texts the plugin drew on the
// game canvas.
async function findTexts(file, texts, { canvas = false } = {}) {
  requireFile(FIND_TEXT_PROGRAM, 'The find-text tool');
  const [command, args] = hostCommand([...(canvas ? ['--canvas'] : []), hostPath(file), ...texts], FIND_TEXT_PROGRAM);
  const { stdout } = await promisify(execFile)(command, args);
  const lines = stdout.trim().split(/\r?\n/);
  if (lines.length !== texts.length) throw new Error(`find-text answered ${lines.length} lines for ${texts.length} texts: ${stdout}`);
  return lines.map((line) => {
    if (line === '-') return null;
    const [x, y, width, height] = line.split(' ').map(Number);
    return { x, y, width, height };
  });
}

// The checkbox of the label whose box is `label`: its box and its centre.
function checkboxOf(label) {
  const left = label.x - LABEL_GAP - CHECKBOX_SIZE;
  const top = label.y - 3;
  return { left, top, centre: { x: left + Math.floor(CHECKBOX_SIZE / 2), y: top + Math.floor(CHECKBOX_SIZE / 2) } };
}

// Whether the checkbox left of `label` shows a tick in the screenshot `file`.
function tickShown(file, label) {
  const frame = readFrame(file);
  const box = checkboxOf(label);
  for (let y = box.top; y < box.top + CHECKBOX_SIZE; y += 1) {
    for (let x = box.left; x < box.left + CHECKBOX_SIZE; x += 1) {
      const pixel = frame.at(x, y);
      if (pixel.r === CHECK_MARK.r && pixel.g === CHECK_MARK.g && pixel.b === CHECK_MARK.b) return true;
    }
  }
  return false;
}

// The middle of a text's box, where a click on a button that shows it lands.
function centreOf(box) {
  return { x: box.x + Math.floor(box.width / 2), y: box.y + Math.floor(box.height / 2) };
}

// Takes screenshots of `host` until every one of `texts` is shown (with `canvas`, drawn by the
// plugin on the game canvas), or fails naming those that are not; resolves with the last
// screenshot file and the texts' boxes.
async function whenShown(host, texts, what, { canvas = false } = {}) {
  const deadline = Date.now() + SHOWN_DEADLINE_MS;
  for (;;) {
    const file = await host.takeScreenshot();
    const boxes = await findTexts(file, texts, { canvas });
    if (boxes.every(Boolean)) return { file, boxes };
    if (Date.now() > deadline) {
      assert.fail(`no screenshot within ${SHOWN_DEADLINE_MS} ms showed ${what}; missing: ${texts.filter((_, i) => !boxes[i]).join(' | ')}`);
    }
  }
}

// Takes screenshots of `host` until the checkbox of `label` shows a tick (`ticked`) or none, or
// fails.
async function whenTickIs(host, label, ticked) {
  const deadline = Date.now() + SHOWN_DEADLINE_MS;
  while (tickShown(await host.takeScreenshot(), label) !== ticked) {
    assert.ok(Date.now() < deadline, `no screenshot within ${SHOWN_DEADLINE_MS} ms showed the checkbox ${ticked ? 'ticked' : 'unticked'}`);
  }
}

const whenUnticked = (host, label) => whenTickIs(host, label, false);
const whenTicked = (host, label) => whenTickIs(host, label, true);

module.exports = { findTexts, checkboxOf, tickShown, centreOf, whenShown, whenUnticked, whenTicked };
