#!/usr/bin/env bash
# Every source file of the program and of the R package includes
# common/exact_arithmetic.h first, so that no build fuses a multiply and an
# add, whatever its flags (R's are its own).
#   exact_arithmetic_first.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
while IFS= read -r file; do
  first=$(grep -m1 '^#include' "$file" || true)
  if [ "$first" != '#include "common/exact_arithmetic.h"' ]; then
    echo "$file: the first include is not \"common/exact_arithmetic.h\" but: $first"
    status=1
  fi
done < <(find src r/src -path r/src/turvek -prune -o -name '*.cpp' -print | LC_ALL=C sort)
exit $status
