#!/usr/bin/env bash
# Whole runs over CSV files give the same report, reconstruction and
# evaluation, and the same messages, as the same values in tab files, with
# either separator on either side.
#
# Two sets:
# - csv_like_tab/: small files with what CSV writers put in: quoted names
#   holding commas and quotes, NA, empty fields, short lines, blank lines, a
#   byte-order mark, Windows line ends, and their tab twins (tab/NAME.txt
#   is the twin of csv/NAME.csv and csv/NAME.csv2.csv), written by hand.
# - cases/csv_r_files/: the Imbrie-Kipp training set and the V12.122 core
#   as R wrote them (write.csv, and write.csv2 with semicolons and decimal
#   commas). Their tab twins are made here with sed from R's text, not by
#   the program: quotes dropped, the separator made a tab, and decimal
#   commas made points. Meta values are texts and keep their decimal commas
#   in the report, so reports over write.csv2 meta data are compared with
#   commas made points; the reconstruction and the evaluation read them as
#   numbers and must be the same as they stand.
#   csv_like_tab.sh TURVEK
set -u
turvek=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Runs a training set and a core (data and meta file each) in folder
# $work/$1 with format $2, and the same file names with tab in $work/tab,
# each reporting $3 analogs for each of the core's $4 samples. Every output
# of the two runs must be the same.
compare() {
  local folder=$1 format=$2 closest=$3 fossils=$4
  shift 4
  for side in "$folder" tab; do
    local side_format=$format
    [ "$side" = tab ] && side_format=tab
    cat > "$work/$side/run.txt" <<RUN
basis { data $1 : $side_format meta $2 : $side_format }
sample { data $3 : $side_format meta $4 : $side_format }
report { name report.txt closest $closest meta all }
RUN
    (cd "$work/$side" && "$turvek" --quiet --threads 2 --reconstruct recon.txt --evaluate eval.txt run.txt > stdout)
    echo $? > "$work/$side/status"
  done
  [ "$(cat "$work/$folder/status")" = 0 ] || fail "$*: exit status $(cat "$work/$folder/status")"
  if [[ $2 == *.csv2.csv ]]; then
    for side in "$folder" tab; do tr , . < "$work/$side/report.txt" > "$work/$side/points" && mv "$work/$side/points" "$work/$side/report.txt"; done
  fi
  for output in stdout status report.txt recon.txt eval.txt; do
    if ! cmp -s "$work/$folder/$output" "$work/tab/$output"; then
      fail "$*: $output differs from the tab twins' (CSV, tab):"
      diff "$work/$folder/$output" "$work/tab/$output" | head -n 20
    fi
  done
  # One header line, then a line for each analog.
  [ "$(grep -c . "$work/$folder/report.txt")" = $((fossils * closest + 1)) ] ||
    fail "$*: the report has not $fossils blocks of $closest analogs"
  rm -f "$work/$folder"/{report,recon,eval}.txt "$work"/tab/{report,recon,eval}.txt
}

# The small set.
mkdir "$work/small" "$work/tab"
cp "$here"/csv_like_tab/csv/* "$work/small/"
for path in "$work"/small/*.csv; do
  name=$(basename "$path")
  cp "$here/csv_like_tab/tab/${name%%.*}.txt" "$work/tab/$name"
done
# The CSV run may name the format in any case and abbreviated.
compare small csv 3 4 modern.csv modern_meta.csv core.csv2.csv core_meta.csv2.csv
grep -q 'contains variable "Extra taxon" not found' "$work/small/stdout" || fail "the core's own taxon was not said"
compare small CS 3 4 modern.csv2.csv modern_meta.csv2.csv core.csv core_meta.csv

# R's files.
rm -rf "$work/tab" && mkdir "$work/r" "$work/tab"
cp "$here"/cases/csv_r_files/*.csv "$work/r/"
for path in "$work"/r/*.csv; do
  name=$(basename "$path")
  case $name in
    *.csv2.csv) sed -e 's/"//g' -e 's/;/\t/g' -e 's/,/./g' "$path" ;;
    *) sed -e 's/"//g' -e 's/,/\t/g' "$path" ;;
  esac > "$work/tab/$name"
done
# Both of R's writers wrote the same numbers.
for set in ImbrieKipp V12.122; do
  cmp -s "$work/tab/$set.csv" "$work/tab/$set.csv2.csv" || fail "write.csv and write.csv2 of $set differ as tab files"
done
compare r csv 10 110 ImbrieKipp.csv ImbrieKipp_meta.csv V12.122.csv2.csv V12.122_meta.csv2.csv
compare r csv 10 110 ImbrieKipp.csv2.csv ImbrieKipp_meta.csv2.csv V12.122.csv V12.122_meta.csv
exit $failed
