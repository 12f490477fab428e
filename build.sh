#!/usr/bin/env bash
# Sets up a Debian machine for vornik, builds it, and then runs the program
# (`./build.sh run [ARGS...]`, the default), makes the Debian package (`./build.sh
# package`) or runs every test (`./build.sh test`).
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'USAGE'
Usage: ./build.sh [run [ARGS...] | package | test | web | --help]
Install the Debian packages that are missing (as root), build vornik, then:

  run [ARGS...]  run build/app/vornik with ARGS (the default); installs only what
                 building and running need
  package        build the Debian package build/vornik_VERSION_ARCH.deb (and check
                 it with lintian when lintian is installed)
  test           run every test: formatting and clang-tidy, unit, end-to-end, the
                 Debian package, the browser page in headless Chromium, the same
                 again with AddressSanitizer and UBSan, the threaded tests with
                 ThreadSanitizer, and each fuzzer for a minute
  web            build the browser page into build-web/site/ (serve that folder)
  -h, --help     show this help and exit
USAGE
}

mode=${1:-run}
case "$mode" in
    -h | --help)
        usage
        exit 0
        ;;
    run | package | test | web)
        shift $(($# > 0 ? 1 : 0))
        ;;
    *)
        usage >&2
        exit 2
        ;;
esac

# What building and running need.
# console-setup-linux: the text screen's font, read from its console fonts at build time.
run_packages=(g++ cmake ninja-build pkg-config libsdl2-dev libpng-dev
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev nettle-dev scdoc
    console-setup-linux)
# What the Debian package needs besides: dpkg-shlibdeps, which derives its dependencies.
package_packages=(dpkg-dev file)
# What the tests need besides: test and benchmark libraries, the fuzzers' compiler, the
# formatter and the linter, the tools that play a user (X server, keys, screenshots, terminal, sound),
# and the makers of the man pages and the Debian package.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format clang-tidy
    xvfb xdotool x11-utils imagemagick tmux sox
    scdoc dpkg-dev man-db file ffmpeg lintian binutils desktop-file-utils appstream
    shared-mime-info xdg-utils
    chromium
)
# What the browser page needs: emscripten, the tools that fetch and unpack the sources of
# zlib, libpng and double-conversion for it, the text screen's console font, and node with
# npm for the editor's packages from the npm registry (a node from elsewhere may bring its
# own npm: Debian's npm is wanted only without one).
web_packages=(cmake ninja-build emscripten dpkg-dev bzip2 xz-utils console-setup-linux nodejs)

# The packages of the list that are not installed.
missing_of() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            echo "$package"
        fi
    done
}

wanted=("${run_packages[@]}")
if [[ $mode == test ]]; then
    wanted+=("${test_packages[@]}" "${web_packages[@]}")
elif [[ $mode == package ]]; then
    wanted+=("${package_packages[@]}")
elif [[ $mode == web ]]; then
    wanted=("${web_packages[@]}")
fi
mapfile -t missing < <(missing_of "${wanted[@]}")
if [[ $mode == test || $mode == web ]] && ! command -v npm >/dev/null; then
    missing+=(npm)
fi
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

if [[ $mode == web ]]; then
    exec web/build.sh
fi

# The tests are part of the build where their packages are there.
tests=ON
if [[ $mode == run || $mode == package ]]; then
    mapfile -t missing_for_tests < <(missing_of "${test_packages[@]}")
    if ((${#missing_for_tests[@]} > 0)); then
        tests=OFF
    fi
fi

jobs=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIK_TESTS=$tests \
    -DVORNIK_BENCH=$tests

case "$mode" in
    run)
        # The programs with their man pages and icons, so that cmake --install and
        # man -l build/dist/man/... find everything afterwards.
        cmake --build build -j "$jobs" --target vornik_dist
        exec ./build/app/vornik "$@"
        ;;
    package)
        cmake --build build -j "$jobs" --target vornik_dist
        rm -f build/vornik_*.deb
        (cd build && cpack -G DEB)
        deb=$(ls build/vornik_*.deb)
        if command -v lintian >/dev/null; then
            lintian --pedantic -I -E "$deb"
        fi
        echo "build.sh: the package is $deb"
        ;;
    test)
        cmake --build build -j "$jobs"
        # Formatting is part of the build's rules.
        git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
        # So is the small set of clang-tidy checks in .clang-tidy (about 2 minutes on 2 cores).
        tests/clang_tidy.sh build
        ctest --test-dir build --output-on-failure -j "$jobs"
        # `./build.sh run` on a machine without the test packages: its configuration holds.
        cmake -S . -B build-run-only -G Ninja -DVORNIK_TESTS=OFF -DVORNIK_BENCH=OFF >/dev/null
        # The Debian package, unpacked into a scratch root and tried there.
        bash tests/package/package_test.sh
        # The browser page in headless Chromium, against the renderer.
        JOBS=$jobs web/build.sh
        python3 web/tests/page_test.py build-web/site build/app/vornik-render
        # The two builds on the same inputs: every float's text, and the seed corpora, the
        # examples and the number edges through the page and the renderer.
        bash web/tests/float_text_test.sh build/tests/float_text_probe build-web/cmake/float_text_probe.js
        python3 web/tests/builds_test.py build-web/site build/app/vornik-render
        # The same tests once more with AddressSanitizer and UBSan.
        cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNIK_SANITIZE=ON -DVORNIK_BENCH=OFF
        cmake --build build-asan -j "$jobs"
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ctest --test-dir build-asan --output-on-failure -j "$jobs"
        # The tests whose threads meet (the audio callback, the audio keeper and the main
        # flow's waits, the notices handed to the main flow) once more with ThreadSanitizer.
        cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIK_TSAN=ON \
            -DVORNIK_BENCH=OFF
        tsan_tests=(tests/sdl_audio_tests platform/sdl_platform_tests melody/melody_tests
            melody/tone_tests platform/console_notices_tests)
        cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]##*/}"
        for test in "${tsan_tests[@]}"; do
            TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "build-tsan/$test"
        done
        # Every fuzzer for about a minute, on a copy of its seed corpus.
        fuzz/run_fuzzers.sh 60
        ;;
esac
