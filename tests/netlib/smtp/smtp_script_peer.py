#!/usr/bin/python3
"""A scripted SMTP peer for what a real server does not do on request (refusals, odd replies, pipelining).

Usage: smtp_script_peer.py SCRIPT [CERT KEY]
Listens on an ephemeral port of 127.0.0.1 and prints "PORT <n>". Serves connections one after another, each
with the whole script; the script's steps are separated by newlines:
  S TEXT        send TEXT + CR LF (Python escapes such as \\r\\n or \\x00 are decoded)
  RAW TEXT      send TEXT as it is (escapes decoded)
  R PREFIX      read one line; it must begin with PREFIX, else "MISMATCH" is logged and the connection closed
  DATA          read message data up to the line "."; logged as "DATA <json>"
  TLS           run a TLS server handshake on the connection (CERT and KEY needed)
  CRAM ALG USER PASSWORD
                send a 334 challenge and check the answer with HMAC-ALG (md5 or sha1); 235 when right,
                535 when wrong; logs "CRAM OK" or "CRAM BAD"
  EOF           wait until the client closes (a QUIT on the way gets 221); logs "EOF"
  CLOSE         close the connection now
  SLEEP SECONDS
Every line received is logged as "C: LINE"; every connection ends with "END <n>".
"""
import base64
import hashlib
import hmac
import json
import os
import socket
import ssl
import sys
import time


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        text = line.rstrip(b"\r").decode("utf-8", "replace")
        print("C:", text, flush=True)
        return text


def decode(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def run(conn, steps, context):
    for step in steps:
        op, _, arg = step.partition(" ")
        if op == "S":
            conn.send(decode(arg) + b"\r\n")
        elif op == "RAW":
            conn.send(decode(arg))
        elif op == "R":
            got = conn.line()
            if not got.startswith(arg):
                print("MISMATCH expected", repr(arg), "got", repr(got), flush=True)
                return
        elif op == "DATA":
            lines = []
            while True:
                got = conn.line()
                if got == ".":
                    break
                lines.append(got)
            print("DATA", json.dumps("\r\n".join(lines) + "\r\n"), flush=True)
        elif op == "TLS":
            if conn.buf:
                print("MISMATCH plain text before the TLS handshake", flush=True)
                return
            conn.sock = context.wrap_socket(conn.sock, server_side=True)
        elif op == "CRAM":
            alg, user, password = arg.split(" ")
            challenge = b"<%d.%d@peer.test>" % (os.getpid(), int(time.time()))
            conn.send(b"334 " + base64.b64encode(challenge) + b"\r\n")
            answer = base64.b64decode(conn.line())
            expected = user.encode() + b" " + hmac.new(password.encode(), challenge,
                                                       getattr(hashlib, alg)).hexdigest().encode()
            ok = answer == expected
            print("CRAM", "OK" if ok else "BAD", flush=True)
            conn.send(b"235 2.7.0 Authentication successful\r\n" if ok else b"535 5.7.8 Bad credentials\r\n")
        elif op == "EOF":
            try:
                while True:
                    if conn.line().upper() == "QUIT":
                        conn.send(b"221 bye\r\n")
            except (EOFError, OSError, ssl.SSLError):
                print("EOF", flush=True)
        elif op == "CLOSE":
            return
        elif op == "SLEEP":
            time.sleep(float(arg))
        else:
            raise ValueError("unknown step " + step)


def main():
    steps = [s for s in sys.argv[1].split("\n") if s.strip()]
    context = None
    if len(sys.argv) > 3:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(5)
    print("PORT", server.getsockname()[1], flush=True)
    number = 0
    while True:
        sock, _ = server.accept()
        number += 1
        sock.settimeout(20)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            run(Conn(sock), steps, context)
        except (EOFError, OSError, ssl.SSLError) as e:
            print("CLOSED", type(e).__name__, flush=True)
        finally:
            try:
                sock.close()
            except OSError:
                pass
        print("END", number, flush=True)


if __name__ == "__main__":
    main()
