#!/bin/sh
# abi_test.sh LIBRARY SOURCE_DIR
# Compares the built shared library with the release's ABI description
# (abi/libtellwick.abi) through libabigail: a public function, variable or
# type that was removed or changed fails; additions pass and are reported.
# To record a new release's description: abi_test.sh LIBRARY SOURCE_DIR --write
set -eu
lib=$1
src=$2
baseline=$src/abi/libtellwick.abi

# Only types declared in the installed headers count as public.
headers=""
for h in "$src"/keys/*.h "$src"/video/*.h "$src"/term/*.h "$src"/desktop/*.h "$src"/util/*.h; do
  case $h in *_internal.h) ;; *) headers="$headers --hf $h" ;; esac
done

if [ "${3:-}" = --write ]; then
  # shellcheck disable=SC2086
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types $headers \
    --out-file "$baseline" "$lib"
  echo "wrote $baseline"
  exit 0
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
# shellcheck disable=SC2086
abidiff --no-show-locs $(echo "$headers" | sed 's/--hf /--hf2 /g') \
  "$baseline" "$lib" >"$report" 2>&1 || status=$?
cat "$report"
# abidiff's status: 1 error, 2 usage, 4 some change, 8 an incompatible change.
if [ $((status & 3)) -ne 0 ]; then
  echo "FAIL: abidiff could not compare (status $status)"
  exit 1
fi
if [ $((status & 8)) -ne 0 ] ||
   grep -Eq '(changes summary|symbols not referenced by debug info): [1-9][0-9]* Removed|[1-9][0-9]* Changed' "$report"; then
  echo "FAIL: the public ABI changed against $baseline"
  exit 1
fi
echo "ok: no public symbol or type removed or changed"
