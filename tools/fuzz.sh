#!/usr/bin/env bash
# Fuzz campaign over every harness that the fuzz build makes.
#   tools/fuzz.sh SECONDS     run each harness for SECONDS seconds
#   tools/fuzz.sh --runs N    run each harness on N inputs (bounded; used by CI)
# With --parallel after either form, the harnesses run at the same time.
# Seeds come from the test fixtures and earlier findings. A finding is copied
# into fuzz/regressions/<harness>/ (replayed by the unit tests) and the script
# exits non-zero.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--runs" ]; then
  limit=(-runs="${2:?number of runs}" -max_total_time=60)
  shift 2
else
  limit=(-max_total_time="${1:?seconds per harness}")
  shift
fi
parallel=0
[ "${1:-}" = "--parallel" ] && parallel=1

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$(nproc)" >/dev/null || exit 1

# The build names the harnesses: one per format of the format table and the others.
read -r -a harnesses < build/fuzz/fuzz/harnesses.txt || exit 1
fuzz_one() {
  local harness=$1
  local corpus=build/fuzz/corpus/$harness findings=build/fuzz/findings/$harness
  mkdir -p "$corpus" "$findings" "fuzz/regressions/$harness"
  find tests/e2e/cases -type f ! -path '*/expected/*' -size -64k -exec cp {} "$corpus"/ \; 2>/dev/null
  cp fuzz/regressions/"$harness"/* "$corpus"/ 2>/dev/null
  rm -f "$findings"/*
  build/fuzz/fuzz/fuzz_"$harness" "${limit[@]}" -rss_limit_mb=2048 -timeout=20 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" > "build/fuzz/$harness.out" 2>&1
  echo $? > "build/fuzz/$harness.status"
  {
    echo "== fuzz_$harness"
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' \
      "build/fuzz/$harness.out" || true
  } > "build/fuzz/$harness.log"
  cat "build/fuzz/$harness.log"
}

if [ $parallel = 1 ]; then
  for harness in "${harnesses[@]}"; do fuzz_one "$harness" & done
  wait
else
  for harness in "${harnesses[@]}"; do fuzz_one "$harness"; done
fi

status=0
for harness in "${harnesses[@]}"; do
  found=0
  for finding in build/fuzz/findings/"$harness"/*; do
    [ -e "$finding" ] || continue
    cp "$finding" "fuzz/regressions/$harness/"
    echo "finding: fuzz/regressions/$harness/$(basename "$finding")"
    found=1
    status=1
  done
  # A harness that stops without a finding (it refused to start, say) fails too.
  if [ $found = 0 ] && [ "$(cat "build/fuzz/$harness.status")" != 0 ]; then
    echo "fuzz_$harness failed without a finding:"
    tail -n 5 "build/fuzz/$harness.out"
    status=1
  fi
done
exit $status
