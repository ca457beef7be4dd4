#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need,
# when any of them is missing. Sourced by play.sh and test.sh.
VAK_PACKAGES=(cmake g++ make pkg-config libsdl2-dev libxcb1-dev libxcb-xtest0-dev libadplug-dev libstb-dev libsoxr-dev googletest libgtest-dev
              sox vorbis-tools midicsv imagemagick xvfb xauth x11-utils xdotool weston mingw-w64 zenity
              zlib1g-dev libgl-dev console-setup-linux strace clang clang-format libclang-rt-14-dev)
vak_install_deps() {
    local missing=()
    for p in "${VAK_PACKAGES[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}
