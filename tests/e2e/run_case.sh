#!/usr/bin/env bash
# Runs the built turvek on one fixture folder and compares what it did with
# the folder's expected files.
#
# A case folder holds:
#   args              the arguments, one per line (none when absent)
#   stdin             fed to standard input (else /dev/null)
#   expected/stdout   standard output, byte for byte
#   expected/stderr   standard error, byte for byte, with the summary's
#                     thread count written N (it is the machine's); without
#                     this file standard error must be empty
#   expected/status   exit status (0 when absent)
#   expected/files/F  file F of the working folder after the run, byte for byte
#   expected/absent   names of files that must not exist after the run
#   stdout-closed     when present, the program runs with standard output closed
#   generate          when present, run in the working folder first (makes
#                     inputs too large to keep as fixtures)
# Every other file of the folder is copied into a fresh working folder in
# which the program runs.
set -u
turvek=$1
case_dir=$2
work=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$work" "$out"' EXIT

for entry in "$case_dir"/* "$case_dir"/.[!.]*; do
  [ -e "$entry" ] || continue
  case "$(basename "$entry")" in
    args|stdin|expected|stdout-closed|generate) ;;
    *) cp -R "$entry" "$work"/ ;;
  esac
done

if [ -f "$case_dir/generate" ]; then
  (cd "$work" && bash "$case_dir/generate") || { echo "FAIL: generate"; exit 1; }
fi

args=()
[ -f "$case_dir/args" ] && mapfile -t args < "$case_dir/args"
input=/dev/null
[ -f "$case_dir/stdin" ] && input="$case_dir/stdin"

if [ -e "$case_dir/stdout-closed" ]; then
  (cd "$work" && exec "$turvek" "${args[@]}" < "$input" >&- 2> "$out/stderr")
else
  (cd "$work" && exec "$turvek" "${args[@]}" < "$input" > "$out/stdout" 2> "$out/stderr")
fi
status=$?

failed=0
fail() { echo "FAIL: $*"; failed=1; }

expected_status=0
[ -f "$case_dir/expected/status" ] && expected_status=$(tr -d ' \n' < "$case_dir/expected/status")
[ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"

if [ -f "$case_dir/expected/stdout" ]; then
  if ! cmp -s "$out/stdout" "$case_dir/expected/stdout"; then
    fail "standard output differs (expected, actual):"
    diff -a "$case_dir/expected/stdout" "$out/stdout" | head -n 40
  fi
fi
sed -E 's/^  threads: [0-9]+$/  threads: N/' "$out/stderr" > "$out/stderr.normal"
if [ -f "$case_dir/expected/stderr" ]; then
  if ! cmp -s "$out/stderr.normal" "$case_dir/expected/stderr"; then
    fail "standard error differs (expected, actual):"
    diff -a "$case_dir/expected/stderr" "$out/stderr.normal" | head -n 40
  fi
elif [ -s "$out/stderr" ]; then
  fail "standard error is not empty:"
  head -c 2000 "$out/stderr"
fi

if [ -d "$case_dir/expected/files" ]; then
  for want in "$case_dir"/expected/files/*; do
    [ -e "$want" ] || continue
    name=$(basename "$want")
    if [ ! -f "$work/$name" ]; then
      fail "file $name was not written"
    elif ! cmp -s "$work/$name" "$want"; then
      fail "file $name differs (expected, actual):"
      diff -a "$want" "$work/$name" | head -n 40
    fi
  done
fi
if [ -f "$case_dir/expected/absent" ]; then
  while IFS= read -r name; do
    [ -n "$name" ] && [ -e "$work/$name" ] && fail "file $name exists but should not"
  done < "$case_dir/expected/absent"
fi

exit $failed
