// What becomes of each replay request in the fake plugin: it plays from the player's library
// (the replay cache), or a download runs as the test told it to and ends in playing or in a
// failure, told to the pages that asked for reports as the plugin tells them.

import { REPORT_KEYWORD } from "../tarnwick-plugin.js";
import { isUsableReplayId, reportToken } from "./replay-ids.js";

// The plugin runs at most this many downloads at once; one more request is `busy`.
const MAX_DOWNLOADS = 4;
// Progress rows of one request: at most this many in any window of this length, and this far
// apart at least.
const PROGRESS_ROWS_PER_WINDOW = 4;
const PROGRESS_WINDOW_MS = 1000;
const PROGRESS_INTERVAL_MS = 250;

// The reason a failed download names for an HTTP status.
function statusReason(status) {
  if (status === 401 || status === 403) return "refused";
  if (status === 404) return "not-found";
  return "http-status";
}

/**
 * What a request for a replay ends in, as a test tells the fake:
 * - `end`: "playing" (downloaded, then played; from then on the replay is in the library), an
 *   HTTP status (403 and 401 are `refused`, 404 `not-found`, any other `http-status`), or one of
 *   "cut-short", "stalled", "disk-full", "cache-error", "unreachable", "no-site";
 * - `size` (bytes), `steps` (progress rows the download makes) and `paceMs` (between them): how
 *   the download goes; "cut-short" stops half way;
 * - `stallMs`: how long "stalled" stays silent before it is told (the plugin's minute by default).
 * @typedef {{end?: string|number, size?: number, steps?: number, paceMs?: number, stallMs?: number}} Outcome
 */
const DEFAULT_OUTCOME = Object.freeze({ end: "playing", size: 1_000_000, steps: 4, paceMs: 250, stallMs: 60_000 });
// The ends a download of the plugin can come to besides a status; "busy" and "invalid-id" are
// not among them: the plugin says those of the request, whatever the download would do.
const NAMED_ENDS = new Set(["playing", "cut-short", "stalled", "disk-full", "cache-error", "unreachable", "no-site"]);

/**
 * Throws, naming what is wrong, unless the plugin could come to this outcome: a test told an
 * end the plugin never sends would pass against the fake and fail against the game.
 * @param {string} id
 * @param {Outcome} outcome
 */
export function checkOutcome(id, outcome) {
  const { end, ...figures } = outcome;
  const isFailureStatus = Number.isInteger(end) && Number(end) >= 100 && Number(end) <= 599 && end !== 200;
  if (end !== undefined && !NAMED_ENDS.has(String(end)) && !isFailureStatus) {
    throw new Error(`the outcome of ${JSON.stringify(id)} ends in ${JSON.stringify(end)}, which is neither an HTTP status other than 200 nor one of ${[...NAMED_ENDS].join(", ")}`);
  }
  for (const [name, value] of Object.entries(figures)) {
    if (!(name in DEFAULT_OUTCOME) || !Number.isInteger(value) || Number(value) < 0) {
      throw new Error(`the outcome of ${JSON.stringify(id)} has ${name}: ${JSON.stringify(value)}, not one of size, steps, paceMs, stallMs with a whole number`);
    }
  }
}

// What one page is told of one replay: its connection gets the rows, one for each of its
// requests that the download serves at the end.
class RequestReport {
  constructor(connection, trimmedId, now) {
    this.connection = connection;
    this.now = now;
    this.idToken = reportToken(trimmedId);
    this.requests = 1;
    this.endRow = null;
    this.progressSent = [];
    this.heldProgress = null;
    this.heldTimer = null;
  }

  send(what) {
    this.connection.report(`${REPORT_KEYWORD} ${this.idToken} ${what}`);
  }

  started(total) {
    this.send(`started ${total ?? "unknown"}`);
  }

  progress(received, total) {
    this.heldProgress = `progress ${received} ${total ?? "unknown"}`;
    this.#sendProgressWhenDue();
  }

