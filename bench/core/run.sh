#!/usr/bin/env bash
# The core benchmarks: the monitor at every size beside fping, then the same at 1,000 hosts with 5 % of the
# echo requests dropped by an nft rule, then the rest of the benchmarks. Needs root (a network namespace of
# the benchmark's own). The machine may be shared: the monitor and fping run in turn, ROUNDS rounds (3 by
# default), and the comparison (CPU per echo, ours / fping: below 1 we use less) is the median of the
# per-round ratios.
set -euo pipefail
prog="$1"
shift || true
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/../common.sh"

# CPU microseconds per echo of the benchmarks that FILTER selects, as "HOSTS/SOCKETS VALUE" lines; fping's
# figure stands beside both of our socket kinds.
cpu_per_echo() {
  "$prog" --benchmark_filter="$1" --benchmark_out="$tmp/run.json" --benchmark_out_format=json "${@:2}" >&2
  /usr/bin/python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if "cpu_us_per_echo" not in b or "error_occurred" in b:
        continue
    parts = b["run_name"].split("/")
    kinds = ["datagram", "raw"] if parts[0] == "BM_Fping" else [("datagram", "raw")[int(parts[2])]]
    for kind in kinds:
        print(parts[1] + "/" + kind, b["cpu_us_per_echo"])' "$tmp/run.json"
}

ours() { cpu_per_echo '^BM_Monitor/'; }
fping() { cpu_per_echo '^BM_Fping/'; }
mkdir "$tmp/plain" "$tmp/loss"
bench_rounds "${ROUNDS:-3}" "$tmp/plain" ours ours fping fping
bench_summary "$tmp/plain" "CPU microseconds per echo" ours fping

ours_loss() { cpu_per_echo '^BM_Monitor/1000/' --loss=5; }
fping_loss() { cpu_per_echo '^BM_Fping/1000/' --loss=5; }
bench_rounds "${ROUNDS:-3}" "$tmp/loss" ours ours_loss fping fping_loss
bench_summary "$tmp/loss" "CPU microseconds per echo, 5 % of the echo requests dropped" ours fping

"$prog" --benchmark_filter='-^BM_(Monitor|Fping)/' "$@"
