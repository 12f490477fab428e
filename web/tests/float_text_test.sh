#!/usr/bin/env bash
# The browser build prints every float of the probe's table (every power of two, the range's
# edges, 200,000 pseudo-random singles, whole numbers and short decimals) exactly as the
# native build does.
#   float_text_test.sh NATIVE_PROBE WEB_PROBE_JS
set -euo pipefail
native=$1
web=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$native" >"$tmp/native.txt"
node "$web" >"$tmp/web.txt"
if ! cmp -s "$tmp/native.txt" "$tmp/web.txt"; then
    echo "FAIL float texts differ between the native and the browser build (native < > browser):"
    diff "$tmp/native.txt" "$tmp/web.txt" | head -20
    exit 1
fi
echo "ok   float texts: $(wc -l <"$tmp/native.txt") values alike in both builds"
