#!/usr/bin/env bash
# A standard stream that is closed when the run starts gives no output file
# its number: the outputs are those of a run with every stream open, with no
# message in them. The report goes to standard output, its name left out.
#   closed_streams.sh TURVEK
set -u
turvek=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# The first run, every stream open, is the one the others are compared with.
for closed in open stdin stdout stderr; do
  case $closed in
    open) redirect= ;;
    stdin) redirect="<&-" ;;
    stdout) redirect=">&-" ;;
    stderr) redirect="2>&-" ;;
  esac
  mkdir "$work/$closed"
  cp "$here"/examples/* "$work/$closed/"
  sed '/name example_report.txt/d' "$here/examples/example.run" > "$work/$closed/example.run"
  (cd "$work/$closed" &&
   eval '"$turvek" --threads 1 example.run --reconstruct rec.txt --evaluate ev.txt < /dev/null > stdout 2> stderr' \
        "$redirect")
  status=$?
  if [ "$closed" = stdout ]; then
    # The report could not be written: the run fails and replaces nothing.
    [ "$status" = 1 ] || { echo "FAIL ($closed): exit status $status, expected 1"; failed=1; }
    for file in rec.txt ev.txt; do
      [ ! -e "$work/$closed/$file" ] || { echo "FAIL ($closed): $file written"; failed=1; }
    done
    continue
  fi
  [ "$status" = 0 ] || { echo "FAIL ($closed): exit status $status"; failed=1; }
  for file in stdout rec.txt ev.txt; do
    cmp -s "$work/open/$file" "$work/$closed/$file" || { echo "FAIL ($closed): $file differs"; failed=1; }
  done
done
exit $failed
