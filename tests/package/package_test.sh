#!/bin/bash
# The Debian package: built by the one documented command, ./build.sh package, checked with
# lintian, unpacked into a scratch root with dpkg -x and tried there: the installed
# programs, how they link, the man pages, the desktop entry with its file type and AppStream
# metadata, the icons, the documents, and the example scripts run by the installed renderer.
# Usage: package_test.sh (the package is built in build/ of this source tree)
source "$(dirname "$0")/../e2e/lib.sh"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
require_tools cpack dpkg-deb man lintian readelf nm desktop-file-validate appstreamcli \
    update-mime-database update-desktop-database xdg-mime

"$SOURCE/build.sh" package >"$E2E_TMP/package.log" 2>&1 ||
    { cat "$E2E_TMP/package.log" >&2; fail "./build.sh package"; finish; }
deb=$(ls "$SOURCE"/build/vornik_*_*.deb)
root=$E2E_TMP/root
dpkg -x "$deb" "$root"
check "package: name vornik" test "$(dpkg-deb -f "$deb" Package)" = vornik
check "package: section graphics" test "$(dpkg-deb -f "$deb" Section)" = graphics
check "package: a maintainer's name and address" \
    grep -qE '^[A-Za-z][^<>]* <[^@<> ]+@[a-z0-9-]+(\.[a-z0-9-]+)+>$' <<<"$(dpkg-deb -f "$deb" Maintainer)"
check "package: extended description within 80 columns" \
    test -z "$(dpkg-deb -f "$deb" Description | awk 'length > 80')"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2-2.0-0 libpng16-16; do
    check "package: depends on $library (from the shared libraries)" grep -q "$library" <<<"$depends"
done

# Debian's own checks of the package: no error and no warning.
lintian --pedantic -I -E "$deb" >"$E2E_TMP/lintian.log" 2>&1
grep -E '^[EW]: ' "$E2E_TMP/lintian.log" >&2
check "lintian: no error and no warning" test -z "$(grep -E '^[EW]: ' "$E2E_TMP/lintian.log")"

for program in vornik vornik-render; do
    binary=$root/usr/bin/$program
    dynamic=$(readelf -d "$binary")
    check "$program: relocations resolved at start-up (bind now)" grep -q 'BIND_NOW' <<<"$dynamic"
    check "$program: the checked string functions (fortify)" grep -q '_chk@' <(nm -D "$binary")
    check "$program: no .comment section" test -z "$(readelf -S "$binary" | grep -F .comment)"
done
check "vornik-render: the system's libpng, shared" grep -q 'NEEDED.*libpng16\.so' <<<"$(readelf -d "$root/usr/bin/vornik-render")"

doc=$root/usr/share/doc/vornik
check "copyright: machine-readable" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "changelog: this version first" \
    grep -q "^vornik ($(dpkg-deb -f "$deb" Version)) " <(gzip -dc "$doc/changelog.gz")
for file in README.md scripts.md fidelity.md scene.png; do
    check "documents: $file installed" test -s "$doc/$file"
done
check "documents: no path of the build tree" test -z "$(grep -l 'build/' "$doc"/*.md)"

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
share=$root/usr/share
desktop=$share/applications/vornik.desktop
check "desktop entry: valid" desktop-file-validate "$desktop"
check "desktop entry: StartupWMClass=vornik" grep -qx 'StartupWMClass=vornik' "$desktop"
check "desktop entry: opens a file (Exec=vornik %f)" grep -qx 'Exec=vornik %f' "$desktop"
check "desktop entry: opens scripts" grep -qx 'MimeType=text/x-vornik-script;' "$desktop"
check "AppStream metadata: valid" appstreamcli validate --no-net --pedantic "$share"/metainfo/*.metainfo.xml
check "AppStream metadata: the scene as its screenshot" grep -q '<image[^>]*>http.*/scene.png</image>' \
    "$share"/metainfo/*.metainfo.xml
# The file type and its default program, as a desktop sees them once the package's
# triggers have run: the scratch root as the only data folder, no user settings.
update-mime-database "$share/mime" >/dev/null 2>&1
check "file type: *.vornik is text/x-vornik-script" grep -qx 'text/x-vornik-script:\*\.vornik' \
    <(cut -d: -f2- "$share/mime/globs2")
update-desktop-database "$share/applications"
mkdir -p "$E2E_TMP/home"
default=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION XDG_DATA_DIRS="$share" \
    XDG_DATA_HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/home" XDG_CONFIG_DIRS="$E2E_TMP/home" \
    xdg-mime query default text/x-vornik-script 2>/dev/null)
check "xdg-mime: scripts open with vornik.desktop (got '$default')" test "$default" = vornik.desktop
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
