#!/usr/bin/env bash
# A signal that was ignored when the run started (nohup, or SIGINT in a
# script's background job) stays ignored: the run goes on and writes its
# report. One that was not ignored stops it, with no report.
#   ignored_signals.sh TURVEK
set -u
turvek=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$here"/examples/* .
"$turvek" --quiet --threads 1 example.run > /dev/null || { echo "FAIL: the run without signals"; exit 1; }
mv example_report.txt expected_report.txt
failed=0
# A script started with SIGHUP ignored (under nohup) cannot give the run it
# stops a SIGHUP that is not.
mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status 2>/dev/null)
# ignored at the start, sent, expected status
for case in "HUP HUP 0" "INT INT 0" "TERM TERM 0" "PIPE PIPE 0" "HUP,INT,TERM,PIPE HUP 0" "- HUP 129"; do
  read -r ignored sent expected <<< "$case"
  if [ "$ignored" = - ] && [ -n "$mask" ] && (( 0x$mask & 1 )); then
    echo "SIGHUP ignored here: $case skipped"
    continue
  fi
  rm -f run.fifo example_report.txt
  mkfifo run.fifo
  # The run description comes through a named pipe: the run waits for it,
  # its signal handlers set, while the signal is sent.
  (
    [ "$ignored" = - ] || trap '' ${ignored//,/ }
    exec "$turvek" --quiet --threads 1 run.fifo > stdout 2> stderr
  ) &
  pid=$!
  exec 3> run.fifo  # returns once the run has opened it
  kill -s "$sent" "$pid"
  cat example.run >&3
  exec 3>&-
  wait "$pid"
  status=$?
  [ "$status" = "$expected" ] || { echo "FAIL ($case): exit status $status"; failed=1; }
  if [ "$expected" = 0 ]; then
    cmp -s example_report.txt expected_report.txt || { echo "FAIL ($case): the report differs"; failed=1; }
  elif [ -e example_report.txt ]; then
    echo "FAIL ($case): a stopped run wrote its report"
    failed=1
  fi
done
exit $failed
