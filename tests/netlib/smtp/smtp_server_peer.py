#!/usr/bin/python3
"""A real mail server (Debian's aiosmtpd) on loopback for the SMTP client tests.

Usage: smtp_server_peer.py PORT MODE OUTDIR [CERT KEY] [USER PASSWORD]
  MODE: plain, starttls or tls (TLS from the first byte).
  With USER and PASSWORD, AUTH PLAIN and LOGIN are offered (over plain text too in plain mode).
Every accepted message is written to OUTDIR/N.eml with its envelope in OUTDIR/N.env (MAIL FROM on the first
line, one RCPT TO per line after it). Every AUTH attempt is logged as "AUTH <mechanism> <ok|bad>".
Prints "READY" once listening; runs until killed.
"""
import asyncio
import os
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Handler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, str(self.count))
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n")
            for r in envelope.rcpt_tos:
                f.write(r + "\n")
        os.rename(base + ".eml.tmp", base + ".eml")
        print("MESSAGE", self.count, flush=True)
        return "250 Message accepted for delivery"


def main():
    port = int(sys.argv[1])
    mode = sys.argv[2]
    outdir = sys.argv[3]
    rest = sys.argv[4:]
    context = None
    if mode in ("starttls", "tls"):
        cert, key = rest[0], rest[1]
        rest = rest[2:]
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
    kwargs = {}
    if rest:
        user, password = rest[0].encode(), rest[1].encode()

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
            print("AUTH", mechanism, "ok" if ok else "bad", flush=True)
            return AuthResult(success=ok, handled=False)

        kwargs["authenticator"] = authenticator
        # Over implicit TLS the whole session is encrypted; in plain mode AUTH is allowed in the clear.
        kwargs["auth_require_tls"] = mode == "starttls"
    if mode == "starttls":
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = False
    elif mode == "tls":
        kwargs["ssl_context"] = context
    controller = Controller(Handler(outdir), hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    print("READY", flush=True)
    try:
        while True:
            time.sleep(3600)
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
