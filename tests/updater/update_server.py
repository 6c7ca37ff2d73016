#!/usr/bin/python3
"""HTTPS server for the updater's tests.

    update_server.py <state folder>

Serves <state>/docroot over TLS on 127.0.0.1 with <state>/server.pem and <state>/server.key, on
a port the system picks; the port is written to <state>/port once the server listens. The same
routes are served with the expired certificate <state>/expired.pem on <state>/expired-port.
Routes:

    /files/NAME       NAME from the docroot, with Content-Length
    /nolength/NAME    NAME without Content-Length (the body ends when the connection closes)
    /truncated/NAME   announces NAME's length, sends half of it, then closes
    /stall/NAME       announces NAME's length, sends 1000 bytes, then waits 30 s
    /stall-head       accepts the request and answers nothing for 30 s
    /status/CODE      answers CODE with a short body
    /redirect/PATH    302 to /PATH
    /redirect-url/U   302 to the percent-encoded absolute address U
    /agent            a manifest whose notes are the request's User-Agent
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time
from urllib.parse import urlsplit, unquote

STATE = sys.argv[1]
DOCROOT = os.path.join(STATE, "docroot")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def body_of(self, name):
        path = os.path.join(DOCROOT, os.path.basename(unquote(name)))
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def answer(self, code, body, headers=(), length=True):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def close_cleanly(self):
        # A TLS close_notify, so the client sees the end of the stream, not a broken one.
        self.wfile.flush()
        try:
            self.connection.unwrap()
        except (OSError, ssl.SSLError):
            pass
        self.close_connection = True

    def do_GET(self):
        path = urlsplit(self.path).path
        kind, _, rest = path.lstrip("/").partition("/")
        if kind in ("files", "nolength", "truncated", "stall"):
            body = self.body_of(rest)
            if body is None:
                return self.answer(404, b"not found")
            if kind == "files":
                return self.answer(200, body)
            if kind == "nolength":
                self.answer(200, body, length=False)
                return self.close_cleanly()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if kind == "truncated":
                self.wfile.write(body[: len(body) // 2])
                return self.close_cleanly()
            self.wfile.write(body[:1000])
            self.wfile.flush()
            time.sleep(30)
            self.close_connection = True
            return
        if kind == "stall-head":
            time.sleep(30)
            self.close_connection = True
            return
        if kind == "status":
            return self.answer(int(rest), b"<html>status</html>")
        if kind == "redirect":
            return self.answer(302, b"", headers=[("Location", "/" + rest)])
        if kind == "redirect-url":
            return self.answer(302, b"", headers=[("Location", unquote(rest))])
        if kind == "agent":
            manifest = {
                "version": "0.1.2",
                "url": "https://127.0.0.1/none",
                "sha256": "0" * 64,
                "notes": self.headers.get("User-Agent", ""),
            }
            return self.answer(200, json.dumps(manifest).encode())
        return self.answer(404, b"not found")


def listen(cert, port_name):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(STATE, cert), os.path.join(STATE, "server.key"))
    server.socket = ctx.wrap_socket(server.socket, server_side=True,
                                    do_handshake_on_connect=False)
    port_file = os.path.join(STATE, port_name)
    with open(port_file + ".part", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".part", port_file)
    return server


def main():
    expired = listen("expired.pem", "expired-port")
    threading.Thread(target=expired.serve_forever, daemon=True).start()
    listen("server.pem", "port").serve_forever()


if __name__ == "__main__":
    main()
