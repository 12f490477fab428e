#!/usr/bin/env bash
# Sets up a Debian machine for vornik, builds it, and then runs the program
# (`./build.sh run`, the default) or every test (`./build.sh test`).
set -euo pipefail
cd "$(dirname "$0")"

packages=(
    g++ cmake ninja-build pkg-config
    libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    xvfb xdotool x11-utils imagemagick tmux sox
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if ((${#missing[@]} > 0)); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "build.sh: these Debian packages are missing: ${missing[*]}" >&2
        echo "build.sh: install them as root (sudo apt-get install ${missing[*]}) or run this script as root." >&2
        exit 1
    fi
    echo "build.sh: installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

case "${1:-run}" in
    run)
        exec ./build/app/vornik
        ;;
    test)
        # Formatting is part of the build's rules.
        git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
        ctest --test-dir build --output-on-failure -j "$jobs"
        # The same tests once more with AddressSanitizer and UBSan.
        cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNIK_SANITIZE=ON -DVORNIK_BENCH=OFF
        cmake --build build-asan -j "$jobs"
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ctest --test-dir build-asan --output-on-failure -j "$jobs"
        # Every fuzzer for about a minute, on a copy of its seed corpus.
        fuzz/run_fuzzers.sh 60
        ;;
    *)
        echo "usage: ./build.sh [run|test]" >&2
        exit 2
        ;;
esac
