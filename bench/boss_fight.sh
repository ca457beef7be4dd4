#!/usr/bin/env bash
# A boss fight headless, on a vak-testgame folder: the opening cut, stage 1,
# its timeline sent to the boss with the debug chord (0 held, 9), then 50 s
# of fight with both weapons and a refill (0 held, 8) every 3 s.
#   - wall time of the run up to the boss and of the whole run, median of 5,
#     and the game seconds of the fight per wall second;
#   - with valgrind: instructions of the fight and the share spent in the
#     clipped sprite blitter (inclusive), which do not depend on load.
# Usage: bench/boss_fight.sh [BUILD_DIR] [REFERENCE_VAKTOLBRIN]
# A reference executable (another build of the game) is measured beside
# this build's, on the same folder and script.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
ref=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/vak-testgame" "$work/game"

boss=30     # the chord at 30 s; the boss comes at about 35 s
end=$((boss + 50))
keys="13.5:ESC,17:ENTER,19:ENTER,$boss.25:0,$boss.30:9"
for ((t = boss + 2; t < end; t += 3)); do keys="$keys,$t.75:0,$t.80:8"; done
for ((t = boss; t < end; ++t)); do keys="$keys,$t:FIRE,$t.5:FIRE,$t:BOMB"; done
boss_start=36

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
wall_of() {  # binary seconds: wall seconds of a headless run, median of 5
    for i in 1 2 3 4 5; do
        local t0 t1
        t0=$(date +%s.%N)
        "$1" --game "$work/game" --headless --no-launcher --seconds "$2" --keys "$keys" >/dev/null 2>&1
        t1=$(date +%s.%N)
        echo "$t1 - $t0" | bc -l
    done | median
}

echo "== headless wall time, median of 5 (boss fight from ${boss_start} s to ${end} s)"
for bin in "$build/vaktolbrin" ${ref:+"$ref"}; do
    label=$([ "$bin" = "$build/vaktolbrin" ] && echo this || echo reference)
    to_boss=$(wall_of "$bin" $boss_start)
    whole=$(wall_of "$bin" $end)
    printf '  %-9s to the boss %6.3f s, whole run %6.3f s: fight %5.0fx real time\n' "$label" "$to_boss" "$whole" \
        "$(echo "($end - $boss_start) / ($whole - $to_boss)" | bc -l)"
done

command -v valgrind >/dev/null || { echo "(valgrind not installed: no instruction counts)"; exit 0; }
echo "== instructions (callgrind) of the fight: the whole run less the run to the boss"
# Instructions in all and in draw_sprite_clipped (inclusive) of a run.
counts() {  # binary seconds
    local out=$work/callgrind.out
    valgrind --tool=callgrind --callgrind-out-file="$out" "$1" --game "$work/game" --headless --no-launcher \
        --seconds "$2" --keys "$keys" >/dev/null 2>&1
    callgrind_annotate --inclusive=yes "$out" 2>/dev/null | awk '
        /PROGRAM TOTALS/ {gsub(",", "", $1); total = $1}
        /draw_sprite_clipped/ && !blit {gsub(",", "", $1); blit = $1}
        END {printf "%.0f %.0f\n", total, blit}'
}
for bin in "$build/vaktolbrin" ${ref:+"$ref"}; do
    label=$([ "$bin" = "$build/vaktolbrin" ] && echo this || echo reference)
    read -r all0 blit0 < <(counts "$bin" $boss_start)
    read -r all1 blit1 < <(counts "$bin" $end)
    awk -v l="$label" -v a=$((all1 - all0)) -v b=$((blit1 - blit0)) 'BEGIN {
        printf "  %-9s %14.0f in all, %13.0f in draw_sprite_clipped (%.1f %%)\n", l, a, b, 100 * b / a}'
done
