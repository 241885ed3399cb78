#!/usr/bin/python3
"""Parses a received message with python's email package and prints what the SMTP client tests compare.

Usage: smtp_parse.py FILE. One line per field, "name=" followed by the value as JSON: subject, from, to, cc,
message-id, date, the plain-text body (line ends as LF), then per attachment its file name, content type,
disposition and the hex of its decoded bytes; also the longest header line in octets.
"""
import json
import sys
from email import policy
from email.parser import BytesParser


def out(name, value):
    print(name + "=" + json.dumps(value, ensure_ascii=False))


def main():
    raw = open(sys.argv[1], "rb").read()
    head = raw.split(b"\r\n\r\n", 1)[0]
    out("longest-header-line", max(len(line) for line in head.split(b"\r\n")))
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    out("defects", len(msg.defects))
    for name in ("subject", "from", "to", "cc", "message-id", "x-tag"):
        value = msg[name]
        out(name, None if value is None else str(value))
    out("date-valid", msg["date"] is not None and msg["date"].datetime is not None)
    body = msg.get_body(preferencelist=("plain",))
    out("body", body.get_content().replace("\r\n", "\n"))
    for part in msg.iter_attachments():
        out("attachment", [part.get_filename(), part.get_content_type(), part.get_content_disposition(),
                           part.get_payload(decode=True).hex()])


if __name__ == "__main__":
    main()
