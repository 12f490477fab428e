#!/usr/bin/env bash
# The layering that the README's Layout section states, where a file could break it by one
# include: the platforms and the script parser never reach the run's context, not even
# through another header.
set -u
cd "$(dirname "$0")/.."
failures=0

# Prints every project header that FILE includes, directly or through other headers.
reach() {
    local -A seen=()
    local todo=("$1") file inc
    while ((${#todo[@]} > 0)); do
        file=${todo[-1]}
        unset 'todo[-1]'
        [[ -f $file ]] || continue
        while read -r inc; do
            if [[ -z ${seen[$inc]:-} ]]; then
                seen[$inc]=1
                todo+=("$inc")
                echo "$inc"
            fi
        done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
    done
}

check_free_of() {  # check_free_of HEADER FILE...
    local header=$1 file
    shift
    for file in "$@"; do
        if reach "$file" | grep -qxF "$header"; then
            echo "FAIL $file reaches $header"
            failures=$((failures + 1))
        fi
    done
}

mapfile -t platform_files < <(find platform -name '*.cpp' -o -name '*.hpp' | sort)
check_free_of context/context.hpp "${platform_files[@]}" web/web_platform.hpp web/web_platform.cpp
check_free_of context/context.hpp script/op_script.hpp script/op_script_parser.cpp
check_free_of runtime/lifecycle.hpp melody/melody.cpp

if ((failures > 0)); then
    exit 1
fi
echo "layering: ${#platform_files[@]} platform files and the parser stay below the context"
