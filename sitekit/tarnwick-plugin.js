// Talks to the Tarnwick Replay Player, the game plugin that serves a WebSocket on the player's
// own machine: finds it, tells a page why it cannot reach it, asks it to play replays and
// passes on its reports of each download. A page imports it as it is:
//
//   import { TarnwickPlugin } from "./tarnwick-plugin.js";
//   const plugin = new TarnwickPlugin();
//   plugin.addEventListener("statechange", () => show(plugin.state));
//   plugin.start();
//   const request = plugin.request(replay.id, replay.token);
//   request.addEventListener("progress", (event) => bar(event.received, event.total));
//   if (await plugin.isInLibrary(replay.id)) markInLibrary(replay);
//
// docs/protocol.md describes the protocol this follows (its version 3), and
// tarnwick-plugin.d.ts declares this module's types.

/**
 * The version of the protocol this module speaks (docs/protocol.md): 1 the probe and requests,
 * 2 reports, 3 library queries. The package's major version follows it.
 */
export const PROTOCOL_VERSION = 3;
/** The plugin's address on the player's machine. */
export const PLUGIN_URL = "ws://localhost:20452";
/** The first word of every command the plugin takes. */
export const KEYWORD = "tarnwick_viewer";
/** The first word of every report the plugin sends. */
export const REPORT_KEYWORD = "tarnwick_viewer_report";
/** The first word of a library query and of its answer. */
export const LIBRARY_KEYWORD = "tarnwick_viewer_library";
/**
 * The probe, opting in to reports and to library queries: an older plugin ignores what follows
 * "available", or what follows "reports".
 */
export const PROBE = `${KEYWORD} available reports library`;
/**
 * The plugin's acknowledgement of a request, followed by the id as the plugin read it: with its
 * quoting undone, not trimmed.
 */
export const ACKNOWLEDGEMENT_PREFIX = "Attempting to download and open the replay with id ";
/** The largest message the plugin takes: a larger one closes the connection (1009). */
export const MAX_MESSAGE_BYTES = 64 * 1024;
/**
 * @typedef {"refused" | "not-found" | "http-status" | "unreachable" | "cut-short" | "stalled" | "disk-full" | "cache-error" | "invalid-id" | "busy" | "no-site"} FailureReason
 */
/**
 * Why a request may fail, as the plugin names it; later plugins may add others.
 * @type {readonly FailureReason[]}
 */
export const FAILURE_REASONS = Object.freeze([
  "refused", "not-found", "http-status", "unreachable", "cut-short", "stalled", "disk-full",
  "cache-error", "invalid-id", "busy", "no-site",
]);

// Something else may hold the port and never answer the probe.
const PROBE_ANSWER_TIMEOUT_MS = 3000;
const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 30000;
// Requests that await their end. The plugin ends each; should an end never come, the oldest are
// given up rather than kept for as long as the page stays open.
const MAX_OPEN_REQUESTS = 64;
// Library queries sent and awaiting their answer; a page's further queries wait to be sent, so
// that a page listing many replays gets an answer for each without flooding the connection.
const MAX_QUERIES_SENT = 64;
/** @typedef {{trimmedId: string, text: string, settle: (inLibrary: boolean | null) => void}} LibraryQuery */

// The names under which browsers publish the permission to reach this machine from a public
// website, the one that governs connections to this machine first: Chromium has split
// "local-network-access" into "local-network" (other devices) and "loopback-network" (this
// device), and keeps the old name. Browsers without the permission know neither name.
const ACCESS_PERMISSION_NAMES = ["loopback-network", "local-network-access"];

