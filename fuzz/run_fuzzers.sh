#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, AddressSanitizer and UBSan, and runs each on a
# copy of its seed corpus for a bounded time. Fails on any crash, leak, sanitizer report or
# input that runs longer than the per-input limit.
#
#   fuzz/run_fuzzers.sh [SECONDS_PER_HARNESS]    (default 60)
#
# VORNIK_FUZZ_BUILD names the build directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${VORNIK_FUZZ_BUILD:-build-fuzz}
harnesses=(op_script turtle melody)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORNIK_FUZZ=ON -DVORNIK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]/%/_fuzzer}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

failed=()
for harness in "${harnesses[@]}"; do
    corpus="$work/$harness/corpus"
    artifacts="$work/$harness/artifacts/"
    mkdir -p "$corpus" "$artifacts"
    cp fuzz/corpus/"$harness"/* "$corpus"/
    log="$work/$harness/log"
    echo "run_fuzzers: $harness for ${seconds}s"
    status=0
    # -timeout: an input that keeps the headless core busy this long counts as a hang.
    "$build/fuzz/${harness}_fuzzer" "$corpus" -artifact_prefix="$artifacts" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4608 \
        -dict=fuzz/"$harness".dict -print_final_stats=1 >"$log" 2>&1 || status=$?
    findings=$(find "$artifacts" -type f | wc -l)
    if ((status != 0 || findings > 0)); then
        failed+=("$harness")
        echo "run_fuzzers: $harness FAILED (exit status $status)" >&2
        tail -n 60 "$log" >&2
        for file in "$artifacts"*; do
            [[ -f $file ]] || continue
            echo "run_fuzzers: finding $(basename "$file"):" >&2
            od -An -c "$file" | head -n 20 >&2
        done
    else
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|cov: ' \
            "$log" | tail -n 4
    fi
done

if ((${#failed[@]} > 0)); then
    echo "run_fuzzers: failures in: ${failed[*]}" >&2
    exit 1
fi
echo "run_fuzzers: all harnesses clean"
