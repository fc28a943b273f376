#!/usr/bin/env bash
# Under a memory limit that leaves room for only some of the threads asked
# for, the run goes on with those that started, says so once on standard
# error, and writes the same report as a run on one thread.
#   thread_limit.sh TURVEK
set -u
turvek=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
# A sanitizer's runtime reserves far more address space than any limit allows.
if ldd "$turvek" 2>/dev/null | grep -q -E 'libasan|libtsan'; then echo "sanitizer build: skipped"; exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/one" "$work/limited"
cp "$here"/examples/* "$work/one/"
cp "$here"/examples/* "$work/limited/"
(cd "$work/one" && "$turvek" --quiet --threads 1 example.run > stdout) || { echo "FAIL: the run on one thread"; exit 1; }
(cd "$work/limited" && ulimit -v 204800 && "$turvek" --quiet --threads 64 example.run > stdout 2> stderr)
status=$?
failed=0
[ "$status" = 0 ] || { echo "FAIL: exit status $status"; cat "$work/limited/stderr"; failed=1; }
cmp -s "$work/one/example_report.txt" "$work/limited/example_report.txt" || { echo "FAIL: the reports differ"; failed=1; }
cmp -s "$work/one/stdout" "$work/limited/stdout" || { echo "FAIL: standard output differs"; failed=1; }
if ! grep -q -E '^Note: [0-9]+ of 64 threads could be started; the run goes on with [0-9]+$' "$work/limited/stderr" ||
   [ "$(wc -l < "$work/limited/stderr")" != 1 ]; then
  echo "FAIL: standard error is not the one note:"
  cat "$work/limited/stderr"
  failed=1
fi
exit $failed
