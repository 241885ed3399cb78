#!/usr/bin/env bash
# Makes a fixed corpus (lossy and lossless WebP stills of 1-16 MP, lossless at 1024x1024 and 4096x4096, a
# 100-frame GIF, two APNGs and an animated WebP), runs the decoder benchmark on it, and prints our decoding
# time per megapixel beside dwebp's own decoding time (WebP stills) and ImageMagick's (`convert FILE
# -coalesce null:`, a whole process), with the ratios (ours / theirs: 1.0 is parity, above 1 slower), the
# peak memory of one decoding process each (ours through `pulsarin-dev decode`), and for the PNGs the page
# faults of one decoding process beside Pillow's (every frame loaded). The machine may be shared: times are
# medians of several rounds on both sides. Then run-large.sh: 64-megapixel images beside libpng and Pillow.
set -euo pipefail
prog="$1"
shift || true
dev="$(dirname "$prog")/../tools/pulsarin-dev"
corpus=$(mktemp -d)
json=$(mktemp)
trap 'rm -rf "$corpus" "$json"' EXIT
im=/usr/bin/convert

echo "making the corpus in $corpus ..." >&2
$im -seed 1 -size 2048x1536 plasma:fractal -blur 0x1 "$corpus/src-photo.png"
cwebp -quiet -q 80 "$corpus/src-photo.png" -o "$corpus/lossy-3mp.webp"
$im logo: -resize 1024x1024! "$corpus/src-logo.png"
cwebp -quiet -lossless "$corpus/src-logo.png" -o "$corpus/lossless-1mp.webp"
$im logo: -resize 4096x4096! "$corpus/src-logo16.png"
cwebp -quiet -lossless "$corpus/src-logo16.png" -o "$corpus/lossless-16mp.webp"
$im -size 1200x900 gradient:red-blue \( -size 1200x900 radial-gradient:white-none \) -compose copy_opacity \
  -composite "PNG32:$corpus/src-alpha.png"
cwebp -quiet -q 75 "$corpus/src-alpha.png" -o "$corpus/lossy-alpha-1mp.webp"
frames=()
for i in $(seq 0 99); do
  frames+=( "(" -size 240x180 xc:white -fill "hsl($((i * 3)),80%,50%)" -draw "circle $((20 + i * 2)),90 $((20 + i * 2)),60" ")" )
done
$im -delay 4 "${frames[@]}" -loop 0 "$corpus/anim-100.gif"
gif2webp -quiet -lossy "$corpus/anim-100.gif" -o "$corpus/anim-100.webp"
mkdir "$corpus/apng"
for i in $(seq -w 0 19); do
  $im -seed "$((10#$i + 1))" -size 320x240 plasma:fractal "PNG32:$corpus/apng/f$i.png"
done
(cd "$corpus/apng" && apngasm ../anim-20.png f00.png 1 20 >/dev/null)
rm -rf "$corpus/apng"
mkdir "$corpus/apng"
for i in 0 1 2 3 4; do
  $im -seed "$((i + 1))" -size 1024x1024 plasma:fractal "PNG32:$corpus/apng/f$i.png"
done
(cd "$corpus/apng" && apngasm ../anim-1mp-5.png f0.png 1 10 >/dev/null)
rm -rf "$corpus/apng" "$corpus"/src-*.png

PULSARIN_DECODER_CORPUS="$corpus" "$prog" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json "$@"

/usr/bin/python3 - "$json" "$corpus" "$dev" <<'PY'
import json, os, re, subprocess, sys, time

rows = json.load(open(sys.argv[1]))["benchmarks"]
rows = [r for r in rows if r.get("aggregate_name") == "median"] or rows
corpus, dev = sys.argv[2], sys.argv[3]

def run_quiet(cmd):
    """Runs cmd with its output sent to /dev/null: its wait status, resource usage and wall time in ms."""
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 2)
        os.dup2(fd, 1)
        os.execvp(cmd[0], cmd)
    start = time.perf_counter()
    _, status, usage = os.wait4(pid, 0)
    return status, usage, (time.perf_counter() - start) * 1000

