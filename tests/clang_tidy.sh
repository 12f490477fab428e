#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on the project's own C++ sources that the
# build's compile database knows (their headers come along), one clang-tidy per core.
# Usage: tests/clang_tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
database="$build/compile_commands.json"
if [[ ! -f $database ]]; then
    echo "clang_tidy.sh: no $database (configure the build first)" >&2
    exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
files=()
while IFS= read -r file; do
    if grep -qF "\"file\": \"$PWD/$file\"" "$database"; then
        files+=("$file")
    fi
done < <(git ls-files '*.cpp')
# The build's GCC warning options that clang does not know are no faults of the code; the
# counts of warnings from outside the project that clang-tidy suppresses are left out.
printf '%s\n' "${files[@]}" |
    xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option \
        2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2)
echo "clang_tidy.sh: ${#files[@]} files clean"
