#!/usr/bin/env bash
# Runs the cryptography benchmark and `openssl speed` for the same algorithms on 16 KiB messages in one run,
# and prints our throughput beside openssl's with the ratio of the times (ours / openssl; 1.0 is parity,
# above 1 slower). Our kernels go up to AVX2; on processors with AVX-512 openssl also runs once with AVX-512
# masked off (OPENSSL_ia32cap) so that the last column compares like with like.
set -euo pipefail
prog="$1"
shift || true
json=$(mktemp)
trap 'rm -f "$json"' EXIT

"$prog" --benchmark_out="$json" --benchmark_out_format=json "$@"

speed() {
  openssl speed -mr -seconds 1 -bytes 16384 -evp "$1" 2>/dev/null | awk -F: '/^\+F:/ {print $4}'
}

peers=""
if command -v openssl >/dev/null; then
  avx512=0
  grep -qw avx512f /proc/cpuinfo 2>/dev/null && avx512=1
  for alg in sha256 sha512 aes-128-gcm aes-256-gcm chacha20-poly1305; do
    full=$(speed "$alg")
    capped=$full
    # Bit 16 of CPUID leaf 7 EBX is AVX512F; clearing it keeps openssl on its AVX2 code.
    [ "$avx512" = 1 ] && capped=$(OPENSSL_ia32cap=':~0x10000' speed "$alg")
    peers+="$alg=${full:-0},${capped:-0} "
  done
else
  echo "openssl is not installed: no peer figures" >&2
fi

PEERS="$peers" /usr/bin/python3 - "$json" <<'PY'
import json, os, sys
peers = {}
for item in os.environ["PEERS"].split():
    alg, values = item.split("=")
    peers[alg] = [float(v) / 1e6 for v in values.split(",")]
rows = json.load(open(sys.argv[1]))["benchmarks"]
print()
print(f"{'algorithm (16 KiB)':<28}{'ours MB/s':>11}{'openssl':>10}{'ours/openssl':>14}"
      f"{'openssl AVX2':>14}{'ours/AVX2':>11}")
for r in rows:
    name = r["name"]
    ours = r["bytes_per_second"] / 1e6
    full, capped = peers.get(name.split("/")[0], [0.0, 0.0])
    ratio = lambda theirs: f"{theirs / ours:.2f}x" if theirs and ours else "n/a"
    print(f"{name:<28}{ours:>11.0f}{full:>10.0f}{ratio(full):>14}{capped:>14.0f}{ratio(capped):>11}")
PY
