#!/usr/bin/env bash
# Makes docs/gallery again: the release game itself captures each picture of the list below
# (headless, at the headless desktop's 1920 x 1080, with the fixed frame step, so a run gives the
# same pixels each time), and docs/gallery/README.md names each picture and the command that
# made it. `scripts/gallery.sh --check` makes them in a scratch folder instead and fails, naming
# the picture, where one's bytes differ from the one in docs/gallery (a check by hand, on the same
# release build that made them). ./test.sh builds no release tree for the gallery: it checks that
# this script parses and that each picture of the list is kept, and the shared test run "pixels"
# compares each picture with its own capture of the same view, within a tolerance
# (ShrinePixelsBoot.TheGalleryPictureOfTheLevelIsWhatTheGameCameraShows, GalleryViewsBoot.*).
set -euo pipefail
source "$(dirname "$0")/setup.sh"

check=0
[ "${1:-}" = "--check" ] && check=1

wyrm_install "${WYRM_BUILD_PACKAGES[@]}"
wyrm_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWYRM_TESTS=OFF
cmake --build "$WYRM_ROOT/build/release" --target wyrmfall

# name | frames | capture | view | what it shows. Each run has frames to spare past its capture: the
# level comes up some 50 to 100 frames in, as its streaming and the machine's load go. Only
# still scenes are kept: the frame the level comes up in varies from run to run, and with it
# where the boxes are while they fall. A view (`--look`: the eye, then the point it looks at)
# fixes the game camera; "overview" keeps the level's overview camera (`--overview`); none is the
# plain game's camera, the hero's. The shared test run "pixels"
# captures each view again once the boxes rest with the shrine's script held, so the shrine's
# picture is taken before its script first moves it (its 30th update), the others after the
# boxes came to rest; app/tests/boot/render/gallery_views_boot_test.cpp reads the views from this list.
pictures=(
    "level|400|level+200|overview|the sample level from its overview camera, 200 presents after it came up: the floor with the three boxes at rest on it, the bridge, the stand and its lamp, the lantern, the shrine's two rings, the title sign and, on its start pad just past the floor's edge (below left), the hero: a figure of boxes skinned on its skeleton, mid-stride in its walk (red-brown: its material binds no base texture and draws its tint)"
    "boxes|400|level+200|-2.5,3,-3,-7,0.5,2.5|the three boxes at rest on the floor, lit by the sun from behind the camera"
    "sign|400|level+200|-3,2.5,17,-3,2.5,20|the title sign close up: its text object's glyphs, and below it the head and shoulders of the shrine's walker"
    "hero|400|level+200||the plain game's camera, the player camera CAM_Hero, 200 presents after the level came up: the hero's skinned body from behind (centre, its head above the frame), the bridge and the stand with its lamp in front, the shrine's walker far off (top right)"
    "shrine|400|level+20|-1.5,2.2,13.5,-1.5,1.1,20|the shrine's walker (right): a figure of boxes skinned on the walker's skeleton, caught mid-stride in its walk; the static ring set with the decal on its ring at x = -1.5, and the sign above them"
)

gallery="$WYRM_ROOT/docs/gallery"
out=$gallery
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
[ "$check" = 1 ] && out="$scratch/gallery"
mkdir -p "$out"

readme="# The sample's gallery\n\nPictures the release game writes of the sample level with \`--capture\`,"
readme+=" made again by \`scripts/gallery.sh\` (\`scripts/gallery.sh --check\` fails where a picture's bytes"
readme+=" no longer match what the release game draws; ./test.sh's shared run \"pixels\" compares each"
readme+=" picture with its own capture of the same view, within a tolerance). Each command runs in the"
readme+=" repository's top folder.\n\n| picture | what it shows | command |\n|---|---|---|\n"
stale=()
for entry in "${pictures[@]}"; do
    IFS='|' read -r name frames capture view about <<<"$entry"
    save="$scratch/save-$name"
    mkdir -p "$save"
    look=()
    [ "$view" = overview ] && look=(--overview)
    [ -n "$view" ] && [ "$view" != overview ] && look=(--look "$view")
    command=(build/release/wyrmfall "$frames" --headless --quiet --fixed-step --save-dir "$save" --capture "$capture" "${look[@]}")
    (cd "$WYRM_ROOT" && "${command[@]}" >"$scratch/$name.log" 2>&1) || {
        echo "FAILED: the run for $name.png failed (its log follows)" >&2
        tail -20 "$scratch/$name.log" >&2
        exit 1
    }
    if [ ! -f "$save/capture_$capture.png" ]; then
        echo "FAILED: the run for $name.png wrote no capture_$capture.png" >&2
        exit 1
    fi
    cp "$save/capture_$capture.png" "$out/$name.png"
    if [ "$check" = 1 ] && ! cmp -s "$out/$name.png" "$gallery/$name.png"; then stale+=("$name.png"); fi
    readme+="| ![$name]($name.png) | $about | \`build/release/wyrmfall $frames --headless --quiet --fixed-step --save-dir DIR --capture $capture${look[*]:+ ${look[*]}}\` (DIR/capture_$capture.png) |\n"
done
printf "%b" "$readme" >"$out/README.md"
if [ "$check" = 1 ]; then
    if ! cmp -s "$out/README.md" "$gallery/README.md"; then stale+=("README.md"); fi
    if [ "${#stale[@]}" -ne 0 ]; then
        echo "FAILED: docs/gallery is stale (${stale[*]} differ from what the game draws now); scripts/gallery.sh makes it again" >&2
        exit 1
    fi
    echo "docs/gallery: ${#pictures[@]} pictures match what the game draws"
else
    echo "docs/gallery: ${#pictures[@]} pictures and README.md written"
fi
