"""The site's HTTP routes: the demo page, the catalogue, download tokens, checksums, statistics
and downloads."""

import gzip
import json
import re
import time
from dataclasses import dataclass
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler
from pathlib import Path
from typing import Optional
from urllib.parse import unquote

from .catalogue import Replay
from .content import DEFAULT_CHUNK_SIZE, replay_bytes, replay_chunks, replay_sha256
from .stats import DownloadStats
from .tokens import DownloadTokens

STATIC_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
}
# The page may talk to its own site and to a WebSocket on any port (the plugin's, or a stand-in
# during tests); everything else, external resources included, is refused by the browser.
PAGE_POLICY = "default-src 'self'; connect-src 'self' ws:; object-src 'none'; base-uri 'none'"
MAX_REQUEST_BODY = 64 * 1024
MODULE_NAME = "tarnwick-plugin.js"
# Paced sending writes this many chunks per second, so that a progress bar moves smoothly.
PACING_STEPS_PER_SECOND = 20


@dataclass(frozen=True)
class SiteConfig:
    catalogue: dict
    static_dir: Path
    # The plugin's module, served as /tarnwick-plugin.js: the site kit's own file, or one
    # unpacked from the kit's package.
    module_file: Path
    stats: DownloadStats
    tokens: DownloadTokens
    send_length: bool
    rate: Optional[int]  # bytes per second when pacing the replay body, None for full speed
    client_timeout: float
    log_requests: bool


class ReplaySiteHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TarnwickReplaySite/1"

    ROUTES = [
        (re.compile(r"/dl/replay/([^/]*)"), {"POST": "_download"}),
        (re.compile(r"/api/replays"), {"GET": "_catalogue"}),
        (re.compile(r"/api/replays/([^/]*)/token"), {"POST": "_new_token"}),
        (re.compile(r"/api/replays/([^/]*)/sha256"), {"GET": "_checksum"}),
        (re.compile(r"/api/stats"), {"GET": "_stats"}),
        (re.compile(r"/()"), {"GET": "_static"}),
        (re.compile(r"/([A-Za-z0-9_-]+\.[a-z]+)"), {"GET": "_static"}),
    ]

    @property
    def config(self) -> SiteConfig:
        return self.server.config

    def setup(self) -> None:
        self.timeout = self.config.client_timeout
        super().setup()
        # Runs on this request's own thread, under the timeout just set: see get_request.
        self.connection.do_handshake()

    def _dispatch(self) -> None:
        path, _, query = self.path.partition("?")
        for pattern, methods in self.ROUTES:
            match = pattern.fullmatch(path)
            if match is None:
                continue
            if not self._discard_request_body():
                return
            # HEAD is GET without the body: _send_body leaves the body out.
            route = methods.get("GET" if self.command == "HEAD" else self.command)
            if route is None:
                self._send_text(HTTPStatus.METHOD_NOT_ALLOWED, f"{self.command} is not allowed on {path}\n",
                                {"Allow": ", ".join(methods)})
                return
            getattr(self, route)(match.group(1) if pattern.groups else None, query)
            return
        if self._discard_request_body():
            self._send_text(HTTPStatus.NOT_FOUND, f"Nothing at {path}\n")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = _dispatch

    def _discard_request_body(self) -> bool:
        """Reads away a request body nobody needs, so the next request on a kept-alive
        connection starts where it should. Returns False when a response was already sent."""
        if "Transfer-Encoding" in self.headers:
            # Not worth decoding: answer, then drop the connection instead of resynchronising.
            self.close_connection = True
            return True
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_REQUEST_BODY:
            self.close_connection = True
            self._send_text(HTTPStatus.BAD_REQUEST,
                            f"Unusable Content-Length {self.headers.get('Content-Length')!r}\n")
            return False
        self.rfile.read(length)
        return True

    def _download(self, raw_id: str, query: str) -> None:
        replay_id = unquote(raw_id)
        token = _query_value(query, "token")
        replay = self.config.catalogue.get(replay_id)
        if replay is None:
            status = HTTPStatus.NOT_FOUND
        elif token == replay.token or self.config.tokens.accepts(replay_id, token):
            status = HTTPStatus.OK if replay.status is None else replay.status
        else:
            status = HTTPStatus.FORBIDDEN
        self.config.stats.record(self.command, self.path, replay_id, int(status))
        if status == HTTPStatus.NOT_FOUND:
            self._send_text(status, f"No replay with id {replay_id!r}\n")
        elif status == HTTPStatus.FORBIDDEN:
            self._send_text(status, f"Wrong or missing token for replay {replay_id!r}\n")
        elif status != HTTPStatus.OK:
            self._send_text(status, f"Replay {replay_id!r} is answered with status {status}\n",
                            {"Location": "/"} if 300 <= status < 400 else {})
        else:
            self._send_replay(replay)

    def _send_replay(self, replay: Replay) -> None:
        if replay.gzip and accepts_gzip(self.headers.get("Accept-Encoding")):
            body = gzip.compress(replay_bytes(replay.id, replay.size), mtime=0)
            self._send_body(HTTPStatus.OK, body, "application/octet-stream", {"Content-Encoding": "gzip"})
            return
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "application/octet-stream")
        if replay.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif self.config.send_length:
            self.send_header("Content-Length", str(replay.size))
        else:
            # Without a length, only the end of the connection tells the client the body is over.
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        rate = self.config.rate
        chunk_size = DEFAULT_CHUNK_SIZE if rate is None else max(
            1, min(DEFAULT_CHUNK_SIZE, rate // PACING_STEPS_PER_SECOND))
        stop = replay.cut_after if replay.cut_after is not None else replay.stall_after
        started = time.monotonic()
        sent = 0
        try:
            for chunk in replay_chunks(replay.id, replay.size if stop is None else stop, chunk_size):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk) if replay.chunked else chunk)
                sent += len(chunk)
                if rate is not None:
                    delay = started + sent / rate - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
            if replay.chunked and stop is None:
                self.wfile.write(b"0\r\n\r\n")
            if replay.stall_after is not None:
                self._hold_silently()
        except OSError as error:
            self.close_connection = True
            self.log_error("sending replay %r stopped after %d of %d bytes: %s",
                           replay.id, sent, replay.size, error)
        if stop is not None:
            # The rest of the announced body never comes: the connection ends here.
            self.close_connection = True

    def _hold_silently(self) -> None:
        """Sends nothing more until the client leaves or stays silent for the client timeout,
        as a stuck server or network would."""
        self.wfile.flush()
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            # A time-out or a reset: either way the client has had its silence.
            pass

    def _catalogue(self, _unused: None, _query: str) -> None:
        self._send_json([replay.as_json() for replay in self.config.catalogue.values()])

    def _new_token(self, raw_id: str, _query: str) -> None:
        replay = self.config.catalogue.get(unquote(raw_id))
        if replay is None:
            self._send_text(HTTPStatus.NOT_FOUND, f"No replay with id {unquote(raw_id)!r}\n")
            return
        self._send_json({"id": replay.id, "token": self.config.tokens.issue(replay.id),
                         "expires_in": self.config.tokens.lifetime_seconds})

    def _checksum(self, raw_id: str, _query: str) -> None:
        replay = self.config.catalogue.get(unquote(raw_id))
        if replay is None:
            self._send_text(HTTPStatus.NOT_FOUND, f"No replay with id {unquote(raw_id)!r}\n")
            return
        self._send_json({"id": replay.id, "size": replay.size,
                         "sha256": replay_sha256(replay.id, replay.size)})

    def _stats(self, _unused: None, _query: str) -> None:
        self._send_json(self.config.stats.as_json())

    def _static(self, name: str, _query: str) -> None:
        file = (self.config.module_file if name == MODULE_NAME
                else self.config.static_dir / (name or "index.html"))
        content_type = STATIC_TYPES.get(file.suffix)
        if content_type is None or not file.is_file():
            self._send_text(HTTPStatus.NOT_FOUND, f"Nothing at {self.path}\n")
            return
        headers = {"Content-Security-Policy": PAGE_POLICY} if file.suffix == ".html" else {}
        self._send_body(HTTPStatus.OK, file.read_bytes(), content_type, headers)

    def _send_json(self, value) -> None:
        self._send_body(HTTPStatus.OK, json.dumps(value, indent=1).encode("utf-8"),
                        "application/json", {})

    def _send_text(self, status: HTTPStatus, text: str, headers: Optional[dict] = None) -> None:
        self._send_body(status, text.encode("utf-8"), "text/plain; charset=utf-8", headers or {})

    def _send_body(self, status: HTTPStatus, body: bytes, content_type: str, headers: dict) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def log_request(self, code="-", size="-") -> None:
        if self.config.log_requests:
            super().log_request(code, size)


def accepts_gzip(accept_encoding: Optional[str]) -> bool:
    """Whether a request with this Accept-Encoding header (None: without one) takes a gzip body,
    as RFC 9110 (section 12.5.3) reads the header: no header takes any coding; otherwise gzip
    must be named, or "*" must stand for it, with a weight above 0."""
    if accept_encoding is None:
        return True
    weights = {}
    for item in accept_encoding.split(","):
        coding, *parameters = (part.strip() for part in item.split(";"))
        weight = 1.0
        for parameter in parameters:
            name, _, value = parameter.partition("=")
            if name.strip().lower() == "q":
                try:
                    weight = float(value)
                except ValueError:
                    weight = 0.0
        if coding:
            weights[coding.lower()] = weight
    if "gzip" in weights:
        return weights["gzip"] > 0
    if "x-gzip" in weights:
        return weights["x-gzip"] > 0
    return weights.get("*", 0.0) > 0


def _query_value(query: str, wanted: str) -> Optional[str]:
    """The first value of a query key, percent-decoded the way a URI is (RFC 3986): a "+" stays
    a plus sign, unlike in form encoding."""
    for field in query.split("&"):
        key, _, value = field.partition("=")
        if unquote(key) == wanted:
            return unquote(value)
    return None
