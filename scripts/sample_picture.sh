#!/usr/bin/env bash
# Makes docs/sample.png again: the game itself writes the 40th present after the sample level
# comes up (`--capture level+40`), headless, at the headless desktop's 1920 x 1080.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
wyrm_install "${WYRM_BUILD_PACKAGES[@]}"
wyrm_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWYRM_TESTS=OFF
cmake --build "$WYRM_ROOT/build/release" --target wyrmfall
save=$(mktemp -d)
trap 'rm -rf "$save"' EXIT
"$WYRM_ROOT/build/release/wyrmfall" 300 --headless --quiet --save-dir "$save" --capture level+40
mkdir -p "$WYRM_ROOT/docs"
cp "$save/capture_level+40.png" "$WYRM_ROOT/docs/sample.png"
echo "docs/sample.png written ($(stat -c %s "$WYRM_ROOT/docs/sample.png") bytes)"
