#!/usr/bin/env bash
# vornik-render --keys: a key log replays as the same key at the same moment would, and a
# log of another script, a bad line or --key-at beside it is refused before anything runs.
#   key_log_test.sh VORNIK_RENDER
set -u
render=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# Messages name the files as given: run where they are.
cd "$dir" || exit 1
same() { cmp -s "$1" "$2" && echo same || echo differs; }

cat >"$dir/tune.vornik" <<'EOF2'
SetMode 7
PlayMelody "mb t120 l8 o3 cdefgab>c"
WaitForKey 0
PlayMelody "mf t150 l16 o4 gfedc"
WaitForKey 0
EOF2
hash=$(sha256sum "$dir/tune.vornik" | cut -d' ' -f1)

# 1.5 s is 1789770 timer counts: the key of --key-at 1.5 and of the log come after the same
# FastTick's hook (873: 1789770 / 2048 = 873.9), so every output is the same.
"$render" --script "$dir/tune.vornik" --key-at 1.5 --wav "$dir/at.wav" --timeline "$dir/at.txt"
printf 'vornik key log 1 script %s\n1789770 down other\n1800000 up other\n' "$hash" >"$dir/one.keys"
"$render" --script "$dir/tune.vornik" --keys "$dir/one.keys" --wav "$dir/log.wav" \
    --timeline "$dir/log.txt"
check "replay status" 0 $?
check "replay WAV as --key-at" same "$(same "$dir/at.wav" "$dir/log.wav")"
check "replay timeline as --key-at" same "$(same "$dir/at.txt" "$dir/log.txt")"
# Without the key the first wait lasts until the background tune ends: the outputs differ.
"$render" --script "$dir/tune.vornik" --timeline "$dir/none.txt"
check "a key changes the run" differs "$(same "$dir/none.txt" "$dir/log.txt")"

# The scene's own log.
printf 'vornik key log 1 scene\n596590 down other\n' >"$dir/scene.keys"
"$render" --keys "$dir/scene.keys" --timeline "$dir/scene-log.txt"
check "scene log status" 0 $?
"$render" --key-at 0.5 --timeline "$dir/scene-at.txt"
check "scene log as --key-at 0.5" same "$(same "$dir/scene-at.txt" "$dir/scene-log.txt")"

# Refusals: status 2, a message naming the log, nothing written.
refused() {  # refused NAME EXPECTED-MESSAGE ARGS...
    local name=$1 message=$2
    shift 2
    rm -f "$dir/out.png"
    "$render" "$@" --png "$dir/out.png" 2>"$dir/err"
    local status=$?
    check "$name: status" 2 "$status"
    check "$name: message" "$message" "$(head -n 1 "$dir/err")"
    check "$name: no output" absent "$([[ -e $dir/out.png ]] && echo present || echo absent)"
}
refused "log of the scene with a script" \
    "vornik-render: scene.keys: the key log was recorded for the built-in scene, not for a script whose SHA-256 is $hash" \
    --script "$dir/tune.vornik" --keys scene.keys
printf 'SetMode 7\n' >"$dir/other.vornik"
refused "log of another script" \
    "vornik-render: one.keys: the key log was recorded for a script whose SHA-256 is $hash, not for a script whose SHA-256 is $(sha256sum "$dir/other.vornik" | cut -d' ' -f1)" \
    --script "$dir/other.vornik" --keys one.keys
printf 'vornik key log 1 scene\n20 down other\n10 up other\n' >"$dir/order.keys"
refused "events out of order" \
    "vornik-render: order.keys:3: moment 10 comes before the line above's (events are in time order)" \
    --keys order.keys
printf 'vornik key log 1 scene\n20 down enter\n' >"$dir/key.keys"
refused "unknown key" \
    "vornik-render: key.keys:2: unknown key 'enter' (other, ctrl, alt, left-shift, right-shift, insert, caps-lock, num-lock or scroll-lock)" \
    --keys key.keys
printf '20 down other\n' >"$dir/bare.keys"
refused "no header" \
    "vornik-render: bare.keys:1: not a key log (its first line must begin with \"vornik key log\")" \
    --keys bare.keys
printf 'vornik key log 1 scene\n999999999999999999 down other\n' >"$dir/far.keys"
refused "beyond the horizon" \
    "vornik-render: far.keys:2: moment 999999999999999999 lies beyond the horizon of key events (140737488355328 timer counts)" \
    --keys far.keys
refused "with --key-at" \
    "vornik-render: options '--keys' and '--key-at' cannot go together (a key log holds every key of the run)" \
    --keys scene.keys --key-at 1

finish_checks "key log"
