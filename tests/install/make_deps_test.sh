#!/bin/sh
# make_deps_test.sh SOURCE_DIR
# `make run` and `make test` on a machine that lacks a package print the
# install line and stop before anything is configured or built, also when
# make is run with -j. The project's Makefile runs in a scratch copy whose
# scripts/deps reports a missing package and whose cmake only records that
# it was called.
set -eu
src=$1
# Not the make flags of a make that may be running this test.
unset MAKEFLAGS MFLAGS MAKELEVEL

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/Makefile" "$work/tree/"
cat >"$work/tree/scripts/deps" <<'EOF'
#!/bin/sh
sleep 1 # long enough for anything started beside it to show
echo "scripts/deps: missing packages; install them with:" >&2
echo "  sudo apt-get install -y tmux" >&2
exit 1
EOF
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
echo "cmake \$*" >>"$work/cmake-calls"
exit 0
EOF
chmod +x "$work/tree/scripts/deps" "$work/bin/cmake"

failures=0
for target in run test; do
  for jobs in 1 4; do
    rm -f "$work/cmake-calls"
    status=0
    (cd "$work/tree" && PATH="$work/bin:$PATH" make -j"$jobs" "$target") >"$work/out" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      echo "FAIL: make -j$jobs $target succeeded with a package missing" >&2
      failures=$((failures + 1))
    fi
    grep -qx "  sudo apt-get install -y tmux" "$work/out" || {
      cat "$work/out" >&2
      echo "FAIL: make -j$jobs $target did not print the install line" >&2
      failures=$((failures + 1))
    }
    if [ -e "$work/cmake-calls" ]; then
      cat "$work/cmake-calls" >&2
      echo "FAIL: make -j$jobs $target ran cmake although a package is missing" >&2
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "make run and make test stop at a missing package, with and without -j"
[ "$failures" -eq 0 ]
