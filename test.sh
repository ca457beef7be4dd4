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

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600 -LE e2e)
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600 -L e2e)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVAK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" -L unit --timeout 900)
# One whole game (six stages, bosses, cut scenes, ending, high scores, quit)
# under the sanitizers too.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure --timeout 900 -R '^WholeGame\.')

# Every libFuzzer target for a few seconds over its seeds and the inputs of
# past findings (clang, both sanitizers; tools/fuzz.sh runs them for hours).
VAK_JOBS=$jobs tools/fuzz.sh short 5
