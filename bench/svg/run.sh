#!/usr/bin/env bash
# Runs the SVG benchmark, then draws the same files with rsvg-convert and with pulsarin-dev svg2png, each as
# a whole process (start-up, reading, drawing, writing a PNG), and prints the times side by side with the
# ratio (ours / rsvg-convert; 1.0 is parity, above 1 slower).
set -euo pipefail
prog="$1"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"
dev="$(dirname "$prog")/../tools/pulsarin-dev"

"$prog" "$@"

if ! command -v rsvg-convert >/dev/null; then
  echo "rsvg-convert is not installed: no peer figures" >&2
  exit 0
fi
if [ ! -x "$dev" ]; then
  echo "pulsarin-dev is not built: no whole-process figures" >&2
  exit 0
fi
/usr/bin/python3 - "$dev" "$here/../../resources/svg" <<'PY'
import glob, os, subprocess, sys, time
dev, icons = sys.argv[1], sys.argv[2]
files = sorted(glob.glob(os.path.join(icons, "*.svg")))
adwaita = sorted(glob.glob("/usr/share/icons/Adwaita/scalable/**/*.svg", recursive=True))[::16]

def best_ms(cmd, runs=5):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ms = (time.perf_counter() - t) * 1000
        best = ms if best is None else min(best, ms)
    return best

print()
print(f"{'set':<16}{'size':>6}{'files':>7}{'ours ms':>10}{'rsvg ms':>10}{'ours/rsvg':>11}   (whole processes, per file)")
for label, group in (("status icons", files), ("adwaita sample", adwaita)):
    for size in (16, 32, 256):
        ours = sum(best_ms([dev, "svg2png", f, os.devnull, "--size", str(size)]) for f in group) / len(group)
        ref = sum(best_ms(["rsvg-convert", "-w", str(size), "-h", str(size), f])
                  for f in group) / len(group)
        print(f"{label:<16}{size:>6}{len(group):>7}{ours:>10.2f}{ref:>10.2f}{ours / ref:>10.2f}x")
PY
