// Types of tarnwick-plugin.js, written to follow its JSDoc and code: what each event carries,
// the states, the options, the failure reasons. docs/protocol.md describes the protocol. The
// project's tests have tsc hold the module, as its JSDoc types it, to these declarations, so
// that a change to one without the other fails; the fields of each event, which the module
// sends as plain properties, are held by the module's own tests.

/** The version of the protocol the module speaks: 1 the probe and requests, 2 reports, 3 library queries. */
export declare const PROTOCOL_VERSION: 3;
/** The plugin's address on the player's machine. */
export declare const PLUGIN_URL: "ws://localhost:20452";
/** The first word of every command the plugin takes. */
export declare const KEYWORD: "tarnwick_viewer";
/** The first word of every report the plugin sends. */
export declare const REPORT_KEYWORD: "tarnwick_viewer_report";
/** The first word of a library query and of its answer. */
export declare const LIBRARY_KEYWORD: "tarnwick_viewer_library";
/** The probe, opting in to reports and to library queries. */
export declare const PROBE: string;
/**
 * The plugin's acknowledgement of a request, followed by the id as the plugin read it: with its
 * quoting undone, not trimmed.
 */
export declare const ACKNOWLEDGEMENT_PREFIX: "Attempting to download and open the replay with id ";
/** The largest message the plugin takes: a larger one closes the connection (1009). */
export declare const MAX_MESSAGE_BYTES: number;

/** Why a request may fail, as the plugin names it. */
export type FailureReason =
  | "refused" | "not-found" | "http-status" | "unreachable" | "cut-short" | "stalled" | "disk-full"
  | "cache-error" | "invalid-id" | "busy" | "no-site";
/** The failure reasons this module knows; later plugins may add others. */
export declare const FAILURE_REASONS: readonly FailureReason[];

/**
 * The value as one token of a command. Throws a TypeError when the value is not text, and an
 * Error saying why when the plugin could not read it back.
 */
export declare function commandToken(value: string): string;
/**
 * Splits a message exactly as the plugin does: rows at ";" (ending with the token under way,
 * even an empty one: `a b ;c` is [["a", "b", ""], ["c"]]), tokens at spaces, nothing after "//".
 */
export declare function tokenize(text: string): string[][];
/** The id as the plugin names it in its reports and its cache: without ASCII whitespace at either end. */
export declare function trimId(id: string): string;

/** A report frame taken apart: the replay's (trimmed) id, what happened, and the words after. */
export interface Report {
  id: string;
  what: string;
  fields: string[];
}
/** The report in a frame, or null when the frame is no report. */
export declare function parseReport(text: string): Report | null;

/** An event of the plugin or of a request; its own fields are those of the event types below. */
export declare class PluginEvent extends Event {
  constructor(type: string, fields?: Record<string, unknown>);
}

/** "acknowledged": the plugin took the request; the only event from a plugin without reports. */
export interface AcknowledgedEvent extends PluginEvent {
  readonly text: string;
}
/** "started": its download started, or it joined one that runs; total in bytes, null when the site did not say. */
export interface StartedEvent extends PluginEvent {
  readonly total: number | null;
}
/** "progress": bytes so far, at most 4 times a second; null where the plugin sent no count. */
export interface DownloadProgressEvent extends PluginEvent {
  readonly received: number | null;
  readonly total: number | null;
}
/** "playing": the end; from the plugin's cache, or downloaded (a later plugin may send another word). */
export interface PlayingEvent extends PluginEvent {
  readonly source: "cached" | "downloaded" | (string & {});
}
/** "failed": the end; a reason of FAILURE_REASONS or a later one, and the HTTP status or null. */
export interface FailedEvent extends PluginEvent {
  readonly reason: FailureReason | (string & {});
  readonly status: number | null;
}
/** "lost": no more reports will come: the connection ended, or too many requests awaited their end. */
export interface LostEvent extends PluginEvent {
  readonly why: "closed" | "evicted";
}
/** "report": every report, also those this module does not know. */
export interface ReportEvent extends PluginEvent {
  readonly report: Report;
}

export interface ReplayRequestEventMap {
  acknowledged: AcknowledgedEvent;
  started: StartedEvent;
  progress: DownloadProgressEvent;
  playing: PlayingEvent;
  failed: FailedEvent;
  lost: LostEvent;
  report: ReportEvent;
}

export type RequestState = "sent" | "acknowledged" | "downloading" | "playing" | "failed" | "lost";

