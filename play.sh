#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game. Without --game and
# without a configured game folder it plays a demo folder made by
# vak-testgame.
set -euo pipefail
cd "$(dirname "$0")"
source ./deps.sh
vak_install_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vaktolbrin vak-testgame

args=("$@")
has_game=0
for a in "$@"; do [ "$a" = "--game" ] && has_game=1; done
configured=0
for ini in vaktolbrin.ini "${APPDATA:-/nonexistent}/VakTolbrin/vaktolbrin.ini"; do
    [ -f "$ini" ] && grep -q '^game_dir' "$ini" && configured=1
done
if [ $has_game -eq 0 ] && [ $configured -eq 0 ]; then
    if [ ! -f build/demo-game/VAK.DAT ]; then
        mkdir -p build/demo-game
        build/vak-testgame build/demo-game
    fi
    args=(--game build/demo-game "${args[@]}")
fi
exec build/vaktolbrin "${args[@]}"
