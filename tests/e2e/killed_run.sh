#!/usr/bin/env bash
# A run killed with SIGTERM after its first report blocks leaves the earlier
# report exactly as it was and no temporary file.
#   killed_run.sh TURVEK
set -u
turvek=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
python3 - <<'PY'
import random
random.seed(7)
taxa = ["t%02d" % t for t in range(60)]
def table(path, prefix, count):
    with open(path, "w") as f:
        f.write("id\t" + "\t".join(taxa) + "\n")
        for s in range(count):
            f.write("%s%d\t" % (prefix, s) + "\t".join("%d" % random.randrange(50) for _ in taxa) + "\n")
table("modern.txt", "m", 3000)
table("core.txt", "c", 40000)
PY
printf 'basis { data modern.txt }\nsample { data core.txt }\nreport { name report.txt closest 5 }\n' > run.txt
failed=0
# On one thread the report is written between chunks of ranking; on two,
# by a thread of its own while the workers rank.
for threads in 1 2; do
  printf 'the earlier report\n' > report.txt
  "$turvek" --quiet --threads "$threads" run.txt > stdout 2> stderr &
  pid=$!
  # The first blocks are flushed to the temporary beside the report.
  temporary=
  for _ in $(seq 1 2000); do
    temporary=$(ls -A | grep '^\.report\.txt\.turvek-' | head -n 1)
    [ -n "$temporary" ] && [ -s "$temporary" ] && break
    sleep 0.005
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  [ -n "$temporary" ] || { echo "FAIL ($threads threads): no temporary report appeared"; failed=1; }
  [ "$status" = 143 ] || { echo "FAIL ($threads threads): exit status $status, expected 143 (killed by SIGTERM)"; failed=1; }
  [ "$(cat report.txt)" = "the earlier report" ] || { echo "FAIL ($threads threads): the earlier report changed"; failed=1; }
  left=$(ls -A | grep turvek- || true)
  [ -z "$left" ] || { echo "FAIL ($threads threads): temporary files left: $left"; failed=1; }
done
exit $failed
