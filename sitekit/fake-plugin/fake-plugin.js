// A stand-in for the Tarnwick Replay Player, for a site's tests and CI where the game cannot
// run: it listens where the plugin does and keeps the plugin's rules (docs/protocol.md: the
// Origin, the frames, the quoting, the replies, the reports and the library), while the test
// tells it what each replay request ends in. A model, not a second plugin: nothing is
// downloaded or played.
//
//   import { FakePlugin } from "tarnwick-plugin/fake-plugin";
//   const plugin = new FakePlugin({ site: "localhost:8443", replays: { "demo-001": { end: 403 } } });
//   await plugin.start();
//   ...
//   await plugin.stop();

import http from "node:http";
import { WebSocketServer } from "ws";
import { ACKNOWLEDGEMENT_PREFIX, KEYWORD, MAX_MESSAGE_BYTES, tokenize, trimId } from "../tarnwick-plugin.js";
import { checkOutcome, Downloads } from "./downloads.js";
import { isUsableReplayId, reportToken } from "./replay-ids.js";

/** The plugin's port. */
export const DEFAULT_PORT = 20452;
/** The keyword of a library query. */
export const LIBRARY_KEYWORD = `${KEYWORD}_library`;
// A client that leaves more than this unread is closed (1008).
const MAX_UNREAD_BYTES = 256 * 1024;
// The plugin listens on this machine's loopback addresses only.
const LOOPBACK_ADDRESSES = ["127.0.0.1", "::1"];
// What a machine without IPv6 answers a listener on ::1.
const NO_IPV6 = new Set(["EADDRNOTAVAIL", "EAFNOSUPPORT"]);

// Whether a message's bytes are UTF-8 (a binary frame's need not be).
const utf8 = new TextDecoder("utf-8", { fatal: true });
function utf8Text(bytes) {
  try {
    return utf8.decode(bytes);
  } catch {
    return null;
  }
}

