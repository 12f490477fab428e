#!/usr/bin/env bash
# The renderer's command line: outputs, exit statuses and standard output bytes.
set -u
render=$1
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

"$render" --png "$dir/scene.png" >"$dir/out" 2>"$dir/err"
check "scene exit" 0 $?
check "scene stdout" 0 "$(stat -c %s "$dir/out")"
check "png signature" "89504e470d0a1a0a" "$(head -c 8 "$dir/scene.png" | od -An -tx1 | tr -d ' \n')"
# IHDR: 320 x 200, bit depth 8, colour type 3 (indexed).
check "png header" "00000140000000c80803" "$(head -c 26 "$dir/scene.png" | tail -c 10 | od -An -tx1 | tr -d ' \n')"

"$render" --png "$dir/big.png" --scale 3
check "scaled exit" 0 $?
check "scaled size" "000003c0000002d00802" "$(head -c 26 "$dir/big.png" | tail -c 10 | od -An -tx1 | tr -d ' \n')"

# The 640-pixel modes: the indexed PNG at the canvas's size, the scaled one at 4:3.
printf 'SetMode 9\n' >"$dir/mode9.txt"
"$render" --script "$dir/mode9.txt" --png "$dir/mode9.png"
check "mode 9 png header" "000002800000015e0803" "$(head -c 26 "$dir/mode9.png" | tail -c 10 | od -An -tx1 | tr -d ' \n')"
printf 'SetMode 8\n' >"$dir/mode8.txt"
"$render" --script "$dir/mode8.txt" --png "$dir/mode8.png" --scale 1
check "mode 8 scaled size" "00000280000001e00802" "$(head -c 26 "$dir/mode8.png" | tail -c 10 | od -An -tx1 | tr -d ' \n')"

# Pages: a pixel drawn on page 1 while page 0 is shown is in page 1's picture only.
printf 'SetMode 7\n' >"$dir/blank.txt"
"$render" --script "$dir/blank.txt" --png "$dir/blank.png"
printf 'SetMode 7,,1,0\nSetFirstPoint 5 5\nPlotPoint\n' >"$dir/page1.txt"
"$render" --script "$dir/page1.txt" --png "$dir/shown.png"
check "visible page unchanged" same "$(cmp -s "$dir/blank.png" "$dir/shown.png" && echo same || echo differs)"
"$render" --script "$dir/page1.txt" --png "$dir/page1.png" --png-page 1
check "page 1 drawn" differs "$(cmp -s "$dir/blank.png" "$dir/page1.png" && echo same || echo differs)"
printf 'SetMode ,,,1\n' >>"$dir/page1.txt"
"$render" --script "$dir/page1.txt" --png "$dir/flipped.png"
check "page 1 shown" same "$(cmp -s "$dir/page1.png" "$dir/flipped.png" && echo same || echo differs)"
"$render" --script "$dir/mode9.txt" --png "$dir/nopage.png" --png-page 2 2>"$dir/err"
check "page beyond the mode's last exit" 3 $?
check "page beyond the mode's last message" yes "$(grep -q "cannot write $dir/nopage.png: the display has no page 2" "$dir/err" && echo yes || echo no)"
check "page beyond the mode's last no file" no "$([[ -e $dir/nopage.png ]] && echo yes || echo no)"
"$render" --png-page 1 >/dev/null 2>&1
check "png-page without png" 2 $?
"$render" --png "$dir/x.png" --png-page 8 >/dev/null 2>&1
check "png-page range" 2 $?

# A run-time error: the report on standard output, byte for byte, and exit status 1.
printf 'SetMode 7\nSetFirstPoint 1 1\nDrawLine 1 -1 7\n' >"$dir/bad_form.txt"
"$render" --script "$dir/bad_form.txt" --png "$dir/err.png" >"$dir/out"
check "error exit" 1 $?
check "error report" "$(printf '\r\nIllegal function call in module VORNIK   at address 0000:0003\r\n' | od -An -tx1)" "$(od -An -tx1 <"$dir/out")"
check "error png written" yes "$([[ -s $dir/err.png ]] && echo yes || echo no)"

