#!/usr/bin/env bash
# Runs the cryptography benchmark and `openssl speed` for the same algorithms on 1 KiB and 16 KiB messages in
# one run, and prints our throughput beside openssl's with the ratio ours / openssl of the throughputs (1.0 is
# parity, below 1 slower). Our kernels go up to AVX2; on processors with AVX-512 openssl also runs with
# AVX-512 masked off (OPENSSL_ia32cap) so that the last column compares like with like.
#
# The machine may be shared: every figure is the median of ROUNDS rounds (5 by default) on both sides.
set -euo pipefail
prog="$1"
shift || true
rounds="${ROUNDS:-5}"
json=$(mktemp)
trap 'rm -f "$json"' EXIT

"$prog" --benchmark_repetitions="$rounds" --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
  --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null

# The median of ROUNDS runs of openssl speed for one algorithm and size (bytes per second); "hmac(<digest>)"
# is measured with -hmac, everything else with -evp.
speed() {
  local alg=$1 size=$2 how=(-evp "$1")
  [[ $alg == hmac\(*\) ]] && how=(-hmac "${alg:5:-1}")
  for _ in $(seq "$rounds"); do
    openssl speed -mr -seconds 1 -bytes "$size" "${how[@]}" 2>/dev/null | awk -F: '/^\+F:/ {print $4}'
  done | sort -g | awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : 0)}'
}

peers=""
if command -v openssl >/dev/null; then
  avx512=0
  grep -qw avx512f /proc/cpuinfo 2>/dev/null && avx512=1
  for alg in sha256 sha512 "hmac(sha512)" aes-128-gcm aes-256-gcm chacha20-poly1305; do
    for size in 1024 16384; do
      full=$(speed "$alg" "$size")
      capped=$full
      # Bits 16 and 31 of CPUID leaf 7 EBX are AVX512F and AVX512VL. Both are cleared: with AVX512VL still
      # set, openssl keeps 256-bit AVX-512VL code (ChaCha20 measured a third faster that way than with both
      # cleared), which is not the AVX2 code our kernels compare with.
      [ "$avx512" = 1 ] && capped=$(OPENSSL_ia32cap=':~0x80010000' speed "$alg" "$size")
      peers+="$alg/$size=${full:-0},${capped:-0} "
    done
  done
else
  echo "openssl is not installed: no peer figures" >&2
fi

PEERS="$peers" ROUNDS="$rounds" /usr/bin/python3 - "$json" <<'PY'
import json, os, sys
peers = {}
for item in os.environ["PEERS"].split():
    key, values = item.split("=")
    peers[key] = [float(v) / 1e6 for v in values.split(",")]
rows = json.load(open(sys.argv[1]))["benchmarks"]
rows = [r for r in rows if r.get("aggregate_name") == "median"] or rows  # one round reports no aggregates
print()
print(f"medians of {os.environ['ROUNDS']} rounds; ratio = our throughput / openssl's")
print(f"{'algorithm':<40}{'ours MB/s':>11}{'openssl':>10}{'ratio':>8}{'openssl AVX2':>14}{'ratio AVX2':>12}")
for r in rows:
    name = r["run_name"]
    alg, level, kind, size = name.split("/")
    ours = r["bytes_per_second"] / 1e6
    full, capped = peers.get(f"{alg}/{size}", [0.0, 0.0])
    ratio = lambda theirs: f"{ours / theirs:.2f}x" if theirs and ours else "n/a"
    print(f"{name:<40}{ours:>11.0f}{full:>10.0f}{ratio(full):>8}{capped:>14.0f}{ratio(capped):>12}")
PY
