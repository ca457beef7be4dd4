#!/usr/bin/env bash
# The tests that the last ctest run in a build folder skipped, each with
# the reason it gave (GTEST_SKIP's message; a test that needs root gives
# "needs root: ..."), one line each:
#
#   tools/skipped.sh STAGE BUILD_FOLDER
#   skipped (STAGE): Suite.Test: reason
#
# ./test.sh prints these lines for each of its ctest stages at its end.
set -euo pipefail
stage=$1
log=$2/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
# ctest's log holds each test's output between "Output:" and "<end of
# output>"; GoogleTest writes the reason between "FILE:LINE: Skipped" and
# "[  SKIPPED ] NAME", and ctest notes a skip after the output.
awk -v stage="$stage" '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; reading = 0; next }
    /^<end of output>$/ { reading = 0; next }
    /: Skipped$/ { reading = 1; next }
    reading && /^\[  SKIPPED \]/ { reading = 0; next }
    reading && NF { reason = reason (reason == "" ? "" : " ") $0; next }
    /^Skip regular expression found in output/ {
        printf "skipped (%s): %s: %s\n", stage, name, reason == "" ? "(no reason given)" : reason
    }
' "$log"
