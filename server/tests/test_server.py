"""The development backend, run as its own process on a free loopback port."""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from unittest import mock

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))

from server import settings_store  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(port, request, timeout=5.0, half_close=False):
    """Sends raw request bytes and reads the reply up to the server's close."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        if half_close:
            s.shutdown(socket.SHUT_WR)
        chunks = []
        while chunk := s.recv(65536):
            chunks.append(chunk)
    return b"".join(chunks)


def request(port, method, path, body=None, extra_headers=b""):
    head = f"{method} {path} HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n".encode() + extra_headers
    if body is not None:
        head += b"Content-Type: application/json\r\nContent-Length: %d\r\n" % len(body)
    raw = exchange(port, head + b"Connection: close\r\n\r\n" + (body or b""))
    head, _, payload = raw.partition(b"\r\n\r\n")
    lines = head.decode("ascii").split("\r\n")
    status = int(lines[0].split()[1])
    headers = dict(line.split(": ", 1) for line in lines[1:])
    return status, headers, payload


class Backend:
    def __init__(self, runtime_dir, port=None, env=None):
        self.port = port or free_port()
        environ = {k: v for k, v in os.environ.items() if not k.startswith("TORNAVEL_")}
        environ.update(TORNAVEL_SERVER_PORT=str(self.port), TORNAVEL_RUNTIME_DIR=str(runtime_dir))
        environ.update(env or {})
        self.process = subprocess.Popen(
            [sys.executable, "-m", "server.run"], cwd=REPO_ROOT, env=environ,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait_until_listening(self, timeout=15.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"backend ended early: {self.process.stderr.read()!r}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return self
            except OSError:
                time.sleep(0.05)
        raise AssertionError("backend did not start listening")

    def stop(self):
        """SIGTERM; gives (seconds to exit, exit status, stderr)."""
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        elapsed = time.monotonic() - start
        _, err = self.process.communicate()
        return elapsed, status, err


class BackendTest(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.TemporaryDirectory()
        self.addCleanup(self.runtime.cleanup)
        self.settings_file = Path(self.runtime.name) / "state" / "backend-settings.json"

    def start(self, **kwargs):
        backend = Backend(self.runtime.name, **kwargs).wait_until_listening()
        self.addCleanup(lambda: backend.process.poll() is None and backend.stop())
        return backend

    def test_health_names_the_build(self):
        backend = self.start()
        status, headers, body = request(backend.port, "GET", "/health")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertEqual(json.loads(body), {"build": {"edition": "zarn", "version": "0.5.4"}})

    def test_reply_is_http_1_0_and_the_connection_closes(self):
        backend = self.start()
        # exchange() only returns once the server has closed the connection.
        raw = exchange(backend.port, b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertTrue(raw.startswith(b"HTTP/1.0 200 "), raw)
        raw.decode("utf-8")

    def test_settings_round_trip_and_persist_across_restarts(self):
        backend = self.start()
        status, _, body = request(backend.port, "GET", "/api/settings")
        self.assertEqual((status, json.loads(body)), (200, {"auto_update": False}))
        self.assertFalse(self.settings_file.exists(), "nothing is written before a change")

        status, _, _ = request(backend.port, "POST", "/api/settings", b'{"auto_update":true}')
        self.assertEqual(status, 200)
        status, _, _ = request(backend.port, "POST", "/api/settings", b'{"theme": "dark"}')
        self.assertEqual(status, 200)
        expected = {"auto_update": True, "theme": "dark"}
        self.assertEqual(json.loads(request(backend.port, "GET", "/api/settings")[2]), expected)
        self.assertEqual(json.loads(self.settings_file.read_text()), expected)
        self.assertEqual(sorted(p.name for p in self.settings_file.parent.iterdir()), ["backend-settings.json"])
        self.assertEqual(backend.stop()[1], 0)

        again = self.start()
        self.assertEqual(json.loads(request(again.port, "GET", "/api/settings")[2]), expected)

    def test_bodies_that_are_not_a_json_object_are_refused(self):
        backend = self.start()
        for body in [b"", b"null", b"[]", b'"text"', b"true", b"{", b'{"a":1} x', b"not json",
                     b'{"a":NaN}', b"\xff", b'{"a":"\xed\xa0\x80"}', b"[" * 50000]:
            with self.subTest(body=body[:20]):
                status, _, _ = request(backend.port, "POST", "/api/settings", body)
                self.assertEqual(status, 400)
        self.assertEqual(json.loads(request(backend.port, "GET", "/api/settings")[2]), {"auto_update": False})
        self.assertFalse(self.settings_file.exists())

    def test_malformed_requests_get_a_4xx_and_the_server_lives_on(self):
        backend = self.start()
        cases = [
            (b"POST /api/settings HTTP/1.0\r\n\r\n", 411),
            (b"POST /api/settings HTTP/1.0\r\nContent-Length: -1\r\n\r\n", 400),
            (b"POST /api/settings HTTP/1.0\r\nContent-Length: x\r\n\r\n", 400),
            (b"POST /api/settings HTTP/1.0\r\nContent-Length: 99999999\r\n\r\n", 413),
            (b"POST /api/settings HTTP/1.0\r\nContent-Length: 10\r\n\r\n{}", 400),
            (b"GET\r\n\r\n", 400),
            (b"GARBAGE GARBAGE GARBAGE GARBAGE\r\n\r\n", 400),
            (b"GET /health HTTP/9.9\r\n\r\n", 505),
            (b"PUT /api/settings HTTP/1.0\r\n\r\n", 405),
            (b"DELETE /health HTTP/1.0\r\n\r\n", 405),
            (b"BREW /pot HTTP/1.0\r\n\r\n", 405),
            (b"GET /nowhere HTTP/1.0\r\n\r\n", 404),
            (b"GET /health/ HTTP/1.0\r\n\r\n", 404),
            (b"POST /health HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", 404),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                reply = exchange(backend.port, raw, half_close=True)
                self.assertEqual(int(reply.split()[1]), expected, reply)
        # A client that connects and leaves without a word.
        socket.create_connection(("127.0.0.1", backend.port)).close()
        self.assertEqual(request(backend.port, "GET", "/health")[0], 200)
        self.assertEqual(request(backend.port, "GET", "/health?x=1")[0], 200)
        elapsed, status, err = backend.stop()
        self.assertEqual(status, 0)
        self.assertEqual(err, b"", "nothing but errors is logged")

    def test_overlay_page_is_self_contained_html(self):
        backend = self.start()
        status, headers, body = request(backend.port, "GET", "/overlay")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        page = body.decode("utf-8")
        self.assertIn(">T</div>", page)
        self.assertIn("transparent", page)
        for external in ("http:", "https:", "src=", "href=", "@import", "url("):
            self.assertNotIn(external, page)

    def test_sigterm_ends_it_quickly(self):
        backend = self.start()
        # An idle connection must not hold the shutdown up.
        idle = socket.create_connection(("127.0.0.1", backend.port))
        self.addCleanup(idle.close)
        elapsed, status, err = backend.stop()
        self.assertEqual(status, 0, err)
        self.assertLess(elapsed, 5.0)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", backend.port), timeout=1).close()

    def test_unusable_port_texts_end_it_with_a_message(self):
        for text in ["", "abc", " 8420", "-1", "0", "65536", "84 20", "+"]:
            with self.subTest(port=text):
                backend = Backend(self.runtime.name, env={"TORNAVEL_SERVER_PORT": text})
                _, err = backend.process.communicate(timeout=15)
                self.assertNotEqual(backend.process.returncode, 0)
                self.assertIn(b"TORNAVEL_SERVER_PORT", err)

    def test_port_in_use_ends_it_with_a_message(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            backend = Backend(self.runtime.name, port=taken.getsockname()[1])
            _, err = backend.process.communicate(timeout=15)
        self.assertNotEqual(backend.process.returncode, 0)
        self.assertIn(b"cannot listen", err)

    def test_leading_zero_and_plus_are_the_same_port(self):
        port = free_port()
        backend = self.start(port=port, env={"TORNAVEL_SERVER_PORT": f"+0{port}"})
        self.assertEqual(request(backend.port, "GET", "/health")[0], 200)

    def test_corrupt_settings_file_falls_back_to_defaults(self):
        self.settings_file.parent.mkdir(parents=True)
        self.settings_file.write_text("{not json")
        backend = self.start()
        self.assertEqual(json.loads(request(backend.port, "GET", "/api/settings")[2]), {"auto_update": False})
        self.assertIn(b"settings", backend.stop()[2])


class SettingsStoreTest(unittest.TestCase):
    def test_a_failed_write_keeps_the_old_file_and_the_old_settings(self):
        with tempfile.TemporaryDirectory() as folder:
            store = settings_store.SettingsStore(Path(folder))
            store.merge({"auto_update": True})
            before = store.path.read_bytes()
            with mock.patch.object(settings_store.os, "fsync", side_effect=OSError("disk full")):
                with self.assertRaises(OSError):
                    store.merge({"auto_update": False})
            self.assertEqual(store.path.read_bytes(), before)
            self.assertEqual(store.snapshot(), {"auto_update": True})
            self.assertEqual(os.listdir(folder), ["backend-settings.json"])


if __name__ == "__main__":
    unittest.main()