const PLAIN_TOKEN = /^[A-Za-z0-9._~-]+$/;
// The plugin's trim: ASCII whitespace bytes (space, tab, line feed, vertical tab, form feed,
// carriage return) at both ends, nothing else.
const ID_TRIM = /^[ \t\n\v\f\r]+|[ \t\n\v\f\r]+$/g;
// A UTF-16 half of a character without its other half: UTF-8, which carries the message,
// cannot hold it, and the browser would send U+FFFD in its place.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
// Host names that always name this machine (URL.hostname writes IPv6 in brackets). Browsers let
// a page served from one of them reach the plugin without asking the user.
const LOOPBACK_HOST = /^(localhost|.+\.localhost|127(\.\d{1,3}){3}|\[::1\])$/i;

// What a value is, for an error that says what was expected instead: never the value itself,
// which may be a credential.
/** @param {unknown} value @returns {string} */
function kindOf(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "an array";
  const type = typeof value;
  return type === "undefined" ? "undefined" : `${/^[aeiou]/.test(type) ? "an" : "a"} ${type}`;
}

// A page that passes something else than text gets a TypeError that says so, whatever the
// checks of the text that follow would have made of it.
/** @param {unknown} value @param {string} what @returns {asserts value is string} */
function requireText(value, what) {
  if (typeof value !== "string") throw new TypeError(`${what} must be text (a string), not ${kindOf(value)}`);
}

/**
 * The value as one token of a command: plain values as they are, any other in double quotes
 * with each quote preceded by a backslash. Throws a TypeError when the value is not text, and
 * an Error saying why when the plugin could not read it back (it ends with a backslash, or
 * holds half of a UTF-16 character, which UTF-8 cannot carry).
 * @param {string} value
 * @returns {string}
 */
export function commandToken(value) {
  requireText(value, "the value");
  if (PLAIN_TOKEN.test(value)) return value;
  // The plugin ends a quoted token at the first quote not preceded by a backslash; a
  // trailing backslash would take the closing quote for a literal one.
  if (value.endsWith("\\")) throw new Error(`${JSON.stringify(value)} ends with a backslash, which the plugin would read as part of the closing quote`);
  if (LONE_SURROGATE.test(value)) throw new Error(`${JSON.stringify(value)} holds half of a UTF-16 character, which UTF-8 cannot carry`);
  return `"${value.replace(/["']/g, "\\$&")}"`;
}

/**
 * Splits a message exactly as the plugin does: rows at ";", tokens at spaces (only there: a tab
 * is part of its token), nothing read after "//", quotes (' or ") group text and end the token,
 * a backslash right before a quote makes it an ordinary character and is dropped, and "(" takes
 * everything up to the next ")" as it is (an unclosed one the rest of the message, with a ")"
 * added). A ";" ends its row with the token under way, even an empty one, as the plugin reads
 * it: `a b ;c` is [["a", "b", ""], ["c"]]. Only a last row without any token is left out.
 * @param {string} text
 * @returns {string[][]}
 */
export function tokenize(text) {
  /** @type {string[][]} */
  const rows = [];
  /** @type {string[]} */
  let row = [];
  let token = "";
  let hasToken = false;
  let openQuote = "";
  const endToken = () => {
    row.push(token);
    token = "";
    hasToken = false;
  };
  const endRow = () => {
    if (row.length > 0) rows.push(row);
    row = [];
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '"' || c === "'") {
      if (c === openQuote) {
        openQuote = "";
        endToken();
      } else if (openQuote) {
        token += c;
        hasToken = true;
      } else {
        openQuote = c;
      }
      i += 1;
    } else if (c === "\\" && (text[i + 1] === '"' || text[i + 1] === "'")) {
      token += text[i + 1];
      hasToken = true;
      i += 2;
    } else if (openQuote) {
      token += c;
      hasToken = true;
      i += 1;
    } else if (c === " ") {
      if (hasToken) endToken();
      i += 1;
    } else if (c === "(") {
      const close = text.indexOf(")", i + 1);
      // A group that the message cuts off still gets its ")".
      token += close < 0 ? `${text.slice(i)})` : text.slice(i, close + 1);
      hasToken = true;
      if (close < 0) break;
      i = close + 1;
    } else if (c === ";") {
      endToken();
      endRow();
      i += 1;
    } else if (c === "/" && text[i + 1] === "/") {
      break;
    } else {
      token += c;
      hasToken = true;
      i += 1;
    }
  }
  // A quote still open is abandoned: what came after it is a token like any other.
  if (hasToken) endToken();
  endRow();
  return rows;
}

