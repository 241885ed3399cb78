#!/usr/bin/python3
"""Web peers for the desktop services' tests: the maker's version file, the mail relay and a proxy.

Usage: web_peer.py MODE OUTDIR [CERT KEY]
  MODE "web":   an HTTP server (HTTPS with CERT and KEY) whose paths choose the answer:
                  /v/TEXT        200 with TEXT (percent-decoded) as the body
                  /status/N      status N with the body "status N" (no body for 204 and 304)
                  /hang          reads the request and never answers
                  /short         announces 100 bytes, sends 10 and closes
                  /big           200 with 2 MiB of "x"
                  /to/PATH       302 to /PATH (relative), /abs/PATH 301 to this server's absolute URL
                  /loop          302 to /loop
                  /insecure/P    302 to http://127.0.0.1:P/v/downgraded
                  /see-other     303 to /method (a POST becomes a GET)
                  /method        200 with the request's method and body length ("GET 0")
                  /relay/N[/REASON] records the request body as OUTDIR/N.json and its Content-Type as
                                 OUTDIR/N.type, answers status N with REASON and the body "x"
                Every request is logged to stdout as "REQUEST METHOD TARGET".
  MODE "proxy": an HTTP CONNECT proxy; logs "CONNECT TARGET AUTH" (AUTH the Proxy-Authorization value or
                "-") and tunnels; "proxy-deny" answers 407 to every CONNECT.
Prints "PORT N" once listening on 127.0.0.1 at an ephemeral port; runs until killed.
"""
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def header(head, name):
    for line in head.split("\r\n")[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return None


def answer(conn, status, reason, body=b"", extra=""):
    conn.sendall(("HTTP/1.1 %d %s\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n"
                  % (status, reason, len(body), extra)).encode("latin-1") + body)


def serve_web(conn, outdir, port, secure):
    head, rest = read_head(conn)
    if head is None:
        return
    method, target, _ = head.split("\r\n")[0].split(" ", 2)
    length = int(header(head, "Content-Length") or 0)
    body = rest
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    print("REQUEST", method, target, flush=True)
    path = target.split("?", 1)[0]
    scheme = "https" if secure else "http"
    if path.startswith("/v/"):
        answer(conn, 200, "OK", urllib.parse.unquote(path[3:]).encode())
    elif path.startswith("/status/"):
        n = int(path[8:])
        answer(conn, n, "Status", b"" if n in (204, 304) else ("status %d" % n).encode())
    elif path == "/hang":
        time.sleep(60)
    elif path == "/short":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
    elif path == "/big":
        answer(conn, 200, "OK", b"x" * (2 << 20))
    elif path.startswith("/to/"):
        answer(conn, 302, "Found", extra="Location: /%s\r\n" % path[4:])
    elif path.startswith("/abs/"):
        answer(conn, 301, "Moved", extra="Location: %s://127.0.0.1:%d/%s\r\n" % (scheme, port, path[5:]))
    elif path == "/loop":
        answer(conn, 302, "Found", extra="Location: /loop\r\n")
    elif path.startswith("/insecure/"):
        answer(conn, 302, "Found", extra="Location: http://127.0.0.1:%s/v/downgraded\r\n" % path[10:])
    elif path == "/see-other":
        answer(conn, 303, "See Other", extra="Location: /method\r\n")
    elif path == "/method":
        answer(conn, 200, "OK", ("%s %d" % (method, len(body))).encode())
    elif path.startswith("/relay/"):
        parts = path.split("/")
        status = int(parts[2])
        reason = urllib.parse.unquote(parts[3]) if len(parts) > 3 else "OK"
        with open(os.path.join(outdir, "%d.json.tmp" % status), "wb") as f:
            f.write(body)
        with open(os.path.join(outdir, "%d.type" % status), "w") as f:
            f.write(header(head, "Content-Type") or "")
        os.rename(os.path.join(outdir, "%d.json.tmp" % status), os.path.join(outdir, "%d.json" % status))
        answer(conn, status, reason, b"x")
    else:
        answer(conn, 404, "Not Found", b"no such path")


def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        try:
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve_proxy(conn, deny):
    head, rest = read_head(conn)
    if head is None:
        return
    method, target, _ = head.split("\r\n")[0].split(" ", 2)
    print("CONNECT", target, header(head, "Proxy-Authorization") or "-", flush=True)
    if method != "CONNECT" or deny:
        conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n")
        return
    host, _, port = target.rpartition(":")
    upstream = socket.create_connection((host.strip("[]"), int(port)))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    if rest:
        upstream.sendall(rest)
    t = threading.Thread(target=pump, args=(upstream, conn), daemon=True)
    t.start()
    pump(conn, upstream)
    t.join()
    upstream.close()


def main():
    mode, outdir = sys.argv[1], sys.argv[2]
    context = None
    if len(sys.argv) > 4:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    port = server.getsockname()[1]
    print("PORT", port, flush=True)

    def handle(conn):
        try:
            if context is not None:
                conn = context.wrap_socket(conn, server_side=True)
            if mode == "web":
                serve_web(conn, outdir, port, context is not None)
            else:
                serve_proxy(conn, mode == "proxy-deny")
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
