#!/usr/bin/env bash
# The R package: made whole from the sources in a scratch folder, built with
# R CMD build and checked with R CMD check (its testthat tests included),
# which must end without an error or a warning; then the checked package is
# compared with the program (compare_with_program.R) and the README's R
# examples run with it. Skipped (77) where R, Rcpp or testthat is missing.
#   check_package.sh TURVEK SOURCE_DIR
set -euo pipefail
turvek=$(realpath "$1")
source=$(realpath "$2")

if ! command -v Rscript >/dev/null || ! command -v R >/dev/null; then
  echo "R is not installed (apt-get install r-base-dev r-cran-rcpp r-cran-testthat); skipped"
  exit 77
fi
for package in Rcpp testthat; do
  if ! Rscript -e "quit(status = !requireNamespace('$package', quietly = TRUE))" >/dev/null 2>&1; then
    echo "the R package $package is not installed; skipped"
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$source/r/prepare.sh" "$scratch/turvek"
cd "$scratch"
# R compiles one file at a time unless make is told otherwise.
export MAKEFLAGS="-j${TURVEK_R_JOBS:-4}"
R CMD build turvek > build.log 2>&1 || { cat build.log; exit 1; }
tarball=(turvek_*.tar.gz)
status=0
_R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual "${tarball[0]}" > check.log 2>&1 || status=$?
cat check.log
if [ "$status" != 0 ] || grep -q '^Status:.*\(ERROR\|WARNING\)' check.log; then
  for log in turvek.Rcheck/00install.out turvek.Rcheck/tests/testthat.Rout.fail; do
    [ -f "$log" ] && tail -n 40 "$log"
  done
  echo "R CMD check found errors or warnings"
  exit 1
fi

data="$source/../shared/data"
[ -d "$data" ] || data=/work/shared/data
R_LIBS="$scratch/turvek.Rcheck" Rscript "$source/tests/r/compare_with_program.R" "$turvek" "$source/examples" "$data"
R_LIBS="$scratch/turvek.Rcheck" TURVEK_R_PACKAGE=1 python3 "$source/tests/docs/check_examples.py" "$turvek" "$source" \
  README.md --only r-package
