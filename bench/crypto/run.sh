# Runs the cryptography benchmark and `openssl speed` for the same algorithms on 1 KiB and 16 KiB messages in
# one run, and prints our throughput beside openssl's with the ratio ours / openssl of the throughputs (1.0 is
# parity, below 1 slower). Our kernels go up to AVX2; on processors with AVX-512 openssl also runs with
# AVX-512 masked off (OPENSSL_ia32cap) so that the last column compares like with like.
#
# The machine may be shared and its load may change within a minute: for every algorithm and size, ROUNDS
# rounds (5 by default) each take our figure and openssl's one right after the other (alternating which
# goes first), and each ratio is the median of the per-round ratios.
set -euo pipefail
prog="$1"
shift || true
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/../common.sh"
ROUNDS="${ROUNDS:-5}" /usr/bin/python3 - "$tmp" "$prog" "$@" <<'PY'
import json, os, re, shutil, statistics, subprocess, sys

folder, prog, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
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


# Per round one file a side, "NAME VALUE" lines, for the shared summary.
files = {}
for r in range(1, rounds + 1):
    for label in ("ours", "openssl", "openssl_avx2"):
        files[(label, r)] = open(os.path.join(folder, f"{label}.{r}"), "w")
for name in names:
    for r in range(1, rounds + 1):
        takes = [("ours", lambda: ours(name))]
        if have_openssl:
            alg, size = name.split("/")[0], name.split("/")[3]
            takes.append(("openssl", lambda: openssl(alg, size, False)))
            takes.append(("openssl_avx2", lambda: openssl(alg, size, True) if avx512 else None))
        if r % 2 == 0:
            takes.reverse()
        figures = {label: take() for label, take in takes}
        if have_openssl and figures["openssl_avx2"] is None:
            figures["openssl_avx2"] = figures["openssl"]
        for label, value in figures.items():
            files[(label, r)].write(f"{name} {value}\n")
            files[(label, r)].flush()
for f in files.values():
    f.close()
PY
bench_summary "$tmp" "throughput in MB/s" ours openssl openssl_avx2
