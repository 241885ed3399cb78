#!/usr/bin/env python3
"""Writes the named character reference table of the HTML tokenizer.

The names and code points come from Python's html.entities.html5, which is the HTML standard's list of
named character references: every name that ends in ";" goes into the entity table (stored without the
";"), and every name that the list also carries without ";" goes into the legacy list. Both are sorted by
byte value. The output is a C++ fragment included by render/dom/html_entities.cpp.
"""

import html.entities
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_html_entities.py OUT.inc")
    table = html.entities.html5
    full = {}
    legacy = []
    for name, text in table.items():
        if name.endswith(";"):
            cps = [ord(c) for c in text]
            if not 1 <= len(cps) <= 2 or 0 in cps:
                sys.exit(f"unexpected expansion for {name!r}: {cps}")
            full[name[:-1]] = cps
        else:
            legacy.append(name)
    for name in legacy:
        if name not in full or [ord(c) for c in table[name]] != full[name]:
            sys.exit(f"legacy name {name!r} differs from its entry with a semicolon")
    names = sorted(full, key=lambda n: n.encode())
    legacy.sort(key=lambda n: n.encode())
    lines = [
        "// The HTML standard's named character references (from Python's html.entities.html5).",
        "// Generated at build time by render/dom/gen/gen_html_entities.py; do not edit.",
        f"static constexpr size_t kEntityCount = {len(names)};",
        f"static constexpr size_t kLegacyEntityCount = {len(legacy)};",
        "static constexpr TLumoraEntityRecord kEntityTable[] = {",
    ]
    for n in names:
        cps = full[n] + [0]
        lines.append(f'    {{"{n}", 0x{cps[0]:X}, 0x{cps[1]:X}}},')
    lines.append("};")
    lines.append("static constexpr std::string_view kLegacyEntityNames[] = {")
    for n in legacy:
        lines.append(f'    "{n}",')
    lines.append("};")
    text = "\n".join(lines) + "\n"
    try:
        with open(sys.argv[1], encoding="ascii") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
