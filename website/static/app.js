// The demo page: finds the plugin through the site's module, lists the replays with a "Play in
// game" button each, says what became of each request, and shows the messages both ways. It is
// the pattern a site's pages follow: a new download link from the site for every click, and a
// row's words kept true after the fact.
import { PLUGIN_URL, TarnwickPlugin } from "./tarnwick-plugin.js";

// The plugin listens on the player's own machine. For tests: "?ws=URL" points the page at
// another WebSocket, such as a stand-in plugin, and "?public" has it behave as a public
// website's page, for a browser told to see this site, served from this machine, as one.
const pageOptions = new URLSearchParams(location.search);
const plugin = new TarnwickPlugin({
  url: pageOptions.get("ws") || PLUGIN_URL,
  ...(pageOptions.has("public") ? { servedFromThisMachine: false } : {}),
});
// The message lists keep this many entries each: the page may stay open for days.
const LOG_LIMIT = 50;

const STATUS_TEXTS = {
  connecting: "Connecting to plugin",
  available: "Plugin available",
  unavailable: "Plugin not running",
  "no-answer": "Plugin did not answer",
  blocked: "Browser blocked the connection to the plugin",
};

// A page of a public site may reach this machine only once the user allowed it: the browser
// asks on the first connection attempt and keeps the answer for the site. Chromium's question
// and site settings call that permission "Apps on device" ("Access other apps and services on
// this device"); its earlier releases had one permission for this device and the local network.
const ASK_PERMISSION = "allow this site to access other apps and services on this device " +
  "(in some browsers: devices on your local network)";
const HELP_TEXTS = {
  "may-ask": `Your browser may ask whether to ${ASK_PERMISSION}: choose Allow, so that this ` +
    "page can reach the plugin.",
  blocked: `Your browser did not let this page reach the plugin on this computer. To ` +
    `${ASK_PERMISSION}, turn it on in the site's settings (the icon left of the address), then ` +
    "press Retry. Browsers ask this once per site and keep the answer.",
  "if-asked": `If your browser asked whether to ${ASK_PERMISSION}, press Retry and choose Allow.`,
};

// What the page shows for each of the module's states: [data-state, help].
function shownStatus(state, permission) {
  switch (state) {
    case "connecting": return ["connecting", null];
    case "waiting-for-permission": return ["connecting", "may-ask"];
    case "available": return ["available", null];
    case "no-answer": return ["no-answer", null];
    case "blocked": return ["blocked", "blocked"];
    default: return ["unavailable", permission === "prompt" ? "if-asked" : null];
  }
}

function showPluginState() {
  const [state, help] = shownStatus(plugin.state, plugin.permission);
  const status = document.getElementById("plugin-status");
  status.dataset.state = state;
  status.textContent = STATUS_TEXTS[state];
  const helpText = document.getElementById("plugin-help");
  helpText.hidden = help === null;
  helpText.dataset.help = help || "";
  helpText.textContent = help ? HELP_TEXTS[help] : "";
  const note = document.getElementById("plugin-note");
  note.dataset.reports = String(plugin.reports);
  note.textContent = plugin.reports === true ? "The plugin reports how each download goes."
    : plugin.reports === false ? "This version of the plugin does not report downloads: the game shows how they go."
      : "";
  document.getElementById("retry").hidden = state === "available" || state === "connecting";
  for (const button of document.querySelectorAll("button.play")) {
    button.disabled = state !== "available";
  }
}

// Each entry keeps its place in the whole conversation (data-index), so that the oldest can go.
const logged = { sent: 0, replies: 0 };
function appendLine(listId, text) {
  const list = document.getElementById(listId);
  const item = document.createElement("li");
  item.textContent = text;
  item.dataset.index = String(logged[listId]++);
  list.append(item);
  while (list.children.length > LOG_LIMIT) list.firstElementChild.remove();
}

