#!/usr/bin/python3
"""Prints what the e-mail sender tests compare of a received message, one "name=JSON" line each: from, to,
subject, the content type and decoded text of the body part (the first text part), and per attachment its
file name, content type and decoded bytes as hex.

Usage: mail_parse.py FILE
"""
import json
import sys
from email import policy
from email.parser import BytesParser


def out(name, value):
    print(name + "=" + json.dumps(value, ensure_ascii=False))


def main():
    msg = BytesParser(policy=policy.default).parsebytes(open(sys.argv[1], "rb").read())
    for name in ("from", "to", "subject"):
        out(name, str(msg[name]))
    body = msg.get_body(preferencelist=("plain", "html"))
    out("type", body.get_content_type())
    out("body", body.get_content().replace("\r\n", "\n"))
    for part in msg.iter_attachments():
        out("attachment", [part.get_filename(), part.get_content_type(), part.get_content().hex()
                           if isinstance(part.get_content(), bytes) else part.get_content().encode().hex()])


if __name__ == "__main__":
    main()
