#!/usr/bin/python3
"""A scripted web server for the probe scheduler's tests: one port on 127.0.0.1 and, when given, ::1;
or, given a zoned link-local address (fe80::5%eth0), on that address alone.

Paths:
  /ok             200 "Hello World"
  /unicode        200 "Grüße aus KÖLN, ÉTÉ" in UTF-8
  /missing        404
  /redir/N        301 to /redir/N-1 (relative); /redir/0 answers 200
  /found          302 to /ok
  /abs/HOST       301 to http://HOST:PORT/echo-host (absolute)
  /absredir/HOST  301 to http://HOST:PORT/redir/1 (absolute)
  /headonly       200 for HEAD, 400 for GET
  /method         200 with the method in the body
  /echo-host      200 with the Host header in the body
  /big            200 with 2 MiB of body
  /hang           never answers
"""
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        path = self.path
        port = self.server.server_address[1]
        if path == "/ok":
            self.send(200, b"Hello World")
        elif path == "/unicode":
            self.send(200, "Grüße aus KÖLN, ÉTÉ".encode("utf-8"))
        elif path.startswith("/redir/"):
            n = int(path[len("/redir/"):])
            if n == 0:
                self.send(200, b"arrived")
            else:
                self.send(301, b"", [("Location", "/redir/%d" % (n - 1))])
        elif path == "/found":
            self.send(302, b"", [("Location", "/ok")])
        elif path.startswith("/absredir/"):
            host = path[len("/absredir/"):]
            self.send(301, b"", [("Location", "http://%s:%d/redir/1" % (host, port))])
        elif path.startswith("/abs/"):
            host = path[len("/abs/"):]
            self.send(301, b"", [("Location", "http://%s:%d/echo-host" % (host, port))])
        elif path == "/headonly":
            self.send(200 if self.command == "HEAD" else 400)
        elif path == "/method":
            self.send(200, ("method=" + self.command).encode())
        elif path == "/echo-host":
            self.send(200, ("host=" + str(self.headers.get("Host"))).encode())
        elif path == "/big":
            self.send(200, b"x" * (2 * 1048576))
        elif path == "/hang":
            time.sleep(30)
        else:
            self.send(404, b"not here")

    do_GET = handle_any
    do_HEAD = handle_any


class Server6(ThreadingHTTPServer):
    address_family = socket.AF_INET6


def main():
    port = int(sys.argv[1])
    if len(sys.argv) > 2 and "%" in sys.argv[2]:
        address, _, zone = sys.argv[2].partition("%")
        scope = int(zone) if zone.isdigit() else socket.if_nametoindex(zone)
        servers = [Server6((address, port, 0, scope), Handler)]
    else:
        servers = [ThreadingHTTPServer(("127.0.0.1", port), Handler)]
    if len(sys.argv) > 2 and sys.argv[2] == "ipv6":
        servers.append(Server6(("::1", port), Handler))
    for s in servers:
        s.daemon_threads = True
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


main()
