#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game. Without --game it
# plays a demo folder made by vak-testgame, unless the launcher opens on a
# game folder that the settings file names. It may be started from any
# folder: relative paths in the game's options are taken from that folder,
# not from the repository.
set -euo pipefail

# Whether game option $1 takes the next argument as its value.
takes_value() {
    case $1 in
        --game | --exe | --args | --scale | --seconds | --keys | --shots | --record-frames | --record-fps | \
            --record-launcher | --wav | --trace-calls) return 0 ;;
    esac
    return 1
}

# Sets play_args to the game's options $2..., with every relative path in
# the value of a path option made absolute from folder $1 (for "--shots",
# the path of each TIME:PATH item). Values of the other options are kept
# as they are, also when they look like options or paths.
absolute_paths() {
    local from=$1 option
    shift
    play_args=()
    while [ $# -gt 0 ]; do
        option=$1
        shift
        play_args+=("$option")
        [ $# -gt 0 ] || break
        case $option in
            --game | --exe | --wav | --trace-calls | --record-frames | --record-launcher)
                play_args+=("$(from_folder "$from" "$1")")
                shift
                ;;
            --shots)
                play_args+=("$(shots_from_folder "$from" "$1")")
                shift
                ;;
            *)
                if takes_value "$option"; then
                    play_args+=("$1")
                    shift
                fi
                ;;
        esac
    done
}

# Whether the game, run from this folder with options $@, would look for
# its files in its default folder (vak-tolbrin): no --game among them, and
# the launcher, the one place where the game takes the settings file's
# folder, either does not open (a headless or scripted run,
# --record-frames, --no-launcher, --record-launcher) or finds no folder in
# the settings file.
plays_default_folder() {
    local option launcher=1 ini
    while [ $# -gt 0 ]; do
        option=$1
        shift
        case $option in
            --game) return 1 ;;
            --headless | --no-launcher | --keys | --shots | --record-frames | --record-launcher) launcher=0 ;;
        esac
        if takes_value "$option" && [ $# -gt 0 ]; then shift; fi
    done
    [ $launcher -eq 1 ] || return 0
    for ini in vaktolbrin.ini "${APPDATA:-/nonexistent}/VakTolbrin/vaktolbrin.ini"; do
        [ -f "$ini" ] && grep -q '^game_dir' "$ini" && return 1
    done
    return 0
}

# Path $2 taken from folder $1 when it is relative.
from_folder() {
    case $2 in
        /* | "") printf '%s' "$2" ;;
        *) printf '%s/%s' "$1" "$2" ;;
    esac
}

# A "--shots" list (TIME:PATH items split at ',') with each path taken
# from folder $1.
shots_from_folder() {
    local from=$1 rest=$2 item out=""
    while :; do
        item=${rest%%,*}
        case $item in
            *:*) out+="${item%%:*}:$(from_folder "$from" "${item#*:}")" ;;
            *) out+=$item ;;
        esac
        case $rest in
            *,*) rest=${rest#*,} out+=, ;;
            *) break ;;
        esac
    done
    printf '%s' "$out"
}

main() {
    local here=$PWD
    cd "$(dirname "$0")"
    source ./deps.sh
    vak_install_deps
    # VAK_JOBS caps the parallel jobs on a shared machine.
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j"${VAK_JOBS:-$(nproc)}" --target vaktolbrin vak-testgame

    absolute_paths "$here" "$@"
    if plays_default_folder "${play_args[@]}"; then
        if [ ! -f build/demo-game/VAK.DAT ]; then
            mkdir -p build/demo-game
            build/vak-testgame build/demo-game
        fi
        play_args=(--game build/demo-game "${play_args[@]}")
    fi
    exec build/vaktolbrin "${play_args[@]}"
}

# Sourced (as the tests do), it only defines the functions above.
(return 0 2>/dev/null) || main "$@"