  // Sent a quarter of a second after the last one, and once fewer than the bound of rows went
  // out in the last window (a fifth row waits until the first is more than a window old); else
  // held, and the latest figures go when both allow.
  #sendProgressWhenDue() {
    if (this.heldTimer !== null || this.endRow !== null) return;
    const now = this.now();
    const sent = this.progressSent;
    const windowOpensIn = Math.max(
      sent.length === 0 ? 0 : sent[sent.length - 1] + PROGRESS_INTERVAL_MS - now,
      sent.length < PROGRESS_ROWS_PER_WINDOW ? 0 : sent[0] + PROGRESS_WINDOW_MS + 1 - now);
    if (windowOpensIn > 0) {
      this.heldTimer = setTimeout(() => {
        this.heldTimer = null;
        this.#sendProgressWhenDue();
      }, Math.ceil(windowOpensIn));
      return;
    }
    this.progressSent = [...this.progressSent.slice(1 - PROGRESS_ROWS_PER_WINDOW), now];
    this.send(this.heldProgress);
    this.heldProgress = null;
  }

  // Another request of the same page for the same replay: told the end too, at once where it
  // has come already.
  joinedAgain() {
    if (this.endRow !== null) this.send(this.endRow);
    else this.requests += 1;
  }

  // The end does not wait for progress held back.
  end(row) {
    clearTimeout(this.heldTimer);
    this.heldTimer = null;
    this.endRow = row;
    for (let request = 0; request < this.requests; request += 1) this.send(row);
  }
}

// One running download of a replay and the pages it tells.
class Download {
  constructor(trimmedId, outcome) {
    this.id = trimmedId;
    this.outcome = outcome;
    this.reports = new Map();
    this.total = null;
    this.timer = null;
  }

  tell(act) {
    for (const report of this.reports.values()) act(report);
  }
}

/** The requests of the fake plugin, the library and the running downloads. */
export class Downloads {
  /**
   * @param {(trimmedId: string) => Outcome} outcomeOf
   * @param {Set<string>} library the trimmed ids of the replays in the player's cache
   * @param {() => number} [now] the time in milliseconds, for the progress bound
   */
  constructor(outcomeOf, library, now = () => performance.now()) {
    this.outcomeOf = outcomeOf;
    this.library = library;
    this.now = now;
    this.running = new Map();
  }

  /**
   * One request of a message; returns the report that tells how it ends (null for a page that
   * did not ask for reports), which a repeated row of the message joins.
   * @param {string} trimmedId
   * @param {{wantsReports: boolean, report: (text: string) => void}} connection
   */
  request(trimmedId, connection) {
    const report = connection.wantsReports ? new RequestReport(connection, trimmedId, this.now) : null;
    if (!isUsableReplayId(trimmedId)) return this.#failed(report, "invalid-id");
    const outcome = { ...DEFAULT_OUTCOME, ...this.outcomeOf(trimmedId) };
    if (outcome.end === "no-site") return this.#failed(report, "no-site");
    if (outcome.end === "cache-error") return this.#failed(report, "cache-error");
    if (this.library.has(trimmedId)) {
      report?.end("playing cached");
      return report;
    }
    const running = this.running.get(trimmedId);
    if (running) return this.#join(running, report);
    if (this.running.size >= MAX_DOWNLOADS) return this.#failed(report, "busy");
    const download = new Download(trimmedId, outcome);
    this.running.set(trimmedId, download);
    if (report) download.reports.set(connection, report);
    report?.started(null);
    this.#run(download);
    return report;
  }

  // Stops every download where it is: the plugin was unloaded.
  stopAll() {
    for (const download of this.running.values()) clearTimeout(download.timer);
    this.running.clear();
  }

  #failed(report, reason, status = null) {
    report?.end(`failed ${reason} ${status ?? "-"}`);
    return report;
  }

  // A page already told of the download counts one request more; another page is told it
  // started, with its size once known.
  #join(download, report) {
    if (!report) return null;
    report.started(download.total);
    const known = download.reports.get(report.connection);
    if (known) {
      known.joinedAgain();
      return known;
    }
    download.reports.set(report.connection, report);
    return report;
  }

  #run(download) {
    const { end, size, steps, paceMs, stallMs } = download.outcome;
    if (end === "stalled") {
      download.timer = setTimeout(() => this.#finish(download, "failed stalled -"), stallMs);
      return;
    }
    if (end !== "playing" && end !== "cut-short") {
      const failure = typeof end === "number" ? `${statusReason(end)} ${end}` : `${end} -`;
      download.timer = setTimeout(() => this.#finish(download, `failed ${failure}`), paceMs);
      return;
    }
    const lastStep = end === "playing" ? steps : Math.floor(steps / 2);
    let step = 0;
    const next = () => {
      if (step === lastStep) {
        if (end === "playing") this.library.add(download.id);
        this.#finish(download, end === "playing" ? "playing downloaded" : "failed cut-short -");
        return;
      }
      step += 1;
      download.total = size;
      const received = Math.floor((size * step) / steps);
      download.tell((report) => report.progress(received, size));
      download.timer = setTimeout(next, paceMs);
    };
    download.timer = setTimeout(next, paceMs);
  }

  #finish(download, row) {
    this.running.delete(download.id);
    download.tell((report) => report.end(row));
  }
}
