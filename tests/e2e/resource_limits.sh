#!/usr/bin/env bash
# Runs under limits the shell sets (ulimit): each writes what a run on one
# thread without a limit writes, or ends with its error and leaves the
# earlier output as it was.
#   resource_limits.sh TURVEK
set -u
turvek=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
# A sanitizer's runtime reserves far more address space, and needs more
# stack, than these limits allow.
if ldd "$turvek" 2>/dev/null | grep -q -E 'libasan|libtsan'; then echo "sanitizer build: skipped"; exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/one"
cp "$here"/examples/* "$work/one/"
(cd "$work/one" && "$turvek" --quiet --threads 1 example.run > stdout) ||
  { echo "FAIL: the run on one thread"; exit 1; }
failed=0
fail() { echo "FAIL ($1): $2"; failed=1; }

# limited NAME LIMIT ARGUMENT...: a run of the example in a folder of its
# own under ulimit LIMIT, standard input from example.run; its status in
# $status, its output in NAME/stdout and NAME/stderr.
limited() {
  local name=$1 limit=$2
  shift 2
  mkdir -p "$work/$name"
  cp "$here"/examples/* "$work/$name/"
  (cd "$work/$name" && ulimit $limit && "$turvek" "$@" < example.run > stdout 2> stderr)
  status=$?
}

# Memory for only some of the threads asked for: the run goes on with those
# that started, says so once on standard error, and writes the same report.
limited memory "-v 204800" --quiet --threads 64 example.run
[ "$status" = 0 ] || { fail memory "exit status $status"; cat "$work/memory/stderr"; }
cmp -s "$work/one/example_report.txt" "$work/memory/example_report.txt" || fail memory "the reports differ"
cmp -s "$work/one/stdout" "$work/memory/stdout" || fail memory "standard output differs"
if ! grep -q -E '^Note: [0-9]+ of 64 threads could be started; the run goes on with [0-9]+$' "$work/memory/stderr" ||
   [ "$(wc -l < "$work/memory/stderr")" != 1 ]; then
  fail memory "standard error is not the one note:"
  cat "$work/memory/stderr"
fi

# A small stack: files and standard input are read through a buffer on the
# heap.
limited stack "-s 64" --quiet --threads 1
[ "$status" = 0 ] || fail stack "exit status $status"
cmp -s "$work/one/example_report.txt" "$work/stack/example_report.txt" || fail stack "the reports differ"
# Files of 2 KB at most: the report's write fails (EFBIG, the signal
# SIGXFSZ ignored), the run ends with its error, and the earlier report
# stays as it was, with no temporary file beside it.
mkdir "$work/size"
printf 'the earlier report\n' > "$work/size/example_report.txt"
limited size "-f 2" --quiet --threads 1 example.run
[ "$status" = 1 ] || fail size "exit status $status, expected 1"
[ "$(cat "$work/size/stdout")" = "Error: could not write output file example_report.txt" ] ||
  { fail size "standard output is not the error:"; cat "$work/size/stdout"; }
[ "$(cat "$work/size/example_report.txt")" = "the earlier report" ] || fail size "the earlier report changed"
left=$(ls -A "$work/size" | grep turvek- || true)
[ -z "$left" ] || fail size "temporary files left: $left"
exit $failed