# Each run-time error also says on standard error where (the line in decimal) and why.
reason() {  # reason SCRIPT-TEXT EXPECTED-LINE-AFTER-FILE
    printf '%b' "$1" >"$dir/reason.txt"
    "$render" --script "$dir/reason.txt" >/dev/null 2>"$dir/reason.err"
    check "reason of '$1'" "vornik-render: $dir/reason.txt:$2" "$(cat "$dir/reason.err")"
}
reason 'SetMode 7\nSetColour 99' '2: Illegal function call (SetColour: colour 99 is above 15)'
reason 'PlotPoint' '1: Illegal function call (PlotPoint: the display is in text mode (start with SetMode 7))'
reason 'SetMode 7\nDrawCircle -1 3' '2: Illegal function call (DrawCircle: radius -1 is negative)'
reason 'SetMode 7\nDrawCircle 32767.5 3' '2: Overflow (DrawCircle: radius 32767.5 is above 32767)'
reason 'SetMode 11' '1: Illegal function call (SetMode: mode 11 does not exist (modes are 0 and 7 to 10))'
reason 'SetMode 7\nRunTurtle "u1q"' "2: Illegal function call (RunTurtle: 'Q' is not a command)"
reason 'SetMode 7\nRunTurtle "s0"' '2: Illegal function call (RunTurtle: turtle command S 0 is not 1 to 255)'
reason 'PlayMelody "o7"' '1: Illegal function call (PlayMelody: melody command O 7 is out of range 0 to 6)'
reason '\n\nAssignInt N 1\nPlayMelody "X" + ref(N)' '4: Type mismatch (PlayMelody: X names a number variable, not a string)'

# A reader that has gone away: the report is lost, the run and its files are not.
rm -f "$dir/err.png"
"$render" --script "$dir/bad_form.txt" --png "$dir/err.png" | true
check "broken pipe exit" 1 "${PIPESTATUS[0]}"
check "broken pipe png written" yes "$([[ -s $dir/err.png ]] && echo yes || echo no)"
"$render" --script "$dir/bad_form.txt" >&-
check "closed stdout exit" 1 $?

# Script errors: a message naming file and line on standard error, exit 2, nothing written.
printf 'SetMode 7\n\nDrawLine 1 2\n' >"$dir/syntax.txt"
"$render" --script "$dir/syntax.txt" --png "$dir/none.png" >"$dir/out" 2>"$dir/err"
check "script error exit" 2 $?
check "script error message" "vornik-render: $dir/syntax.txt:3: missing form" "$(cat "$dir/err")"
check "script error no png" no "$([[ -e $dir/none.png ]] && echo yes || echo no)"

# The conventions of Linux tools: -h and -V, --opt=VALUE, "-" for standard input and output.
check "-h lists -h" 1 "$("$render" -h | grep -c -- '-h, --help')"
check "-V" "$("$render" --version)" "$("$render" -V)"
for option in --help --version; do
    "$render" "$option" >/dev/full 2>"$dir/full.err"
    check "$option to a full disk: status" 3 $?
    check "$option to a full disk: reason" "vornik-render: write error: No space left on device" "$(cat "$dir/full.err")"
done
# Into a pipe whose reader has gone (a FIFO whose one reader is closed before the run): a
# write error with its reason, not the end by SIGPIPE.
mkfifo "$dir/no-reader"
exec 3<>"$dir/no-reader" 4>"$dir/no-reader"
exec 3<&-
"$render" --help >&4 2>"$dir/pipe.err"
check "--help to a pipe without a reader: status" 3 $?
check "--help to a pipe without a reader: reason" "vornik-render: write error: Broken pipe" "$(cat "$dir/pipe.err")"
exec 4>&-
"$render" --png - >"$dir/stdout.png" 2>"$dir/err"
check "--png - exit" 0 $?
check "--png - is the PNG" "$(od -An -tx1 "$dir/scene.png" | tr -d ' \n')" "$(od -An -tx1 "$dir/stdout.png" | tr -d ' \n')"
"$render" --png="$dir/eq.png"
check "--png=FILE" yes "$(cmp -s "$dir/eq.png" "$dir/scene.png" && echo yes || echo no)"
# A script from standard input, after a UTF-8 byte-order mark; the error's place names it.
printf '\xEF\xBB\xBFSetMode 7\nSetColour 99\n' | "$render" --script - >"$dir/out" 2>"$dir/err"
check "--script - exit" 1 $?
check "--script - report" "$(printf '\r\nIllegal function call in module VORNIK   at address 0000:0002\r\n' | od -An -tx1)" "$(od -An -tx1 <"$dir/out")"
check "--script - reason" "vornik-render: standard input:2: Illegal function call (SetColour: colour 99 is above 15)" "$(cat "$dir/err")"
printf 'SetMode 7\n\xEF\xBB\xBFPlotPoint\n' | "$render" --script - 2>"$dir/err"
check "a byte-order mark later is an error" 2 $?
check "the message shows the mark" "vornik-render: standard input:2: unknown operation '\\xEF\\xBB\\xBFPlotPoint'" "$(cat "$dir/err")"
# With an output on standard output, the report stays out of it.
printf 'SetMode 7\nSetColour 99\n' | "$render" --script - --timeline - >"$dir/out" 2>/dev/null
check "report kept out of an output on stdout" "1 0" "$? $(stat -c %s "$dir/out")"

