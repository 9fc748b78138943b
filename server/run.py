"""Entry point: python -m server.run (from the repository root)."""

import signal
import sys
import threading
from http.server import ThreadingHTTPServer

from . import config
from .handler import BackendHandler
from .settings_store import SettingsStore

HOST = "127.0.0.1"


class BackendServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that goes away mid-reply is no error of ours.
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def main():
    try:
        port = config.listen_port()
    except config.ConfigError as e:
        print(f"tornavel-backend: {e}", file=sys.stderr)
        return 2

    handler = type("Handler", (BackendHandler,), {"store": SettingsStore(config.state_dir())})
    try:
        server = BackendServer((HOST, port), handler)
    except OSError as e:
        print(f"tornavel-backend: cannot listen on {HOST}:{port}: {e.strerror or e}", file=sys.stderr)
        return 1

    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())

    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
    serving.start()
    # A signal taken by another thread does not wake this wait, so it wakes often by itself.
    while not stop.wait(0.25):
        pass
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
