#!/usr/bin/env bash
# Decodes 64-megapixel images with ours and with reference decoders in one run of the decoder benchmark:
# a still PNG (ours beside libpng, in this process, and Pillow, in its own), a GIF and an APNG of 4096 frames
# on an 8192 x 8192 screen (ours beside Pillow composing the same frames). make_large.py makes the images
# (in PULSARIN_LARGE_IMAGES when that names a folder that holds them, else in a temporary one). The rounds
# of ours and the peers are interleaved at random, one decoding at a time, the whole run pinned to one core
# (PULSARIN_BENCH_CPU, default the last one). Prints the medians, the ratios ours / peer (the median of the
# per-round ratios; 1.0 is parity, below 1 faster) and the memory each decoding needed above what its
# process held before.
set -euo pipefail
prog="$1"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"
cpu="${PULSARIN_BENCH_CPU:-$(($(nproc) - 1))}"
corpus="${PULSARIN_LARGE_IMAGES:-}"
cleanup=()
if [ -z "$corpus" ] || [ ! -f "$corpus/large-anim.png" ]; then
  corpus=$(mktemp -d)
  cleanup+=("$corpus")
  echo "making the large images in $corpus ..." >&2
  /usr/bin/python3 "$here/make_large.py" "$corpus"
fi
json=$(mktemp)
cleanup+=("$json")
trap 'rm -rf "${cleanup[@]}"' EXIT

PULSARIN_LARGE_IMAGES="$corpus" taskset -c "$cpu" "$prog" --benchmark_enable_random_interleaving=true \
  --benchmark_repetitions="${PULSARIN_BENCH_ROUNDS:-5}" \
  --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null

/usr/bin/python3 - "$json" "$cpu" <<'PY'
import json, sys
import statistics
every = json.load(open(sys.argv[1]))["benchmarks"]
rows = [r for r in every if r.get("aggregate_name") == "median"]
by = {}
for r in rows:
    name, who = r["run_name"].split("/")[:2]
    by.setdefault(name, {})[who] = r
# Each decoder's time in every round (repetition), for the ratios round by round.
rounds = {}
for r in every:
    if r.get("run_type") == "iteration":
        name, who = r["run_name"].split("/")[:2]
        rounds.setdefault((name, who), {})[r.get("repetition_index", 0)] = r["real_time"]
def ratio_of(name, peer):
    mine, theirs = rounds.get((name, "ours"), {}), rounds.get((name, peer), {})
    values = [mine[i] / theirs[i] for i in mine if i in theirs and theirs[i] > 0]
    return statistics.median(values) if values else None
print(f"\nlarge images, medians of interleaved rounds on cpu {sys.argv[2]} (ms; MiB above the process's size before;"
      " the ratio is the median of the per-round ratios)")
print(f"{'file':<18}{'decoder':<8}{'frames':>7}{'ms':>9}{'ours/peer':>10}{'peak':>9}{'output':>9}{'beyond':>9}")
for name, who in by.items():
    ours = who.get("ours")
    for peer in ("ours", "libpng", "pillow"):
        r = who.get(peer)
        if not r:
            continue
        value = ratio_of(name, peer) if ours and peer != "ours" else None
        ratio = f"{value:.2f}x" if value else ""
        print(f"{name:<18}{peer:<8}{int(r['frames']):>7}{r['real_time']:>9.0f}{ratio:>10}"
              f"{r['peak_MiB']:>9.0f}{r['output_MiB']:>9.0f}{r['beyond_MiB']:>9.0f}")
print("(ours: every frame kept whole, as the program keeps them; Pillow keeps one composed frame)")
PY
