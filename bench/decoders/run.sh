#!/usr/bin/env bash
# Makes a fixed corpus (lossy and lossless WebP stills of 1-16 MP, lossless at 1024x1024 and 4096x4096, a
# 100-frame GIF, two APNGs and an animated WebP), runs the decoder benchmark on it, and prints our decoding
# time per megapixel beside dwebp's own decoding time (WebP stills) and ImageMagick's (`convert FILE
# -coalesce null:`, a whole process), with the ratios (ours / theirs: 1.0 is parity, above 1 slower), the
# peak memory of one decoding process each (ours through `pulsarin-dev decode`), and for the PNGs the page
# faults of one decoding process beside Pillow's (every frame loaded). The machine may be shared: ours and
# the peers run in turn, ROUNDS rounds (3 by default), and each ratio is the median of the per-round ratios.
# Then run-large.sh: 64-megapixel images beside libpng and Pillow.
set -euo pipefail
prog="$1"
shift || true
dev="$(dirname "$prog")/../tools/pulsarin-dev"
corpus=$(mktemp -d)
json=$(mktemp)
rounds_dir=$(mktemp -d)
trap 'rm -rf "$corpus" "$json" "$rounds_dir"' EXIT
. "$(dirname "$0")/../common.sh"
extra=("$@")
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

# The pixels ImageMagick decodes of each file (it may read fewer frames than we do: an APNG as its first
# image only), for its figures per megapixel; a WebP still's are dwebp's too.
for f in "$corpus"/*; do
  $im "$f" -coalesce -format '%w %h\n' info: | awk -v n="$(basename "$f")" '{ p += $1 * $2 } END { print n, p / 1e6 }'
done >"$rounds_dir/megapixels"

ours() {
  PULSARIN_DECODER_CORPUS="$corpus" "$prog" --benchmark_out="$json" --benchmark_out_format=json \
    "${extra[@]}" >&2
  /usr/bin/python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["benchmarks"]:
    if r.get("megapixels"):
        print(r["name"].split("/")[0], r["real_time"] / r["megapixels"])' "$json"
}
# dwebp's own decoding time (WebP stills), ms per megapixel.
dwebp_ms() {
  while read -r name mp; do
    case "$name" in anim*|*.png|*.gif) continue ;; esac
    dwebp -v "$corpus/$name" -pam -o /dev/null 2>&1 |
      awk -v n="$name" -v mp="$mp" '/Time to decode picture:/ { sub("s", "", $5); print n, $5 * 1000 / mp }'
  done <"$rounds_dir/megapixels"
}
# ImageMagick as a whole process (start-up, reading, composing), ms per megapixel of what it decoded.
convert_ms() {
  while read -r name mp; do
    /usr/bin/python3 -c '
import subprocess, sys, time
t = time.perf_counter()
subprocess.run(["/usr/bin/convert", sys.argv[1], "-coalesce", "null:"], stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL, check=True)
print(sys.argv[2], (time.perf_counter() - t) * 1000 / float(sys.argv[3]))' "$corpus/$name" "$name" "$mp"
  done <"$rounds_dir/megapixels"
}
bench_rounds "${ROUNDS:-3}" "$rounds_dir" ours ours dwebp dwebp_ms convert convert_ms
bench_summary "$rounds_dir" "decoding, ms per megapixel (ratio above 1: slower)" ours dwebp convert

/usr/bin/python3 - "$corpus" "$dev" <<'PY'
import os, subprocess, sys

corpus, dev = sys.argv[1], sys.argv[2]

def run_quiet(cmd):
    """Runs cmd with its output sent to /dev/null: its wait status and resource usage."""
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 2)
        os.dup2(fd, 1)
        os.execvp(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    return status, usage

def peak_mib(cmd):
    status, usage = run_quiet(cmd)
    return usage.ru_maxrss / 1024 if status == 0 else None

def page_faults(cmd, runs=3):
    faults = []
    for _ in range(runs):
        status, usage = run_quiet(cmd)
        if status != 0:
            return None
        faults.append(usage.ru_minflt + usage.ru_majflt)
    return sorted(faults)[len(faults) // 2]

PILLOW = "from PIL import Image\nimport sys\nim = Image.open(sys.argv[1])\n" \
         "for i in range(getattr(im, 'n_frames', 1)):\n    im.seek(i)\n    im.load()\n"

def ratio(ours, theirs):
    return f"{ours / theirs:.2f}x" if ours and theirs else "n/a"

fmt = lambda v: f"{v:.1f}" if v else "n/a"
have_dev = os.access(dev, os.X_OK)
print(f"\n{'file':<22}{'peak MiB ours':>15}{'dwebp':>9}{'convert':>9}   (one decoding process each)")
for name in sorted(os.listdir(corpus)):
    path = os.path.join(corpus, name)
    still = name.endswith(".webp") and not name.startswith("anim")
    ours = peak_mib([dev, "decode", path, os.devnull]) if have_dev else None
    dw = peak_mib(["dwebp", path, "-pam", "-o", os.devnull]) if still else None
    im = peak_mib(["/usr/bin/convert", path, "-coalesce", "null:"])
    print(f"{name:<22}{fmt(ours):>15}{fmt(dw):>9}{fmt(im):>9}")
print(f"\n{'PNG file':<22}{'page faults ours':>18}{'Pillow':>10}{'ours/Pillow':>13}")
for name in sorted(os.listdir(corpus)):
    if not name.endswith(".png"):
        continue
    path = os.path.join(corpus, name)
    ours_f = page_faults([dev, "decode", path, os.devnull]) if have_dev else None
    pil_f = page_faults(["/usr/bin/python3", "-c", PILLOW, path])
    print(f"{name:<22}{ours_f or 0:>18}{pil_f or 0:>10}{ratio(ours_f, pil_f):>13}")
print("(whole processes, medians of 3: ours is pulsarin-dev decode, Pillow a python3 that loads every frame)")
PY

"$(dirname "$0")/run-large.sh" "$prog"
