#!/usr/bin/env bash
# What the game sees of keys typed at its window: the end-to-end test of
# keys in a window (tests/e2e/window/window_keys_test.cpp) run in its
# figures mode, which types at a windowed game on a private Xvfb through
# XTEST and reads the game's state at every frame:
#   - steps of the ship per tap: bursts (press and release sent together)
#     and taps of 30, 50, 70, 90, 110 and 160 ms, five of each, 0.6 s apart;
#   - moves of the title menu's cursor per burst tap (six taps);
#   - how many of the game's frames, and milliseconds, F1 takes to pause the
#     game after ten seconds of Left and Right taps at 10, 15 and 20 a
#     second.
# Usage: bench/window_keys.sh [BUILD_DIR] [RUNS]
# Each run prints its figures; beside load, start the load first.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for run in $(seq "$runs"); do
    : >"$out"
    # A run that stops before its last row still prints what it measured.
    VAK_KEY_FIGURES=$out "$build/tests/test_e2e_window" \
        --gtest_filter='WindowKeys.ATapIsSeenAtOneLookOfTheGameAndNoKeyWaitsBehindAnother' >/dev/null || true
    echo "run $run (load $(cut -d' ' -f1 /proc/loadavg)):"
    awk '{
        name = $1; taps = $3; steps = $5 + $7 + $9 + $11
        if ($5 < 0) { printf "  %-28s not measured (the run stopped before it)\n", name; next }
        if (name ~ /^menu/) { moves += $13; menu_taps += taps; next }
        if (name ~ /^f1_/) { printf "  %-28s F1 paused after %s frames, %s ms\n", name, $17, $19; next }
        printf "  %-28s %.1f steps a tap (%d taps)\n", name, steps / taps, taps
    } END { printf "  %-28s %.1f moves a tap (%d taps)\n", "title menu bursts", moves / menu_taps, menu_taps }' "$out"
done
