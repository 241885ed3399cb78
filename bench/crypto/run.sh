#!/usr/bin/env bash
# Runs the cryptography benchmark and `openssl speed` for the same algorithms on 16 KiB messages in one run,
# and prints our throughput beside openssl's with the ratio of the times (ours / openssl; 1.0 is parity,
# above 1 slower).
set -euo pipefail
prog="$1"
shift || true
json=$(mktemp)
trap 'rm -f "$json"' EXIT

"$prog" --benchmark_out="$json" --benchmark_out_format=json "$@"

declare -A peer
if command -v openssl >/dev/null; then
  for alg in sha256 sha512 aes-128-gcm aes-256-gcm chacha20-poly1305; do
    peer[$alg]=$(openssl speed -mr -seconds 1 -bytes 16384 -evp "$alg" 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
  done
fi

peers=""
for alg in "${!peer[@]}"; do peers+="$alg=${peer[$alg]} "; done
PEERS="$peers" /usr/bin/python3 - "$json" <<'PY'
import json, os, sys
peers = dict(p.split("=") for p in os.environ["PEERS"].split())
rows = json.load(open(sys.argv[1]))["benchmarks"]
print()
print(f"{'algorithm (16 KiB)':<30}{'ours MB/s':>12}{'openssl MB/s':>14}{'ours/openssl':>14}")
for r in rows:
    name = r["name"]
    alg = name.split("/")[0]
    ours = r["bytes_per_second"] / 1e6
    theirs = float(peers.get(alg, 0) or 0) / 1e6
    ratio = f"{theirs / ours:.2f}x" if theirs and ours else "n/a"
    print(f"{name:<30}{ours:>12.0f}{theirs:>14.0f}{ratio:>14}")
PY
