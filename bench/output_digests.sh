#!/bin/bash
# Prints a SHA-256 digest of every output vornik-render makes of the built-in scene, of the
# operation-script seeds, of the turtle and melody seeds (each wrapped into a script) and of
# a generated script of many lines, circles, fills and tones. Two builds whose lists are the
# same draw and play the same bytes: run it before and after a change to the inner loops.
#
# Usage: output_digests.sh PATH-TO-VORNIK-RENDER
set -u
if (($# != 1)); then
    echo "usage: $0 PATH-TO-VORNIK-RENDER" >&2
    exit 1
fi
RENDER=$1
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TMP=$(mktemp -d /tmp/vornik-digests.XXXXXX)
trap 'rm -rf "$TMP"' EXIT

# Every byte as \xHH, so that any seed is a valid literal.
as_literal() {
    od -An -v -tx1 | tr -d ' \n' | sed 's/\(..\)/\\x\1/g'
}

# The remaining bytes of a turtle or melody seed (the first one only chooses how the fuzzer
# passes the string), in the graphics mode, after the fuzzers' variables in their order (so
# that the handles the seeds name are the same), with the tune drained at the end.
wrap_seed() {  # wrap_seed OPERATION SEED
    printf 'SetMode 7\nAssign GlyphA "%s"\nAssign GlyphB "%s"\nAssign Input ""\n' \
        "c11u3c1d1c9d1c3l1c1g1l1r1c9r1c3d1c1f1d1u1c9u1c3r1c1e1r1l1c9l1c3u1c1r1c0r1" \
        "c11u1c9g1f1e1"
    printf 'AssignInt Count 7\nAssignInt Big 32767\nAssignSingle Size 2.5\n'
    printf 'AssignSingle Huge 3e9\n%s "%s"\nWaitForKey 0\n' "$1" "$(tail -c +2 "$2" | as_literal)"
}

# Many lines of every slope and dash, clipped and not, boxes, arcs, fills and a tune, from
# a fixed seed.
generated_script() {
    awk 'BEGIN {
        srand(13)
        print "SetMode 7"
        for (i = 0; i < 400; ++i) {
            printf "SetFirstPoint %d %d\n", int(rand() * 500) - 90, int(rand() * 360) - 80
            printf "SetSecondPoint %d %d\n", int(rand() * 500) - 90, int(rand() * 360) - 80
            style = (i % 3 == 0) ? -1 : int(rand() * 65536) - 32768
            printf "DrawLine %d %d %d\n", i % 16, style, i % 7 == 0 ? 1 : 0
        }
        for (i = 0; i < 60; ++i) {
            printf "SetAspect %.3f\n", 0.2 + rand() * 2
            printf "SetArcStart %.3f\nSetArcEnd %.3f\n", rand() * 12 - 6, rand() * 12 - 6
            printf "SetFirstPoint %d %d\n", int(rand() * 320), int(rand() * 200)
            printf "DrawCircle %.2f %d\n", rand() * 150, i % 16
        }
        print "SetArcStart 0\nSetArcEnd 6.283\nSetAspect 0.8333"
        print "SetFirstPoint 160 100\nDrawCircle 40 15\nFloodFill 4 15"
        print "PlayMelody \"mbt180l32o1cdefgabo2cdefgabo3cdefgabo4cdefgabo5cdefgabo6cdefgab\""
        print "PlayMelody \"msl8o2c.d..e...mlo6b>c<bmnp4o0c\""
        print "WaitForKey 0"
    }'
}

SCRIPTS=()
for seed in "$ROOT"/fuzz/corpus/op_script/*; do
    SCRIPTS+=("$seed")
done
for seed in "$ROOT"/fuzz/corpus/turtle/*; do
    wrap_seed RunTurtle "$seed" >"$TMP/turtle_$(basename "$seed")"
    SCRIPTS+=("$TMP/turtle_$(basename "$seed")")
done
for seed in "$ROOT"/fuzz/corpus/melody/*; do
    wrap_seed PlayMelody "$seed" >"$TMP/melody_$(basename "$seed")"
    SCRIPTS+=("$TMP/melody_$(basename "$seed")")
done
generated_script >"$TMP/generated"
SCRIPTS+=("$TMP/generated")

render() {  # render NAME [ARGS...]
    local name=$1 status
    shift
    "$RENDER" "$@" --png "$TMP/out.png" --wav "$TMP/out.wav" --timeline "$TMP/out.txt" \
        >"$TMP/out.stdout" 2>/dev/null
    status=$?
    for f in out.png out.wav out.txt out.stdout; do
        if [[ -e "$TMP/$f" ]]; then
            echo "$(sha256sum <"$TMP/$f" | cut -c1-16) $name ${f#out.} status=$status"
        fi
    done
    rm -f "$TMP"/out.*
}

render scene
render scene_key --key-at 1.5
"$RENDER" --scale 3 --png "$TMP/scaled.png"
echo "$(sha256sum <"$TMP/scaled.png" | cut -c1-16) scene scaled.png"
for script in "${SCRIPTS[@]}"; do
    key=()
    first=$(head -n 1 "$script")
    [[ "$first" == "#key-at "* ]] && key=(--key-at "${first#\#key-at }")
    render "$(basename "$script")" --script "$script" "${key[@]}"
done
