#!/usr/bin/env bash
# The banner, --help and --version end with status 1 when standard output
# cannot take them, and with 0 when it can; so does a run whose report goes
# to a file but whose warnings found no room on standard output.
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

# A run with a warning (a taxon the core lacks) and one without.
folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
printf 'id\ta\nM1\t1\n' > modern.txt
printf 'id\ta\tb\nM2\t1\t2\n' > more.txt
printf 'id\ta\nF1\t2\n' > core.txt
for bases in "modern.txt more.txt:1" "modern.txt:0"; do
  list=${bases%:*}
  {
    for base in $list; do printf 'basis { data %s }\n' "$base"; done
    printf 'sample { data core.txt }\nreport { name report.txt closest 1 }\n'
  } > run.txt
  "$turvek" --quiet run.txt > /dev/full 2> stderr.txt
  status=$?
  [ "$status" = "${bases#*:}" ] && [ -s report.txt ] ||
    { echo "FAIL (run with $list > /dev/full): exit status $status, expected ${bases#*:}"; cat stderr.txt; failed=1; }
done
exit $failed
