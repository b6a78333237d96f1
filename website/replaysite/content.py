"""Synthetic replay files: the same bytes for the same id on every run, so whoever receives one
can check it against the generator or against the published SHA-256."""

import functools
import hashlib
from typing import Iterator

DEFAULT_CHUNK_SIZE = 64 * 1024


def replay_chunks(replay_id: str, size: int, chunk_size: int = DEFAULT_CHUNK_SIZE) -> Iterator[bytes]:
    """Yields the replay's bytes in chunks of chunk_size (the last one shorter).

    The stream is SHA-256(seed || counter) for counter 0, 1, 2, ... where the seed is itself the
    SHA-256 of the id: a fixed-length seed keeps "ab" + counter from ever meeting "a" + "b...".
    """
    if chunk_size <= 0:
        raise ValueError(f"chunk size must be positive, not {chunk_size}")
    seed = hashlib.sha256(replay_id.encode("utf-8")).digest()
    counter = 0
    pending = bytearray()
    remaining = size
    while remaining > 0:
        wanted = min(chunk_size, remaining)
        while len(pending) < wanted:
            pending += hashlib.sha256(seed + counter.to_bytes(8, "big")).digest()
            counter += 1
        yield bytes(pending[:wanted])
        del pending[:wanted]
        remaining -= wanted


def replay_bytes(replay_id: str, size: int) -> bytes:
    return b"".join(replay_chunks(replay_id, size))


@functools.lru_cache(maxsize=64)
def replay_sha256(replay_id: str, size: int) -> str:
    digest = hashlib.sha256()
    for chunk in replay_chunks(replay_id, size):
        digest.update(chunk)
    return digest.hexdigest()
