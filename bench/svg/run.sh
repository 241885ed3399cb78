#!/usr/bin/env bash
# Runs the SVG benchmark, then draws the same files with rsvg-convert and with pulsarin-dev svg2png, each as
# a whole process (start-up, reading, drawing, writing a PNG), and prints the times side by side with the
# ratio (ours / rsvg-convert; 1.0 is parity, above 1 slower): the two in turn, ROUNDS rounds (5 by default),
# and each ratio the median of the per-round ratios.
#
# With PULSARIN_SVG_SET naming a folder of icons (bench/svg/make-opacity-icons makes one), the set is also
# drawn by both as one document (every icon at 48 pixels in a grid) and as an empty document of the same
# size, in alternating rounds; the difference, per icon, is each renderer's drawing time without its
# start-up and PNG writing.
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
. "$here/../common.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# One tool's time per file (ms, a whole process each) for every set and size: "SET/SIZE MS" lines.
draw_all() {
  /usr/bin/python3 - "$1" "$dev" "$here/../../resources/svg" <<'PY'
import glob, os, subprocess, sys, time
tool, dev, icons = sys.argv[1], sys.argv[2], sys.argv[3]
files = sorted(glob.glob(os.path.join(icons, "*.svg")))
adwaita = sorted(glob.glob("/usr/share/icons/Adwaita/scalable/**/*.svg", recursive=True))[::16]

def ms(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - t) * 1000

for label, group in (("status_icons", files), ("adwaita_sample", adwaita)):
    for size in (16, 32, 256):
        if tool == "ours":
            total = sum(ms([dev, "svg2png", f, os.devnull, "--size", str(size)]) for f in group)
        else:
            total = sum(ms(["rsvg-convert", "-w", str(size), "-h", str(size), f]) for f in group)
        print(f"{label}/{size} {total / len(group):.3f}")
PY
}
ours() { draw_all ours; }
rsvg() { draw_all rsvg; }
bench_rounds "${ROUNDS:-5}" "$tmp" ours ours rsvg rsvg
bench_summary "$tmp" "ms per file, whole processes (ratio above 1: slower)" ours rsvg

if [ -n "${PULSARIN_SVG_SET:-}" ]; then
  svg2png="$(dirname "$prog")/../tools/pulsarin-svg2png"
  /usr/bin/python3 - "$svg2png" "$PULSARIN_SVG_SET" <<'PY'
import glob, os, re, statistics, subprocess, sys, tempfile, time
svg2png, folder = sys.argv[1], sys.argv[2]
files = sorted(glob.glob(os.path.join(folder, "*.svg")))
if not files:
    sys.exit("PULSARIN_SVG_SET names no folder of .svg files")
size, cols = 48, 16
rows = (len(files) + cols - 1) // cols
width, height = cols * size, rows * size
parts = []
for i, f in enumerate(files):
    text = open(f, encoding="utf-8").read()
    root = re.search(r"<svg\b[^>]*>", text)
    box = re.search(r'viewBox="([^"]*)"', root.group(0)) if root else None
    w = re.search(r'\swidth="([0-9.]+)', root.group(0)) if root else None
    h = re.search(r'\sheight="([0-9.]+)', root.group(0)) if root else None
    view = box.group(1) if box else "0 0 %s %s" % (w.group(1) if w else size, h.group(1) if h else size)
    inner = text[root.end():text.rfind("</svg>")] if root else ""
    parts.append('<svg x="%d" y="%d" width="%d" height="%d" viewBox="%s">%s</svg>'
                 % (i % cols * size, i // cols * size, size, size, view, inner))
head = '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">' % (width, height)
tmp = tempfile.mkdtemp()
grid, blank = os.path.join(tmp, "grid.svg"), os.path.join(tmp, "blank.svg")
open(grid, "w").write(head + "".join(parts) + "</svg>")
open(blank, "w").write(head + "</svg>")
out = os.path.join(tmp, "out.png")
tools = {
    "ours": lambda f: [svg2png, f, out],  # both at the document's own size
    "rsvg": lambda f: ["rsvg-convert", "-o", out, f],
}
times = {(k, f): [] for k in tools for f in (grid, blank)}
for _ in range(15):  # alternating rounds: every command once per round
    for k, cmd in tools.items():
        for f in (grid, blank):
            t = time.perf_counter()
            subprocess.run(cmd(f), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[(k, f)].append((time.perf_counter() - t) * 1000)
print()
print("%d icons of %s drawn at %d px as one %d x %d document (median of 15 alternating rounds):"
      % (len(files), folder, size, width, height))
per = {}
for k in tools:
    g, b = statistics.median(times[(k, grid)]), statistics.median(times[(k, blank)])
    per[k] = (g - b) / len(files)
    print("  %-5s whole %8.2f ms, empty %8.2f ms, drawing %7.3f ms an icon" % (k, g, b, per[k]))
# The ratio per round (each round saw one load), then its median.
ratios = [(times[("ours", grid)][i] - times[("ours", blank)][i]) /
          (times[("rsvg", grid)][i] - times[("rsvg", blank)][i])
          for i in range(len(times[("ours", grid)]))
          if times[("rsvg", grid)][i] > times[("rsvg", blank)][i]]
print("  ours/rsvg drawing: %.2fx (median of the per-round ratios)" % statistics.median(ratios))
PY
fi
