#!/usr/bin/env bash
# Runs the cryptography benchmark and `openssl speed` for the same algorithms on 1 KiB and 16 KiB messages in
# one run, and prints our throughput beside openssl's with the ratio ours / openssl of the throughputs (1.0 is
# parity, below 1 slower). Our kernels go up to AVX2; on processors with AVX-512 openssl also runs with
# AVX-512 masked off (OPENSSL_ia32cap) so that the last column compares like with like.
#
# The machine may be shared and its load may change within a minute: every figure is the median of ROUNDS
# rounds (5 by default), and within each round our figure and openssl's for the same algorithm and size are
# taken one right after the other, so that both sides see the same load.
set -euo pipefail
prog="$1"
shift || true
ROUNDS="${ROUNDS:-5}" exec /usr/bin/python3 - "$prog" "$@" <<'PY'
import json, os, re, shutil, statistics, subprocess, sys

prog, extra = sys.argv[1], sys.argv[2:]
rounds = int(os.environ["ROUNDS"])
have_openssl = shutil.which("openssl") is not None
if not have_openssl:
    print("openssl is not installed: no peer figures", file=sys.stderr)
avx512 = "avx512f" in open("/proc/cpuinfo").read().split()

names = subprocess.run([prog, "--benchmark_list_tests"] + extra, check=True, capture_output=True,
                       text=True).stdout.split()


# Our figure for one benchmark (the filter is a regular expression: its special characters match themselves
# as wildcards).
def ours(name):
    pattern = "^" + re.sub(r"[][().^$*+?{}|\\]", ".", name) + "$"
    out = subprocess.run([prog, "--benchmark_filter=" + pattern, "--benchmark_min_time=0.3",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"][0]["bytes_per_second"] / 1e6


# openssl speed for one algorithm and size, in MB/s: "hmac(<digest>)" with -hmac, everything else with -evp.
# Capped: with AVX512F and AVX512VL (bits 16 and 31 of CPUID leaf 7 EBX) cleared; with AVX512VL still set,
# openssl keeps 256-bit AVX-512VL code, which is not the AVX2 code our kernels compare with.
def openssl(alg, size, capped):
    how = ["-hmac", alg[5:-1]] if alg.startswith("hmac(") else ["-evp", alg]
    env = dict(os.environ)
    if capped:
        env["OPENSSL_ia32cap"] = ":~0x80010000"
    out = subprocess.run(["openssl", "speed", "-mr", "-seconds", "1", "-bytes", str(size)] + how, env=env,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("+F:"):
            return float(line.split(":")[3]) / 1e6
    return 0.0


print()
print(f"medians of {rounds} rounds, each side right after the other; ratio = our throughput / openssl's")
print(f"{'algorithm':<40}{'ours MB/s':>11}{'openssl':>10}{'ratio':>8}{'openssl AVX2':>14}{'ratio AVX2':>12}")
for name in names:
    alg, level, kind, size = name.split("/")
    samples = {"ours": [], "full": [], "capped": []}
    for _ in range(rounds):
        samples["ours"].append(ours(name))
        if have_openssl:
            samples["full"].append(openssl(alg, size, False))
            samples["capped"].append(openssl(alg, size, True) if avx512 else samples["full"][-1])
    mine = statistics.median(samples["ours"])
    full = statistics.median(samples["full"]) if samples["full"] else 0.0
    capped = statistics.median(samples["capped"]) if samples["capped"] else 0.0
    ratio = lambda theirs: f"{mine / theirs:.2f}x" if theirs and mine else "n/a"
    print(f"{name:<40}{mine:>11.0f}{full:>10.0f}{ratio(full):>8}{capped:>14.0f}{ratio(capped):>12}", flush=True)
PY
