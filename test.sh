#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite; then runs the
# unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# leaks checked (fuzz/lsan.supp names the system libraries whose leaks are
# not reported).
set -euo pipefail
cd "$(dirname "$0")"
source ./deps.sh
vak_install_deps
# VAK_JOBS caps the parallel jobs on a shared machine.
jobs=${VAK_JOBS:-$(nproc)}

# Every C++ file as clang-format writes it (.clang-format); a file that
# differs fails the suite before anything is built.
tools/format.sh --check

# ctest_stage FOLDER STAGE ARGS...: ctest in a build folder; the tests it
# skipped (a test that needs root skips for any other user) are listed
# with their reasons at the end.
skipped=()
ctest_stage() {
    local dir=$1 stage=$2 lines
    shift 2
    (cd "$dir" && ctest --output-on-failure "$@")
    lines=$(tools/skipped.sh "$stage" "$dir")
    if [ -n "$lines" ]; then skipped+=("$lines"); fi
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest_stage build unit -j"$jobs" --timeout 600 -LE e2e
ctest_stage build e2e -j"$jobs" --timeout 600 -L e2e

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVAK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest_stage build-asan "unit, sanitizers" -j"$jobs" -L unit --timeout 900
# One whole game (six stages, bosses, cut scenes, ending, high scores, quit)
# under the sanitizers too.
ASAN_OPTIONS=detect_leaks=1 ctest_stage build-asan "whole game, sanitizers" --timeout 900 -R '^WholeGame\.'

# Every libFuzzer target for a few seconds over its seeds and the inputs of
# past findings (clang, both sanitizers; tools/fuzz.sh runs them for hours).
VAK_JOBS=$jobs tools/fuzz.sh short 5

if [ ${#skipped[@]} -gt 0 ]; then
    echo "Skipped tests, each with its reason:"
    printf '%s\n' "${skipped[@]}"
else
    echo "No test was skipped."
fi
