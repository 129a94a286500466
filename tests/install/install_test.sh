#!/bin/sh
# install_test.sh BUILD_DIR SOURCE_DIR PTY_RUN VERSION
# Installs the build into a temporary prefix as a user would, builds the two
# examples against it with find_package(Tellwick) and with pkg-config, shared
# and static, runs them (the screen example on a pseudo-terminal), checks a
# DESTDIR install, and uninstalls both.
set -eu
build=$1
src=$2
pty_run=$3
version=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The suite's compilers and flags must not leak into the user's builds.
unset CC CXX CFLAGS CXXFLAGS LDFLAGS PKG_CONFIG_LIBDIR
export TERM=xterm
failures=0
passes=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# section_start, then section_done MESSAGE: one pass when nothing in
# between failed.
section_start() { section_failures=$failures; }
section_done() {
  if [ "$failures" -eq "$section_failures" ]; then
    echo "ok: $*"
    passes=$((passes + 1))
  fi
}
# A step that must work for the rest to mean anything.
must() {
  what=$1
  shift
  if ! "$@" >"$work/step.log" 2>&1; then
    cat "$work/step.log" >&2
    echo "FAIL: $what" >&2
    exit 1
  fi
}

# ---- install ----
section_start
must "cmake --install into $prefix" cmake --install "$build" --prefix "$prefix"
cp "$build/install_manifest.txt" "$work/manifest"
cp "$build/install_created_dirs.txt" "$work/created"
libdir=$(dirname "$(find "$prefix" -name libtellwick.a)")
inc=$prefix/include/tellwick

for f in bin/tellwick include/tellwick/tellwick.h include/tellwick/keys/keys.h \
         include/tellwick/video/video.h include/tellwick/term/term.h \
         include/tellwick/desktop/desktop.h include/tellwick/util/diag.h \
         share/man/man1/tellwick.1; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/tellwick" ] || fail "bin/tellwick is not executable"
if [ -e "$build/tellwick-clipd" ]; then
  [ -x "$prefix/bin/tellwick-clipd" ] || fail "the clipboard server bin/tellwick-clipd is not installed"
fi
[ -L "$libdir/libtellwick.so" ] && [ -L "$libdir/libtellwick.so.1" ] && [ -f "$libdir/libtellwick.so.$version" ] ||
  fail "shared library and its two links not installed in $libdir"
readelf -d "$libdir/libtellwick.so.$version" | grep -q 'SONAME.*\[libtellwick\.so\.1\]' ||
  fail "the shared library's soname is not libtellwick.so.1"
[ -z "$(find "$inc" -name '*_internal.h')" ] || fail "internal headers installed"
[ -f "$libdir/cmake/Tellwick/TellwickConfig.cmake" ] || fail "CMake package not installed"
[ -f "$libdir/pkgconfig/tellwick.pc" ] || fail "tellwick.pc not installed"
section_done "installed layout"

section_start
# Every installed header compiles as C from the installed tree alone, and
# the umbrella header includes each of them.
headers=$(cd "$inc" && find . -name '*.h' ! -name tellwick.h | sed 's|^\./||' | sort)
for h in $headers tellwick.h; do
  printf '#include "%s"\n#include "%s"\nint x;\n' "$h" "$h" >"$work/h.c"
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$inc" "$work/h.c" 2>"$work/h.log" ||
    { cat "$work/h.log" >&2; fail "installed $h does not compile on its own"; }
done
for h in $headers; do
  grep -q "^#include \"$h\"" "$inc/tellwick.h" || fail "tellwick.h does not include $h"
done
section_done "installed headers compile alone and tellwick.h includes all $(echo "$headers" | wc -l)"

section_start
# The other way C programmers write it: <tellwick/...> with only the
# prefix's include folder.
for h in $headers tellwick.h; do
  printf '#include <tellwick/%s>\nint x;\n' "$h" >"$work/h.c"
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" "$work/h.c" 2>"$work/h.log" ||
    { cat "$work/h.log" >&2; fail "<tellwick/$h> does not compile with -I PREFIX/include"; }
done
section_done "every header compiles as <tellwick/...> with -I PREFIX/include alone"