/** One replay request, made by TarnwickPlugin.request(). */
export declare class ReplayRequest extends EventTarget {
  constructor(id: string, reports: boolean);
  /** The id as the page gave it. */
  readonly id: string;
  /** The id as the plugin's reports name it. */
  readonly trimmedId: string;
  /** Whether the plugin reports on this request (it answered the probe "true reports"). */
  readonly reports: boolean;
  readonly state: RequestState;
  readonly received: number | null;
  readonly total: number | null;
  /** Whether its download has started (a "started" report came). */
  readonly started: boolean;
  /** Whether nothing more will come for this request. */
  readonly finished: boolean;
  addEventListener<K extends keyof ReplayRequestEventMap>(
    type: K, listener: (this: ReplayRequest, event: ReplayRequestEventMap[K]) => unknown,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof ReplayRequestEventMap>(
    type: K, listener: (this: ReplayRequest, event: ReplayRequestEventMap[K]) => unknown,
    options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | EventListenerOptions): void;
}

/**
 * - connecting: a connection is being made;
 * - waiting-for-permission: it is, and the browser may be asking the user whether this site may
 *   reach this machine;
 * - available: the plugin answered the probe (see `reports` and `library`);
 * - no-answer: something holds the port and did not answer the probe;
 * - not-running: no connection;
 * - blocked: the browser refused this site the permission to reach this machine.
 */
export type PluginState = "connecting" | "waiting-for-permission" | "available" | "no-answer" | "not-running" | "blocked";

/** The browser's permission to reach this machine, as it bears on the page. */
export type AccessPermission = "granted" | "denied" | "prompt";

export interface PluginOptions {
  /** The plugin's WebSocket (PLUGIN_URL). */
  url?: string;
  /** How long the probe may go unanswered (3000 ms). */
  probeTimeoutMs?: number;
  /** The first pause before connecting again by itself (1000 ms). */
  firstRetryMs?: number;
  /** The longest pause, reached by doubling (30000 ms). */
  lastRetryMs?: number;
  /** The WebSocket class (the browser's). */
  WebSocket?: typeof WebSocket;
  /** navigator.permissions, or null for none. */
  permissions?: Permissions | null;
  /**
   * Whether the page comes from the player's own machine, which browsers let reach the plugin
   * without asking: by default, whether its host name is one of this machine's.
   */
  servedFromThisMachine?: boolean;
}

/** "statechange": what the page shows may change. */
export interface StateChangeEvent extends PluginEvent {
  readonly state: PluginState;
  readonly permission: AccessPermission | null;
  readonly reports: boolean | null;
  readonly library: boolean | null;
}
/** "retry": without a connection, the next attempt comes by itself in delayMs. */
export interface RetryEvent extends PluginEvent {
  readonly delayMs: number;
}
/** "message": every text sent (the token written "<token>") and received. */
export interface PluginMessageEvent extends PluginEvent {
  readonly direction: "sent" | "received";
  readonly text: string;
}

export interface TarnwickPluginEventMap {
  statechange: StateChangeEvent;
  retry: RetryEvent;
  message: PluginMessageEvent;
}

/** The plugin as a page sees it. */
export declare class TarnwickPlugin extends EventTarget {
  constructor(options?: PluginOptions);
  readonly state: PluginState;
  /** Null where the browser has no such permission or the page needs none. */
  readonly permission: AccessPermission | null;
  /** While available: whether the plugin sends reports. Otherwise null. */
  readonly reports: boolean | null;
  /** While available: whether the plugin answers library queries on this connection. Otherwise null. */
  readonly library: boolean | null;
  /** The close status and reason of the last connection that ended, if it had opened. */
  readonly lastClose: { code: number; reason: string } | null;
  /** Connects, and keeps connecting again by itself while the page may, until close(). */
  start(): void;
  /** Connects now, whatever the permission: for a user's "Retry". */
  retry(): void;
  /** Closes the connection and stops connecting again. */
  close(): void;
  /**
   * Asks the plugin to download (or take from its cache) and play a replay. Throws, sending
   * nothing, when the plugin is not available or a value cannot be sent (a TypeError when it is
   * not text).
   */
  request(id: string, token: string): ReplayRequest;
  /**
   * Whether the replay is in the player's library: true or false, or null where the plugin
   * cannot tell ("unknown", a lost connection, or a plugin that does not answer library
   * queries, which is then asked nothing). At most 64 are sent at a time; the rest wait.
   */
  isInLibrary(id: string): Promise<boolean | null>;
  addEventListener<K extends keyof TarnwickPluginEventMap>(
    type: K, listener: (this: TarnwickPlugin, event: TarnwickPluginEventMap[K]) => unknown,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof TarnwickPluginEventMap>(
    type: K, listener: (this: TarnwickPlugin, event: TarnwickPluginEventMap[K]) => unknown,
    options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | EventListenerOptions): void;
}
