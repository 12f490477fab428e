#!/usr/bin/env bash
# The renderer's set of outputs: standard output redirected to a regular file (streamed into,
# never renamed over, cut back when the run fails or is stopped), all or nothing for the
# files of one run, and 64 runs racing on the same three names.
set -u
render=$1
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
cd "$dir" || exit 1
# A short file's text, or a long one's size (a test that fails does not print a WAV).
contents() { if (($(stat -c %s "$1") <= 64)); then cat "$1"; else echo "$(stat -c %s "$1") bytes"; fi; }
png_signature() { tail -c +"$1" "$2" | head -c 8 | od -An -tx1 | tr -d ' \n'; }

# A melody of years in virtual time: stopped only by the time limit or a signal.
python3 - >endless.vornik <<'EOF'
script = 'Assign S0 "t255 l64 cdefgab"\n'
for level in range(1, 5):
    calls = ' + '.join('"X" + ref(S%d)' % (level - 1) for _ in range(200))
    script += 'Assign S%d %s\n' % (level, calls)
print(script + 'PlayMelody "X" + ref(S4)')
EOF

# Every name of standard output, appended to: what was there stays, the PNG follows it, and
# the file is the same file (not one renamed over it).
ln -s /dev/stdout link-to-stdout
for name in - /dev/stdout /dev/fd/1 /proc/self/fd/1 link-to-stdout; do
    printf 'hello\n' >log.txt
    inode=$(stat -c %i log.txt)
    "$render" --png "$name" >>log.txt 2>err
    check "append to $name: status" 0 $?
    check "append to $name: kept" hello "$(head -n 1 log.txt)"
    check "append to $name: PNG after it" 89504e470d0a1a0a "$(png_signature 7 log.txt)"
    check "append to $name: same file" "$inode" "$(stat -c %i log.txt)"
done
# Another open descriptor, by its name.
printf 'tune\n' >fd3.txt
printf 'PlayMelody "cdc"\n' >c.vornik
"$render" --script c.vornik --timeline /dev/fd/3 3>>fd3.txt
check "descriptor 3: status" 0 $?
check "descriptor 3: appended" "tune|1 1 262 1139" "$(head -n 2 fd3.txt | paste -sd '|')"
check "descriptor 3: nothing else" "c.vornik endless.vornik err fd3.txt link-to-stdout log.txt" "$(echo $(ls))"

# Stopped by the time limit: the file is cut back to what it held at the start, and the
# message says so, whether it was opened for append or truncated.
printf 'old\n' >so.wav
"$render" --script endless.vornik --wav - --max-seconds 1 >>so.wav 2>err
check "time limit, append: status" 4 $?
check "time limit, append: contents" old "$(contents so.wav)"
check "time limit, append: message" 1 "$(grep -c 'standard output was cut back to the 4 bytes it had at the start' err)"
"$render" --script endless.vornik --wav /dev/stdout --max-seconds 1 >so.wav 2>err
check "time limit, truncated: status" 4 $?
check "time limit, truncated: size" 0 "$(stat -c %s so.wav)"
# Ended by a signal: the same.
for signal in TERM HUP; do
    printf 'old\n' >so.wav
    "$render" --script endless.vornik --wav - >>so.wav 2>err &
    pid=$!
    for _ in $(seq 100); do
        [[ $(stat -c %s so.wav) -gt 100000 ]] && break
        sleep 0.02
    done
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    check "SIG$signal, append: status" "$((128 + $(kill -l "$signal")))" "$status"
    check "SIG$signal, append: contents" old "$(contents so.wav)"
    check "SIG$signal, append: message" 1 "$(grep -c 'cut back to the 4 bytes' err)"
done
# A failure of another output: standard output is cut back too.
printf 'old\n' >so.txt
"$render" --script c.vornik --timeline - --wav /dev/full >>so.txt 2>err
check "failed output, stdout: status" 3 $?
check "failed output, stdout: contents" old "$(contents so.txt)"

# All or nothing: one output that cannot be written keeps the others out, and the files
# there before stay as they were.
for f in o.png o.txt; do printf 'before\n' >"$f"; done
"$render" --script c.vornik --png o.png --wav /dev/full --timeline o.txt 2>err
check "one output fails: status" 3 $?
check "one output fails: png untouched" before "$(contents o.png)"
check "one output fails: timeline untouched" before "$(contents o.txt)"
check "one output fails: says so" 1 "$(grep -c 'no output file was written' err)"
check "one output fails: no temporaries" 0 "$(ls -a | grep -c vornik-render-)"

# 64 runs on the same three names, each with outputs of its own. While they run, a reader
# that holds a shared lock on the directory (flock -s) sees the PNG, WAV and timeline of one
# run, and the same set for as long as it holds the lock; when they are done, the set left
# is one run's.
runs=64
mkdir expected race
sum_set() { (cd "$1" && md5sum o.png o.wav o.txt 2>/dev/null | cut -d' ' -f1 | paste -sd ' '); }
for i in $(seq 0 $((runs - 1))); do
    printf 'SetMode 7\nSetFirstPoint %d 0\nPlotPoint\nPlayMelody "t255 l64 n%d n%d n%d"\n' "$i" "$((i + 1))" "$((i + 1))" "$((i + 1))" >"s$i.vornik"
    "$render" --script "s$i.vornik" --png expected/o.png --wav expected/o.wav --timeline expected/o.txt
    sum_set expected >>sets.txt
done
# Each run's PNG, WAV and timeline are its own.
for column in 1 2 3; do
    check "race: distinct files $column" "$runs" "$(cut -d' ' -f"$column" sets.txt | sort -u | wc -l)"
done
export -f sum_set
bad_reads=0
reads=0
for round in 1 2 3; do
    # The runs, started by a shell of their own while the reader looks.
    (
        for i in $(seq 0 $((runs - 1))); do
            "$render" --script "s$i.vornik" --png race/o.png --wav race/o.wav --timeline race/o.txt &
            # The first round starts all at once; the others spread their starts over about
            # a second, a run taking a few milliseconds, so that the reader's looks fall
            # among them.
            ((round == 1)) || sleep 0.015
        done
        wait
    ) &
    runner=$!
    while kill -0 "$runner" 2>/dev/null; do
        # Two looks at the set, 50 ms apart, under one shared lock.
        looks=$(flock -s race bash -c 'first=$(sum_set race); sleep 0.05; echo "$first|$(sum_set race)"')
        reads=$((reads + 1))
        first=${looks%|*}
        second=${looks#*|}
        if [[ -n $first ]] && { [[ $first != "$second" ]] || ! grep -qxF "$first" sets.txt; }; then
            bad_reads=$((bad_reads + 1))
        fi
    done
    wait "$runner"
    check "race round $round: final set is one run's" yes "$(grep -qxF "$(sum_set race)" sets.txt && echo yes || echo no)"
    check "race round $round: no temporaries" 0 "$(ls -a race | grep -c vornik-render-)"
done
echo "race: $reads reads under the lock"
check "race: reads under the lock that saw a mixed or changing set" 0 "$bad_reads"

exit $((failures > 0))
