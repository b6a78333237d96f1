#!/usr/bin/env node
// The fake plugin as a program, for a site's CI to start beside its pages:
//
//   tarnwick-fake-plugin --site localhost:8443 --replay demo-001=playing,size=10485760 \
//     --replay expired-001=403 --library demo-002
//
// It prints one line once it listens, and stops (closing pages with 1001) on SIGINT or SIGTERM.

import fs from "node:fs";
import { parseArgs } from "node:util";
import { DEFAULT_PORT, FakePlugin } from "./fake-plugin.js";

const USAGE = `Usage: tarnwick-fake-plugin [options]
  --port N              the port (default ${DEFAULT_PORT}; 0 for any free one)
  --site HOST[:PORT]    the plugin's site setting: pages of https://HOST[:PORT] may connect
                        (default tarnwick.com)
  --replay ID=END[,size=BYTES][,steps=N][,pace=MS][,stall=MS]
                        what a request for ID ends in: playing, an HTTP status (403, 404, 500...),
                        cut-short, stalled, disk-full, cache-error, unreachable or no-site
  --replays FILE        the same for many ids (and for ids that hold "="), as JSON:
                        {"ID": {"end": 403}, "ID2": {"end": "playing", "size": 1000, "paceMs": 50}}
  --library ID          a replay in the player's library (played at once, answered "cached")
Any other id ends as the site answers an unknown replay: failed not-found 404.`;

const OUTCOME_FIELDS = { size: "size", steps: "steps", pace: "paceMs", stall: "stallMs" };

// "ID=END,size=BYTES,..." as [id, outcome].
function parseReplay(text) {
  const split = text.indexOf("=");
  if (split <= 0) throw new Error(`--replay ${text}: expected ID=END`);
  const [end, ...fields] = text.slice(split + 1).split(",");
  const outcome = { end: /^\d{3}$/.test(end) ? Number(end) : end };
  for (const field of fields) {
    const [name, value] = field.split("=");
    if (!(name in OUTCOME_FIELDS) || !/^\d+$/.test(value ?? "")) {
      throw new Error(`--replay ${text}: ${field} is not one of size=, steps=, pace=, stall= with a whole number`);
    }
    outcome[OUTCOME_FIELDS[name]] = Number(value);
  }
  return [text.slice(0, split), outcome];
}

function options(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      port: { type: "string", default: String(DEFAULT_PORT) },
      site: { type: "string", default: "tarnwick.com" },
      replay: { type: "string", multiple: true, default: [] },
      replays: { type: "string" },
      library: { type: "string", multiple: true, default: [] },
      help: { type: "boolean" },
    },
  });
  if (values.help) {
    console.log(USAGE);
    process.exit(0);
  }
  const replays = values.replays ? JSON.parse(fs.readFileSync(values.replays, "utf8")) : {};
  for (const text of values.replay) {
    const [id, outcome] = parseReplay(text);
    replays[id] = outcome;
  }
  return { port: Number(values.port), site: values.site, replays, library: values.library };
}

let plugin;
try {
  plugin = new FakePlugin(options(process.argv.slice(2)));
} catch (error) {
  console.error(`tarnwick-fake-plugin: ${error.message}\n${USAGE}`);
  process.exit(2);
}
try {
  const port = await plugin.start();
  console.log(`Fake Tarnwick plugin listening on ${port} for pages of ${plugin.siteOrigin}`);
} catch (error) {
  console.error(`tarnwick-fake-plugin: cannot listen on port ${plugin.port}: ${error.message}`);
  process.exit(1);
}
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, async () => {
    await plugin.stop();
    process.exit(0);
  });
}
