"""Counts of replay download requests, so that a test can tell whether a client went to the
network or used its cache."""

import collections
import threading

RECENT_LIMIT = 200


class DownloadStats:
    def __init__(self) -> None:
        # Written by every request thread, read by the stats page: all under one lock.
        self._lock = threading.Lock()
        self._per_replay = collections.Counter()
        self._recent = collections.deque(maxlen=RECENT_LIMIT)

    def record(self, method: str, target: str, replay_id: str, status: int) -> None:
        """Counts one request to the download path, whatever its answer; target is the request
        target as it arrived, before any percent-decoding."""
        with self._lock:
            self._per_replay[replay_id] += 1
            self._recent.append(
                {"method": method, "target": target, "replay_id": replay_id, "status": status})

    def as_json(self) -> dict:
        with self._lock:
            return {"downloads": dict(self._per_replay), "recent": list(self._recent)}
