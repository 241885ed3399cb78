# Shared by the run.sh scripts that measure us beside a peer program (sourced, not run).
#
# The machine may be shared and its load may change from one minute to the next, so ours and the peer's
# figures are taken in rounds, one of each per round, and every comparison is the median of the per-round
# ratios: both sides of a ratio saw the same load.
#
#   bench_rounds ROUNDS DIR LABEL FUNCTION [LABEL FUNCTION ...]
#     Runs ROUNDS rounds; in each, every FUNCTION once (the first label first in odd rounds, last in even
#     ones), called with the round's number and its standard output kept in DIR/LABEL.ROUND. A function
#     prints one figure a line: "NAME VALUE" (NAME without blanks).
#   bench_summary DIR TITLE OURS PEER [PEER ...]
#     Prints for every NAME that OURS reported the median of each label's figures and the median over the
#     rounds of OURS / PEER, for each PEER.

bench_rounds() {
  local rounds="$1" dir="$2"
  shift 2
  local -a labels=() functions=()
  while [ "$#" -ge 2 ]; do
    labels+=("$1")
    functions+=("$2")
    shift 2
  done
  local round i n=${#labels[@]}
  for round in $(seq "$rounds"); do
    for i in $(seq 0 $((n - 1))); do
      local k=$i
      if [ $((round % 2)) -eq 0 ]; then k=$((n - 1 - i)); fi
      "${functions[$k]}" "$round" >"$dir/${labels[$k]}.$round"
    done
  done
}

bench_summary() {
  /usr/bin/python3 - "$@" <<'PY'
import glob, os, statistics, sys

folder, title, ours, peers = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]


def rounds(label):
    """{round: {name: value}} from the label's files."""
    found = {}
    for path in glob.glob(os.path.join(folder, label + ".*")):
        suffix = path.rsplit(".", 1)[1]
        if not suffix.isdigit():
            continue
        figures = {}
        for line in open(path):
            parts = line.split()
            if len(parts) == 2:
                try:
                    figures[parts[0]] = float(parts[1])
                except ValueError:
                    pass
        found[int(suffix)] = figures
    return found


mine = rounds(ours)
theirs = {peer: rounds(peer) for peer in peers}
names = []
for figures in mine.values():
    names += [n for n in figures if n not in names]
median = lambda values: f"{statistics.median(values):.1f}" if values else "-"
print()
print(f"{title}: medians of {len(mine)} rounds, ours and the peer's taken in turn in each round;")
print(f"ratio = median over the rounds of {ours} / peer")
width = max([len(n) for n in names] + [10]) + 2
head = f"{'measure':<{width}}{ours:>14}"
for peer in peers:
    head += f"{peer:>14}{'ratio':>9}"
print(head)
for name in names:
    row = f"{name:<{width}}{median([f[name] for f in mine.values() if name in f]):>14}"
    for peer in peers:
        values = [f[name] for f in theirs[peer].values() if name in f]
        ratios = [mine[r][name] / theirs[peer][r][name] for r in mine
                  if name in mine[r] and name in theirs[peer].get(r, {}) and theirs[peer][r][name] > 0]
        row += f"{median(values):>14}" + (f"{statistics.median(ratios):>8.2f}x" if ratios else f"{'-':>9}")
    print(row)
PY
}
