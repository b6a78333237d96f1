"""The download tokens the site hands a page on each "Play in game": unguessable, good for one
replay only and for a short while, as a real site's download links are. A link that the site
refused is then never sent again: the page asks for a new one."""

import collections
import secrets
import threading
import time
from typing import Callable

DEFAULT_LIFETIME_SECONDS = 120.0
# Anyone may ask for tokens without end: beyond this many live ones the oldest are dropped,
# so that the site's memory stays bounded.
MAX_LIVE_TOKENS = 10_000
# 144 random bits, written as 24 characters of URL-safe base64.
TOKEN_BYTES = 18


class DownloadTokens:
    def __init__(self, lifetime_seconds: float = DEFAULT_LIFETIME_SECONDS, limit: int = MAX_LIVE_TOKENS,
                 clock: Callable[[], float] = time.monotonic) -> None:
        if lifetime_seconds <= 0 or limit <= 0:
            raise ValueError(f"tokens need a lifetime and a limit above zero, not {lifetime_seconds} and {limit}")
        self.lifetime_seconds = lifetime_seconds
        self._limit = limit
        self._clock = clock
        # Written and read by every request thread: all under one lock. Token -> (replay id,
        # expiry); every token lives as long, so the oldest is also the first to expire.
        self._lock = threading.Lock()
        self._live = collections.OrderedDict()

    def issue(self, replay_id: str) -> str:
        """A new token for downloading this replay, for the next lifetime_seconds."""
        token = secrets.token_urlsafe(TOKEN_BYTES)
        now = self._clock()
        with self._lock:
            while self._live and (len(self._live) >= self._limit or next(iter(self._live.values()))[1] <= now):
                self._live.popitem(last=False)
            self._live[token] = (replay_id, now + self.lifetime_seconds)
        return token

    def accepts(self, replay_id: str, token: str) -> bool:
        """Whether the token was issued for this replay and has not expired."""
        now = self._clock()
        with self._lock:
            issued = self._live.get(token)
        return issued is not None and issued[0] == replay_id and now < issued[1]
