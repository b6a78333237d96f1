"use strict";

// The plugin listens on the player's own machine. "?ws=URL" points the page at another
// WebSocket, such as a stand-in plugin during tests.
const PLUGIN_URL = new URLSearchParams(location.search).get("ws") || "ws://localhost:20452";
const KEYWORD = "tarnwick_viewer";
// Something else may hold the port and never answer the probe.
const PROBE_ANSWER_TIMEOUT_MS = 3000;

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

// The names under which browsers publish that permission, the one that governs connections to
// this machine first: Chromium has split "local-network-access" into "local-network" (other
// devices) and "loopback-network" (this device), and keeps the old name, which no longer
// decides whether localhost may be reached. Browsers without the permission know neither name.
const ACCESS_PERMISSION_NAMES = ["loopback-network", "local-network-access"];

let pluginState = "connecting";
let socket = null;
let probeTimer = null;

// The permission's state ("granted", "denied" or "prompt"), or null where the browser
// publishes no such permission.
async function accessPermissionState() {
  if (!navigator.permissions) return null;
  for (const name of ACCESS_PERMISSION_NAMES) {
    try {
      return (await navigator.permissions.query({ name })).state;
    } catch {
      // A name this browser does not know: try the next one.
    }
  }
  return null;
}

function setPluginState(state, help = null) {
  pluginState = state;
  const status = document.getElementById("plugin-status");
  status.dataset.state = state;
  status.textContent = STATUS_TEXTS[state];
  const helpText = document.getElementById("plugin-help");
  helpText.hidden = help === null;
  helpText.dataset.help = help || "";
  helpText.textContent = help ? HELP_TEXTS[help] : "";
  document.getElementById("retry").hidden = state === "available" || state === "connecting";
  for (const button of document.querySelectorAll("button.play")) {
    button.disabled = state !== "available";
  }
}

function appendLine(listId, text) {
  const item = document.createElement("li");
  item.textContent = text;
  document.getElementById(listId).append(item);
}

function send(text) {
  socket.send(text);
  appendLine("sent", text);
}

function receive(text) {
  appendLine("replies", text);
  if (text === "true") {
    clearTimeout(probeTimer);
    setPluginState("available");
  }
}

function connect() {
  clearTimeout(probeTimer);
  const previous = socket;
  const current = new WebSocket(PLUGIN_URL);
  // Set before the old socket closes, so that its close event is recognised as stale.
  socket = current;
  if (previous) previous.close();
  setPluginState("connecting");
  // While the browser's question is open the connection waits for the answer.
  accessPermissionState().then((permission) => {
    if (socket === current && pluginState === "connecting" && permission === "prompt") {
      setPluginState("connecting", "may-ask");
    }
  });
  let opened = false;
  current.binaryType = "arraybuffer";
  current.onopen = () => {
    opened = true;
    send(`${KEYWORD} available`);
    probeTimer = setTimeout(() => {
      if (socket === current && pluginState === "connecting") setPluginState("no-answer");
    }, PROBE_ANSWER_TIMEOUT_MS);
  };
  current.onmessage = (event) => {
    receive(typeof event.data === "string" ? event.data : new TextDecoder().decode(event.data));
  };
  // A failed connection also ends here, after its error event, which tells a page nothing of
  // why it failed: the permission's state, read after the browser has applied the user's
  // answer, does. "prompt" after a failure is a question dismissed unanswered, or a page that
  // needs no permission (served from this machine or the local network) while the plugin is
  // not running; the page cannot tell those apart.
  current.onclose = async () => {
    if (socket !== current) return;
    clearTimeout(probeTimer);
    const permission = opened ? null : await accessPermissionState();
    // Retry may have started another connection meanwhile.
    if (socket !== current) return;
    socket = null;
    if (permission === "denied") setPluginState("blocked", "blocked");
    else setPluginState("unavailable", permission === "prompt" ? "if-asked" : null);
  };
}

// The plugin splits a message at spaces and ";", stops reading at "//", copies "(...)" as is
// and honours quotes with backslash escapes. Plain values go as they are; any other value goes
// in double quotes with its quotes escaped. A value ending in a backslash would escape the
// closing quote, so it cannot be sent at all.
function commandToken(value) {
  if (/^[A-Za-z0-9._~-]+$/.test(value)) return value;
  if (value.endsWith("\\")) throw new Error(`${JSON.stringify(value)} ends with a backslash`);
  return `"${value.replace(/["']/g, "\\$&")}"`;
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
  item.append(title, id);
  let command;
  try {
    command = `${KEYWORD} ${commandToken(replay.id)} ${commandToken(replay.token)}`;
  } catch (error) {
    const note = document.createElement("span");
    note.className = "note";
    note.textContent = `Cannot be sent to the plugin: ${error.message}`;
    item.append(note);
    return item;
  }
  const button = document.createElement("button");
  button.type = "button";
  button.className = "play";
  button.id = `play-${replay.id}`;
  button.dataset.replayId = replay.id;
  button.textContent = "Play in game";
  button.disabled = pluginState !== "available";
  button.addEventListener("click", () => send(command));
  item.append(button);
  return item;
}

async function loadCatalogue() {
  const status = document.getElementById("catalogue-status");
  try {
    const response = await fetch("/api/replays");
    if (!response.ok) throw new Error(`HTTP status ${response.status}`);
    const replays = await response.json();
    document.getElementById("replays").replaceChildren(...replays.map(replayItem));
    status.dataset.state = "loaded";
    status.textContent = `${replays.length} replays`;
  } catch (error) {
    status.dataset.state = "error";
    status.textContent = `Could not load the replays: ${error.message}`;
  }
}

document.getElementById("site-host").textContent = location.host;
document.getElementById("retry").addEventListener("click", connect);
loadCatalogue();
connect();
