#!/bin/bash
# The growth table of bench/README.md: the time and the peak memory of vornik-render runs of
# N operations of one kind, for N = 1e3, 1e4 and 1e5 (the median time of ROUNDS runs; the
# largest peak resident memory of them). Prints the table in Markdown.
#
# Usage: growth.sh [--rounds N] [BUILD-DIR]
set -u
rounds=3
if [[ "${1:-}" == "--rounds" ]]; then
    rounds=$2
    shift 2
fi
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd)
RENDER=$BUILD/app/vornik-render
TIMER=$BUILD/bench/spawn_timer
TMP=$(mktemp -d "${TMPDIR:-/tmp}/vornik-growth.XXXXXX")
trap 'rm -rf "$TMP"' EXIT

# script KIND N: an operation script of N operations of KIND, after the mode.
script() {
    awk -v kind="$1" -v n="$2" 'BEGIN {
        print "SetMode 7"
        if (kind == "strings") {
            print "Assign Tail \" and more\""
        }
        if (kind == "fills") {
            print "SetFirstPoint 100 60\nSetSecondPoint 180 140\nDrawLine 15 -1 1"
        }
        for (i = 0; i < n; ++i) {
            if (kind == "lines") {
                printf "SetFirstPoint %d %d\nSetSecondPoint %d %d\nDrawLine %d -1 0\n",
                    i % 320, 0, 319 - i % 320, 199, i % 16
            } else if (kind == "boxes") {
                printf "SetFirstPoint %d %d\nSetSecondPoint %d %d\nDrawLine %d -1 1\n",
                    i % 100, i % 60, 319 - i % 100, 199 - i % 60, i % 16
            } else if (kind == "circles") {
                printf "SetFirstPoint 160 100\nDrawCircle %d %d\n", 5 + i % 90, i % 16
            } else if (kind == "fills") {
                printf "SetFirstPoint 140 100\nFloodFill %d 15\n", 1 + i % 2
            } else if (kind == "turtle") {
                printf "RunTurtle \"bm160,100 c%d u20 r20 d20 l20\"\n", i % 16
            } else if (kind == "strings") {
                printf "Assign S%d \"text %d\" + Tail\n", i % 8, i
            } else {
                # melody: Legato 64ths at tempo 255, each 7 ticks, in the background
                printf "PlayMelody \"mbmlt255l64o%dc\"\n", i % 7
            }
        }
    }'
}

kinds=(lines boxes circles fills turtle strings melody "melody --wav")
printf '| operations | %s |\n' "$(printf '%s | ' "${kinds[@]}" | sed 's/ | $//')"
printf '|---|%s\n' "$(printf -- '---|%.0s' "${kinds[@]}")"
for n in 1000 10000 100000; do
    row="| $n |"
    for kind in "${kinds[@]}"; do
        script "${kind%% *}" "$n" >"$TMP/script"
        args=(--script "$TMP/script")
        [[ "$kind" == *--wav ]] && args+=(--wav "$TMP/out.wav")
        "$TIMER" "$rounds" -- "$RENDER" "${args[@]}" >"$TMP/runs" || exit 1
        awk '$5 != 0 { exit 1 }' "$TMP/runs" || {
            echo "growth.sh: $kind x $n failed (status $(awk '{print $5; exit}' "$TMP/runs"))" >&2
            exit 1
        }
        cell=$(sort -n -k3 "$TMP/runs" | awk '{t[NR] = $3; m = $4 > m ? $4 : m}
            END { printf "%.1f ms, %.1f MB", t[int((NR + 1) / 2)] / 1000, m / 1024 }')
        row+=" $cell |"
        rm -f "$TMP/out.wav"
    done
    echo "$row"
done
