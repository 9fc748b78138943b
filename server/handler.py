"""One request per connection (HTTP/1.0): the build, the settings and the overlay page."""

import json
import sys
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler
from urllib.parse import urlsplit

from . import build_info, overlay_page

MAX_BODY_BYTES = 64 * 1024


class BadRequest(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def _refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def parse_settings_body(body):
    """The posted members: the body must be one UTF-8 JSON object."""
    try:
        members = json.loads(body.decode("utf-8"), parse_constant=_refuse_constant)
    except (UnicodeDecodeError, ValueError, RecursionError):
        raise BadRequest(HTTPStatus.BAD_REQUEST, "the body is not JSON") from None
    if not isinstance(members, dict):
        raise BadRequest(HTTPStatus.BAD_REQUEST, "the body is not a JSON object")
    return members


class BackendHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    # Error replies to unparsable request lines get a status line too.
    default_request_version = "HTTP/1.0"
    server_version = "tornavel-backend"
    sys_version = ""
    timeout = 10  # seconds a client may take to send its request

    # Set on the subclass that the server builds.
    store = None

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):  # noqa: A002 - the base class's signature
        pass

    def __getattr__(self, name):
        # Any method but GET and POST.
        if name.startswith("do_"):
            return self._method_not_allowed
        raise AttributeError(name)

    def do_GET(self):
        path = urlsplit(self.path).path
        if path == "/health":
            self._send_json(HTTPStatus.OK, build_info.health())
        elif path == "/api/settings":
            self._send_json(HTTPStatus.OK, self.store.snapshot())
        elif path == "/overlay":
            self._send(HTTPStatus.OK, "text/html; charset=utf-8", overlay_page.PAGE.encode("utf-8"))
        else:
            self._send_json(HTTPStatus.NOT_FOUND, {"error": "not found"})

    def do_POST(self):
        if urlsplit(self.path).path != "/api/settings":
            self._send_json(HTTPStatus.NOT_FOUND, {"error": "not found"})
            return
        try:
            members = parse_settings_body(self._read_body())
        except BadRequest as e:
            self._send_json(e.status, {"error": str(e)})
            return
        try:
            stored = self.store.merge(members)
        except OSError as e:
            print(f"tornavel-backend: cannot save settings to {self.store.path}: {e}", file=sys.stderr)
            self._send_json(HTTPStatus.INTERNAL_SERVER_ERROR, {"error": "settings not saved"})
            return
        self._send_json(HTTPStatus.OK, stored)

    def _method_not_allowed(self):
        self._send_json(HTTPStatus.METHOD_NOT_ALLOWED, {"error": "method not allowed"}, allow="GET, POST")

    def _read_body(self):
        text = self.headers.get("Content-Length")
        if text is None:
            raise BadRequest(HTTPStatus.LENGTH_REQUIRED, "Content-Length is required")
        text = text.strip()
        if not text.isascii() or not text.isdigit():
            raise BadRequest(HTTPStatus.BAD_REQUEST, "bad Content-Length")
        length = int(text)
        if length > MAX_BODY_BYTES:
            raise BadRequest(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, "body too large")
        body = self.rfile.read(length)
        if len(body) != length:
            raise BadRequest(HTTPStatus.BAD_REQUEST, "body shorter than its Content-Length")
        return body

    def _send_json(self, status, value, **headers):
        body = (json.dumps(value, separators=(",", ":")) + "\n").encode("utf-8")
        self._send(status, "application/json", body, **headers)

    def _send(self, status, content_type, body, allow=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if allow:
            self.send_header("Allow", allow)
        self.end_headers()
        self.wfile.write(body)
