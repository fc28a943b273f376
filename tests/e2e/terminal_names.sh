#!/usr/bin/env bash
# Names that hold control characters reach a terminal as \xNN escapes, and a
# file or a pipe byte for byte.
#   terminal_names.sh TURVEK
set -u
turvek=$(realpath "$1")
command -v script >/dev/null || { echo "no script(1): skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf 'id\ta\nS\033]0;owned\007\t1\n' > modern.txt
printf 'id\ta\nC1\t1\n' > core.txt
printf 'basis { data modern.txt }\nsample { data core.txt }\nreport { closest 1 }\n' > run.txt
failed=0
# Through a pipe the bytes stay.
"$turvek" --quiet run.txt 2>/dev/null | grep -q $'S\033]0;owned\007' || { echo "FAIL: a pipe got changed bytes"; failed=1; }
# On a terminal (script gives the program one) they are escapes.
script -qec "\"$turvek\" --quiet run.txt" /dev/null > terminal.txt 2>&1
grep -q 'S\\x1b\]0;owned\\x07' terminal.txt || { echo "FAIL: no escapes on a terminal:"; cat -v terminal.txt; failed=1; }
if grep -q $'\033]0' terminal.txt; then echo "FAIL: a raw escape reached the terminal"; failed=1; fi
exit $failed