# ---- build the examples ----
section_start
cflags="-Wall -Wextra -Wpedantic -Werror"
for variant in shared static; do
  static=OFF
  [ "$variant" = static ] && static=ON
  for example in screen keynames; do
    dir=$work/cmake-$variant-$example
    must "configure $example ($variant) with find_package" \
      cmake -S "$src/examples/$example" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
        -DTellwick_USE_STATIC_LIBS=$static -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags"
    grep -qx "Tellwick_DIR:PATH=$libdir/cmake/Tellwick" "$dir/CMakeCache.txt" ||
      fail "$example found another Tellwick package: $(grep Tellwick_DIR "$dir/CMakeCache.txt")"
    must "build $example ($variant) with find_package" cmake --build "$dir"
  done
done
section_done "examples built with find_package(Tellwick), shared and static"
section_start

export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion tellwick)" = "$version" ] || fail "pkg-config does not report version $version"
mkdir "$work/pc"
# shellcheck disable=SC2046 # pkg-config's words are meant to split
must "cc screen.c with pkg-config" cc $cflags -o "$work/pc/screen" "$src/examples/screen/screen.c" \
  $(pkg-config --cflags --libs tellwick) -Wl,-rpath,"$libdir"
must "c++ keynames.cpp with pkg-config" c++ -std=c++17 $cflags -o "$work/pc/keynames" \
  "$src/examples/keynames/keynames.cpp" $(pkg-config --cflags --libs tellwick) -Wl,-rpath,"$libdir"
# A fully static program needs everything in Libs.private, C++ runtime included.
must "cc -static screen.c with pkg-config --static" cc $cflags -static -o "$work/pc/screen-static" \
  "$src/examples/screen/screen.c" $(pkg-config --static --cflags --libs tellwick)
cat >"$work/pc/angle.c" <<'C'
#include <tellwick/tellwick.h>
#include <tellwick/video/video.h>
#include <stdio.h>
int main(void) { puts(key_display_name(KEY_CTRL_UP)); return 0; }
C
must "cc with <tellwick/tellwick.h> and -I PREFIX/include" cc $cflags -I"$prefix/include" \
  -o "$work/pc/angle" "$work/pc/angle.c" -L"$libdir" -ltellwick -Wl,-rpath,"$libdir"
[ "$("$work/pc/angle")" = Ctrl-Up ] || fail "the <tellwick/...> consumer printed $("$work/pc/angle")"
section_done "examples built with pkg-config, shared and fully static"
section_start

# Each binary uses the library it was meant to: the shared one from the prefix.
linked_shared() { readelf -d "$1" | grep -q 'NEEDED.*\[libtellwick\.so\.1\]'; }
for b in "$work/cmake-shared-screen/screen" "$work/cmake-shared-keynames/keynames" \
         "$work/pc/screen" "$work/pc/keynames"; do
  linked_shared "$b" || fail "$b does not link libtellwick.so.1"
  ldd "$b" | grep -q "$libdir/libtellwick\.so\.1" || fail "$b does not load libtellwick from $libdir"
done
for b in "$work/cmake-static-screen/screen" "$work/cmake-static-keynames/keynames" "$work/pc/screen-static"; do
  ! linked_shared "$b" || fail "$b links the shared library"
done

section_done "each example links the library it asked for"

# ---- run them ----
section_start
cat >"$work/keys.expected" <<'EOF'
save        ctrl-s            19  Ctrl-S      ctrl-s
quit        Alt-X            301  Alt-X       alt-x
help        f1               315  F1          f1
find-next   shift-f7         346  Shift-F7    shift-f7
newline     enter             13  Enter       ctrl-m enter numenter
page-down   pgdn             337  PgDn        pgdn
insert-tab  shift+tab        271  Shift+Tab   shift+tab
EOF
printf 'ok = CTRL-NUMENTER\nbad = shift-tab\n' >"$work/bad.conf"
for b in "$work/cmake-shared-keynames/keynames" "$work/cmake-static-keynames/keynames" "$work/pc/keynames"; do
  if ! "$b" "$src/examples/keynames/keys.conf" >"$work/keys.out" 2>"$work/keys.err"; then
    fail "$b keys.conf exited with an error: $(cat "$work/keys.err")"
  elif ! cmp -s "$work/keys.out" "$work/keys.expected"; then
    diff "$work/keys.expected" "$work/keys.out" >&2 || true
    fail "$b keys.conf printed other lookups"
  fi
  status=0
  "$b" <"$work/bad.conf" >"$work/keys.out" 2>"$work/keys.err" || status=$?
  [ "$status" -eq 1 ] || fail "$b: an unknown key name gave status $status, not 1"
  grep -q "^ok  *CTRL-NUMENTER  *10  Ctrl-J  *ctrl-j ctrl-enter ctrl-numenter$" "$work/keys.out" ||
    fail "$b: CTRL-NUMENTER was not resolved to 10: $(cat "$work/keys.out")"
  [ "$(cat "$work/keys.err")" = "line 2: unknown key name 'shift-tab'" ] ||
    fail "$b: unexpected report for shift-tab: $(cat "$work/keys.err")"
