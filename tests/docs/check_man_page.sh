#!/usr/bin/env bash
# Renders a manual page with a formatter and fails on any diagnostic it
# prints. Exits 77 (skipped) when the formatter is not installed.
#   check_man_page.sh groff|mandoc PAGE
set -u
tool=$1
page=$2
command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
case $tool in
  groff) diagnostics=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null) ;;
  mandoc) diagnostics=$(mandoc -Tlint "$page" 2>&1) ;;
  *) echo "unknown formatter $tool"; exit 2 ;;
esac
if [ -n "$diagnostics" ]; then
  printf '%s\n' "$diagnostics"
  exit 1
fi
