#!/usr/bin/env bash
# The libFuzzer targets of fuzz/: builds them with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer (build-fuzz/), makes their seed corpora from
# vak-testgame folders and runs them.
#
#   tools/fuzz.sh build                 configure and build build-fuzz/
#   tools/fuzz.sh corpus                (re)make the seed corpora
#   tools/fuzz.sh short [SECONDS]       every target for SECONDS (default 5) each;
#                                       fails on any finding (./test.sh runs this)
#   tools/fuzz.sh run TARGET SECONDS [libFuzzer options...]
#                                       one target for SECONDS; its corpus grows in
#                                       build-fuzz/corpus/TARGET, findings land in
#                                       build-fuzz/findings/TARGET
#   tools/fuzz.sh list                  the targets
#
# Every run also replays fuzz/regressions/TARGET, the inputs of past findings.
# VAK_JOBS caps the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build-fuzz
targets=(mz datafiles vsprite stage song voice settings script arranged)
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

build() {
    CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAK_FUZZ=ON >/dev/null
    cmake --build "$out" -j"${VAK_JOBS:-$(nproc)}"
}

# Seeds: the files of vak-testgame folders, shaped as each target reads its
# input (a leading selector byte where the target has one).
corpus() {
    local game=$out/seed-games c=$out/seeds t seed
    rm -rf "$game" "$c"
    mkdir -p "$game"
    for t in "${targets[@]}"; do mkdir -p "$c/$t"; done
    for seed in 1 2 3; do
        "$out/vak-testgame" "$game/$seed" --seed "$seed" --score
        local g=$game/$seed
        { printf '\x00'; cat "$g/VAK.DAT"; } >"$c/datafiles/vak-$seed"
        { printf '\x01'; cat "$g/SCORE.DAT"; } >"$c/datafiles/score-$seed"
        cp "$g/VSPRITE.PAT" "$c/vsprite/vsprite-$seed"
        cp "$g/VOICE.DAT" "$c/voice/voice-$seed"
        # The size modulo 6 picks the stage: bytes past the six blocks are
        # never read.
        for extra in 0 1 2 3 4 5; do
            { cat "$g/STAGE.DAT"; head -c "$extra" /dev/zero; } >"$c/stage/stage-$seed-$extra"
        done
        # The selector byte: device = 1 + b % 4, song = (b >> 2) % 20; the
        # last five play the SC-55 file.
        local files=(INTERNAL.DAT ADLIB.DAT MT32.DAT SC55.DAT)
        for b in 0 1 2 10 17 20 22 48 60 70 78 80 3 11 23 71 79; do
            { printf "\\x$(printf %02x "$b")"; cat "$g/${files[$((b % 4))]}"; } >"$c/song/song-$seed-$b"
        done
    done
    # The game folder has no executable: small MZ headers, which the target
    # pads to the loader's minimum size, one with two relocations.
    printf 'MZ\x00\x00\xc8\x00\x00\x00\x02\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$c/mz/plain"
    printf 'MZ\x50\x00\xc4\x00\x02\x00\x04\x00\x10\x00\x00\x10\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x1c\x00\x04\x00\x10\x00\x00\x01\x00\x00' >"$c/mz/relocs"
    printf '# Vak Tolbrin Recomp Configuration\n\n[game]\ngame_dir = %s\nexe_path = work/VAK_EN_FINAL.EXE\nlanguage = 0\n\n[video]\nscale = 3\naspect_4_3 = 1\nfullscreen = 0\n\n[audio]\nsfx_mode = 0\nmusic_type = 1\nvolume_master = 100\nvolume_music = 80\nvolume_sfx = 90\nvolume_voice = 70\n\n[input]\nautofire = 1\n\n[cheats]\ninfinite_shields = 0\n' "$game/1" >"$c/settings/ini"
    printf '1.5:FIRE,2:ENTER,2.5:SPACE,3:UP,3.2:LEFT,4:0,4.05:7,5:ESC,6:A,7:9\n3:a.ppm,6.5:b.ppm' >"$c/script/keys-shots"
    printf '0.1:DOWN,0.1:RIGHT,1e3:Z,2:a,:,x:ENTER' >"$c/script/odd"
    # Arranged tracks: the first second of a headless run's sound.
    "$out/vaktolbrin" --game "$game/1" --headless --seconds 1 --wav "$game/run.wav" >/dev/null 2>&1
    sox "$game/run.wav" -r 22050 -c 1 "$game/short.wav" trim 0 0.25
    oggenc -Q -o "$game/short.ogg" "$game/short.wav"
    { printf '\x00'; cat "$game/short.ogg"; } >"$c/arranged/ogg"
    { printf '\x01'; cat "$game/short.wav"; } >"$c/arranged/wav"
}

# run TARGET SECONDS [options]: the growing corpus, the seeds and the past
# findings; a finding ends the run with a non-zero status.
run() {
    local t=$1 seconds=$2
    shift 2
    [ -d "$out/seeds/$t" ] || corpus
    mkdir -p "$out/corpus/$t" "$out/findings/$t" "$root/fuzz/regressions/$t"
    # The system's Ogg decoder asks for absurd blocks on some damaged
    # streams and takes the null answer as the error it is: only its target
    # lets allocations fail quietly; elsewhere an absurd allocation is a
    # finding.
    local asan=${ASAN_OPTIONS:-}
    [ "$t" = arranged ] && asan="allocator_may_return_null=1${asan:+:$asan}"
    ASAN_OPTIONS=$asan "$out/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$out/findings/$t/" "$@" \
        "$out/corpus/$t" "$out/seeds/$t" "$root/fuzz/regressions/$t"
}

case "${1:-}" in
build) build ;;
corpus) corpus ;;
list) printf '%s\n' "${targets[@]}" ;;
run) shift; run "$@" ;;
short)
    seconds=${2:-5}
    build
    corpus
    for t in "${targets[@]}"; do
        echo "== fuzz_$t: $seconds s"
        run "$t" "$seconds" >"$out/short-$t.log" 2>&1 || { tail -n 40 "$out/short-$t.log"; exit 1; }
        grep -E '^#[0-9]+.*(DONE|INITED)' "$out/short-$t.log" | tail -n 1 || true
    done
    ;;
*) sed -n '2,20p' "$0"; exit 2 ;;
esac
