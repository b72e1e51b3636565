#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs the game on the sample data.
# Arguments are passed to the game.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

wyrm_install "${WYRM_BUILD_PACKAGES[@]}"
wyrm_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWYRM_TESTS=OFF
cmake --build "$WYRM_ROOT/build/release" --target wyrmfall
# The game flow asks for its start level ("Zez100_Uzazi" unless --level names another).
exec "$WYRM_ROOT/build/release/wyrmfall" "$@"