// Sizes as the game screen writes them: decimal units, one decimal, the unit chosen by the
// total, rounded half up.
const UNITS = [["GB", 1e9], ["MB", 1e6], ["KB", 1e3]];
function tenths(bytes, unit) {
  return Math.floor((bytes * 10 + unit / 2) / unit);
}
function inUnit(bytes, unit) {
  const t = tenths(bytes, unit);
  return `${Math.floor(t / 10)}.${t % 10}`;
}
function readableProgress(received, total) {
  const of = total ?? received;
  const unit = UNITS.find(([, size]) => tenths(of, size) >= 10);
  if (!unit) return total === null ? `${received} bytes` : `${received} of ${total} bytes`;
  return total === null ? `${inUnit(received, unit[1])} ${unit[0]}` : `${inUnit(received, unit[1])} of ${inUnit(total, unit[1])} ${unit[0]}`;
}

const FAILURE_TEXTS = {
  // Each click asks the site for a new link: playing again sends one the site has not refused.
  refused: (status) => `The site refused the download link${status ? ` (${status})` : ""}: play it again for a new link`,
  "not-found": () => "The site has no such replay (404)",
  "http-status": (status) => `The site answered the download with HTTP status ${status ?? "unknown"}`,
  unreachable: () => "The game could not reach the site (offline, or its certificate is not trusted)",
  "cut-short": () => "The download was interrupted: try again",
  stalled: () => "The download stalled: try again",
  "disk-full": () => "Not enough space on your disk for this replay",
  "cache-error": () => "The game cannot write to its replay cache folder",
  "invalid-id": () => "The game cannot store a replay under this id",
  busy: () => "The game is downloading as many replays as it can: try again when one has finished",
  "no-site": () => "The plugin's replay website setting is not valid",
};

function requestText(request, event) {
  switch (event.type) {
    case "acknowledged": return "The game is opening the replay";
    case "started":
    case "progress": {
      const received = request.received ?? 0;
      if (request.total === null) return received === 0 ? "Downloading" : `Downloading (${readableProgress(received, null)})`;
      const percent = request.total > 0 ? Math.floor((received / request.total) * 100) : 0;
      return `Downloading ${percent} % (${readableProgress(received, request.total)})`;
    }
    case "playing": return "Playing in the game";
    case "failed": {
      const text = FAILURE_TEXTS[event.reason];
      return text ? text(event.status) : `The game could not open the replay (${event.reason})`;
    }
    default:
      if (event.why === "evicted") return "This page stopped following this request: too many were open at once";
      // Nothing more comes over another connection: the page cannot tell how it ends.
      return request.started ? "The connection to the game was lost: this page no longer hears how the download goes"
        : "The connection to the game was lost: this page does not know what became of this request";
  }
}

// The row that says "Playing in the game". The game plays one replay at a time: once another
// plays, or the game has gone, that is over.
let playingStatus = null;
function endPlaying() {
  if (playingStatus?.dataset.state === "playing") showStatus(playingStatus, "played", "Played in the game");
  playingStatus = null;
}

// A new download token for the replay, from the site: one the site has refused is never sent
// again.
async function downloadToken(replayId) {
  let response;
  try {
    response = await fetch(`/api/replays/${encodeURIComponent(replayId)}/token`, { method: "POST" });
  } catch (error) {
    throw new Error(`the site could not be reached for a download link (${error.message})`);
  }
  if (response.status === 404) throw new Error("the site no longer has this replay");
  if (!response.ok) throw new Error(`the site gave no download link (HTTP status ${response.status})`);
  const { token } = await response.json();
  if (typeof token !== "string" || token === "") throw new Error("the site's answer held no download link");
  return token;
}

function showStatus(status, state, text) {
  status.dataset.state = state;
  status.textContent = text;
}