// Letter case aside, ASCII only, as origins are compared.
function asciiLower(text) {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// One page's connection: what it opted in to, and its frames.
class Connection {
  constructor(socket, fromSite) {
    this.socket = socket;
    this.fromSite = fromSite;
    this.wantsReports = false;
    this.wantsLibrary = false;
  }

  send(text) {
    if (this.socket.readyState !== this.socket.OPEN) return;
    if (this.socket.bufferedAmount + Buffer.byteLength(text) > MAX_UNREAD_BYTES) {
      this.socket.close(1008, "Replies not read");
      return;
    }
    this.socket.send(text);
  }

  // Reports go out after the replies of the message being handled, as the plugin's do.
  report(text) {
    setImmediate(() => this.send(text));
  }
}

export class FakePlugin {
  /**
   * @param {object} [options]
   * @param {number} [options.port] 20452 by default; 0 for any free port
   * @param {string} [options.site] the plugin's site setting: pages of https:// + it may connect
   * @param {Record<string, import("./downloads.js").Outcome>} [options.replays] what a request
   *   for each (trimmed) id ends in; any other id ends as the site answers an unknown replay (404)
   * @param {Iterable<string>} [options.library] the ids of the replays in the player's cache
   */
  constructor({ port = DEFAULT_PORT, site = "tarnwick.com", replays = {}, library = [] } = {}) {
    this.port = port;
    this.site = site;
    for (const [id, outcome] of Object.entries(replays)) checkOutcome(id, outcome);
    this.replays = new Map(Object.entries(replays));
    /** The trimmed ids in the player's library: a request plays them at once. */
    this.library = new Set(library);
    this.downloads = new Downloads((id) => this.replays.get(id) ?? { end: 404 }, this.library);
    this.servers = [];
    this.sockets = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
  }

  /** The Origin of the site's pages, as the plugin writes it (port 443 left out). */
  get siteOrigin() {
    return `https://${this.site.replace(/:443$/, "")}`;
  }

  /**
   * Tells the fake what a request for this trimmed id ends in from now on.
   * @param {string} id
   * @param {import("./downloads.js").Outcome} outcome
   */
  tell(id, outcome) {
    checkOutcome(id, outcome);
    this.replays.set(id, outcome);
  }

  /**
   * Listens on 127.0.0.1 and ::1 (or on 127.0.0.1 alone where the machine has no IPv6, as in
   * many containers); resolves with the port. A port another program holds is a failure.
   */
  async start() {
    try {
      for (const address of LOOPBACK_ADDRESSES) {
        const server = http.createServer((_request, response) => {
          response.writeHead(426, { "Content-Type": "text/plain" }).end("A WebSocket only\n");
        });
        server.on("upgrade", (request, socket, head) => this.#upgrade(request, socket, head));
        try {
          await new Promise((resolve, reject) => {
            server.once("error", reject);
            server.listen(this.port, address, resolve);
          });
        } catch (error) {
          if (address === "::1" && NO_IPV6.has(error.code)) continue;
          throw error;
        }
        this.servers.push(server);
        this.port = server.address().port;
      }
    } catch (error) {
      await this.stop();
      throw error;
    }
    return this.port;
  }

  /** As when the game unloads the plugin: every page is closed with 1001 "Server stopping". */
  async stop() {
    this.downloads.stopAll();
    const open = [...this.sockets.clients];
    for (const socket of open) socket.close(1001, "Server stopping");
    const closed = this.servers.map((server) => new Promise((resolve) => server.close(resolve)));
    this.servers = [];
    // A client that does not answer the close is dropped, as the plugin drops it.
    setTimeout(() => { for (const socket of open) socket.terminate(); }, 30).unref();
    await Promise.all(closed);
  }

  // Pages of the site's Origin, and programs that send none, may connect; any other gets 403.
  #upgrade(request, socket, head) {
    const origin = request.headers.origin ?? "";
    const fromSite = origin !== "" && asciiLower(origin) === asciiLower(this.siteOrigin);
    if (origin !== "" && !fromSite) {
      socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    this.sockets.handleUpgrade(request, socket, head, (webSocket) => {
      const connection = new Connection(webSocket, fromSite);
      // A frame over the size or a text frame that is not UTF-8: ws closes the connection with
      // the plugin's status (1009, 1007), and the error only says why.
      webSocket.on("error", () => {});
      // Text and binary frames alike: a text frame that is not UTF-8 never gets here (1007).
      webSocket.on("message", (data) => this.#onMessage(connection, data));
    });
  }

  // One message: its rows answered in order, reports after them.
  #onMessage(connection, bytes) {
    // The tokenizer's special characters are ASCII, which no byte of a longer UTF-8 character
    // is: the message is split byte for byte, and each token is read as UTF-8 only when used.
    const rows = tokenize(bytes.toString("latin1")).map((row) => row.map((token) => Buffer.from(token, "latin1")));
    const requested = new Map();
    for (const row of rows) {
      if (row.length < 2) continue;
      const keyword = row[0].toString("latin1");
      if (keyword === LIBRARY_KEYWORD) {
        if (!connection.wantsLibrary) continue;
        const id = utf8Text(row[1]);
        // Its answer could not be a text frame: nothing more of the message is read.
        if (id === null) return;
        this.#answerLibraryQuery(connection, id);
        continue;
      }
      if (keyword !== KEYWORD) continue;
      if (row[1].toString("latin1") === "available") {
        this.#answerProbe(connection, row.slice(2).map((word) => word.toString("latin1")));
        return;
      }
      const id = utf8Text(row[1]);
      // Its acknowledgement could not be a text frame: nothing more of the message is read.
      if (id === null) return;
      this.#request(connection, requested, id);
      connection.send(`${ACKNOWLEDGEMENT_PREFIX}${id}`);
    }
  }

  #answerProbe(connection, words) {
    if (words[0] !== "reports") {
      connection.send("true");
      return;
    }
    connection.wantsReports = true;
    // Only a page of the site may ask the library; once it did, it may for as long as it stays.
    const library = words[1] === "library" && connection.fromSite;
    connection.wantsLibrary ||= library;
    connection.send(library ? "true reports library" : "true reports");
  }

  // Rows that name one replay again are one request more of the first.
  #request(connection, requested, id) {
    const trimmedId = trimId(id);
    if (requested.has(trimmedId)) requested.get(trimmedId)?.joinedAgain();
    else requested.set(trimmedId, this.downloads.request(trimmedId, connection));
  }

  #answerLibraryQuery(connection, id) {
    const trimmedId = trimId(id);
    const cached = isUsableReplayId(trimmedId) && this.library.has(trimmedId);
    connection.send(`${LIBRARY_KEYWORD} ${reportToken(trimmedId)} ${cached ? "cached" : "not-cached"}`);
  }
}
