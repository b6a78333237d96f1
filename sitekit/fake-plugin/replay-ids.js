// The plugin's rules for replay ids: which ids can name a file in the player's replay cache, and
// how an id is written as one token in the plugin's reports and library answers.

// The names Windows takes for devices, whatever follows the first dot; the game runs there, so
// the plugin refuses them on every system.
const DEVICE_NAMES = new Set(["CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"]);
// Ports 1 to 9, also written with the superscript digits 1, 2 and 3.
const PORT_DEVICE = /^(COM|LPT)[1-9\u00B9\u00B2\u00B3]$/;
// No Windows file name holds these, nor a control character.
const NOT_IN_FILE_NAMES = /[/\\:<>"|?*\u0000-\u001F\u007F]/;
// Windows holds a file name to 255 UTF-16 code units: the id and ".replay".
const LONGEST_FILE_NAME = 255;
const CACHE_EXTENSION = ".replay";

function namesDevice(id) {
  const stem = id.split(".")[0].replace(/ +$/, "").replace(/[a-z]/g, (c) => c.toUpperCase());
  return DEVICE_NAMES.has(stem) || PORT_DEVICE.test(stem);
}

/**
 * Whether the plugin would download a replay of this trimmed id: one it refuses is told as
 * `invalid-id`. (An id that is not UTF-8 never gets here: it cannot be a JS string.)
 * @param {string} trimmedId
 * @returns {boolean}
 */
export function isUsableReplayId(trimmedId) {
  return trimmedId !== "" && trimmedId !== "." && trimmedId !== ".." &&
    !NOT_IN_FILE_NAMES.test(trimmedId) && !namesDevice(trimmedId) &&
    trimmedId.length + CACHE_EXTENSION.length <= LONGEST_FILE_NAME;
}

/**
 * The value as one token of a report: as it is unless the tokenizer would take it apart, else
 * in double quotes with a backslash before each quote. Unlike a page's `commandToken`, the
 * plugin quotes only what it must, so `café` and `a\b` go out as they are.
 * @param {string} value
 * @returns {string}
 */
export function reportToken(value) {
  if (value !== "" && !/[ "'(;]|\/\//.test(value)) return value;
  return `"${value.replace(/["']/g, "\\$&")}"`;
}