/**
 * The id as the plugin names it in its reports and its cache: without ASCII whitespace at
 * either end.
 * @param {string} id
 * @returns {string}
 */
export function trimId(id) {
  requireText(id, "the replay id");
  return id.replace(ID_TRIM, "");
}

/**
 * @typedef {{id: string, what: string, fields: string[]}} Report
 * A report frame taken apart: the replay's (trimmed) id, what happened, and the words after.
 */

/**
 * The report in a frame, or null when the frame is no report.
 * @param {string} text
 * @returns {Report | null}
 */
export function parseReport(text) {
  const row = tokenize(text)[0];
  if (!row || row[0] !== REPORT_KEYWORD || row.length < 3) return null;
  return { id: row[1], what: row[2], fields: row.slice(3) };
}

/**
 * The answer to a library query in a frame, or null when the frame is none: the replay's
 * (trimmed) id and "cached", "not-cached", "unknown" (or a later word).
 * @param {string} text
 * @returns {{id: string, what: string} | null}
 */
function parseLibraryAnswer(text) {
  const row = tokenize(text)[0];
  if (!row || row[0] !== LIBRARY_KEYWORD || row.length < 3) return null;
  return { id: row[1], what: row[2] };
}

// The replay id as one token of a command, or an Error saying why it cannot be sent. The
// plugin's `frames` (its reports, or its answer) write the trimmed id, quoted where needed: a
// backslash at its end would escape their closing quote, and no frame would name it readably.
/** @param {string} id @param {string} frames @returns {string} */
function replayIdToken(id, frames) {
  if (trimId(id) === "") throw new Error("the replay id is empty");
  const idToken = commandToken(id);
  if (trimId(id).endsWith("\\")) {
    throw new Error(`${JSON.stringify(id)} ends with a backslash once trimmed, which would escape the closing quote of the plugin's ${frames}`);
  }
  return idToken;
}

// A count of bytes, or null for "unknown", "-" or anything else that is not one.
/** @param {string | undefined} word @returns {number | null} */
function count(word) {
  return word !== undefined && /^\d+$/.test(word) ? Number(word) : null;
}

/**
 * An event of the plugin or of a request; its own fields are listed where it is sent.
 */
export class PluginEvent extends Event {
  /**
   * @param {string} type
   * @param {Record<string, unknown>} [fields]
   */
  constructor(type, fields = {}) {
    super(type);
    Object.assign(this, fields);
  }
}

/**
 * @typedef {"sent" | "acknowledged" | "downloading" | "playing" | "failed" | "lost"} RequestState
 */

/**
 * One replay request. Events, in order (a plugin without reports sends only the first):
 * - "acknowledged" {text}: the plugin took the request. Should the plugin leave this line out,
 *   the request's reports still come: they show that it took it;
 * - "started" {total}: its download started (total in bytes, null when the site did not say),
 *   or it joined one that runs;
 * - "progress" {received, total}: bytes so far, at most 4 times a second;
 * - "playing" {source}: "cached" (from the plugin's cache) or "downloaded"; the end;
 * - "failed" {reason, status}: one of FAILURE_REASONS or a later one, and the HTTP status or
 *   null; the end;
 * - "lost" {why}: no more reports will come: "closed" (the connection ended) or "evicted"
 *   (too many requests awaited their end);
 * - "report" {report}: every report, also those this module does not know.
 */
