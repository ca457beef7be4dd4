#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game with the options
# given, in the folder it was started in, as build/vaktolbrin runs there.
# The game's default folder is a demo folder made by vak-testgame: the
# game plays it wherever it would fall back to its built-in folder name.
set -euo pipefail

repo=$(cd "$(dirname "$0")" >/dev/null && pwd)
source "$repo/deps.sh"
vak_install_deps
# VAK_JOBS caps the parallel jobs on a shared machine.
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j"${VAK_JOBS:-$(nproc)}" --target vaktolbrin vak-testgame

demo=$repo/build/demo-game
if [ ! -f "$demo/VAK.DAT" ]; then
    mkdir -p "$demo"
    "$repo/build/vak-testgame" "$demo"
fi
export VAK_DEFAULT_GAME=$demo
exec "$repo/build/vaktolbrin" "$@"
