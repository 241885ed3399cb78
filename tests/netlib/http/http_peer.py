#!/usr/bin/python3
"""A scripted HTTP peer for the client tests: one behaviour per run, every connection served alike.

Usage: http_peer.py HOST MODE [CERT KEY]. Prints "PORT <n>" once listening on an ephemeral port of HOST.
With CERT and KEY every connection is served over TLS with that certificate.
"""
import socket
import ssl
import sys
import threading
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def serve(conn, mode, context):
    try:
        if context is not None:
            conn = context.wrap_socket(conn, server_side=True)
        request = read_request(conn)
        if mode == "silent":
            time.sleep(60)
        elif mode == "close-early":
            pass
        elif mode == "trickle":
            for b in b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Slow: yes\r\n\r\nhello world":
                conn.sendall(bytes([b]))
                time.sleep(0.001)
        elif mode == "redirect":
            conn.sendall(b"HTTP/1.1 301 Moved Permanently\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n")
        elif mode == "head-length":
            # A length but no body: a HEAD must complete without waiting for it or for the close.
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
            time.sleep(60)
        elif mode == "chunked":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"4;ext=1\r\nwiki\r\n5\r\npedia\r\n0\r\nX-Trailer: done\r\n\r\n")
            time.sleep(60)
        elif mode == "echo-body":
            head, _, body = request.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            while len(body) < length:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                body += chunk
            whole = head + b"\r\n\r\n" + body
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(whole) + whole)
        elif mode == "half-close":
            # Ends its side at once and never reads what the client still sends.
            conn.shutdown(socket.SHUT_WR)
            time.sleep(60)
        elif mode == "echo":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(request) + request)
        elif mode == "until-close":
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nfirst part, ")
            time.sleep(0.02)
            conn.sendall(b"second part")
        elif mode == "until-close-notify":
            # A body ended by the close, over TLS announced by close_notify first.
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nfirst part, second part")
            if isinstance(conn, ssl.SSLSocket):
                conn = conn.unwrap()
        elif mode == "until-close-cut":
            # The same body, but the TCP connection ends without close_notify: over TLS it may be cut short.
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nfirst part, second part")
            conn.shutdown(socket.SHUT_RDWR)  # an SSLSocket drops its TLS state here without close_notify
        elif mode == "gzip-te":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n\x1f\x8b\x08\x00")
        elif mode == "cut-short":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
        elif mode == "big":
            body = bytes(range(256)) * 8192  # 2 MiB
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        elif mode == "interim":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
    except OSError:
        pass
    finally:
        conn.close()


def main():
    host, mode = sys.argv[1], sys.argv[2]
    context = None
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    srv = socket.socket(family, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if "%" in host:
        # A zoned link-local address: the interface goes in the scope field of the address.
        address, _, zone = host.partition("%")
        srv.bind((address, 0, 0, int(zone) if zone.isdigit() else socket.if_nametoindex(zone)))
    else:
        srv.bind((host, 0))
    srv.listen(16)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, mode, context), daemon=True).start()


if __name__ == "__main__":
    main()
