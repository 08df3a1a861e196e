#!/usr/bin/env python3
"""A TLS server on a free loopback port for the HTTPS tests.

It plays one scenario, prints "port N" once it listens, then one JSON line
per request that arrives (request line and headers) before answering it.
The "silent" scenario accepts connections and never speaks, not even TLS;
it prints {"accepted": true} for each. It ends itself after a minute in
any case."""

import argparse
import gzip
import http.server
import json
import signal
import socket
import ssl
import sys
import threading
import time

PLAIN_TEXT = b"plain text " * 100


def pattern(size):
    return bytes(i % 251 for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    print_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with Handler.print_lock:
            print(json.dumps({"line": self.requestline, "headers": [[k, v] for k, v in self.headers.items()]}),
                  flush=True)
        port = self.server.server_address[1]
        scenario = self.server.scenario
        cookie = ("Set-Cookie", "session=secret; Path=/")
        if scenario == "reply":
            self.reply(self.server.status, self.server.body, [("Content-Type", "application/json")])
        elif scenario == "ok":
            self.reply(200, b'{"version":"1.5.0"}', [("Content-Type", "application/json"), cookie])
        elif scenario == "status404":
            self.reply(404, b"no release")
        elif scenario == "status500":
            self.reply(500, b"broken")
        elif scenario == "large":
            self.reply(200, pattern(self.server.body_bytes))
        elif scenario == "gzip":
            self.reply(200, gzip.compress(PLAIN_TEXT, mtime=0), [("Content-Encoding", "gzip")])
        elif scenario == "drip":
            # Fast enough for any low-speed limit, far too slow for a deadline.
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            for _ in range(100000):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.05)
        elif scenario in ("redirect-https", "redirect-http"):
            if self.path == "/final":
                self.reply(200, b"final body")
            else:
                scheme = "https" if scenario == "redirect-https" else "http"
                self.reply(302, b"moved", [("Location", f"{scheme}://127.0.0.1:{port}/final"), cookie])
        elif scenario == "redirect-loop":
            hop = int(self.path[1:]) if self.path[1:].isdigit() else 0
            self.reply(302, b"", [("Location", f"/{hop + 1}")])
        else:
            self.reply(400, b"unknown scenario")


def serve_silently():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(f"port {listener.getsockname()[1]}", flush=True)
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never read from or written to
        print(json.dumps({"accepted": True}), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--body-bytes", type=int, default=0)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="")
    args = parser.parse_args()
    signal.alarm(60)

    if args.scenario == "silent":
        return serve_silently()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.scenario = args.scenario
    server.body_bytes = args.body_bytes
    server.status = args.status
    server.body = args.body.encode("utf-8", "surrogateescape")
    # A refused handshake or a client that leaves early is part of the test.
    server.handle_error = lambda request, address: None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