usage() {  # usage DESCRIPTION EXPECTED-MESSAGE ARGS...: status 2, the message and the hint
    local what=$1 message=$2
    shift 2
    "$render" "$@" >"$dir/out" 2>"$dir/err"
    check "$what: exit" 2 $?
    check "$what: message" "vornik-render: $message|Try 'vornik-render --help' for more information.|" "$(tr '\n' '|' <"$dir/err")"
    check "$what: nothing on stdout" 0 "$(stat -c %s "$dir/out")"
}
usage "unknown option" "unrecognized option '--frobnicate'" --frobnicate
usage "a slip in an option" "unrecognized option '--scael' (did you mean '--scale'?)" --scael 2
usage "two operands" "unexpected argument 'b.vornik' (one script file at most, after 'a.vornik')" a.vornik b.vornik
usage "an operand and --script" "the script is given twice: 'a.vornik' and option '--script'" a.vornik --script b.vornik
usage "twice" "option '--png' given more than once" --png a.png --png=b.png
usage "two on stdout" "only one of --png, --text-png, --wav and --timeline can go to standard output" --wav - --timeline -
usage "no value" "option '--script' requires an argument" --script
usage "empty file name" "option '--png' needs a file name" --png=
usage "no time limit" "invalid time limit '0' (expected a number of seconds above 0, such as 60)" --max-seconds 0
usage "time limit text" "invalid time limit 'soon' (expected a number of seconds above 0, such as 60)" --max-seconds=soon

# A script as the plain argument (or - for standard input) is the same as --script.
printf 'SetMode 7\nSetColour ,1\n' >"$dir/plain.vornik"
"$render" --script "$dir/plain.vornik" --png "$dir/by_option.png"
"$render" "$dir/plain.vornik" --png "$dir/by_operand.png"
check "script as the plain argument" "0 same" "$? $(cmp -s "$dir/by_option.png" "$dir/by_operand.png" && echo same)"
"$render" --png "$dir/by_stdin.png" - <"$dir/plain.vornik"
check "- as the plain argument" "0 same" "$? $(cmp -s "$dir/by_option.png" "$dir/by_stdin.png" && echo same)"

# A ref() of a variable never assigned: a warning with the line, and the run goes on.
printf 'Assign A "X"\nPlayMelody A + ref(Nope)\n' | "$render" - --timeline "$dir/warned.txt" 2>"$dir/err"
check "unassigned ref(): runs" 0 $?
check "unassigned ref(): the warning" \
    "vornik-render: standard input:2: warning: ref(Nope) names a variable that the script never assigns (its text is empty)" \
    "$(cat "$dir/err")"

# Without an output option the run is a check, and says so.
"$render" "$dir/plain.vornik" >"$dir/out" 2>"$dir/err"
check "no output: exit" 0 $?
check "no output: says that nothing was written" \
    "vornik-render: nothing written (no --png, --wav or --timeline given); the run ended normally" \
    "$(cat "$dir/err")"
# Binary data is not written onto a terminal; the timeline is text and may be.
for output in --png --wav; do
    script -qec "'$render' $output -; echo status \$?" /dev/null >"$dir/tty" 2>&1
    check "$output - on a terminal: refused" \
        "vornik-render: refusing to write the binary data of '$output -' to a terminal (redirect standard output to a file or a pipe)|Try 'vornik-render --help' for more information.|status 2|" \
        "$(tr -d '\r' <"$dir/tty" | tr '\n' '|')"
done
script -qec "printf 'PlayMelody \"c\"\\n' | '$render' --timeline - -; echo status \$?" /dev/null >"$dir/tty" 2>&1
check "--timeline - on a terminal" "status 0" "$(tr -d '\r' <"$dir/tty" | tail -n 1)"

# The text console, where a run can end, has page 0 only.
for script_text in 'SetMode 9\nSetMode 0\n' 'SetMode 0\n'; do
    printf "$script_text" | "$render" - --png "$dir/text.png" --png-page 1 2>"$dir/err"
    check "text console, page 1: exit ($script_text)" 3 $?
    check "text console, page 1: the reason" \
        "vornik-render: cannot write $dir/text.png: the display has no page 1 (the text console, where the run ended, has page 0 only)" \
        "$(cat "$dir/err")"
