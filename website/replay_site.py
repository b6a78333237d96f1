#!/usr/bin/env python3
"""Runs a local replay website over HTTPS: a demo page that talks to the game plugin, and the
replay downloads the plugin asks for."""

import argparse
import signal
import sys
import threading
from pathlib import Path

from replaysite.catalogue import load_catalogue
from replaysite.certificate import ensure_certificate
from replaysite.handler import SiteConfig
from replaysite.server import ReplaySiteServer, tls_context
from replaysite.stats import DownloadStats
from replaysite.tokens import DEFAULT_LIFETIME_SECONDS, DownloadTokens

STATIC_DIR = Path(__file__).resolve().parent / "static"
KIT_MODULE = Path(__file__).resolve().parent.parent / "sitekit" / "tarnwick-plugin.js"
DEFAULT_STATE_DIR = Path.home() / ".local" / "share" / "tarnwick-replay-site"
LOOPBACK_NAMES = {"127.0.0.1", "::1", "localhost"}


def positive_int(text: str) -> int:
    value = int(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be above zero, not {value}")
    return value


def positive_float(text: str) -> float:
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be above zero, not {value}")
    return value


def parse_options(argv) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default %(default)s)")
    parser.add_argument("--port", type=int, default=8443, help="TCP port, 0 for any free one (default %(default)s)")
    parser.add_argument("--state-dir", type=Path, default=DEFAULT_STATE_DIR,
                        help="folder that keeps the certificate and its key (default %(default)s)")
    parser.add_argument("--catalogue", type=Path,
                        help="JSON list of replays {id, title, token, size?} instead of the built-in three")
    parser.add_argument("--replay-size", type=int, default=10 * 1024 * 1024, metavar="BYTES",
                        help="size of replays whose catalogue entry gives none (default %(default)s)")
    parser.add_argument("--slow", action="store_true", help="pace replay bodies at --rate")
    parser.add_argument("--rate", type=positive_int, default=1024 * 1024, metavar="BYTES_PER_SEC",
                        help="pace of --slow (default %(default)s)")
    parser.add_argument("--no-length", action="store_true",
                        help="send replays without Content-Length, ending them by closing the connection")
    parser.add_argument("--client-timeout", type=float, default=30.0, metavar="SECONDS",
                        help="drop a connection that stays silent this long (default %(default)s)")
    parser.add_argument("--token-lifetime", type=positive_float, default=DEFAULT_LIFETIME_SECONDS, metavar="SECONDS",
                        help="how long a download token from POST /api/replays/ID/token stays good (default %(default)s)")
    parser.add_argument("--module", type=Path, default=KIT_MODULE, metavar="FILE",
                        help="the plugin's module served as /tarnwick-plugin.js (default: the site kit's)")
    parser.add_argument("--log-requests", action="store_true", help="log every request on standard error")
    options = parser.parse_args(argv)
    if options.replay_size < 0:
        parser.error(f"--replay-size must not be negative, not {options.replay_size}")
    return options


def site_url(host: str, port: int) -> str:
    name = "localhost" if host in LOOPBACK_NAMES else (f"[{host}]" if ":" in host else host)
    return f"https://{name}:{port}/"


def main(argv=None) -> int:
    options = parse_options(argv)
    try:
        catalogue = load_catalogue(options.catalogue, options.replay_size)
        certificate, key = ensure_certificate(options.state_dir.expanduser())
        config = SiteConfig(
            catalogue=catalogue, static_dir=STATIC_DIR, module_file=options.module, stats=DownloadStats(),
            tokens=DownloadTokens(options.token_lifetime),
            send_length=not options.no_length, rate=options.rate if options.slow else None,
            client_timeout=options.client_timeout, log_requests=options.log_requests)
        server = ReplaySiteServer(options.host, options.port, tls_context(certificate, key), config)
    except (OSError, ValueError, RuntimeError) as error:
        print(f"Replay site: cannot start on {options.host}:{options.port}: {error}", file=sys.stderr)
        return 1

    stop = threading.Event()
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signal_number, lambda _number, _frame: stop.set())
    # serve_forever runs on its own thread because shutdown() must come from another one, and
    # the main thread is where signals arrive.
    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, name="serve")
    serving.start()
    print(f"Replay site ready at {site_url(options.host, server.server_port)} (certificate: {certificate})",
          flush=True)
    stop.wait()
    server.shutdown()
    serving.join()
    server.server_close()
    print("Replay site stopped", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