export class ReplayRequest extends EventTarget {
  /**
   * @param {string} id
   * @param {boolean} reports
   */
  constructor(id, reports) {
    super();
    /** The id as the page gave it. */
    this.id = id;
    /** The id as the plugin's reports name it. */
    this.trimmedId = trimId(id);
    /** Whether the plugin reports on this request (it answered the probe "true reports"). */
    this.reports = reports;
    /** @type {RequestState} */
    this.state = "sent";
    /** @type {number | null} */
    this.received = null;
    /** @type {number | null} */
    this.total = null;
    this.started = false;
  }

  /** Whether nothing more will come for this request. */
  get finished() {
    return this.state === "playing" || this.state === "failed" || this.state === "lost" ||
      (this.state === "acknowledged" && !this.reports);
  }

  /** @param {string} type @param {Record<string, unknown>} [fields] */
  _emit(type, fields) {
    this.dispatchEvent(new PluginEvent(type, fields));
  }
}

/**
 * @typedef {"connecting" | "waiting-for-permission" | "available" | "no-answer" | "not-running" | "blocked"} PluginState
 * - connecting: a connection is being made;
 * - waiting-for-permission: it is, and the browser's permission to reach this machine is
 *   undecided: the browser may be asking the user, and the connection waits for the answer;
 * - available: the plugin answered the probe (see `reports`);
 * - no-answer: something holds the port and did not answer the probe;
 * - not-running: no connection. Where `permission` is "prompt" the browser may also have asked
 *   and had the question closed unanswered: a page cannot tell these apart;
 * - blocked: the browser refused this site the permission to reach this machine.
 */

/**
 * @typedef {object} PluginOptions
 * @property {string} [url] the plugin's WebSocket (PLUGIN_URL)
 * @property {number} [probeTimeoutMs] how long the probe may go unanswered
 * @property {number} [firstRetryMs] the first pause before connecting again by itself
 * @property {number} [lastRetryMs] the longest pause, reached by doubling
 * @property {typeof WebSocket} [WebSocket] the WebSocket class (the browser's)
 * @property {Permissions | null} [permissions] navigator.permissions, or null for none
 * @property {boolean} [servedFromThisMachine] whether the page comes from the player's own
 *   machine, which browsers let reach the plugin without asking: by default, whether its host
 *   name is one of this machine's (localhost, a name under .localhost, 127.x.x.x, [::1])
 */

/**
 * The plugin as a page sees it. Events:
 * - "statechange" {state, permission, reports, library}: see those properties;
 * - "retry" {delayMs}: without a connection, the next attempt comes by itself in delayMs (the
 *   pause doubles from one attempt to the next, up to lastRetryMs, and starts again from
 *   firstRetryMs once the plugin answered). None while the permission is "prompt" or
 *   "denied": an attempt could put the browser's question to the user again; a change of the
 *   permission, or retry(), connects then. A page served from this machine needs no
 *   permission (its `permission` is null) and so always tries again;
 * - "message" {direction, text}: every text sent ("sent", with the token written "<token>")
 *   and received ("received").
 */
export class TarnwickPlugin extends EventTarget {
  /** @type {WebSocket | null} */
  #socket = null;
  /** @type {PluginState} */
  #state = "connecting";
  /** @type {"granted" | "denied" | "prompt" | null} */
  #permission = null;
  // The name under which this browser knows the permission, once found.
  /** @type {string | null} */
  #permissionName = null;
  /** @type {boolean | null} */
  #reports = null;
  /** @type {boolean | null} */
  #library = null;
  /** @type {PermissionStatus | null | undefined} undefined until looked up */
  #permissionStatus = undefined;
  // Known from the page's host name, or learnt when a connection opens while the permission
  // reads "prompt": this page needs none (it is served from this machine), so a failed
  // connection asks no question, and a connection under way waits for no answer.
  #permissionNotNeeded;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  #probeTimer = undefined;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  #retryTimer = undefined;
  #retryDelay;
  #started = false;
  // Set once the permission is followed: a page that closes and starts again keeps one listener.
  #permissionWatched = false;
  // Requests of this connection that await their acknowledgement or, with reports, their end,
  // oldest first. Acknowledgements and reports name their request's id, so that one line the
  // plugin left out, or one too many, never gives another request its outcome.
  /** @type {ReplayRequest[]} */
  #awaiting = [];
  // Library queries of this connection sent and awaiting their answer, oldest first, and those
  // that wait to be sent until an answer makes room.
  /** @type {LibraryQuery[]} */
  #queries = [];
  /** @type {LibraryQuery[]} */
  #queriesToSend = [];
  /** @type {{code: number, reason: string} | null} */
  #lastClose = null;
  #shown = "";
  #options;