done
printf 'SetMode 9\nSetMode 0\n' | "$render" - --png "$dir/text.png" --png-page 0
check "text console, page 0" 0 $?

"$render" --frobnicate >/dev/null 2>&1
check "usage exit" 2 $?
"$render" --scale 2 >/dev/null 2>&1
check "scale without png" 2 $?
"$render" --png "$dir/x.png" --scale 17 >/dev/null 2>&1
check "scale range" 2 $?
"$render" --key-at soon >/dev/null 2>&1
check "key-at value" 2 $?
# A limit that the run stays within changes nothing.
"$render" --max-seconds 60 --png "$dir/limited.png" && cmp -s "$dir/limited.png" "$dir/scene.png"
check "time limit not reached" 0 $?
"$render" --script "$dir/missing.txt" >/dev/null 2>&1
check "missing script" 2 $?
"$render" --help | grep -q -- '--script FILE'
check "help" 0 $?
"$render" --version | grep -q '^vornik-render [0-9]'
check "version" 0 $?

# An output file that cannot be written: exit 3, a message naming it, no partial file.
mkdir "$dir/ro" && chmod 555 "$dir/ro"
unprivileged=()
if [[ $(id -u) -ne 0 ]]; then
    unprivileged=("$render")
elif command -v runuser >/dev/null; then
    # Root writes anywhere: as nobody. The build tree may lie where nobody cannot reach it
    # (under a home of mode 700), a copy beside the outputs can be run.
    chmod 755 "$dir"
    cp "$render" "$dir/vornik-render"
    unprivileged=(runuser -u nobody -- "$dir/vornik-render")
fi
if ((${#unprivileged[@]} > 0)); then
    "${unprivileged[@]}" --png "$dir/ro/scene.png" 2>"$dir/err"
    check "unwritable exit" 3 $?
    check "unwritable no file" "" "$(ls "$dir/ro")"
fi
"$render" --png "$dir/nodir/scene.png" 2>"$dir/err"
check "missing dir exit" 3 $?
check "missing dir message" yes "$(grep -q "cannot write $dir/nodir/scene.png" "$dir/err" && echo yes || echo no)"
"$render" --png /dev/full 2>/dev/null
check "full device exit" 3 $?
# The WAV is written as the run makes it. On a file its header is completed at the end; on a
# pipe its two sizes say "unknown" (FFFFFFFFh), and the samples are the same.
"$render" --wav "$dir/scene.wav"
check "wav exit" 0 $?
# 179359 samples: 358718 data bytes, RIFF size 358754.
check "wav size" $((44 + 358718)) "$(stat -c %s "$dir/scene.wav")"
check "wav sizes" "52494646 62790500 57415645 64617461 3e790500" "$(od -An -tx1 -N 44 "$dir/scene.wav" | tr -d ' \n' | sed 's/^\(.\{8\}\)\(.\{8\}\)\(.\{8\}\).\{48\}\(.\{8\}\)\(.\{8\}\)$/\1 \2 \3 \4 \5/')"
"$render" --wav /dev/stdout | cat >"$dir/piped.wav"
check "piped wav exit" 0 "${PIPESTATUS[0]}"
check "piped wav sizes" "ffffffff ffffffff" "$(od -An -tx1 -j 4 -N 4 "$dir/piped.wav" | tr -d ' \n') $(od -An -tx1 -j 40 -N 4 "$dir/piped.wav" | tr -d ' \n')"
check "piped wav samples" same "$(cmp -s <(tail -c +45 "$dir/scene.wav") <(tail -c +45 "$dir/piped.wav") && echo same)"
# On standard output redirected to a file the header is completed where the WAV began.
{
    printf 'abcd'
    "$render" --wav -
} >"$dir/after.wav"
check "wav after other bytes" same "$(cmp -s <(tail -c +5 "$dir/after.wav") "$dir/scene.wav" && echo same)"
"$render" --wav /dev/full 2>/dev/null
check "wav to a full device exit" 3 $?

# A run of 50000 virtual seconds has more sound than a WAV file can hold.
"$render" --key-at 50000 --wav "$dir/long.wav" 2>"$dir/err"
check "long wav exit" 3 $?
check "long wav message" yes "$(grep -q "cannot write $dir/long.wav: the run is too long" "$dir/err" && echo yes || echo no)"
check "long wav no file" no "$([[ -e $dir/long.wav ]] && echo yes || echo no)"
check "no temporaries left" "" "$(ls -A "$dir" | grep -E '^\.vornik-render-' || true)"

finish_checks render_cli
