#!/usr/bin/env bash
# What the host clock costs and how it keeps the game's pace, measured on a
# vak-testgame folder:
#   - headless speed (game seconds per wall second, the median of five
#     runs) in play with and without a WAV capture, through the opening and
#     in a boss fight without one, beside the FM synthesis alone
#     (vak-bench-mixer);
#   - the share of a core that a windowed game takes on the logo screen and
#     in play, at scales 2 and 4, under a private Xvfb (software GL);
#   - the logo screen's duration windowed at scale 4 beside headless.
# Usage: bench/host_time.sh [BUILD_DIR] [REFERENCE_VAKTOLBRIN]
# A reference executable (another build of the game) is measured beside
# this build's, in turn with it, in the headless and the windowed runs.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
ref=${2:-}
game_bin=$build/vaktolbrin
work=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/vak-testgame" "$work/game"

# Through the opening (cut with Esc) to the logo screen at about 20.7 s.
to_logo="16:ESC,20:ENTER"
# Then the title menu and a game of stage 1 with the fire key pressed.
play="$to_logo,26:ENTER,27.5:ENTER"
for t in $(seq 30 1 60); do play="$play,$t:FIRE"; done
# The same game with the debug chord 0-9 at 32 s: the boss of stage 1 comes
# at about 37.6 s and fights the firing ship, which the chord 0-8 refills
# every eight seconds, to the end of the run.
boss="$play,32:0,32.05:9"
for t in 40 48 56 64; do boss="$boss,$t.3:0,$t.35:8"; done
for t in $(seq 60.5 0.5 70); do boss="$boss,$t:FIRE"; done

wall_of() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    echo "$EPOCHREALTIME - $t0" | bc -l
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Median wall seconds of five headless runs to SECONDS for each executable,
# the executables in turn; a game time of FROM or more is measured as the
# difference from the runs to FROM.
headless() {  # label from seconds keys [options...]
    local label=$1 from=$2 seconds=$3 keys=$4
    shift 4
    local bins=("$game_bin" ${ref:+"$ref"}) i b
    declare -A to from_
    for i in 1 2 3 4 5; do
        for b in "${!bins[@]}"; do
            to[$b]+="$(wall_of "${bins[$b]}" --game "$work/game" --headless --no-launcher --seconds "$seconds" \
                ${keys:+--keys "$keys"} "$@") "
            [ "$from" = 0 ] && continue
            from_[$b]+="$(wall_of "${bins[$b]}" --game "$work/game" --headless --no-launcher --seconds "$from" \
                ${keys:+--keys "$keys"} "$@") "
        done
    done
    local line walls=()
    for b in "${!bins[@]}"; do
        local w
        w=$(echo "${to[$b]}" | tr ' ' '\n' | grep . | median)
        if [ "$from" != 0 ]; then
            w=$(echo "$w - $(echo "${from_[$b]}" | tr ' ' '\n' | grep . | median)" | bc -l)
        fi
        walls+=("$w")
    done
    line=$(printf '  %-36s %6.3f s wall = %6.0fx real time' "$label" "${walls[0]}" \
        "$(echo "($seconds - $from) / ${walls[0]}" | bc -l)")
    [ -n "$ref" ] && line+=$(printf ', reference %6.3f s = %6.0fx (%.2f times faster)' "${walls[1]}" \
        "$(echo "($seconds - $from) / ${walls[1]}" | bc -l)" "$(echo "${walls[1]} / ${walls[0]}" | bc -l)")
    echo "$line"
}

echo "== headless speed (median of five runs)"
headless "play, 60 s, no --wav" 0 60 "$play"
headless "play, 60 s, with --wav" 0 60 "$play" --wav "$work/out.wav"
headless "the opening, 247 s, no --wav" 0 247 ""
headless "boss fight, 38 to 70 s, no --wav" 38 70 "$boss"
if [ -x "$build/bench/vak-bench-mixer" ]; then
    us=$("$build/bench/vak-bench-mixer" | awk '/^FM, nine channels/ {for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9.]+$/) {print $i; exit}}')
    [ -n "$us" ] && printf '  FM synthesis alone (nine channels): %s us per 512 frames = %.0fx real time\n' "$us" \
        "$(echo "512 / 44100 / ($us / 1000000)" | bc -l)"
fi

# A private X server for the windowed runs.
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 10 display <&3
export DISPLAY=:$display SDL_AUDIODRIVER=dummy

# CPU seconds (user + system) of a process, from /proc.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"; }

# Share of a core between two moments of a windowed run.
share() {  # binary scale keys from to
    "$1" --game "$work/game" --no-launcher --scale "$2" --seconds $(($5 + 2)) --keys "$3" >/dev/null 2>&1 &
    local pid=$!
    sleep "$4"
    local c0 t0 c1 t1
    c0=$(cpu_of $pid); t0=$(date +%s.%N)
    sleep $(($5 - $4))
    c1=$(cpu_of $pid); t1=$(date +%s.%N)
    wait $pid || true
    echo "($c1 - $c0) / ($t1 - $t0)" | bc -l
}

echo "== windowed share of a core (Xvfb, software GL)"
for bin in "$game_bin" ${ref:+"$ref"}; do
    label=$([ "$bin" = "$game_bin" ] && echo this || echo reference)
    for scale in 2 4; do
        printf '  %-9s scale %d: logo screen %.3f, in play %.3f\n' "$label" "$scale" \
            "$(share "$bin" "$scale" "$to_logo" 22 28)" "$(share "$bin" "$scale" "$play" 34 44)"
    done
done

echo "== logo screen duration (entry to the high-score table)"
logo_seconds() {  # extra options...
    "$game_bin" --game "$work/game" --no-launcher --seconds 40 --keys "$to_logo" --trace-calls "$work/t.txt" "$@" \
        >/dev/null 2>&1 || true
    awk '$3 == "f_0000_0B00" && !a {a = $1} $3 == "f_0000_119F" && a && !b {b = $1} END {printf "%.3f", b - a}' \
        "$work/t.txt"
}
h=$(logo_seconds --headless)
w=$(logo_seconds --scale 4)
printf '  headless %s s, windowed scale 4 %s s (%+.1f %%)\n' "$h" "$w" "$(echo "($w - $h) / $h * 100" | bc -l)"
