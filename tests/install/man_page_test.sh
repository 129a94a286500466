#!/bin/sh
# man_page_test.sh PAGE PROGRAM VERSION
# The page formats without a single groff warning, carries the project's
# version, and every warning that the program prints stands in the page's
# DIAGNOSTICS word for word (the terminal name in place of the page's "name").
set -eu
page=$1
program=$2
version=$3

if ! grep -q "^\.TH TELLWICK 1 .*\"Tellwick $version\"" "$page"; then
  echo "FAIL: the page's .TH line does not name Tellwick $version: $(grep '^\.TH' "$page")" >&2
  exit 1
fi

out=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  echo "FAIL: groff warns about $page" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Plain text as a UTF-8 terminal shows it, lines long enough not to wrap.
groff -man -Tutf8 -P-cbu -rLL=300n "$page" | sed 's/^ *//' >"$work/page.txt"

# Standard input that is no terminal ends the program at its first key wait
# with status 0, after the start-up warnings.
unset LINES COLUMNS
status=0
env -u TERM "$program" </dev/null >/dev/null 2>"$work/err" || status=$?
TERM=tellwick-no-such-terminal "$program" </dev/null >/dev/null 2>>"$work/err" || status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL: $program without a terminal exited with $status, the page says 0" >&2
  exit 1
fi

sed 's/`tellwick-no-such-terminal'"'"'/`name'"'"'/' "$work/err" | sort -u >"$work/warnings"
checked=0
while IFS= read -r line; do
  case $line in
    warning:*) ;;
    *) continue ;;
  esac
  if ! grep -qxF "$line" "$work/page.txt"; then
    echo "FAIL: the page does not name the warning: $line" >&2
    exit 1
  fi
  checked=$((checked + 1))
done <"$work/warnings"
# TERM unset, TERM unknown, no window size: three different warnings.
if [ "$checked" -ne 3 ]; then
  cat "$work/err" >&2
  echo "FAIL: expected 3 different warnings from $program, saw $checked" >&2
  exit 1
fi
echo "man page: formats cleanly, names all $checked warnings"