done
section_done "key-name example resolves names in all three builds"
section_start

keys=$(printf 'A\002q')
for b in "$work/cmake-shared-screen/screen" "$work/cmake-static-screen/screen" \
         "$work/pc/screen" "$work/pc/screen-static"; do
  status=0
  "$pty_run" "libtellwick screen example" "$keys" "$b" >"$work/screen.out" 2>"$work/screen.err" || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$b on a pseudo-terminal exited with $status: $(cat "$work/screen.err")"
    continue
  fi
  for text in Shift-A Ctrl-B "2 keys read"; do
    grep -q "$text" "$work/screen.out" || fail "$b did not show '$text'"
  done
done
section_done "screen example draws keys and exits 0 on a pseudo-terminal in all four builds"

# ---- staged install ----
section_start
stage=$work/stage
must "DESTDIR install" env DESTDIR="$stage" cmake --install "$build" --prefix /opt/tellwick
cp "$build/install_manifest.txt" "$work/stage-manifest"
cp "$build/install_created_dirs.txt" "$work/stage-created"
[ "$(ls "$stage")" = opt ] || fail "the DESTDIR install wrote outside DESTDIR/opt/tellwick: $(ls "$stage")"
(cd "$prefix" && find . | sort) >"$work/prefix.list"
(cd "$stage/opt/tellwick" && find . | sort) >"$work/stage.list"
cmp -s "$work/prefix.list" "$work/stage.list" || fail "the DESTDIR install holds other files than the plain one"
staged_pc=$(find "$stage" -name tellwick.pc)
grep -qx 'prefix=/opt/tellwick' "$staged_pc" || fail "tellwick.pc under DESTDIR does not name the prefix /opt/tellwick"
section_done "DESTDIR install: same files, tellwick.pc names the final prefix"

# ---- uninstall ----
section_start
# uninstall MANIFEST PREFIX [DESTDIR], as make uninstall runs it
uninstall() { cmake -DMANIFEST="$1" -DPREFIX="$2" -DDESTDIR="${3:-}" -DCREATED="${4:-}" -P "$src/cmake/uninstall.cmake"; }
if uninstall "$work/manifest" "$work/elsewhere" >"$work/step.log" 2>&1; then
  fail "uninstall accepted a manifest of files outside its root"
fi
[ -f "$libdir/libtellwick.a" ] || fail "a refused uninstall removed files"
must "uninstall $prefix" uninstall "$work/manifest" "$prefix" "" "$work/created"
must "uninstall /opt/tellwick under DESTDIR" uninstall "$work/stage-manifest" /opt/tellwick "$stage" "$work/stage-created"
[ ! -e "$prefix" ] || fail "uninstall left folders the install created: $(find "$prefix")"
[ -z "$(ls -A "$stage")" ] || fail "uninstall under DESTDIR left folders the install created: $(find "$stage")"
# A folder that was there before the install stays.
mkdir -p "$stage/opt/tellwick/share/man"
must "DESTDIR install over an existing share/man" env DESTDIR="$stage" cmake --install "$build" --prefix /opt/tellwick
cp "$build/install_manifest.txt" "$work/stage-manifest"
cp "$build/install_created_dirs.txt" "$work/stage-created"
must "uninstall /opt/tellwick again" uninstall "$work/stage-manifest" /opt/tellwick "$stage" "$work/stage-created"
left=$(cd "$stage" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./opt ./opt/tellwick ./opt/tellwick/share ./opt/tellwick/share/man " ] ||
  fail "uninstall under DESTDIR did not leave exactly the folders that were there before: $left"
section_done "uninstall removes every installed file and the folders the install created"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
