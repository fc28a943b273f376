#!/usr/bin/env bash
# The one-thread search rates of two revisions side by side, taken in the
# same run on the same core: each revision's release benchmark is built
# from a clean export, then both run case (a) measure by measure in turn,
# for several rounds, and each figure is the best of its rounds (the machine
# may be shared; a run never sees the other's cache or frequency state
# more than its own).
#   tools/compare_bench.sh BEFORE AFTER [ROUNDS] [CORE] [CASE]
# BEFORE and AFTER are git revisions; ROUNDS defaults to 5, CORE to the last
# processor, CASE to a. Prints a Markdown table of pair-terms per second per
# thread and the ratio, and says when a report differs from the reference.
set -euo pipefail
before=${1:?usage: compare_bench.sh BEFORE AFTER [ROUNDS] [CORE] [CASE]}
after=${2:?usage: compare_bench.sh BEFORE AFTER [ROUNDS] [CORE] [CASE]}
rounds=${3:-5}
core=${4:-$(($(nproc) - 1))}
case_name=${5:-a}
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for side in before after; do
  mkdir -p "$work/$side"
  git archive "${!side}" | tar -x -C "$work/$side"
  (cd "$work/$side" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null) ||
    { echo "the release build of ${!side} failed" >&2; exit 1; }
done

measures="manhattan euclidean squared_euclidean canberra squared_chord squared_chisquared jaccard bob sorensen
          simple_matching dot_product correlation"
for round in $(seq "$rounds"); do
  for measure in $measures; do
    for side in before after; do
      taskset -c "$core" "$work/$side/build/release/bench/turvek_bench" --case "$case_name" --no-run --threads 1 \
        --measure "$measure" | awk -v side="$side" -v measure="$measure" '$1 == measure {print side, $1, $2, $9}'
    done
  done
  echo "round $round of $rounds done" >&2
done > "$work/rates.txt"

echo "| measure | $before | $after | after / before |"
echo "|---|---|---|---|"
awk -v order="$measures" '
  { key = $2 " " $1; if (!(key in best) || $3 + 0 > best[key]) best[key] = $3 + 0; if ($4 != "yes") differs[$2] = 1 }
  END {
    n = split(order, names, /[ \n]+/)
    for (i = 1; i <= n; i++) {
      m = names[i]; if (m == "") continue
      b = best[m " before"]; a = best[m " after"]
      printf "| %s | %.3g | %.3g | %.2f%s |\n", m, b, a, a / b, (m in differs) ? " (a report differs!)" : ""
    }
  }' "$work/rates.txt"
