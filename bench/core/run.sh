#!/usr/bin/env bash
# The core benchmarks: every size beside fping in one run, then the same at 1,000 hosts with 5 % of the echo
# requests dropped by an nft rule. Needs root (a network namespace of the benchmark's own).
set -euo pipefail
prog=$1
"$prog"
"$prog" --benchmark_filter='BM_Monitor/1000/|BM_Fping/1000/' --loss=5
