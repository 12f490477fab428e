#!/bin/bash
# The example scripts, each run and checked for its exact outcome, worked out by hand:
# the pixels of each colour, the tone timeline, the error report.
# Usage: examples_test.sh PATH-TO-VORNIK-RENDER EXAMPLES-DIR
source "$(dirname "$0")/lib.sh"
RENDER=$1
EXAMPLES=$2
require_tools convert

# "COUNT RRGGBB" for every colour of a PNG, most frequent first.
colour_counts() {
    convert "$1" -format '%c' histogram:info:- |
        sed -E 's/^ *([0-9]+):.*#([0-9A-F]{6}).*/\1 \2/' | LC_ALL=C sort -rn | tr '\n' ' '
}

run_example() {  # run_example NAME ARGS...: the example's stdout, stderr and status
    local name=$1
    shift
    "$RENDER" --script "$EXAMPLES/$name.vornik" "$@" >"$E2E_TMP/$name.out" 2>"$E2E_TMP/$name.err"
    echo $? >"$E2E_TMP/$name.status"
}
expect_clean_end() {
    check "$1: status 0" test "$(cat "$E2E_TMP/$1.status")" = 0
    check "$1: nothing on standard output" test ! -s "$E2E_TMP/$1.out"
    check "$1: nothing on standard error" test ! -s "$E2E_TMP/$1.err"
}

# The built-in scene written out: the very picture, sound and timeline of the scene.
run_example night-sky --png "$E2E_TMP/sky.png" --wav "$E2E_TMP/sky.wav" \
    --timeline "$E2E_TMP/sky.timeline"
expect_clean_end night-sky
"$RENDER" --png "$E2E_TMP/scene.png" --wav "$E2E_TMP/scene.wav" \
    --timeline "$E2E_TMP/scene.timeline"
for output in png wav timeline; do
    check "night-sky: the scene's $output" cmp -s "$E2E_TMP/sky.$output" "$E2E_TMP/scene.$output"
done
check "night-sky: the scene's colours" test "$(colour_counts "$E2E_TMP/sky.png")" = \
    "56179 000000 6380 555555 642 55FFFF 319 FFFFFF 319 AAAAAA 78 5555FF 55 0000AA 28 00AAAA "

# Turtle: a 41 x 31 frame (140 pixels) around a 39 x 29 fill (1131), two arrows of 11, a
# 9 x 9 scaled square (32), the turned strokes of 9 and 12 pixels.
run_example turtle --png "$E2E_TMP/turtle.png"
expect_clean_end turtle
check "turtle: its colours" test "$(colour_counts "$E2E_TMP/turtle.png")" = \
    "62654 000000 1131 AA0000 140 FFFF55 32 FF55FF 22 55FF55 21 55FFFF "

# Tune: tempo 120 quarter notes are 200 units, 175 + 25 in normal articulation, that is
# 262 + 37 ticks; legato eighths 150 ticks, the half note 600. Divisors 1193180 / Hz of
# C 262, E 330, G 392 in octave 2 and C 523 in octave 3; 18 is silence.
run_example tune --timeline "$E2E_TMP/tune.timeline"
expect_clean_end tune
check "tune: its timeline" test "$(tr '\n' '|' <"$E2E_TMP/tune.timeline")" = \
    "1 1 262 4554|263 0 37 18|300 1 262 3615|562 0 37 18|599 1 262 3043|861 0 37 18|898 1 150 4554|1048 1 150 3615|1198 1 150 3043|1348 1 150 18|1498 1 600 2281|2098 stop|"

# Fill: the white frame of 140 pixels, 1131 red inside it; the 626-pixel crescent.
run_example fill --png "$E2E_TMP/fill.png"
expect_clean_end fill
check "fill: its colours" test "$(colour_counts "$E2E_TMP/fill.png")" = \
    "62103 000000 1131 AA0000 626 55FFFF 140 FFFFFF "