async function play(replay, item) {
  const status = item.querySelector(".replay-status");
  // A later click on the same replay speaks for it from then on, also while this one waits for
  // its link.
  const click = {};
  status.request = click;
  showStatus(status, "linking", "Asking the site for a download link");
  let request;
  try {
    const token = await downloadToken(replay.id);
    if (status.request !== click) return;
    request = plugin.request(replay.id, token);
  } catch (error) {
    if (status.request === click) showStatus(status, "refused", `Not sent: ${error.message}`);
    return;
  }
  showStatus(status, "sent", "Sent to the game");
  for (const type of ["acknowledged", "started", "progress", "playing", "failed", "lost"]) {
    request.addEventListener(type, (event) => {
      if (status.request !== request) return;
      if (type === "playing") endPlaying();
      showStatus(status, type, requestText(request, event));
      if (type === "playing") playingStatus = status;
    });
  }
  // A replay that played downloaded is in the library from then on: the plugin says so.
  request.addEventListener("playing", (event) => {
    if (event.source === "downloaded") markInLibrary(item);
  });
  status.request = request;
}

// Marks the replay "in your library" where the plugin says that it is in the player's cache:
// it plays at once, without a download. Where the plugin cannot tell, the mark goes.
async function markInLibrary(item) {
  const mark = item.querySelector(".library-mark");
  // A later answer for the same replay speaks for it from then on.
  const asked = {};
  mark.query = asked;
  const inLibrary = await plugin.isInLibrary(item.dataset.replayId);
  if (mark.query === asked) mark.hidden = inLibrary !== true;
}

// Asks about every listed replay while the plugin answers library queries, and takes the marks
// away while it does not: what it said of an earlier connection may be old.
function markLibrary() {
  for (const item of document.querySelectorAll("li.replay")) {
    if (plugin.library === true) {
      markInLibrary(item);
    } else {
      const mark = item.querySelector(".library-mark");
      mark.query = null;
      mark.hidden = true;
    }
  }
}

function replayItem(replay) {
  const item = document.createElement("li");
  item.className = "replay";
  item.dataset.replayId = replay.id;
  const title = document.createElement("span");
  title.className = "title";
  title.textContent = replay.title;
  const id = document.createElement("code");
  id.className = "replay-id";
  id.textContent = replay.id;
  const mark = document.createElement("span");
  mark.className = "library-mark";
  mark.textContent = "in your library";
  mark.hidden = true;
  const status = document.createElement("span");
  status.className = "replay-status";
  status.dataset.state = "";
  status.setAttribute("role", "status");
  const button = document.createElement("button");
  button.type = "button";
  button.className = "play";
  button.id = `play-${replay.id}`;
  button.dataset.replayId = replay.id;
  button.textContent = "Play in game";
  button.disabled = plugin.state !== "available";
  button.addEventListener("click", () => play(replay, item));
  item.append(title, id, mark, status, button);
  return item;
}

async function loadCatalogue() {
  const status = document.getElementById("catalogue-status");
  try {
    const response = await fetch("/api/replays");
    if (!response.ok) throw new Error(`HTTP status ${response.status}`);
    const replays = await response.json();
    document.getElementById("replays").replaceChildren(...replays.map(replayItem));
    markLibrary();
    status.dataset.state = "loaded";
    status.textContent = `${replays.length} replays`;
  } catch (error) {
    status.dataset.state = "error";
    status.textContent = `Could not load the replays: ${error.message}`;
  }
}

plugin.addEventListener("statechange", showPluginState);
plugin.addEventListener("statechange", markLibrary);
// The game quit, or unloaded the plugin: what played there plays no more.
plugin.addEventListener("statechange", () => {
  if (plugin.state !== "available") endPlaying();
});
plugin.addEventListener("message", (event) => appendLine(event.direction === "sent" ? "sent" : "replies", event.text));
document.getElementById("site-host").textContent = location.host;
document.getElementById("retry").addEventListener("click", () => plugin.retry());
loadCatalogue();
plugin.start();