def measured(cmd, runs=3):
    best, peak, out = None, 0.0, ""
    for _ in range(runs):
        status, usage, ms = run_quiet(cmd)
        if status != 0:
            return None, None
        best = ms if best is None else min(best, ms)
        peak = max(peak, usage.ru_maxrss / 1024)
    return best, peak

def dwebp_decode_ms(path):
    times = []
    for _ in range(5):
        out = subprocess.run(["dwebp", "-v", path, "-pam", "-o", os.devnull], capture_output=True, text=True)
        m = re.search(r"Time to decode picture: ([0-9.]+)s", out.stdout + out.stderr)
        if not m:
            return None
        times.append(float(m.group(1)) * 1000)
    return sorted(times)[len(times) // 2]

def page_faults(cmd, runs=3):
    faults = []
    for _ in range(runs):
        status, usage, _ = run_quiet(cmd)
        if status != 0:
            return None
        faults.append(usage.ru_minflt + usage.ru_majflt)
    return sorted(faults)[len(faults) // 2]

PILLOW = "from PIL import Image\nimport sys\nim = Image.open(sys.argv[1])\n" \
         "for i in range(getattr(im, 'n_frames', 1)):\n    im.seek(i)\n    im.load()\n"

def ratio(ours, theirs):
    return f"{ours / theirs:.2f}x" if ours and theirs else "n/a"

print()
print(f"{'file':<22}{'MP':>7}{'ours ms/MP':>12}{'dwebp':>9}{'ours/dwebp':>12}{'convert':>9}{'ours/IM':>9}"
      f"{'  peak MiB ours / dwebp / convert':>34}")
for r in rows:
    name = r["name"].split("/")[0]
    path = os.path.join(corpus, name)
    mp = r["megapixels"]
    ours = r["real_time"] / mp  # ms per megapixel (the benchmark's unit is ms)
    dw = dwebp_decode_ms(path) if name.endswith(".webp") and not name.startswith("anim") else None
    dw = dw / mp if dw else None
    im_ms, im_peak = measured(["/usr/bin/convert", path, "-coalesce", "null:"])
    # ImageMagick may read fewer frames than we do (an APNG as its first image only): per its own pixels.
    sizes = subprocess.run(["/usr/bin/convert", path, "-coalesce", "-format", "%w %h\\n", "info:"],
                           capture_output=True, text=True).stdout.split()
    im_mp = sum(int(w) * int(h) for w, h in zip(sizes[::2], sizes[1::2])) / 1e6
    im = im_ms / im_mp if im_ms and im_mp else None
    _, our_peak = measured([dev, "decode", path, os.devnull], runs=1) if os.access(dev, os.X_OK) else (None, None)
    dw_peak = measured(["dwebp", path, "-pam", "-o", os.devnull], runs=1)[1] if dw else None
    fmt = lambda v: f"{v:.1f}" if v else "n/a"
    print(f"{name:<22}{mp:>7.2f}{ours:>12.2f}{fmt(dw):>9}{ratio(ours, dw):>12}{fmt(im):>9}{ratio(ours, im):>9}"
          f"{fmt(our_peak):>14} / {fmt(dw_peak)} / {fmt(im_peak)}")
print(f"\n{'PNG file':<22}{'page faults ours':>18}{'Pillow':>10}{'ours/Pillow':>13}")
for name in sorted(os.listdir(corpus)):
    if not name.endswith(".png"):
        continue
    path = os.path.join(corpus, name)
    ours_f = page_faults([dev, "decode", path, os.devnull]) if os.access(dev, os.X_OK) else None
    pil_f = page_faults(["/usr/bin/python3", "-c", PILLOW, path])
    print(f"{name:<22}{ours_f or 0:>18}{pil_f or 0:>10}{ratio(ours_f, pil_f):>13}")
print("(whole processes, medians of 3: ours is pulsarin-dev decode, Pillow a python3 that loads every frame)")
print("\nconvert figures are whole processes (start-up, reading, composing) per the pixels it decoded;"
      " dwebp's are its decode time only.")
PY

"$(dirname "$0")/run-large.sh" "$prog"
