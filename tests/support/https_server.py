#!/usr/bin/python3
"""HTTPS file server for the updater tests.

Serves the files under --root on 127.0.0.1 with the given certificate, on a port of the system's
choosing, and prints "port N" once it listens. Every request target is appended to --log.

  /<path>                the file, with Content-Length
  /stream/<path>         the file in chunks, without Content-Length
  /drip/<path>           the file with Content-Length, 100 bytes every half second
  /redirect/<path>       302 to https://127.0.0.1:N/<path>
  /redirect-http/<path>  302 to http://127.0.0.1:N/<path>
Anything else: 404.
"""
import argparse
import http.server
import os
import ssl
import threading
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *values):
            pass

        def do_GET(self):
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")
            path = self.path.partition("?")[0]
            for prefix, scheme in (("/redirect/", "https"), ("/redirect-http/", "http")):
                if path.startswith(prefix):
                    return self.redirect(f"{scheme}://127.0.0.1:{self.server.server_address[1]}/"
                                         f"{path[len(prefix):]}")
            stream = path.startswith("/stream/")
            drip = path.startswith("/drip/")
            if stream or drip:
                path = path[path.index("/", 1):]
            file = os.path.realpath(os.path.join(root, urllib.parse.unquote(path).lstrip("/")))
            if not file.startswith(root + os.sep) or not os.path.isfile(file):
                return self.answer(404, b"not found\n")
            with open(file, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if stream:
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for start in range(0, len(data), 4096):
                    chunk = data[start:start + 4096]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if not drip:
                    return self.wfile.write(data)
                try:
                    for start in range(0, len(data), 100):
                        self.wfile.write(data[start:start + 100])
                        self.wfile.flush()
                        time.sleep(0.5)
                except OSError:
                    pass

        def redirect(self, location):
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
