#!/bin/bash
# The Debian package: built with CPack from a finished build, unpacked into a scratch root
# with dpkg -x, and tried there: the installed programs, the man pages, the desktop entry,
# the icons, and the example scripts run by the installed renderer.
# Usage: package_test.sh BUILD-DIR
source "$(dirname "$0")/../e2e/lib.sh"
BUILD=$(cd "$1" && pwd)
require_tools cpack dpkg-deb man

(cd "$E2E_TMP" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" >cpack.log 2>&1) ||
    { cat "$E2E_TMP/cpack.log" >&2; fail "cpack -G DEB"; finish; }
deb=$(ls "$E2E_TMP"/vornik_*_*.deb)
root=$E2E_TMP/root
dpkg -x "$deb" "$root"
check "package: name vornik" test "$(dpkg-deb -f "$deb" Package)" = vornik
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2-2.0-0; do
    check "package: depends on $library (from the shared libraries)" grep -q "$library" <<<"$depends"
done

version=$("$root/usr/bin/vornik-render" --version)
check "installed vornik-render --version (got '$version')" \
    grep -qE '^vornik-render [0-9]+\.[0-9]+\.[0-9]+$' <<<"$version"
check "installed vornik --version" grep -qE '^vornik [0-9]' <("$root/usr/bin/vornik" --version)
# The installed renderer finds the video writer beside it.
check "installed vornik-render --video" "$root/usr/bin/vornik-render" --video "$root/sky.mkv" --scale 1
check "the video is there" test -s "$root/sky.mkv"

for page in vornik vornik-render; do
    man_page=$root/usr/share/man/man1/$page.1.gz
    check "man page $page(1) installed" test -s "$man_page"
    check "man page $page(1) reads" grep -q "^NAME" <(MANWIDTH=80 man -l "$man_page" 2>/dev/null)
done
desktop=$root/usr/share/applications/vornik.desktop
check "desktop entry: StartupWMClass=vornik" grep -qx 'StartupWMClass=vornik' "$desktop"
check "desktop entry: Exec=vornik" grep -qx 'Exec=vornik' "$desktop"
for size in 16 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/vornik.png
    # IHDR: width and height, bit depth 8, colour type 6 (RGBA).
    check "icon ${size}x${size}" test "$(head -c 26 "$icon" 2>/dev/null | tail -c 10 | od -An -tx1 |
        tr -d ' \n')" = "$(printf '%08x%08x0806' "$size" "$size")"
done
check "script reference installed" test -s "$root/usr/share/doc/vornik/scripts.md"

# The installed examples, run by the installed renderer, with their exact outcomes.
bash "$(dirname "$0")/../e2e/examples_test.sh" "$root/usr/bin/vornik-render" \
    "$root/usr/share/doc/vornik/examples" >"$E2E_TMP/examples.log" 2>&1
examples_status=$?
check "installed examples with the installed renderer" test "$examples_status" = 0
((examples_status == 0)) || cat "$E2E_TMP/examples.log" >&2

finish