# Mode 8: 640 x 200 = 128000 pixels; the left half blue (320 x 200 = 64000), the outline
# of a 100 x 50 box (2 x (100 + 50) - 4 = 296), a line of 320 in the right half.
run_example mode8 --png "$E2E_TMP/mode8.png"
expect_clean_end mode8
check "mode8: its colours" test "$(colour_counts "$E2E_TMP/mode8.png")" = \
    "64000 0000AA 63384 000000 320 FFFF55 296 FFFFFF "

# Mode 9: 640 x 350 = 224000 pixels; 321 x 350 = 112350 green, less the 321 of them under
# the yellow line of 640; the rest colour 0, which the 64-colour value 20 shows brown.
run_example mode9 --png "$E2E_TMP/mode9.png"
expect_clean_end mode9
check "mode9: its colours" test "$(colour_counts "$E2E_TMP/mode9.png")" = \
    "112029 00AA00 111331 AA5500 640 FFFF55 "

# Pages: page 1, shown at the end, is blue with a 120 x 100 yellow box; page 0 keeps its
# 20 x 10 white box, untouched by the drawing on page 1.
run_example pages --png "$E2E_TMP/pages.png"
expect_clean_end pages
check "pages: page 1 shown at the end" test "$(colour_counts "$E2E_TMP/pages.png")" = \
    "52000 0000AA 12000 FFFF55 "
"$RENDER" --script "$EXAMPLES/pages.vornik" --png "$E2E_TMP/page0.png" --png-page 0
check "pages: page 0" test "$(colour_counts "$E2E_TMP/page0.png")" = "63800 000000 200 FFFFFF "

# Tiles: the 63 x 39 frame (200 pixels) around 61 x 37 = 2257, in red where x + y is even
# (x 21 to 81: 30 even, 31 odd; y 21 to 57: 18 even, 19 odd; 30 x 18 + 31 x 19 = 1129) and
# yellow elsewhere (1128).
run_example tiles --png "$E2E_TMP/tiles.png"
expect_clean_end tiles
check "tiles: its colours" test "$(colour_counts "$E2E_TMP/tiles.png")" = \
    "61543 000000 1129 AA0000 1128 FFFF55 200 FFFFFF "

# Graph: the viewport of 241 x 161 = 38801 pixels inside a white frame of 2 x 243 + 2 x 161
# = 808. The window makes a unit 30 pixels across and 8 up: the axes are row 164 (241
# pixels) and column 160 (161), crossing once. The curve's eight lines have 57, 41, 31 and
# 31 pixels in each half and share their seven joints: 313; three of them lie on row 164
# ((158, 164) to the vertex (160, 164)), so the grey axes keep 241 + 161 - 1 - 3 = 398.
run_example graph --png "$E2E_TMP/graph.png"
expect_clean_end graph
check "graph: its colours" test "$(colour_counts "$E2E_TMP/graph.png")" = \
    "38090 0000AA 24391 000000 808 FFFFFF 398 AAAAAA 313 FFFF55 "

# Error: the report for line 9 on standard output, status 1; the box drawn before stays.
run_example error --png "$E2E_TMP/error.png"
check "error: status 1" test "$(cat "$E2E_TMP/error.status")" = 1
check "error: the report" test "$(od -An -c "$E2E_TMP/error.out" | tr -s ' \n' ' ')" = \
    "$(printf '\r\nIllegal function call in module VORNIK   at address 0000:0009\r\n' |
        od -An -c | tr -s ' \n' ' ')"
check "error: where and why on standard error" test "$(cat "$E2E_TMP/error.err")" = \
    "vornik-render: $EXAMPLES/error.vornik:9: Illegal function call (SetColour: colour 99 is above 15)"
check "error: the box drawn before it" test "$(colour_counts "$E2E_TMP/error.png")" = \
    "63044 000000 956 FFFF55 "

finish
