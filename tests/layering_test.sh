#!/usr/bin/env bash
# The layering that the README's Layout section states, rule by rule:
#   1. every source file outside the tests, bench/ and fuzz/ lies in one stated layer;
#   2. a file includes only from its own layer and those below;
#   3. the platforms and the script parser never reach the run's context, not even through
#      another header;
#   4. a CMake library links only libraries of its own layer and those below (a library's
#      layer is the highest of its sources'), with the one stated exception, and the links
#      make no cycle.
set -u
cd "$(dirname "$0")/.."
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# The layer of a file, as the README numbers them: 1 records and pure units, 2 the platforms
# and the parser, 3 the context, 4.1 to 4.6 the operations from strings to the lifecycle,
# 5.1 to 5.3 the runner, the scene and the programs. Empty for a file of no stated layer.
layer_of() {
    case $1 in
        */*_state.hpp | runtime/error.hpp | platform/platform.hpp | melody/timer_clock.hpp | \
            melody/tone_hook.hpp | melody/tone_synth.[ch]pp | melody/tone_clock.[ch]pp | \
            melody/blep_table.inc | \
            melody/wav_format.[ch]pp | melody/tools/* | platform/picture_geometry.[ch]pp | \
            platform/system_clock.[ch]pp | platform/text_screen.[ch]pp | \
            platform/console_font.hpp | strings/string_layout.hpp | strings/shown_text.hpp | \
            raster/canvas.cpp | raster/zeroed_bytes.[ch]pp | \
            script/nearest_name.[ch]pp | script/text_index.hpp | video/* | web/compat.hpp) echo 10 ;;
        platform/* | web/web_platform.[ch]pp | script/op_script.hpp | script/op_script_parser.cpp | \
            script/script_file.[ch]pp | script/key_log.[ch]pp) echo 20 ;;
        context/*) echo 30 ;;
        strings/*) echo 41 ;;
        raster/*) echo 42 ;;
        commands/*) echo 43 ;;
        keys/*) echo 44 ;;
        melody/*) echo 45 ;;
        runtime/*) echo 46 ;;
        script/op_script_runner.[ch]pp) echo 51 ;;
        scene/*) echo 52 ;;
        app/* | web/web_main.cpp | web/operation_table.cpp) echo 53 ;;
    esac
}

layer_name() {  # 10 -> 1, 41 -> 4.1
    if (($1 % 10 == 0)); then echo $(($1 / 10)); else echo "$(($1 / 10)).$(($1 % 10))"; fi
}

includes_of() {  # the project files that FILE includes directly
    sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$1"
}

mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp' '*.inc' | grep -v -E '^(tests|bench|fuzz|web/tests)/|_test\.cpp$')
declare -A layer=()
for file in "${sources[@]}"; do
    layer[$file]=$(layer_of "$file")
    [[ -n ${layer[$file]} ]] || fail "$file lies in no layer that the README states"
done

# Rule 2.
for file in "${sources[@]}"; do
    [[ -n ${layer[$file]} ]] || continue
    while read -r inc; do
        [[ -n $inc ]] || continue
        to=${layer[$inc]:-$(layer_of "$inc")}
        if [[ -z $to ]]; then
            fail "$file includes $inc, which lies in no stated layer"
        elif ((to > layer[$file])); then
            fail "$file (layer $(layer_name "${layer[$file]}")) includes $inc" \
                "(layer $(layer_name "$to"))"
        fi
    done < <(includes_of "$file")
done

# Rule 3: every project header that FILE includes, directly or through other headers.
reach() {
    local -A seen=()
    local todo=("$1") file inc
    while ((${#todo[@]} > 0)); do
        file=${todo[-1]}
        unset 'todo[-1]'
        [[ -f $file ]] || continue
        while read -r inc; do
            if [[ -n $inc && -z ${seen[$inc]:-} ]]; then
                seen[$inc]=1
                todo+=("$inc")
                echo "$inc"
            fi
        done < <(includes_of "$file")
    done
}
mapfile -t below_context < <(printf '%s\n' platform/*.[ch]pp web/web_platform.[ch]pp \
    script/op_script.hpp script/op_script_parser.cpp script/script_file.[ch]pp \
    script/key_log.[ch]pp | grep -v _test)
for file in "${below_context[@]}"; do
    if reach "$file" | grep -qxF context/context.hpp; then
        fail "$file reaches context/context.hpp"
    fi
done

# Rule 4. Each CMake file's add_library and target_link_libraries calls, one a line:
# "lib NAME DIR SOURCE..." and "link NAME DEPENDENCY...".
cmake_calls() {
    local file=$1
    sed -e 's/#.*//' "$file" | tr '\n' ' ' |
        grep -oE '(add_library|target_link_libraries)\([^)]*\)' |
        sed -E -e "s|^add_library\(([^ ]+) +(STATIC\|INTERFACE)?|lib \1 $(dirname "$file") |" \
            -e 's/^target_link_libraries\(/link /' -e 's/\)$//' \
            -e 's/ (PUBLIC|PRIVATE|INTERFACE) / /g'
}
declare -A lib_layer=()
links=()
while read -r kind name rest; do
    if [[ $kind == lib ]]; then
        read -r dir files <<<"$rest"
        highest=0
        for source in $files; do
            [[ $source == *'$'* ]] && continue
            to=${layer[$dir/$source]:-}
            [[ -n $to ]] && ((to > highest)) && highest=$to
        done
        ((highest > 0)) && lib_layer[$name]=$highest
    else
        links+=("$name $rest")
    fi
done < <(for f in */CMakeLists.txt; do
    case $f in tests/* | bench/* | fuzz/* | web/* | dist/*) continue ;; esac
    cmake_calls "$f"
done)
# The stated exception: the tone library holds the tone hook and the synthesis, which the
# platforms use, beside the tone output's operations.
allowed_link() {  # allowed_link LIBRARY DEPENDENCY
    [[ $2 == vornik_tone && $1 == vornik_*platform* || $2 == vornik_tone && $1 == vornik_sdl_audio ]]
}
edges=()
for line in "${links[@]}"; do
    read -r name deps <<<"$line"
    [[ -n ${lib_layer[$name]:-} ]] || continue
    for dep in $deps; do
        [[ -n ${lib_layer[$dep]:-} ]] || continue
        edges+=("$name $dep")
        if ((lib_layer[$dep] > lib_layer[$name])) && ! allowed_link "$name" "$dep"; then
            fail "library $name (layer $(layer_name "${lib_layer[$name]}")) links $dep" \
                "(layer $(layer_name "${lib_layer[$dep]}"))"
        fi
    done
done
if ! printf '%s\n' "${edges[@]}" | tsort >/dev/null 2>&1; then
    fail "the CMake libraries' links make a cycle"
fi

if ((failures > 0)); then
    exit 1
fi
echo "layering: ${#sources[@]} files in their layers, ${#lib_layer[@]} libraries," \
    "${#below_context[@]} files below the context"
