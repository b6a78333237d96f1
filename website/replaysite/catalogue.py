"""The replays the site publishes: id, title, download token and size."""

import json
from dataclasses import dataclass
from pathlib import Path
from typing import Optional


@dataclass(frozen=True)
class Replay:
    id: str
    title: str
    token: str
    size: int
    # A download that announces the whole size but stops after this many bytes, by closing the
    # connection ("cut_after") or by holding it silent ("stall_after"): what a dropped or stuck
    # connection looks like to a downloader. At most one of them is set.
    cut_after: Optional[int] = None
    stall_after: Optional[int] = None
    # Sent gzipped whenever the request allows it, as a site that compresses what it serves
    # would: a request without Accept-Encoding allows any coding (RFC 9110, section 12.5.3).
    gzip: bool = False
    # Sent in chunks (Transfer-Encoding: chunked) with no length announced: a "cut_after" then
    # closes the connection without the last, empty chunk that ends such a body.
    chunked: bool = False
    # Every download is answered with this HTTP status and a short text instead of the replay:
    # a site that fails (500), or one that redirects (302, to its front page), which a
    # downloader that follows redirects would store in place of the replay.
    status: Optional[int] = None

    def as_json(self) -> dict:
        return {"id": self.id, "title": self.title, "token": self.token, "size": self.size}


# Entries without "size" take the site's --replay-size. The second token holds a space and a
# tilde so that a page must quote it and a downloader must percent-encode the space but not
# the tilde; the third replay is small so that a full round trip stays quick.
BUILT_IN = [
    {"id": "demo-001", "title": "Northfield vs Harrow, league final", "token": "k7Qm2xT9"},
    {"id": "demo-002", "title": "Harrow vs Eastmere, overtime", "token": "s3cret token~1"},
    {"id": "demo-003", "title": "Eastmere vs Northfield, friendly", "token": "tiny-Z4", "size": 64 * 1024},
]


def build_catalogue(entries: list, default_size: int, origin: str) -> dict:
    """Checks the entries and returns them as Replay records keyed by id, in their order."""
    if not isinstance(entries, list):
        raise ValueError(f"{origin}: the catalogue must be a JSON list of replays")
    replays = {}
    for position, entry in enumerate(entries):
        where = f"{origin}: replay {position}"
        if not isinstance(entry, dict):
            raise ValueError(f"{where}: must be an object")
        for key in ("id", "title", "token"):
            if not isinstance(entry.get(key), str):
                raise ValueError(f"{where}: \"{key}\" must be a string")
        size = entry.get("size", default_size)
        if not isinstance(size, int) or isinstance(size, bool) or size < 0:
            raise ValueError(f"{where}: \"size\" must be a whole number of bytes, not {size!r}")
        if not entry["id"] or entry["id"] in replays:
            raise ValueError(f"{where}: the id {entry['id']!r} is empty or used twice")
        stops = {key: entry[key] for key in ("cut_after", "stall_after") if key in entry}
        if len(stops) > 1:
            raise ValueError(f"{where}: \"cut_after\" and \"stall_after\" exclude each other")
        for key, after in stops.items():
            if not isinstance(after, int) or isinstance(after, bool) or not 0 <= after < size:
                raise ValueError(f"{where}: \"{key}\" must be a number of bytes below the size, not {after!r}")
        compressed = entry.get("gzip", False)
        chunked = entry.get("chunked", False)
        for key, flag in (("gzip", compressed), ("chunked", chunked)):
            if not isinstance(flag, bool):
                raise ValueError(f"{where}: \"{key}\" must be true or false, not {flag!r}")
        if compressed and stops:
            raise ValueError(f"{where}: \"gzip\" sends the whole body, so it excludes \"{next(iter(stops))}\"")
        status = entry.get("status")
        if status is not None and (not isinstance(status, int) or isinstance(status, bool)
                                   or not 100 <= status <= 599 or status == 200):
            raise ValueError(f"{where}: \"status\" must be an HTTP status from 100 to 599 other than 200, not {status!r}")
        if status is not None and (stops or compressed or chunked):
            raise ValueError(f"{where}: \"status\" sends no replay, so it excludes the ways of sending one")
        replays[entry["id"]] = Replay(entry["id"], entry["title"], entry["token"], size, **stops,
                                      gzip=compressed, chunked=chunked, status=status)
    return replays


def load_catalogue(path: Optional[Path], default_size: int) -> dict:
    if path is None:
        return build_catalogue(BUILT_IN, default_size, "built-in catalogue")
    try:
        entries = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        raise ValueError(f"cannot read the catalogue {path}: {error}") from error
    return build_catalogue(entries, default_size, str(path))
