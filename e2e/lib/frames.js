'use strict';
// The progress picture the plugin draws from, and reading the progress bar back out of a
// screenshot of the host's game canvas.

const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');

// Two stacked bars: the filled one on top, the empty one below. Plain grey levels, so that the
// plugin's tint alone decides the colour: the filled bar comes out at full strength in its
// strongest channel, the empty bar at EMPTY_LEVEL.
const PROGRESS_PICTURE = { width: 400, height: 80 };
const FILLED_LEVEL = 255;
const EMPTY_LEVEL = 96;

function writeProgressPicture(file) {
  const { width, height } = PROGRESS_PICTURE;
  const png = new PNG({ width, height });
  for (let y = 0; y < height; y += 1) {
    const level = y < height / 2 ? FILLED_LEVEL : EMPTY_LEVEL;
    for (let x = 0; x < width; x += 1) {
      png.data.set([level, level, level, 255], (y * width + x) * 4);
    }
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, PNG.sync.write(png));
}

function readFrame(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  return {
    width: png.width,
    height: png.height,
    at(x, y) {
      const i = (y * png.width + x) * 4;
      return { r: png.data[i], g: png.data[i + 1], b: png.data[i + 2] };
    },
  };
}

// The bar is centred on (width/2, 0.67 * height) and is as tall as one of the picture's two bars.
function barBox(frame) {
  const centreX = Math.floor(frame.width * 0.5);
  const centreY = Math.floor(frame.height * 0.67);
  const height = PROGRESS_PICTURE.height / 2;
  return {
    left: centreX - PROGRESS_PICTURE.width / 2,
    right: centreX + PROGRESS_PICTURE.width / 2,
    top: centreY - height / 2,
    height,
  };
}

function sameColour(a, b) {
  return a.r === b.r && a.g === b.g && a.b === b.b;
}

// Tinted red to green, the bar has no blue; the percentage label drawn over it is white.
function pixelKind(pixel, background) {
  if (sameColour(pixel, background)) return 'background';
  const level = Math.max(pixel.r, pixel.g);
  if (pixel.b === 0 && level >= FILLED_LEVEL - 8) return 'filled';
  if (pixel.b === 0 && Math.abs(level - EMPTY_LEVEL) <= 8) return 'empty';
  return 'other';
}

function countLabelPixels(frame, box) {
  const row = box.top + Math.floor(box.height / 2);
  let count = 0;
  for (let x = box.left; x < box.right; x += 1) {
    const pixel = frame.at(x, row);
    if (Math.min(pixel.r, pixel.g, pixel.b) >= 200) count += 1;
  }
  return count;
}

// Reads one row of the bar, a quarter of its height below its top edge, clear of the label in
// its middle. Columns within 2 pixels of the bar's ends are left out so that rounding of the
// position cannot matter; the columns 3 pixels beyond its ends must show the background.
// The background is the colour of the canvas corner, where nothing is drawn.
function readProgressBar(frame) {
  const box = barBox(frame);
  const row = box.top + Math.floor(box.height / 4);
  const background = frame.at(0, 0);
  const kinds = [];
  for (let x = box.left + 2; x < box.right - 2; x += 1) kinds.push(pixelKind(frame.at(x, row), background));
  const count = (kind) => kinds.filter((k) => k === kind).length;
  const filled = count('filled');
  return {
    visible: count('background') < kinds.length,
    filled,
    empty: count('empty'),
    // Anything but bar colours inside the bar: background gaps, label strokes, wrong tints.
    stray: kinds.length - filled - count('empty'),
    filledFromTheLeft: kinds.slice(0, filled).every((k) => k === 'filled'),
    backgroundAround: pixelKind(frame.at(box.left - 3, row), background) === 'background'
      && pixelKind(frame.at(box.right + 2, row), background) === 'background',
    fraction: filled / kinds.length,
    // White strokes of the percentage label across the bar's middle row.
    labelPixels: countLabelPixels(frame, box),
  };
}

module.exports = { writeProgressPicture, readFrame, readProgressBar };
