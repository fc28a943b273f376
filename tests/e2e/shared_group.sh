#!/usr/bin/env bash
# A file a group shares (another user's, writable by the group) stays
# shared when a member's run replaces it: the new file keeps the group and
# the permissions, so that the next member may replace it in turn.
#   shared_group.sh TURVEK
set -u
[ "$(id -u)" = 0 ] || { echo "not root, cannot run as the group's members: skipped"; exit 77; }
command -v setpriv >/dev/null || { echo "no setpriv(1): skipped"; exit 77; }
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/turvek"  # where the members may run it
mkdir "$work/shared"
cp "$here"/examples/* "$work/shared/"
cd "$work/shared" || exit 1
printf 'the earlier report\n' > example_report.txt
printf 'the earlier table\n' > rec.txt
chmod 755 "$work"
chgrp -R 4000 .
chmod 775 .
chmod 664 ./*
failed=0
for member in 1111 2222; do
  setpriv --reuid="$member" --regid="$member" --groups=4000 "$work/turvek" --quiet example.run --reconstruct rec.txt \
    > "$work/stdout_$member"
  status=$?
  [ "$status" = 0 ] || { echo "FAIL (user $member): exit status $status"; failed=1; }
  if grep -E '^(Error|Warning)' "$work/stdout_$member"; then echo "FAIL (user $member): the lines above"; failed=1; fi
  for file in example_report.txt rec.txt; do
    [ "$(stat -c '%g %a' "$file")" = "4000 664" ] ||
      { echo "FAIL (user $member): $file has group and mode $(stat -c '%g %a' "$file")"; failed=1; }
    grep -q '^Sample ID' "$file" || { echo "FAIL (user $member): $file was not replaced"; failed=1; }
  done
done
exit $failed
