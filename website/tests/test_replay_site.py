import gzip
import hashlib
import http.client
import json
import signal
import sys
import tempfile
import time
import unittest
from pathlib import Path
from urllib.parse import quote

from site_process import REQUEST_DEADLINE_SECONDS, WEBSITE_DIR, SiteProcess

sys.path.insert(0, str(WEBSITE_DIR))
from replaysite.content import replay_bytes  # noqa: E402

REPLAY_SIZE = 50_000


def encoded(value: str) -> str:
    """Percent-encoding as the plugin does it: only unreserved characters stay as they are."""
    return quote(value, safe="-._~")


def download_target(replay_id: str, token: str) -> str:
    return f"/dl/replay/{encoded(replay_id)}?token={encoded(token)}"


class DownloadTest(unittest.TestCase):
    """The built-in catalogue, served at full speed with a length."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.state = tempfile.TemporaryDirectory()
        cls.site = SiteProcess(Path(cls.state.name), "--replay-size", str(REPLAY_SIZE)).__enter__()
        cls.catalogue = {replay["id"]: replay for replay in cls.site.json("/api/replays")}

    @classmethod
    def tearDownClass(cls) -> None:
        cls.site.__exit__(None, None, None)
        cls.state.cleanup()

    def test_right_token_gets_the_generated_bytes_and_their_published_checksum(self) -> None:
        self.assertEqual(len(self.catalogue), 3)
        bodies = set()
        for replay in self.catalogue.values():
            with self.subTest(replay=replay["id"]):
                status, headers, body = self.site.request("POST", download_target(replay["id"], replay["token"]))
                self.assertEqual(status, 200, body[:200])
                self.assertEqual(headers["Content-Type"], "application/octet-stream")
                self.assertEqual(headers["Content-Length"], str(replay["size"]))
                self.assertEqual(body, replay_bytes(replay["id"], replay["size"]))
                published = self.site.json(f"/api/replays/{encoded(replay['id'])}/sha256")
                self.assertEqual(published["sha256"], hashlib.sha256(body).hexdigest())
                bodies.add(body[:64])
        self.assertEqual(len(bodies), len(self.catalogue), "replays with different ids share bytes")

    def test_catalogue_sizes(self) -> None:
        self.assertEqual(self.catalogue["demo-001"]["size"], REPLAY_SIZE)
        self.assertEqual(self.catalogue["demo-003"]["size"], 64 * 1024)

    def test_percent_encoded_id_and_token_are_decoded(self) -> None:
        # demo-002's token is "s3cret token~1".
        targets = [
            "/dl/replay/demo-002?token=s3cret%20token~1",
            "/dl/replay/%64emo%2D002?token=s3cret%20token%7E1",
            "/dl/replay/demo-002?token=s3cret%20token%7e1",
            "/dl/replay/demo-002?other=1&token=s3cret%20token~1",
        ]
        for target in targets:
            with self.subTest(target=target):
                status, _headers, body = self.site.request("POST", target)
                self.assertEqual(status, 200, body[:200])
                self.assertEqual(len(body), REPLAY_SIZE)

    def test_refusals(self) -> None:
        cases = [
            ("POST", "/dl/replay/demo-001?token=wrong", 403),
            ("POST", "/dl/replay/demo-001", 403),
            ("POST", "/dl/replay/demo-001?token=", 403),
            ("POST", "/dl/replay/demo-001?token=K7QM2XT9", 403),
            # In a URI query "+" is a plus sign, not a space.
            ("POST", "/dl/replay/demo-002?token=s3cret+token~1", 403),
            ("POST", "/dl/replay/demo-004?token=k7Qm2xT9", 404),
            ("POST", "/dl/replay/?token=k7Qm2xT9", 404),
            ("POST", "/dl/replay/demo-001/x?token=k7Qm2xT9", 404),
            ("GET", "/dl/replay/demo-001?token=k7Qm2xT9", 405),
            ("PUT", "/api/replays", 405),
            ("GET", "/api/replays/demo-004/sha256", 404),
            ("POST", "/api/replays/demo-004/token", 404),
            ("GET", "/api/replays/demo-001/token", 405),
            ("GET", "/nothing-here", 404),
            ("GET", "/../replay_site.py", 404),
            ("GET", "/replay_site.py", 404),
        ]
        for method, target, expected in cases:
            with self.subTest(method=method, target=target):
                status, _headers, _body = self.site.request(method, target)
                self.assertEqual(status, expected)

    def test_a_token_asked_for_on_each_click_downloads_its_replay_only(self) -> None:
        first, second = (self.site.json("/api/replays/demo-001/token", method="POST") for _ in range(2))
        self.assertNotEqual(first["token"], second["token"])
        self.assertEqual((first["id"], first["expires_in"]), ("demo-001", 120))
        cases = [
            ("demo-001", first["token"], 200),
            ("demo-001", second["token"], 200),
            ("demo-003", first["token"], 403),
            ("demo-001", first["token"][:-1], 403),
        ]
        for replay_id, token, expected in cases:
            with self.subTest(replay_id=replay_id, token=token):
                status, _headers, body = self.site.request("POST", download_target(replay_id, token))
                self.assertEqual(status, expected, body[:200])

    def test_stats_count_every_download_request_of_a_replay_and_nothing_else(self) -> None:
        before = self.site.json("/api/stats")["downloads"].get("demo-003", 0)
        targets = ["/dl/replay/demo-003?token=tiny-Z4", "/dl/replay/demo-003?token=wrong"]
        for target in targets:
            self.site.request("POST", target)
        self.site.json("/api/replays/demo-003/sha256")
        self.site.request("GET", "/dl/replay/demo-003?token=tiny-Z4")
        stats = self.site.json("/api/stats")
        self.assertEqual(stats["downloads"]["demo-003"], before + 2)
        self.assertEqual([(entry["target"], entry["status"]) for entry in stats["recent"][-2:]],
                         [(targets[0], 200), (targets[1], 403)])

    def test_page_script_and_style_are_served(self) -> None:
        cases = [
            ("/", "text/html; charset=utf-8",
             [b'id="plugin-status"', b'id="plugin-help"', b'id="replies"', b'type="module" src="/app.js"']),
            ("/app.js", "text/javascript; charset=utf-8",
             [b'"./tarnwick-plugin.js"', b'"/api/replays"']),
            ("/tarnwick-plugin.js", "text/javascript; charset=utf-8",
             [b'"ws://localhost:20452"', b'"tarnwick_viewer"']),
            ("/style.css", "text/css; charset=utf-8", [b"#plugin-status"]),
        ]
        for target, content_type, contents in cases:
            with self.subTest(target=target):
                status, headers, body = self.site.request("GET", target)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], content_type)
                for content in contents:
                    self.assertIn(content, body)
        _status, headers, _body = self.site.request("GET", "/")
        self.assertIn("default-src 'self'", headers["Content-Security-Policy"])

    def test_certificate_names_localhost_and_loopback_address(self) -> None:
        for host in ["localhost", "127.0.0.1"]:
            with self.subTest(host=host):
                status, _headers, _body = self.site.request("GET", "/api/replays", host=host)
                self.assertEqual(status, 200)

    def test_a_silent_client_does_not_hold_up_others(self) -> None:
        with self.site.raw_connection():
            status, _headers, _body = self.site.request("GET", "/api/replays")
        self.assertEqual(status, 200)

    def test_kept_alive_connection_serves_requests_in_turn(self) -> None:
        connection = self.site.connection()
        try:
            for target, size in [("/dl/replay/demo-003?token=tiny-Z4", 64 * 1024),
                                 ("/dl/replay/demo-001?token=k7Qm2xT9", REPLAY_SIZE)]:
                connection.request("POST", target)
                response = connection.getresponse()
                self.assertEqual((response.status, len(response.read())), (200, size))
        finally:
            connection.close()


class SiteOptionsTest(unittest.TestCase):
    def setUp(self) -> None:
        state = tempfile.TemporaryDirectory()
        self.addCleanup(state.cleanup)
        self.state_dir = Path(state.name)

    def test_paced_body_without_length_arrives_whole(self) -> None:
        # 30 paced chunks of 1000 bytes.
        with SiteProcess(self.state_dir, "--replay-size", "30000", "--slow", "--rate", "20000",
                         "--no-length") as site:
            status, headers, body = site.request("POST", "/dl/replay/demo-001?token=k7Qm2xT9")
        self.assertEqual(status, 200)
        self.assertNotIn("Content-Length", headers)
        self.assertNotIn("chunked", headers.get("Transfer-Encoding", ""))
        self.assertEqual(headers["Connection"], "close")
        self.assertEqual(body, replay_bytes("demo-001", 30000))

    def test_certificate_is_made_once_and_reused(self) -> None:
        with SiteProcess(self.state_dir) as first:
            certificate = first.certificate
            made = certificate.read_bytes()
            key = (self.state_dir / "localhost-key.pem").read_bytes()
        self.assertEqual(certificate.parent, self.state_dir)
        with SiteProcess(self.state_dir) as second:
            self.assertEqual(second.certificate, certificate)
            self.assertEqual(second.certificate.read_bytes(), made)
            self.assertEqual((self.state_dir / "localhost-key.pem").read_bytes(), key)
            status, _headers, _body = second.request("GET", "/api/replays")
        self.assertEqual(status, 200)

    def test_stops_cleanly_on_signal(self) -> None:
        for signal_number in [signal.SIGINT, signal.SIGTERM]:
            with self.subTest(signal=signal_number.name), SiteProcess(self.state_dir) as site:
                self.assertEqual(site.stop(signal_number), 0, site.errors())
                self.assertEqual(site.next_line(REQUEST_DEADLINE_SECONDS), "Replay site stopped")

    def test_silent_client_is_dropped_after_the_client_timeout(self) -> None:
        with SiteProcess(self.state_dir, "--client-timeout", "0.5") as site, site.raw_connection() as silent:
            # The socket's own timeout is the deadline: recv raises if the site keeps it open.
            self.assertEqual(silent.recv(1), b"")

    def test_a_token_is_refused_once_its_lifetime_has_passed(self) -> None:
        lifetime = 0.5
        with SiteProcess(self.state_dir, "--replay-size", "100", "--token-lifetime", str(lifetime)) as site:
            issued = site.json("/api/replays/demo-001/token", method="POST")
            answered = time.monotonic()
            self.assertEqual(issued["expires_in"], lifetime)
            # The site counted the lifetime from before it answered: past this, it has run out.
            time.sleep(max(0.0, answered + lifetime - time.monotonic()))
            status, _headers, _body = site.request("POST", download_target("demo-001", issued["token"]))
        self.assertEqual(status, 403)

    def test_catalogue_file_with_encoded_id_and_own_size(self) -> None:
        catalogue = self.state_dir / "catalogue.json"
        catalogue.write_text(json.dumps([{"id": "ü r", "title": "Unusual", "token": "a+b/c", "size": 33}]))
        with SiteProcess(self.state_dir, "--catalogue", str(catalogue)) as site:
            listed = site.json("/api/replays")
            status, _headers, body = site.request("POST", download_target("ü r", "a+b/c"))
        self.assertEqual(listed, [{"id": "ü r", "title": "Unusual", "token": "a+b/c", "size": 33}])
        self.assertEqual(status, 200)
        self.assertEqual(body, replay_bytes("ü r", 33))

    def test_bodies_that_stop_short_of_their_length(self) -> None:
        client_timeout = 0.5
        catalogue = self.state_dir / "catalogue.json"
        catalogue.write_text(json.dumps([
            {"id": "cut", "title": "Cut", "token": "t", "size": 40_000, "cut_after": 15_000},
            {"id": "stalled", "title": "Stalled", "token": "t", "size": 40_000, "stall_after": 15_000},
        ]))
        with SiteProcess(self.state_dir, "--catalogue", str(catalogue),
                         "--client-timeout", str(client_timeout)) as site:
            self.assertEqual(site.json("/api/replays")[0],
                             {"id": "cut", "title": "Cut", "token": "t", "size": 40_000})
            for replay_id in ["cut", "stalled"]:
                with self.subTest(replay=replay_id):
                    connection = site.connection()
                    try:
                        started = time.monotonic()
                        connection.request("POST", download_target(replay_id, "t"))
                        response = connection.getresponse()
                        self.assertEqual((response.status, response.headers["Content-Length"]), (200, "40000"))
                        with self.assertRaises(http.client.IncompleteRead) as raised:
                            response.read()
                        self.assertEqual(raised.exception.partial, replay_bytes(replay_id, 15_000))
                        if replay_id == "stalled":
                            # Held open until the site's time-out for silent clients, not closed.
                            self.assertGreaterEqual(time.monotonic() - started, client_timeout)
                    finally:
                        connection.close()

    def test_gzip_replay_is_compressed_whenever_the_request_allows_it(self) -> None:
        catalogue = self.state_dir / "catalogue.json"
        catalogue.write_text(json.dumps([{"id": "z", "title": "Z", "token": "t", "size": 30_000, "gzip": True}]))
        cases = [
            (None, True),  # no header: any coding is acceptable
            ("gzip, deflate", True),
            ("*", True),
            ("br;q=1, *;q=0.1", True),
            ("identity", False),
            ("gzip;q=0, identity", False),
            ("*;q=0", False),
        ]
        with SiteProcess(self.state_dir, "--catalogue", str(catalogue)) as site:
            for accept_encoding, compressed in cases:
                with self.subTest(accept_encoding=accept_encoding):
                    status, headers, body = site.request("POST", download_target("z", "t"),
                                                         headers={"Accept-Encoding": accept_encoding})
                    self.assertEqual(status, 200)
                    self.assertEqual(headers["Content-Length"], str(len(body)))
                    if compressed:
                        self.assertEqual(headers["Content-Encoding"], "gzip")
                        body = gzip.decompress(body)
                    else:
                        self.assertNotIn("Content-Encoding", headers)
                    self.assertEqual(body, replay_bytes("z", 30_000))

    def test_chunked_bodies_whole_and_cut_short(self) -> None:
        catalogue = self.state_dir / "catalogue.json"
        catalogue.write_text(json.dumps([
            {"id": "whole", "title": "W", "token": "t", "size": 40_000, "chunked": True},
            {"id": "cut", "title": "C", "token": "t", "size": 40_000, "chunked": True, "cut_after": 15_000},
        ]))
        with SiteProcess(self.state_dir, "--catalogue", str(catalogue)) as site:
            status, headers, body = site.request("POST", download_target("whole", "t"))
            self.assertEqual((status, headers["Transfer-Encoding"]), (200, "chunked"))
            self.assertEqual(body, replay_bytes("whole", 40_000))
            connection = site.connection()
            try:
                connection.request("POST", download_target("cut", "t"))
                response = connection.getresponse()
                self.assertNotIn("Content-Length", response.headers)
                with self.assertRaises(http.client.IncompleteRead) as raised:
                    response.read()
                self.assertEqual(raised.exception.partial, replay_bytes("cut", 15_000))
            finally:
                connection.close()

    def test_replays_answered_with_another_status(self) -> None:
        catalogue = self.state_dir / "catalogue.json"
        catalogue.write_text(json.dumps([
            {"id": "failing", "title": "F", "token": "t", "size": 100, "status": 500},
            {"id": "moved", "title": "M", "token": "t", "size": 100, "status": 302},
        ]))
        with SiteProcess(self.state_dir, "--catalogue", str(catalogue)) as site:
            failing = site.request("POST", download_target("failing", "t"))
            moved = site.request("POST", download_target("moved", "t"))
            refused = site.request("POST", download_target("moved", "wrong"))
            recent = site.json("/api/stats")["recent"]
        self.assertEqual(failing[0], 500)
        self.assertEqual((moved[0], moved[1]["Location"]), (302, "/"))
        self.assertEqual(refused[0], 403)
        self.assertEqual([entry["status"] for entry in recent], [500, 302, 403])

    def test_catalogue_entries_that_are_refused(self) -> None:
        base = {"id": "x", "title": "X", "token": "t", "size": 100}
        cases = [
            ({**base, "cut_after": 100}, "cut_after"),
            ({**base, "stall_after": -1}, "stall_after"),
            ({**base, "cut_after": "10"}, "cut_after"),
            ({**base, "cut_after": 10, "stall_after": 10}, "exclude each other"),
            ({**base, "gzip": "yes"}, "gzip"),
            ({**base, "chunked": 1}, "chunked"),
            ({**base, "gzip": True, "cut_after": 10}, "excludes"),
            ({**base, "status": 200}, "status"),
            ({**base, "status": 600}, "status"),
            ({**base, "status": 500, "cut_after": 10}, "excludes"),
        ]
        for entry, complaint in cases:
            with self.subTest(entry=entry):
                catalogue = self.state_dir / "catalogue.json"
                catalogue.write_text(json.dumps([entry]))
                with self.assertRaisesRegex(AssertionError, complaint):
                    with SiteProcess(self.state_dir, "--catalogue", str(catalogue)):
                        pass


if __name__ == "__main__":
    unittest.main()
