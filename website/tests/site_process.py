"""Runs the real replay site as a child process and talks HTTPS to it, trusting only the
certificate the site made for itself."""

import http.client
from typing import Optional
import json
import queue
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

WEBSITE_DIR = Path(__file__).resolve().parent.parent
SCRIPT = WEBSITE_DIR / "replay_site.py"
READY_LINE = re.compile(r"Replay site ready at https://localhost:(\d+)/ \(certificate: (.+)\)")
START_DEADLINE_SECONDS = 20.0
STOP_DEADLINE_SECONDS = 10.0
REQUEST_DEADLINE_SECONDS = 10.0


class SiteProcess:
    """One running site on a free loopback port. Use as a context manager."""

    def __init__(self, state_dir: Path, *options: str) -> None:
        self.state_dir = state_dir
        self.options = options
        self.lines = queue.Queue()
        self.process = None
        self.port = None
        self.certificate = None

    def __enter__(self) -> "SiteProcess":
        self.stderr = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            [sys.executable, str(SCRIPT), "--port", "0", "--state-dir", str(self.state_dir), *self.options],
            stdout=subprocess.PIPE, stderr=self.stderr, stdin=subprocess.DEVNULL, text=True)
        self.reader = threading.Thread(target=self._read_stdout, daemon=True)
        self.reader.start()
        line = self.next_line(START_DEADLINE_SECONDS)
        ready = READY_LINE.fullmatch(line or "")
        if ready is None:
            errors = self.errors()
            self.__exit__()
            raise AssertionError(f"site did not get ready; first line {line!r}, errors: {errors}")
        self.port = int(ready.group(1))
        self.certificate = Path(ready.group(2))
        self.tls = ssl.create_default_context(cafile=str(self.certificate))
        return self

    def __exit__(self, *_exception) -> None:
        try:
            self.stop()
        finally:
            self.reader.join(STOP_DEADLINE_SECONDS)
            self.process.stdout.close()
            self.stderr.close()

    def _read_stdout(self) -> None:
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self, deadline_seconds: float):
        """The next line the site printed, or None if it closed its output or the deadline passed."""
        try:
            return self.lines.get(timeout=deadline_seconds)
        except queue.Empty:
            return None

    def errors(self) -> str:
        self.stderr.seek(0)
        return self.stderr.read()

    def stop(self, signal_number: int = signal.SIGTERM) -> int:
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        try:
            return self.process.wait(timeout=STOP_DEADLINE_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"site ignored signal {signal_number} for {STOP_DEADLINE_SECONDS} s")

    def connection(self, host: str = "localhost") -> http.client.HTTPSConnection:
        return http.client.HTTPSConnection(host, self.port, context=self.tls, timeout=REQUEST_DEADLINE_SECONDS)

    def request(self, method: str, target: str, host: str = "localhost", headers: Optional[dict] = None):
        """Sends one request on a fresh connection, with these headers besides those http.client
        adds (it adds "Accept-Encoding: identity" unless one is given; None as a value leaves the
        header out); returns (status, headers, body)."""
        connection = self.connection(host)
        try:
            wanted = headers or {}
            connection.putrequest(method, target, skip_accept_encoding="Accept-Encoding" in wanted)
            for name, value in wanted.items():
                if value is not None:
                    connection.putheader(name, value)
            connection.endheaders()
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def json(self, target: str, method: str = "GET"):
        status, _headers, body = self.request(method, target)
        if status != 200:
            raise AssertionError(f"{method} {target} answered {status}: {body!r}")
        return json.loads(body)

    def raw_connection(self) -> socket.socket:
        return socket.create_connection(("127.0.0.1", self.port), timeout=REQUEST_DEADLINE_SECONDS)

