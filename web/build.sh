#!/usr/bin/env bash
# Builds the browser page into build-web/site/, a folder any static web server can serve:
#   index.html, style.css, page.js, editor.js (the script editor), player.js (the AudioWorklet),
#   vornik.js, vornik.wasm, scripts.html (the script reference), the web app manifest, its
#   icon, the service worker sw.js, and examples/.
# Needs Debian's emscripten and dpkg-dev (./build.sh web installs them), node and npm: the
# editor (CodeMirror), the bundler (esbuild) and the Markdown tool (markdown-it) come from the
# npm registry at the versions web/package-lock.json pins (npm ci).
# JOBS sets the number of parallel compile jobs (default: every core). The renderer's PNG
# writer needs zlib and libpng, and the page's number text Google's double-conversion (the
# browser's C++ library has no floating-point to_chars): their Debian source packages are
# fetched once into build-web/deps/ (from the machine's own Debian mirror, with a private
# package list, so the machine's apt set-up is not touched) and compiled with the page.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-web
deps=$out/deps
jobs=${JOBS:-$(nproc)}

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

# The npm packages, exactly as the lock file has them; reinstalled only when it changed.
if ! cmp -s web/package-lock.json web/node_modules/.vornik-installed 2>/dev/null; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    cp web/package-lock.json web/node_modules/.vornik-installed
fi
esbuild=web/node_modules/.bin/esbuild

# Debian's emscripten runs node, which has to find Debian's JavaScript modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S web -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIK_WEB_DEPS="$deps" >/dev/null
cmake --build "$out/cmake" -j "$jobs" --target vornik_web vornik_operation_table float_text_probe

site=$out/site
rm -rf "$site"
mkdir -p "$site/examples"
cp web/page/index.html web/page/style.css web/page/player.js web/page/manifest.webmanifest \
    web/page/icon.svg "$site/"
cp "$out/cmake/vornik.js" "$out/cmake/vornik.wasm" "$site/"
# The editor, with the parser's operation table in it.
node "$out/cmake/vornik_operation_table.js" >"$out/operations.json"
"$esbuild" web/page/editor.js --bundle --minify --format=iife --target=es2020 --log-level=warning \
    --alias:vornik-operations="$out/operations.json" --outfile="$site/editor.js"
"$esbuild" web/page/page.js --minify --target=es2020 --log-level=warning --outfile="$site/page.js"
# The script reference, from the Markdown of docs/scripts.md.
node web/page/reference.mjs docs/scripts.md >"$site/scripts.html"
# The examples the page offers, and their list with a line on each.
shopt -s nullglob
examples=(examples/*.vornik)
shopt -u nullglob
: >"$site/examples/index.txt"
for example in "${examples[@]}"; do
    cp "$example" "$site/examples/"
    # The name, a tab, and the first sentence of the example's opening comment.
    printf '%s\t%s\n' "$(basename "$example")" "$(awk '/^#/ { sub(/^# ?/, ""); printf "%s ", $0; next }
        { exit }' "$example" | sed -e 's/\([.!?]\) .*/\1/' -e 's/ *$//')" >>"$site/examples/index.txt"
done
# The service worker caches the whole site; its cache name changes with any file of it, so a
# new build replaces the old cache.
version=$(cd "$site" && find . -type f | LC_ALL=C sort | xargs cat | sha256sum | cut -c1-16)
files=$(cd "$site" && find . -type f | LC_ALL=C sort | sed -e 's|^\./||' | grep -vx 'index.html' |
    awk 'BEGIN { printf "\"./\"" } { printf ", \"%s\"", $0 }')
sed -e "s|@VERSION@|$version|" -e "s|@FILES@|$files|" web/page/sw.js >"$site/sw.js"
echo "web/build.sh: the page is in $site (serve it, e.g. python3 -m http.server -d $site)"
