#!/bin/bash
# Runs every comparison of vornik against its bare baselines and prints the ratios:
#   --png       vornik-render --png of the scene   against baseline_png (libpng, same bytes)
#   --wav       vornik-render --wav of the scene   against baseline_wav (the same samples)
#   --version   vornik-render --version            against baseline_empty (an empty C program)
#   one hour    the peak memory of vornik-render --wav of a one-hour tune (a bound, no baseline)
#   the window  vornik against the bare SDL2 program (bench/compare_bare_sdl.sh)
# The commands of a comparison run in PAIRS interleaved pairs (the order alternating, after a
# pair of warm-up runs, each output written to a real file); a ratio is vornik's time over the
# baseline's within one pair, reported as the median, minimum and maximum of all pairs.
#
# Each baseline is linked the way the packaged renderer is: against the same shared
# libraries (libpng, zlib, libm, libc).
#
# Usage: compare.sh [--check] [--headless] [--pairs N] [BUILD-DIR]
#   --check     exit with status 2 when a figure misses its target
#   --headless  leave out the window comparison (which needs Xvfb and takes minutes)
#   BUILD-DIR   the build tree (default: build beside this folder)
set -u

check=0
headless=0
pairs=31
while (($# > 0)); do
    case "$1" in
        --check) check=1 ;;
        --headless) headless=1 ;;
        --pairs)
            pairs=$2
            shift
            ;;
        -*)
            echo "usage: $0 [--check] [--headless] [--pairs N] [BUILD-DIR]" >&2
            exit 1
            ;;
        *) break ;;
    esac
    shift
done
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd)
if ((pairs < 15)); then
    echo "compare.sh: at least 15 pairs" >&2
    exit 1
fi

# Outputs go to a real file system (not tmpfs), as a user's would.
TMP=$(mktemp -d "${TMPDIR:-/tmp}/vornik-compare.XXXXXX")
trap 'rm -rf "$TMP"' EXIT
misses=0

# compare NAME TARGET -- VORNIK-COMMAND... -- BASELINE-COMMAND...
compare() {
    local name=$1 target=$2
    shift 2
    "$TIMER" "$pairs" "$@" >"$TMP/runs" || exit 1
    # Every run must succeed: a failing one would time nothing.
    if awk '$5 != 0 {bad = 1} END {exit !bad}' "$TMP/runs"; then
        echo "compare.sh: $name: a run failed" >&2
        exit 1
    fi
    awk -v name="$name" -v target="$target" '
        { wall[$1, $2] = $3; rounds = $1 > rounds ? $1 : rounds }
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) {
                t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END {
            for (r = 1; r <= rounds; ++r) {
                v[r] = wall[r, 0]; b[r] = wall[r, 1]; q[r] = wall[r, 0] / wall[r, 1]
            }
            mv = median(v, rounds); mb = median(b, rounds); mq = median(q, rounds)
            lo = q[1]; hi = q[rounds]
            printf "%-22s %7.2f ms %7.2f ms %8.3fx %8.3fx %8.3fx %8s  %s\n", name, mv / 1000,
                mb / 1000, mq, lo, hi, "<= " target "x", (mq <= target ? "ok" : "MISS")
            exit mq > target
        }' "$TMP/runs" || misses=$((misses + 1))
}

# compare_renderer BUILD-DIR: the three runs of that tree's renderer against its baselines.
compare_renderer() {
    local build=$1 program
    RENDER=$build/app/vornik-render
    TIMER=$build/bench/spawn_timer
    for program in "$RENDER" "$TIMER" "$build"/bench/baseline_{empty,png,wav,inputs}; do
        [[ -x "$program" ]] || {
            echo "missing $program: build first (cmake --build $build)" >&2
            exit 1
        }
    done
    # The programs are timed as copies, written in large blocks as an installed program is: a
    # file that the linker has just written sits in the page cache in 4 KiB pages (its small
    # writes), which costs a program tens of microseconds more at every start.
    rm -rf "$TMP/programs"
    mkdir "$TMP/programs" || exit 1
    for program in "$RENDER" "$build"/bench/baseline_{empty,png,wav}; do
        cp "$program" "$TMP/programs/" || exit 1
    done
    RENDER=$TMP/programs/vornik-render
    local baselines=$TMP/programs
    # What the baselines are given, and proof that they write what vornik-render writes.
    "$build/bench/baseline_inputs" "$TMP/picture" || exit 1
    "$RENDER" --png "$TMP/scene.png" --wav "$TMP/scene.wav" || exit 1
    tail -c +45 "$TMP/scene.wav" >"$TMP/samples.raw"
    "$baselines/baseline_png" "$TMP/picture" "$TMP/baseline.png" || exit 1
    "$baselines/baseline_wav" "$TMP/samples.raw" "$TMP/baseline.wav" || exit 1
    for kind in png wav; do
        cmp -s "$TMP/scene.$kind" "$TMP/baseline.$kind" || {
            echo "compare.sh: the baseline's $kind differs from vornik-render's" >&2
            exit 1
        }
    done
    echo "$build: the renderer with shared libraries, baselines linked against the same"
    printf 'medians of %d interleaved pairs; ratio = vornik / baseline within a pair\n' "$pairs"
    printf '%-22s %10s %10s %9s %9s %9s %9s\n' "" vornik baseline ratio min max target
    compare "--png (scene)" 1.10 -- "$RENDER" --png "$TMP/scene.png" \
        -- "$baselines/baseline_png" "$TMP/picture" "$TMP/baseline.png"
    compare "--wav (scene)" 1.10 -- "$RENDER" --wav "$TMP/scene.wav" \
        -- "$baselines/baseline_wav" "$TMP/samples.raw" "$TMP/baseline.wav"
    compare "--version" 1.10 -- "$RENDER" --version -- "$baselines/baseline_empty"
}

compare_renderer "$BUILD"
echo

# One hour of tune: 480 whole notes at tempo 32, 7.5 s each, in the background.
notes=$(printf 'cdefgab%.0s' $(seq 69))
printf 'SetMode 7\nPlayMelody "mbt32l1o2%s"\nWaitForKey 0\n' "${notes:0:480}" >"$TMP/hour.script"
"$TIMER" 1 -- "$RENDER" --script "$TMP/hour.script" --wav "$TMP/hour.wav" >"$TMP/runs" || exit 1
seconds=$((($(stat -c %s "$TMP/hour.wav") - 44) / 96000))
awk -v seconds="$seconds" 'END {
    mb = $4 / 1024
    printf "%-22s %7.1f MB %10s %9s %9s %9s %8s  %s\n", "one-hour --wav peak", mb, "", "", "",
        "", "<= 32 MB", (mb <= 32 && $5 == 0 && seconds >= 3600 ? "ok" : "MISS")
    printf "  (%d s of sound in %.2f s)\n", seconds, $3 / 1e6
    exit !(mb <= 32 && $5 == 0 && seconds >= 3600) }' "$TMP/runs" || misses=$((misses + 1))
rm -f "$TMP/hour.wav"

if ((headless == 0)); then
    echo
    bash "$HERE/compare_bare_sdl.sh" $( ((check)) && echo --check) "$BUILD/app/vornik" \
        "$BUILD/bench/bare_sdl" || misses=$((misses + 1))
fi
if ((misses > 0 && check)); then
    exit 2
fi
exit 0
