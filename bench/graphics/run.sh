#!/usr/bin/env bash
# Runs the canvas benchmark: the time of one frame (bordered boxes, gradients, a table frame) at device scale
# 1 and 2, the whole scene and each part alone. There is no peer program for our canvas; the machine may be
# shared, so every figure is the median of ROUNDS rounds (5 by default).
set -euo pipefail
prog="$1"
shift || true
"$prog" --benchmark_repetitions="${ROUNDS:-5}" --benchmark_report_aggregates_only=true "$@" | grep -E "median|^Benchmark|^---"
