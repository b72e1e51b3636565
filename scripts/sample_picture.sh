#!/usr/bin/env bash
# Makes docs/sample.png again: the game itself writes present 100 of the sample level
# (`--capture`), headless, at the headless desktop's 1920 x 1080.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
wyrm_install "${WYRM_BUILD_PACKAGES[@]}"
wyrm_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWYRM_TESTS=OFF
cmake --build "$WYRM_ROOT/build/release" --target wyrmfall
save=$(mktemp -d)
trap 'rm -rf "$save"' EXIT
"$WYRM_ROOT/build/release/wyrmfall" 110 --headless --quiet --save-dir "$save" --capture 100
mkdir -p "$WYRM_ROOT/docs"
cp "$save/capture_100.png" "$WYRM_ROOT/docs/sample.png"
echo "docs/sample.png written ($(stat -c %s "$WYRM_ROOT/docs/sample.png") bytes)"
