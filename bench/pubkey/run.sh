#!/usr/bin/env bash
# Runs bench_pubkey and `openssl speed` for the same public-key operations and prints ops/s side by side
# with the ratio ours/openssl (above 1: we are faster).
set -euo pipefail
prog="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$prog" --benchmark_format=json --benchmark_min_time=0.5 >"$tmp/ours.json"
openssl speed -seconds 2 ecdhx25519 ecdhp256 ecdhp384 ecdsap256 ecdsap384 ecdsap521 rsa2048 rsa4096 ffdh2048 \
  >"$tmp/openssl.txt" 2>/dev/null

/usr/bin/python3 - "$tmp/ours.json" "$tmp/openssl.txt" <<'PY'
import json, re, sys

ours = {b["name"]: b["ops"] for b in json.load(open(sys.argv[1]))["benchmarks"] if "ops" in b}
theirs = {}
for line in open(sys.argv[2]):
    m = re.match(r"\s*\d+ bits ecdh \((\w+)\)\s+\S+\s+([\d.]+)", line)
    if m:
        name = {"X25519": "ecdh/X25519", "nistp256": "ecdh/P-256", "nistp384": "ecdh/P-384"}.get(m.group(1))
        if name:
            theirs[name] = float(m.group(2))
    m = re.match(r"\s*\d+ bits ecdsa \(nistp(\d+)\)\s+\S+\s+\S+\s+[\d.]+\s+([\d.]+)", line)
    if m:
        theirs["ecdsa verify/P-" + m.group(1)] = float(m.group(2))
    m = re.match(r"\s*(\d+) bits ffdh\s+\S+\s+([\d.]+)", line)
    if m:
        theirs["ffdh/" + m.group(1)] = float(m.group(2))
    m = re.match(r"rsa (\d+) bits\s+\S+\s+\S+\s+[\d.]+\s+([\d.]+)", line)
    if m:
        theirs["rsa verify/" + m.group(1)] = float(m.group(2))

print("%-22s %14s %14s %10s" % ("operation", "ours ops/s", "openssl ops/s", "ratio"))
for name, value in ours.items():
    peer = theirs.get(name)
    ratio = "%10.3f" % (value / peer) if peer else "%10s" % "-"
    print("%-22s %14.1f %14s %s" % (name, value, "%.1f" % peer if peer else "-", ratio))
PY
