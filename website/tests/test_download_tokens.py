import sys
import unittest

from site_process import WEBSITE_DIR

sys.path.insert(0, str(WEBSITE_DIR))
from replaysite.tokens import DownloadTokens  # noqa: E402


class Clock:
    """Time that moves only when a test moves it."""

    def __init__(self) -> None:
        self.now = 1000.0

    def __call__(self) -> float:
        return self.now


class DownloadTokensTest(unittest.TestCase):
    def setUp(self) -> None:
        self.clock = Clock()
        self.tokens = DownloadTokens(lifetime_seconds=60, limit=3, clock=self.clock)

    def test_a_token_opens_its_own_replay_until_it_expires(self) -> None:
        token = self.tokens.issue("demo-001")
        cases = [
            # (seconds after the issue, replay id, token, accepted)
            (0, "demo-001", token, True),
            (59.9, "demo-001", token, True),
            (0, "demo-002", token, False),
            (0, "demo-001", token.upper(), False),
            (0, "demo-001", None, False),
            (60, "demo-001", token, False),
        ]
        issued_at = self.clock.now
        for later, replay_id, offered, accepted in cases:
            with self.subTest(later=later, replay_id=replay_id, offered=offered):
                self.clock.now = issued_at + later
                self.assertEqual(self.tokens.accepts(replay_id, offered), accepted)

    def test_tokens_are_new_each_time_and_unguessable(self) -> None:
        issued = [self.tokens.issue("demo-001") for _ in range(3)]
        self.assertEqual(len(set(issued)), 3)
        for token in issued:
            # At least 128 random bits of URL-safe base64, which a page sends as it is.
            self.assertRegex(token, r"^[A-Za-z0-9_-]{22,}$")

    def test_beyond_the_limit_the_oldest_live_token_goes(self) -> None:
        issued = [self.tokens.issue(f"r{i}") for i in range(4)]
        self.assertEqual([self.tokens.accepts(f"r{i}", token) for i, token in enumerate(issued)],
                         [False, True, True, True])


if __name__ == "__main__":
    unittest.main()
