#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing (as root), then
# configures a build tree. Sourced by run.sh, test.sh and bench.sh.
#   wyrm_install <packages...>
#   wyrm_configure <build dir> <cmake args...>
set -euo pipefail

WYRM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

WYRM_BUILD_PACKAGES=(
    g++ cmake ninja-build ccache pkg-config
    zlib1g-dev liblua5.2-dev lua-socket-dev libmsgpack-dev libboost-context-dev
    libcurl4-openssl-dev rapidjson-dev librecast-dev libstb-dev liblz4-dev
    libsdl2-dev libx11-dev
)
# The test tree is built with clang: libFuzzer and clang's sanitizer runtimes come with
# libclang-rt-dev, the symbolizer of their reports with llvm; the rasteriser is checked against
# OpenGL through OSMesa (libosmesa6-dev); the test trees link with lld (cmake/wyrmfall.cmake).
# The desktop run hosts the program's window on Xvfb, types and clicks into it with xdotool,
# reads its screen with Xlib and its sound with sox; x11-apps brings xwd for looking at the
# window by hand.
WYRM_TEST_PACKAGES=(libgtest-dev libgmock-dev clang libclang-rt-dev llvm libosmesa6-dev
    lld xvfb xdotool x11-apps sox)

wyrm_install() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Run as root, or install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

wyrm_configure() {
    local dir=$1
    shift
    cmake -S "$WYRM_ROOT" -B "$WYRM_ROOT/$dir" -G Ninja "$@" >/dev/null
}
