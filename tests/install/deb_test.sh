#!/bin/sh
# deb_test.sh SOURCE_DIR PTY_RUN VERSION
# Builds the Debian packages as `make deb` does (a build of their own for
# /usr), unpacks them into a temporary root with dpkg -x, checks what each
# holds and what it depends on, builds a program against the unpacked
# development package in both include styles and runs it and the inspector
# from that root. Where lintian is installed it must report no errors.
set -eu
src=$1
pty_run=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset CC CXX CFLAGS CXXFLAGS LDFLAGS PKG_CONFIG_LIBDIR PKG_CONFIG_PATH
export TERM=xterm
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
must() {
  what=$1
  shift
  if ! "$@" >"$work/step.log" 2>&1; then
    cat "$work/step.log" >&2
    echo "FAIL: $what" >&2
    exit 1
  fi
}

build=$work/build
must "configure the package build" cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DTELLWICK_TESTS=OFF
must "build for the packages" cmake --build "$build" -j "$(nproc)"
must "cpack -G DEB" sh -c "cd '$build' && cpack -G DEB"

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=$build/libtellwick1_$version-1_$arch.deb
dev=$build/libtellwick-dev_$version-1_$arch.deb
bin=$build/tellwick_$version-1_$arch.deb
for deb in "$lib" "$dev" "$bin"; do
  [ -f "$deb" ] || { fail "$(basename "$deb") was not built"; exit 1; }
done

# What each package holds.
holds() { dpkg-deb -c "$1" | awk '{print $6}' | grep -qx "./$2" || fail "$(basename "$1") lacks /$2"; }
holds "$lib" "usr/lib/$multiarch/libtellwick.so.$version"
holds "$lib" "usr/share/doc/libtellwick1/copyright"
holds "$dev" "usr/lib/$multiarch/libtellwick.so"
holds "$dev" "usr/lib/$multiarch/libtellwick.a"
holds "$dev" "usr/include/tellwick/tellwick.h"
holds "$dev" "usr/include/tellwick/term/term.h"
holds "$dev" "usr/lib/$multiarch/cmake/Tellwick/TellwickConfig.cmake"
holds "$dev" "usr/lib/$multiarch/pkgconfig/tellwick.pc"
holds "$dev" "usr/share/doc/tellwick/examples/screen/screen.c"
holds "$bin" "usr/bin/tellwick"
holds "$bin" "usr/bin/tellwick-clipd"
holds "$bin" "usr/share/man/man1/tellwick.1.gz"
if dpkg-deb -c "$lib" | grep -q '\.h$\|\.a$'; then fail "libtellwick1 holds development files"; fi
dpkg-deb -f "$lib" Depends | grep -q 'libtinfo6' || fail "libtellwick1 does not depend on the tinfo library"
dpkg-deb -f "$lib" Depends | grep -q 'libstdc++6' || fail "libtellwick1 does not depend on the C++ runtime"
dpkg-deb -f "$dev" Depends | grep -q "libtellwick1 (= $version-1)" || fail "libtellwick-dev does not depend on its library"
# The programs carry what they use of the C++ runtime.
dpkg-deb -f "$bin" Depends | grep -q 'libc6' || fail "tellwick does not depend on the C library"
if dpkg-deb -f "$bin" Depends | grep -q 'libstdc++6\|libgcc-s1'; then
  fail "tellwick depends on the C++ runtime, which its programs carry"
fi
dpkg-deb -I "$lib" shlibs >/dev/null 2>&1 || fail "libtellwick1 has no shlibs file"

root=$work/root
for deb in "$lib" "$dev" "$bin"; do must "dpkg -x $(basename "$deb")" dpkg -x "$deb" "$root"; done
libdir=$root/usr/lib/$multiarch

# A program in each include style against the unpacked root.
cat >"$work/both.c" <<'C'
#include <tellwick/tellwick.h>
#include <tellwick/video/video.h>
#include <stdio.h>
int main(void) {
  printf("%s %d\n", key_display_name(KEY_F1), key_code("ctrl-up"));
  return 0;
}
C
must "cc with #include <tellwick/...> and -I root/usr/include" \
  cc -std=c11 -Wall -Wextra -Werror -I"$root/usr/include" "$work/both.c" -L"$libdir" -ltellwick \
    -Wl,-rpath,"$libdir" -o "$work/both"
[ "$("$work/both")" = "F1 397" ] || fail "the program against the package printed: $("$work/both")"
ldd "$work/both" | grep -q "$libdir/libtellwick.so.1" || fail "the program does not load the unpacked library"
export PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
must "cc screen.c with the package's pkg-config file" cc -Wall -Werror -o "$work/screen" \
  "$root/usr/share/doc/tellwick/examples/screen/screen.c" $(pkg-config --cflags --libs tellwick) -Wl,-rpath,"$libdir"
status=0
"$pty_run" "libtellwick screen example" "$(printf 'A\002q')" "$work/screen" >"$work/screen.out" 2>&1 || status=$?
[ "$status" -eq 0 ] && grep -q "Ctrl-B" "$work/screen.out" || fail "the screen example from the package did not run (status $status)"
status=0
"$pty_run" "to exit" "XX" "$root/usr/bin/tellwick" >"$work/tellwick.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the packaged tellwick exited with $status"

if command -v lintian >/dev/null; then
  lintian "$lib" "$dev" "$bin" >"$work/lintian.log" 2>&1 || true
  if grep -q '^E:' "$work/lintian.log"; then
    cat "$work/lintian.log" >&2
    fail "lintian reports errors"
  fi
  echo "lintian: $(grep -c '^W:' "$work/lintian.log") warnings, no errors"
fi
[ "$failures" -eq 0 ] && echo "ok: packages built, unpacked, used"
[ "$failures" -eq 0 ]
