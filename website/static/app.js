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
};

let pluginState = "connecting";
let socket = null;
let probeTimer = null;

function setPluginState(state) {
  pluginState = state;
  const status = document.getElementById("plugin-status");
  status.dataset.state = state;
  status.textContent = STATUS_TEXTS[state];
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
  current.binaryType = "arraybuffer";
  current.onopen = () => {
    send(`${KEYWORD} available`);
    probeTimer = setTimeout(() => {
      if (socket === current && pluginState === "connecting") setPluginState("no-answer");
    }, PROBE_ANSWER_TIMEOUT_MS);
  };
  current.onmessage = (event) => {
    receive(typeof event.data === "string" ? event.data : new TextDecoder().decode(event.data));
  };
  // A failed connection also ends here, after its error event.
  current.onclose = () => {
    if (socket !== current) return;
    clearTimeout(probeTimer);
    socket = null;
    setPluginState("unavailable");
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
