#!/usr/bin/env bash
# The banner, --help and --version end with status 1 when standard output
# cannot take them, and with 0 when it can.
#   full_standard_output.sh TURVEK
set -u
turvek=$(realpath "$1")
[ -w /dev/full ] || { echo "no /dev/full: skipped"; exit 77; }
failed=0
for arguments in "" --help --version; do
  for output in /dev/full:1 /dev/null:0; do
    # unquoted: no argument at all for the banner
    "$turvek" $arguments > "${output%:*}"
    status=$?
    [ "$status" = "${output#*:}" ] ||
      { echo "FAIL (turvek $arguments > ${output%:*}): exit status $status, expected ${output#*:}"; failed=1; }
  done
done
exit $failed
