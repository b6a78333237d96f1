// A replay site's page, typed: it finds the plugin, marks the replays that are in the player's
// library, and plays one on a click with a new download link from the site. It imports the
// site kit as a site installs it (npm install tarnwick-plugin), never its source file.
import {
  FAILURE_REASONS, TarnwickPlugin, type FailureReason, type PluginState, type ReplayRequest,
} from "tarnwick-plugin";

interface Replay {
  id: string;
  title: string;
}

const plugin = new TarnwickPlugin({ firstRetryMs: 2000 });

const STATUS: Record<PluginState, string> = {
  connecting: "Connecting to the game",
  "waiting-for-permission": "Your browser may ask whether this site may reach the game: choose Allow",
  available: "The game is ready",
  "no-answer": "Something else answers on the game's port",
  "not-running": "Start the game to play replays from here",
  blocked: "Your browser blocked this site from reaching the game",
};

const REASONS: Record<FailureReason, string> = {
  refused: "The download link expired: play it again",
  "not-found": "This replay is gone from the site",
  "http-status": "The site could not send the replay",
  unreachable: "The game could not reach the site",
  "cut-short": "The download was interrupted: try again",
  stalled: "The download stalled: try again",
  "disk-full": "Not enough space on your disk",
  "cache-error": "The game cannot write its replay cache",
  "invalid-id": "The game cannot store this replay",
  busy: "The game is downloading as many replays as it can",
  "no-site": "The game's replay website setting is not valid",
};

function failureText(reason: string, status: number | null): string {
  const known = (FAILURE_REASONS as readonly string[]).includes(reason) ? REASONS[reason as FailureReason] : undefined;
  return `${known ?? `The game could not open the replay (${reason})`}${status === null ? "" : ` (HTTP ${status})`}`;
}

function show(element: HTMLElement, text: string): void {
  element.textContent = text;
}

async function newToken(replay: Replay): Promise<string> {
  const response = await fetch(`/api/replays/${encodeURIComponent(replay.id)}/token`, { method: "POST" });
  const body: unknown = await response.json();
  if (!response.ok || typeof body !== "object" || body === null || !("token" in body) || typeof body.token !== "string") {
    throw new Error(`the site gave no download link (HTTP status ${response.status})`);
  }
  return body.token;
}

async function markIfInLibrary(replay: Replay, mark: HTMLElement): Promise<void> {
  const inLibrary: boolean | null = await plugin.isInLibrary(replay.id);
  mark.hidden = inLibrary !== true;
}

async function play(replay: Replay, status: HTMLElement, mark: HTMLElement): Promise<void> {
  const request: ReplayRequest = plugin.request(replay.id, await newToken(replay));
  request.addEventListener("progress", (event) => {
    const total = event.total === null ? "" : ` of ${event.total}`;
    show(status, `Downloading: ${event.received ?? 0}${total} bytes`);
  });
  request.addEventListener("playing", (event) => {
    show(status, event.source === "cached" ? "Playing from your library" : "Playing in the game");
    if (event.source === "downloaded") void markIfInLibrary(replay, mark);
  });
  request.addEventListener("failed", (event) => show(status, failureText(event.reason, event.status)));
  request.addEventListener("lost", (event) => show(status, event.why === "closed" ? "The game has gone" : "No longer followed"));
}

export function showReplays(replays: readonly Replay[], list: HTMLElement, status: HTMLElement): void {
  const marks = new Map<Replay, HTMLElement>();
  plugin.addEventListener("statechange", (event) => {
    show(status, STATUS[event.state]);
    for (const [replay, mark] of marks) {
      if (event.library === true) void markIfInLibrary(replay, mark);
      else mark.hidden = true;
    }
  });
  for (const replay of replays) {
    const item = document.createElement("li");
    const mark = document.createElement("span");
    mark.textContent = "in your library";
    mark.hidden = true;
    marks.set(replay, mark);
    const replayStatus = document.createElement("span");
    const button = document.createElement("button");
    button.textContent = `Play ${replay.title}`;
    button.addEventListener("click", () => {
      play(replay, replayStatus, mark).catch((error: unknown) => show(replayStatus, `Not sent: ${String(error)}`));
    });
    item.append(button, mark, replayStatus);
    list.append(item);
  }
  plugin.start();
}

// What the declarations refuse, with what they expected instead. The type check fails should
// one of these lines stop being an error.
export function mistakes(request: ReplayRequest): void {
  // @ts-expect-error Argument of type 'null' is not assignable to parameter of type 'string'.
  plugin.request(null, "token");
  // @ts-expect-error Argument of type 'number' is not assignable to parameter of type 'string'.
  plugin.request("demo-001", 12345);
  // @ts-expect-error Argument of type 'number' is not assignable to parameter of type 'string'.
  void plugin.isInLibrary(42);
  // @ts-expect-error Property 'source' does not exist on type 'DownloadProgressEvent'.
  request.addEventListener("progress", (event) => event.source);
  // @ts-expect-error Object literal may only specify known properties, and 'retryMs' does not exist in type 'PluginOptions'.
  void new TarnwickPlugin({ retryMs: 1000 });
  // @ts-expect-error Type '"running"' is not assignable to type 'PluginState'.
  const state: PluginState = "running";
  void state;
  // @ts-expect-error Cannot assign to 'state' because it is a read-only property.
  plugin.state = "available";
}
