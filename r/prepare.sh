#!/usr/bin/env bash
# Makes the R package whole from the repository: copies the C++ sources of
# the program (all of src/ but main.cpp, and include/) into src/turvek/,
# writes src/Makevars with their objects, and makes the example data sets
# in data/ and inst/extdata/ from examples/. None of these is kept in git.
#   r/prepare.sh && R CMD INSTALL r
# With a folder, the package is copied there and made whole there instead,
# and the source tree stays as it is: r/prepare.sh /tmp/turvek-r
set -euo pipefail
package=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$package")
if [ $# -gt 0 ]; then
  mkdir -p "$1"
  (cd "$package" && tar --exclude=./src/turvek --exclude=./data --exclude=./inst --exclude='*.o' --exclude='*.so' \
    -cf - .) | (cd "$1" && tar -xf -)
  package=$(cd "$1" && pwd)
fi

version=$(sed -n 's/^project(turvek VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
grep -qx "Version: $version" "$package/DESCRIPTION" ||
  { echo "r/DESCRIPTION is not at the program's version $version" >&2; exit 1; }

rm -rf "$package/src/turvek"
mkdir -p "$package/src/turvek/src"
for layer in "$root"/src/*/; do cp -r "$layer" "$package/src/turvek/src/"; done
find "$package/src/turvek/src" -name CMakeLists.txt -delete
cp -r "$root/include" "$package/src/turvek/include"

{
  echo "# Written by prepare.sh."
  echo "CXX_STD = CXX20"
  echo "PKG_CPPFLAGS = -Iturvek/src -Iturvek/include"
  # kernels.cpp compiles the kernels' source in place of its own object;
  # the program's own entry (app/run.cpp), which ends the process, is left out.
  printf 'OBJECTS = turvek_r.o kernels.o'
  (cd "$package/src" && find turvek/src -name '*.cpp' ! -path turvek/src/measures/packed_measures.cpp \
    ! -path turvek/src/app/run.cpp | LC_ALL=C sort) |
    sed 's/\.cpp$/.o/' | while read -r object; do printf ' \\\n  %s' "$object"; done
  echo
} > "$package/src/Makevars"

rm -rf "$package/data" "$package/inst"
mkdir -p "$package/data" "$package/inst/extdata"
cp "$root"/examples/example.run "$root"/examples/modern.rules "$root"/examples/*.txt "$package/inst/extdata/"
rm -f "$package/inst/extdata/"*_report.txt
Rscript --vanilla "$package/data-raw/atlantic.R" "$root/examples" "$package/data"
