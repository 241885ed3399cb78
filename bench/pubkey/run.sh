#!/usr/bin/env bash
# Runs bench_pubkey and `openssl speed` for the same public-key operations and prints operations per second
# side by side with the ratio ours / openssl (1.0 is parity, below 1 slower). The machine may be shared:
# every figure is the median of ROUNDS rounds (3 by default) on both sides.
set -euo pipefail
prog="$1"
shift || true
rounds="${ROUNDS:-3}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$prog" --benchmark_format=json --benchmark_min_time=0.5 --benchmark_repetitions="$rounds" \
  --benchmark_report_aggregates_only=true "$@" >"$tmp/ours.json"
algs=(ecdhx25519 ecdhp256 ecdhp384 ecdhp521 ecdsap256 ecdsap384 ecdsap521 rsa2048 rsa4096 ffdh2048)
# The peer runs plain and with its AVX-512 paths masked off (OPENSSL_ia32cap), rounds interleaved; we stop
# at AVX2, so the second column compares like with like.
for i in $(seq "$rounds"); do
  openssl speed -seconds 1 "${algs[@]}" >"$tmp/openssl.$i.txt" 2>/dev/null
  OPENSSL_ia32cap=':~0x80010000' openssl speed -seconds 1 "${algs[@]}" >"$tmp/capped.$i.txt" 2>/dev/null
done

ROUNDS="$rounds" /usr/bin/python3 - "$tmp" <<'PY'
import glob, json, os, re, statistics, sys

tmp = sys.argv[1]
ours = {}
rows = json.load(open(os.path.join(tmp, "ours.json")))["benchmarks"]
medians = [b for b in rows if b.get("aggregate_name") == "median"]
for b in medians or rows:  # one round reports no aggregates
    if "ops" in b:
        ours[b["run_name"]] = b["ops"]

def peer(pattern):
    theirs = {}
    for path in glob.glob(os.path.join(tmp, pattern)):
        for line in open(path):
            found = None
            m = re.match(r"\s*\d+ bits ecdh \((\w+)\)\s+\S+\s+([\d.]+)", line)
            if m:
                name = {"X25519": "ecdh/X25519", "nistp256": "ecdh/P-256", "nistp384": "ecdh/P-384",
                        "nistp521": "ecdh/P-521"}.get(m.group(1))
                if name:
                    found = (name, float(m.group(2)))
            m = re.match(r"\s*\d+ bits ecdsa \(nistp(\d+)\)\s+\S+\s+\S+\s+([\d.]+)\s+([\d.]+)", line)
            if m:
                found = ("ecdsa verify/P-" + m.group(1), float(m.group(3)))
                theirs.setdefault("ecdsa sign/P-" + m.group(1), []).append(float(m.group(2)))
            m = re.match(r"\s*(\d+) bits ffdh\s+\S+\s+([\d.]+)", line)
            if m:
                found = ("ffdh/" + m.group(1), float(m.group(2)))
            m = re.match(r"rsa (\d+) bits\s+\S+\s+\S+\s+[\d.]+\s+([\d.]+)", line)
            if m:
                found = ("rsa verify/" + m.group(1), float(m.group(2)))
            if found:
                theirs.setdefault(found[0], []).append(found[1])
    return {name: statistics.median(values) for name, values in theirs.items()}


plain, capped = peer("openssl.*.txt"), peer("capped.*.txt")
print(f"medians of {os.environ['ROUNDS']} rounds; ratio = our operations per second / openssl's "
      "(plain, and with its AVX-512 paths masked)")
print("%-22s %12s %12s %12s %9s %9s" % ("operation", "ours ops/s", "openssl", "no AVX-512", "ratio",
                                        "ratio"))
for name, value in ours.items():
    cells = []
    for table in (plain, capped):
        cells.append("%.1f" % table[name] if name in table else "-")
    ratios = ["%8.2fx" % (value / table[name]) if name in table else "%9s" % "-" for table in (plain, capped)]
    print("%-22s %12.1f %12s %12s %s %s" % (name, value, cells[0], cells[1], ratios[0], ratios[1]))
PY
