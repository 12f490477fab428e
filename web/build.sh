#!/usr/bin/env bash
# Builds the browser page into build-web/site/, a folder any static web server can serve:
#   index.html, style.css, page.js, player.js (the AudioWorklet), vornik.js, vornik.wasm
#   and examples/.
# Needs Debian's emscripten and dpkg-dev (./build.sh web installs them). The renderer's PNG
# writer needs zlib and libpng, and the page's number text Google's double-conversion (the
# browser's C++ library has no floating-point to_chars): their Debian source packages are
# fetched once into build-web/deps/ (from the machine's own Debian mirror, with a private package list, so the
# machine's apt set-up is not touched) and compiled with the page.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-web
deps=$out/deps
jobs=$(nproc)

fetch_sources() {
    local apt_dir=$deps/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
    # The machine's Debian mirror, for source packages (its security archive serves none).
    local src=$apt_dir/sources.list.d/debian.list
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        grep -E '^deb ' | grep -v security | sed -e 's/^deb /deb-src /' >"$src" || true
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        awk -v RS= '!/security/' "$file" | sed -e 's/^Types:.*/Types: deb-src/' \
            >"$apt_dir/sources.list.d/$(basename "$file")"
    done
    local options=(-o "Dir::Etc::SourceList=$apt_dir/none" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")
    apt-get "${options[@]}" update >"$apt_dir/update.log" 2>&1 ||
        { cat "$apt_dir/update.log" >&2; exit 1; }
    (cd "$deps" && apt-get "${options[@]}" source zlib libpng1.6 double-conversion >"$apt_dir/source.log" 2>&1) ||
        { cat "$apt_dir/source.log" >&2; exit 1; }
}

if ! compgen -G "$deps/zlib-*/deflate.c" >/dev/null || ! compgen -G "$deps/libpng1.6-*/png.c" >/dev/null ||
    ! compgen -G "$deps/double-conversion-*/double-conversion/double-to-string.cc" >/dev/null; then
    echo "web/build.sh: fetching the zlib, libpng and double-conversion sources"
    mkdir -p "$deps"
    fetch_sources
fi

# Debian's emscripten runs node, which has to find Debian's JavaScript modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S web -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIK_WEB_DEPS="$deps" >/dev/null
cmake --build "$out/cmake" -j "$jobs" --target vornik_web float_text_probe

site=$out/site
rm -rf "$site"
mkdir -p "$site/examples"
cp web/page/index.html web/page/style.css web/page/page.js web/page/player.js "$site/"
cp "$out/cmake/vornik.js" "$out/cmake/vornik.wasm" "$site/"
# The examples the page offers, and their list.
shopt -s nullglob
examples=(examples/*.vornik)
shopt -u nullglob
: >"$site/examples/index.txt"
for example in "${examples[@]}"; do
    cp "$example" "$site/examples/"
    basename "$example" >>"$site/examples/index.txt"
done
echo "web/build.sh: the page is in $site (serve it, e.g. python3 -m http.server -d $site)"
