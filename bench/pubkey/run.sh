#!/usr/bin/env bash
# Runs bench_pubkey and `openssl speed` for the same public-key operations and prints operations per second
# side by side with the ratio ours / openssl (1.0 is parity, below 1 slower). The machine may be shared: the
# two run in turn, ROUNDS rounds (3 by default), and each ratio is the median of the per-round ratios.
set -euo pipefail
prog="$1"
shift || true
extra=("$@")
rounds="${ROUNDS:-3}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/../common.sh"

algs=(ecdhx25519 ecdhp256 ecdhp384 ecdhp521 ecdsap256 ecdsap384 ecdsap521 rsa2048 rsa4096 ffdh2048)

ours() {
  "$prog" --benchmark_format=json --benchmark_min_time=0.5 "${extra[@]}" >"$tmp/ours.json"
  /usr/bin/python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if "ops" in b:
        print(b["run_name"].replace(" ", "_"), b["ops"])' "$tmp/ours.json"
}

# openssl speed's table as "NAME VALUE" lines with our benchmarks' names.
peer_figures() {
  /usr/bin/python3 -c '
import re, sys
for line in sys.stdin:
    m = re.match(r"\s*\d+ bits ecdh \((\w+)\)\s+\S+\s+([\d.]+)", line)
    if m:
        name = {"X25519": "ecdh/X25519", "nistp256": "ecdh/P-256", "nistp384": "ecdh/P-384",
                "nistp521": "ecdh/P-521"}.get(m.group(1))
        if name:
            print(name, m.group(2))
    m = re.match(r"\s*\d+ bits ecdsa \(nistp(\d+)\)\s+\S+\s+\S+\s+([\d.]+)\s+([\d.]+)", line)
    if m:
        print("ecdsa_sign/P-" + m.group(1), m.group(2))
        print("ecdsa_verify/P-" + m.group(1), m.group(3))
    m = re.match(r"\s*(\d+) bits ffdh\s+\S+\s+([\d.]+)", line)
    if m:
        print("ffdh/" + m.group(1), m.group(2))
    m = re.match(r"rsa (\d+) bits\s+\S+\s+\S+\s+[\d.]+\s+([\d.]+)", line)
    if m:
        print("rsa_verify/" + m.group(1), m.group(2))'
}

# The peer runs plain and with its AVX-512 paths masked off (OPENSSL_ia32cap); we stop at AVX2, so the
# second compares like with like.
openssl_plain() { openssl speed -seconds 1 "${algs[@]}" 2>/dev/null | peer_figures; }
openssl_avx2() { OPENSSL_ia32cap=':~0x80010000' openssl speed -seconds 1 "${algs[@]}" 2>/dev/null | peer_figures; }

bench_rounds "$rounds" "$tmp" ours ours openssl openssl_plain openssl_avx2 openssl_avx2
bench_summary "$tmp" "operations per second" ours openssl openssl_avx2