  /** @param {PluginOptions} [options] */
  constructor(options = {}) {
    super();
    this.#options = {
      url: options.url ?? PLUGIN_URL,
      probeTimeoutMs: options.probeTimeoutMs ?? PROBE_ANSWER_TIMEOUT_MS,
      firstRetryMs: options.firstRetryMs ?? FIRST_RETRY_MS,
      lastRetryMs: options.lastRetryMs ?? LAST_RETRY_MS,
      WebSocket: options.WebSocket ?? globalThis.WebSocket,
      permissions: options.permissions !== undefined ? options.permissions : (globalThis.navigator?.permissions ?? null),
    };
    this.#permissionNotNeeded = options.servedFromThisMachine ?? LOOPBACK_HOST.test(globalThis.location?.hostname ?? "");
    this.#retryDelay = this.#options.firstRetryMs;
  }

  /** @returns {PluginState} */
  get state() { return this.#state; }

  /**
   * The browser's permission to reach this machine as it bears on this page: "granted",
   * "denied", "prompt", or null where the browser has no such permission or the page needs
   * none.
   * @returns {"granted" | "denied" | "prompt" | null}
   */
  get permission() { return this.#permissionNotNeeded && this.#permission === "prompt" ? null : this.#permission; }

  /**
   * While available: whether the plugin sends reports. Otherwise null.
   * @returns {boolean | null}
   */
  get reports() { return this.#state === "available" ? this.#reports : null; }

  /**
   * While available: whether the plugin answers library queries on this connection (see
   * isInLibrary). Otherwise null.
   * @returns {boolean | null}
   */
  get library() { return this.#state === "available" ? this.#library : null; }

  /**
   * The close status and reason of the last connection that ended, if it had opened.
   * @returns {{code: number, reason: string} | null}
   */
  get lastClose() { return this.#lastClose; }

  /** Connects, and keeps connecting again by itself while the page may, until close(). */
  start() {
    if (this.#started) return;
    this.#started = true;
    if (!this.#permissionWatched) {
      this.#permissionWatched = true;
      this.#watchPermission();
    }
    this.#connect();
  }

  /** Connects now, whatever the permission: for a user's "Retry". */
  retry() {
    if (!this.#started) {
      this.start();
      return;
    }
    this.#retryDelay = this.#options.firstRetryMs;
    this.#connect();
  }

  /** Closes the connection and stops connecting again. */
  close() {
    this.#started = false;
    clearTimeout(this.#retryTimer);
    clearTimeout(this.#probeTimer);
    const socket = this.#socket;
    this.#socket = null;
    this.#loseRequests();
    if (socket) socket.close();
    this.#setState("not-running");
  }

  /**
   * Asks the plugin to download (or take from its cache) and play a replay. Throws, sending
   * nothing, when the plugin is not available or a value cannot be sent (the Error says why).
   * @param {string} id
   * @param {string} token the download link's token; this module keeps no copy of it
   * @returns {ReplayRequest}
   */
  request(id, token) {
    requireText(id, "the replay id");
    requireText(token, "the token");
    if (this.#state !== "available" || !this.#socket) throw new Error(`the plugin is not available (${this.#state})`);
    const idToken = replayIdToken(id, "reports");
    if (token === "") throw new Error("the token is empty");
    let tokenToken;
    try {
      tokenToken = commandToken(token);
    } catch (error) {
      // The message would show the token, which is a credential.
      const why = /backslash/.test(/** @type {Error} */ (error).message) ? "it ends with a backslash" : "it holds half of a UTF-16 character";
      throw new Error(`the token cannot be sent: ${why}`);
    }
    const text = `${KEYWORD} ${idToken} ${tokenToken}`;
    if (new TextEncoder().encode(text).length > MAX_MESSAGE_BYTES) {
      throw new Error(`the request would be over ${MAX_MESSAGE_BYTES} bytes, which the plugin refuses by closing the connection`);
    }
    const request = new ReplayRequest(id, this.#reports === true);
    if (this.#awaiting.length >= MAX_OPEN_REQUESTS) {
      const oldest = /** @type {ReplayRequest} */ (this.#awaiting.shift());
      oldest.state = "lost";
      oldest._emit("lost", { why: "evicted" });
    }
    this.#awaiting.push(request);
    this.#send(text, `${KEYWORD} ${idToken} <token>`);
    return request;
  }

  /**
   * Asks the plugin whether the replay is in the player's library (the plugin's cache): then a
   * request for it plays at once, without a download. Resolves with true or false, or with null
   * where the plugin cannot tell: it could not read its cache ("unknown"), the connection ended
   * before the answer, or the plugin does not answer library queries (`library` is not true;
   * then nothing is sent). At most 64 queries are sent at a time; the others wait their turn. Throws, sending nothing, when the id
   * cannot be sent (a TypeError when it is not text).
   * @param {string} id
   * @returns {Promise<boolean | null>}
   */
  isInLibrary(id) {
    requireText(id, "the replay id");
    const idToken = replayIdToken(id, "answer");
    if (this.library !== true || !this.#socket) return Promise.resolve(null);
    return new Promise((resolve) => {
      this.#queriesToSend.push({ trimmedId: trimId(id), text: `${LIBRARY_KEYWORD} ${idToken}`, settle: resolve });
      this.#sendQueries();
    });
  }

  #sendQueries() {
    while (this.#queries.length < MAX_QUERIES_SENT && this.#queriesToSend.length > 0) {
      const query = /** @type {LibraryQuery} */ (this.#queriesToSend.shift());
      this.#queries.push(query);
      this.#send(query.text);
    }
  }

  // `logged` is what the "message" event shows: the text without its secrets. Only while a
  // connection is open.
  /** @param {string} text @param {string} [logged] */
  #send(text, logged = text) {
    /** @type {WebSocket} */ (this.#socket).send(text);
    this.#emit("message", { direction: "sent", text: logged });
  }

  /** @param {string} type @param {Record<string, unknown>} [fields] */
  #emit(type, fields) {
    this.dispatchEvent(new PluginEvent(type, fields));
  }

  // Tells the page when what it shows may change: the state, or the permission that a page
  // names in its advice.
  /** @param {PluginState} state */
  #setState(state) {
    const shown = `${state} ${this.permission}`;
    this.#state = state;
    if (shown === this.#shown) return;
    this.#shown = shown;
    this.#emit("statechange", { state, permission: this.permission, reports: this.reports, library: this.library });
  }

  // Finds the permission once and follows its changes: a user who allows the site in its
  // settings is answered with a connection at once, without asking again.
  async #watchPermission() {
    const status = await this.#permissionStatusNow();
    if (!status) return;
    status.addEventListener("change", () => {
      this.#permission = /** @type {any} */ (status.state);
      if (!this.#started || this.#socket) return;  // a connection under way decides by itself
      if (status.state === "granted") {
        this.retry();
      } else {
        this.#settleWithoutConnection();
      }
    });
  }

  /** @returns {Promise<PermissionStatus | null>} */
  async #permissionStatusNow() {
    if (this.#permissionStatus === undefined) {
      let found = null;
      const permissions = this.#options.permissions;
      for (const name of ACCESS_PERMISSION_NAMES) {
        if (!permissions) break;
        try {
          found = await permissions.query(/** @type {any} */ ({ name }));
          this.#permissionName = name;
          break;
        } catch {
          // A name this browser does not know: try the next one.
        }
      }
      // Another call may have found it meanwhile: keep one, so that one listener follows it.
      if (this.#permissionStatus === undefined) this.#permissionStatus = found;
    }
    this.#permission = this.#permissionStatus ? /** @type {any} */ (this.#permissionStatus.state) : null;
    return this.#permissionStatus;
  }

  // The permission as the browser holds it now, asked afresh: the state of a status found
  // earlier may not yet show an answer the browser applied just before the connection failed.
  async #permissionNowAsked() {
    await this.#permissionStatusNow();
    const permissions = this.#options.permissions;
    if (!this.#permissionName || !permissions) return;
    try {
      const status = await permissions.query(/** @type {any} */ ({ name: this.#permissionName }));
      this.#permission = /** @type {any} */ (status.state);
    } catch {
      // Known a moment ago: keep what the status found then says.
    }
  }

  #connect() {
    clearTimeout(this.#probeTimer);
    clearTimeout(this.#retryTimer);
    const previous = this.#socket;
    this.#socket = null;
    if (previous) {
      this.#loseRequests();
      previous.close();
    }
    this.#attempt(true);
  }

  // `visible`: the attempt shows "connecting"; a background attempt after a failure leaves the
  // state as it is until the plugin answers, so that the page does not flicker.
  /** @param {boolean} visible */
  #attempt(visible) {
    const socket = new this.#options.WebSocket(this.#options.url);
    this.#socket = socket;
    socket.binaryType = "arraybuffer";
    let opened = false;
    if (visible) this.#setState("connecting");
    // While the browser's question is open the connection waits for the answer.
    this.#permissionStatusNow().then(() => {
      if (this.#socket === socket && !opened && this.#state === "connecting" && this.permission === "prompt") {
        this.#setState("waiting-for-permission");
      }
    });
    socket.addEventListener("open", () => {
      if (this.#socket !== socket) return;
      opened = true;
      // Reached while the permission is undecided: this page needs none.
      this.#permissionStatusNow().then(() => {
        if (this.#permission === "prompt") this.#permissionNotNeeded = true;
      });
      if (this.#state === "waiting-for-permission") this.#setState("connecting");
      this.#send(PROBE);
      this.#probeTimer = setTimeout(() => {
        if (this.#socket === socket && this.#state !== "available") this.#setState("no-answer");
      }, this.#options.probeTimeoutMs);
    });
    socket.addEventListener("message", (event) => {
      if (this.#socket !== socket) return;
      const text = typeof event.data === "string" ? event.data : new TextDecoder().decode(event.data);
      this.#emit("message", { direction: "received", text });
      this.#receive(text);
    });
    // A failed connection also ends here, after its error event, which tells a page nothing of
    // why it failed: the permission's state, read after the browser has applied the user's
    // answer, does.
    socket.addEventListener("close", async (event) => {
      if (this.#socket !== socket) return;
      clearTimeout(this.#probeTimer);
      this.#socket = null;
      if (opened) this.#lastClose = { code: event.code, reason: event.reason };
      this.#loseRequests();
      await this.#permissionNowAsked();
      // retry() or close() may have come meanwhile.
      if (this.#socket || !this.#started) return;
      this.#settleWithoutConnection();
    });
  }

  // Without a connection: says why, and connects again later only where that cannot put the
  // browser's question to the user again and again.
  #settleWithoutConnection() {
    clearTimeout(this.#retryTimer);
    const permission = this.permission;
    if (permission === "denied") {
      this.#setState("blocked");
      return;
    }
    this.#setState("not-running");
    if (permission === "prompt") return;
    const delay = this.#retryDelay;
    this.#retryDelay = Math.min(delay * 2, this.#options.lastRetryMs);
    this.#retryTimer = setTimeout(() => {
      if (this.#started && !this.#socket) this.#attempt(false);
    }, delay);
    this.#emit("retry", { delayMs: delay });
  }

  /** @param {string} text */
  #receive(text) {
    if (text.startsWith(ACKNOWLEDGEMENT_PREFIX)) {
      const id = text.slice(ACKNOWLEDGEMENT_PREFIX.length);
      const request = this.#awaiting.find((r) => r.state === "sent" && r.id === id);
      if (!request) return;
      request.state = "acknowledged";
      if (!request.reports) this.#forget(request);
      request._emit("acknowledged", { text });
      return;
    }
    const report = parseReport(text);
    if (report) {
      this.#report(report);
      return;
    }
    const answer = parseLibraryAnswer(text);
    if (answer) {
      this.#answer(answer);
      return;
    }
    // "true", "true reports" or "true reports library": each word says what this plugin does
    // for this connection.
    const words = text.split(" ");
    if (words[0] === "true" && this.#state !== "available") {
      clearTimeout(this.#probeTimer);
      this.#retryDelay = this.#options.firstRetryMs;
      this.#reports = words[1] === "reports";
      this.#library = this.#reports && words[2] === "library";
      this.#setState("available");
    }
  }

  // Answers name the replay, not the query: the oldest query for that replay takes it.
  /** @param {{id: string, what: string}} answer */
  #answer(answer) {
    const index = this.#queries.findIndex((query) => query.trimmedId === answer.id);
    if (index < 0) return;
    const [query] = this.#queries.splice(index, 1);
    query.settle(answer.what === "cached" ? true : answer.what === "not-cached" ? false : null);
    this.#sendQueries();
  }

  // Reports name the replay, not the request: where one connection has asked for the same
  // replay more than once, "started" goes to the first of them not yet started, "progress" to
  // every started one (they share the download), and an end to the first of them. A report
  // also goes to a request whose acknowledgement never came: the plugin took it all the same.
  /** @param {Report} report */
  #report(report) {
    const same = this.#awaiting.filter((request) => request.reports && request.trimmedId === report.id);
    if (same.length === 0) return;
    const [first] = same;
    switch (report.what) {
      case "started": {
        const request = same.find((r) => !r.started) ?? first;
        request.started = true;
        request.state = "downloading";
        request.total = count(report.fields[0]);
        request._emit("report", { report });
        request._emit("started", { total: request.total });
        return;
      }
      case "progress": {
        const started = same.filter((r) => r.started);
        for (const request of started.length > 0 ? started : [first]) {
          request.state = "downloading";
          request.received = count(report.fields[0]);
          request.total = count(report.fields[1]);
          request._emit("report", { report });
          request._emit("progress", { received: request.received, total: request.total });
        }
        return;
      }
      case "playing":
        this.#end(first, "playing", { source: report.fields[0] ?? "" }, report);
        return;
      case "failed":
        this.#end(first, "failed", { reason: report.fields[0] ?? "", status: count(report.fields[1]) }, report);
        return;
      default:
        if (first.state === "sent") first.state = "acknowledged";
        first._emit("report", { report });
    }
  }

  /**
   * @param {ReplayRequest} request
   * @param {"playing" | "failed"} state
   * @param {Record<string, unknown>} fields
   * @param {Report} report
   */
  #end(request, state, fields, report) {
    this.#forget(request);
    request.state = state;
    request._emit("report", { report });
    request._emit(state, fields);
  }

  /** @param {ReplayRequest} request */
  #forget(request) {
    this.#awaiting.splice(this.#awaiting.indexOf(request), 1);
  }

  // No report or answer comes over another connection: the requests and queries of this one are
  // over for the page.
  #loseRequests() {
    const queries = [...this.#queries, ...this.#queriesToSend];
    this.#queries = [];
    this.#queriesToSend = [];
    for (const query of queries) query.settle(null);
    const lost = this.#awaiting;
    this.#awaiting = [];
    for (const request of lost) {
      request.state = "lost";
      request._emit("lost", { why: "closed" });
    }
  }
}
