#!/usr/bin/env python3
"""Samples the animated documents of cases.txt in a headless browser and writes chromium_samples.txt; draws
the animated icon icon.svg at a few times and writes the frames as icon_at_T.png.

Each case is put into a page on its own, its animations are paused, and for every time of the grid the
browser's clock is set (setCurrentTime) and the animated value read back: the attribute's animated value
(numbers), the computed style (colours, texts) or the consolidated transform (matrices). The output has one
line per case and time: name, time, value, separated by TABs. The SVG tests compare the renderer's values
with it, and pulsarin-dev svg2png --time T with the frames.

Usage: make_fixtures.py [--browser PATH] [--out FILE]
Needs Debian's chromium (`scripts/install-deps --regen` installs it). The fixture is kept in the repository; run this
again after changing cases.txt.
"""
import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Times in seconds: between the grid's whole tenths, so that no sample falls on the exact moment a value
# jumps (where two correct clocks may each show either side).
TIMES = [round(0.037 + 0.1 * k, 3) for k in range(80)]

# The times at which icon.svg is photographed (its size is 64 × 64 and it covers itself with a background).
FRAME_TIMES = ["0.25", "1.5", "2.6", "5"]

FRAME_PAGE = """<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0;overflow:hidden}svg{display:block}</style>
</head><body><div id="box">%s</div>
<script>
setTimeout(() => {
  const svg = document.querySelector('svg');
  svg.pauseAnimations();
  svg.setCurrentTime(%s);
}, 20);
</script></body></html>
"""

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><div id="box"></div><pre id="out"></pre>
<script>
const cases = %s;
const times = %s;
const wait = () => new Promise(r => setTimeout(r, 20));
function read(el, attr, how) {
  const style = getComputedStyle(el);
  if (how === 'num') {
    const a = el[attr];
    if (a && a.animVal !== undefined && typeof a.animVal.value === 'number') return String(a.animVal.value);
    return String(parseFloat(style.getPropertyValue(attr)));
  }
  if (how === 'color' || how === 'text') return style.getPropertyValue(attr).trim();
  if (how === 'matrix') {
    const list = el[attr].animVal;  // read-only: multiplied out here
    let m = new DOMMatrix();
    for (let i = 0; i < list.numberOfItems; ++i) {
      const k = list.getItem(i).matrix;
      m = m.multiply(new DOMMatrix([k.a, k.b, k.c, k.d, k.e, k.f]));
    }
    return [m.a, m.b, m.c, m.d, m.e, m.f].join(' ');
  }
  return '?';
}
window.addEventListener('load', async () => {
  try {
    await sample();
  } catch (e) {
    document.getElementById('out').textContent = 'ERROR ' + e;
  }
});
async function sample() {
  const box = document.getElementById('box');
  const out = [];
  for (const c of cases) {
    box.innerHTML = c.svg;
    await wait();  // the document's clock starts
    const svg = box.firstElementChild;
    svg.pauseAnimations();
    const el = svg.getElementById('t');
    for (const t of times) {
      svg.setCurrentTime(t);
      out.push(c.name + '\\t' + t + '\\t' + read(el, c.attr, c.how));
    }
    box.innerHTML = '';
  }
  document.getElementById('out').textContent = out.join('\\n');
}
</script></body></html>
"""


def read_cases(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, attr, how, svg = line.split("\t", 3)
            cases.append({"name": name, "attr": attr, "how": how, "svg": svg})
    return cases


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--browser", default="chromium")
    p.add_argument("--out", default=os.path.join(HERE, "chromium_samples.txt"))
    args = p.parse_args()
    if shutil.which(args.browser) is None:
        sys.exit("%s not found: this script needs headless Chromium, which `scripts/install-deps --regen` installs"
                 % args.browser)
    cases = read_cases(os.path.join(HERE, "cases.txt"))
    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, "cases.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(PAGE % (json.dumps(cases), json.dumps(TIMES)))
        dom = run_browser(args.browser, tmp, ["--virtual-time-budget=600000", "--dump-dom", "file://" + page])
        with open(os.path.join(HERE, "icon.svg"), encoding="utf-8") as f:
            icon = f.read()
        for t in FRAME_TIMES:
            page = os.path.join(tmp, "frame.html")
            with open(page, "w", encoding="utf-8") as f:
                f.write(FRAME_PAGE % (icon, t))
            png = os.path.join(HERE, "icon_at_%s.png" % t)
            run_browser(args.browser, tmp, ["--hide-scrollbars", "--window-size=64,64", "--virtual-time-budget=5000",
                                            "--screenshot=" + png, "file://" + page])
            print("make_fixtures: %s" % png)
    m = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
    if not m or not m.group(1).strip():
        sys.exit("make_fixtures: the browser returned no samples")
    lines = html.unescape(m.group(1)).strip().split("\n")
    if lines[0].startswith("ERROR"):
        sys.exit("make_fixtures: the page failed: " + lines[0])
    if len(lines) != len(cases) * len(TIMES):
        sys.exit("make_fixtures: %d samples, expected %d" % (len(lines), len(cases) * len(TIMES)))
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("# Made by make_fixtures.py from cases.txt with %s; do not edit.\n" % browser_version(args.browser))
        f.write("\n".join(lines) + "\n")
    print("make_fixtures: %d cases, %d samples -> %s" % (len(cases), len(lines), args.out))


def run_browser(browser, profile, args):
    cmd = [browser, "--headless", "--disable-gpu", "--no-first-run", "--user-data-dir=" + profile] + args
    if os.geteuid() == 0:
        cmd.insert(1, "--no-sandbox")
    return subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=300).stdout


def browser_version(browser):
    try:
        return subprocess.run([browser, "--version"], capture_output=True, text=True, timeout=60).stdout.strip()
    except OSError:
        return browser


if __name__ == "__main__":
    main()
