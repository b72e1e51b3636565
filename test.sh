#!/usr/bin/env bash
# Installs what is missing, builds the test tree with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

wyrm_install "${WYRM_BUILD_PACKAGES[@]}" "${WYRM_TEST_PACKAGES[@]}"
wyrm_configure build/test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DWYRM_TESTS=ON -DWYRM_SANITIZE=ON -DWYRM_UNITY=ON
cmake --build "$WYRM_ROOT/build/test"
cd "$WYRM_ROOT/build/test"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --output-on-failure -j "$(nproc)" "$@"

# The fuzz targets run for a short fixed budget each when clang is installed.
if command -v clang++ >/dev/null 2>&1 && command -v clang >/dev/null 2>&1; then
    wyrm_configure build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DWYRM_TESTS=OFF -DWYRM_SANITIZE=ON -DWYRM_FUZZ=ON
    cmake --build "$WYRM_ROOT/build/fuzz" --target wad_chunk_fuzz wad_fuzz_seeds wyrm_sample_data \
        save_slot_fuzz language_list_fuzz shader_blob_fuzz cmsgpack_fuzz lua_chunk_fuzz lua_chunk_seeds \
        wad_stream_fuzz controller_configs_fuzz proc_facts_fuzz net_link_fuzz
    corpus="$WYRM_ROOT/build/fuzz/wad_corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    cp "$WYRM_ROOT"/build/fuzz/exec/wad/PC_LE/*.wad "$corpus/"
    "$WYRM_ROOT/build/fuzz/resources/fuzz/wad_fuzz_seeds" "$corpus"
    "$WYRM_ROOT/build/fuzz/resources/fuzz/wad_chunk_fuzz" -max_total_time=30 -seed=1 -timeout=10 \
        -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$corpus"
    corpus="$WYRM_ROOT/build/fuzz/cmsgpack_corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    "$WYRM_ROOT/build/fuzz/lua/fuzz/cmsgpack_fuzz" -max_total_time=30 -seed=1 -timeout=10 \
        -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$corpus"
    corpus="$WYRM_ROOT/build/fuzz/lua_chunk_corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    "$WYRM_ROOT/build/fuzz/lua/fuzz/lua_chunk_seeds" "$corpus"
    # Its out-of-memory reports go to the standard output, which is not kept.
    "$WYRM_ROOT/build/fuzz/lua/fuzz/lua_chunk_fuzz" -max_total_time=30 -seed=1 -timeout=10 \
        -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$corpus" >/dev/null
    # The save container's slot reader, the language list's, the controller layouts' and the /proc
    # readers of the crash data, from empty corpora.
    for target in save_slot_fuzz language_list_fuzz controller_configs_fuzz proc_facts_fuzz; do
        corpus="$WYRM_ROOT/build/fuzz/${target}_corpus"
        rm -rf "$corpus" && mkdir -p "$corpus"
        "$WYRM_ROOT/build/fuzz/platform/$target" -max_total_time=20 -seed=1 -timeout=10 \
            -use_value_profile=1 -max_len=1024 -len_control=0 -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$corpus"
    done
    # The network link's datagrams, from an empty corpus (the target also reads each input as a
    # whole pad record).
    corpus="$WYRM_ROOT/build/fuzz/net_link_corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    "$WYRM_ROOT/build/fuzz/platform/net_link_fuzz" -max_total_time=20 -seed=1 -timeout=10 \
        -max_len=2200 -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$corpus"
    # The input replay's fuzz target, seeded with the sample replays.
    cmake --build "$WYRM_ROOT/build/fuzz" --target input_replay_fuzz
    corpus="$WYRM_ROOT/build/fuzz/replay_corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    cp "$WYRM_ROOT"/data/sample/replay/*.replay "$corpus/"
    "$WYRM_ROOT/build/fuzz/app/fuzz/input_replay_fuzz" -max_total_time=20 -seed=1 -timeout=10 \
        -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$corpus"
    # The streaming manager's readers: the first byte picks JSON, a "ResourceWads" text, a table,
    # a wanted list or the companion's pickup image.
    corpus="$WYRM_ROOT/build/fuzz/stream_corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    { printf '\000'; cat "$WYRM_ROOT"/data/sample/wad/*.wad-signature; } >"$corpus/signature"
    printf '\001R_A R_B\r\nR_C' >"$corpus/resourcewads"
    printf '\006~Zez100_Uzazi:start\nR_Perm\n$Music\n' >"$corpus/wanted"
    printf '\007\001\000\000\000\003\000\000\000\001\000\000\000\001' >"$corpus/pickupimage"
    "$WYRM_ROOT/build/fuzz/app/streaming/fuzz/wad_stream_fuzz" -max_total_time=20 -seed=1 -timeout=10 \
        -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$corpus"
    # Shader byte code: seeds are the sample shaders.
    shader_corpus="$WYRM_ROOT/build/fuzz/shader_corpus"
    rm -rf "$shader_corpus" && mkdir -p "$shader_corpus"
    "$WYRM_ROOT/build/fuzz/tools/shaderbuild" "$WYRM_ROOT/data/sample/shaders.json" "$shader_corpus/sample.shaderpack" \
        --blobs "$shader_corpus"
    "$WYRM_ROOT/build/fuzz/shim/d3d11/shader_blob_fuzz" -max_total_time=20 -seed=1 -timeout=10 \
        -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$shader_corpus"
    # The boot options reader, seeded with the sample's boot options and a file with every list,
    # its member names in a dictionary.
    cmake --build "$WYRM_ROOT/build/fuzz" --target boot_options_fuzz
    corpus="$WYRM_ROOT/build/fuzz/boot_options_corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    cp "$WYRM_ROOT/data/sample/boot-options.json" "$WYRM_ROOT"/app/fuzz/boot_options_seeds/*.json "$corpus/"
    "$WYRM_ROOT/build/fuzz/app/fuzz/boot_options_fuzz" -dict="$WYRM_ROOT/app/fuzz/boot_options.dict" \
        -max_total_time=20 -seed=1 -timeout=10 -max_len=4096 -artifact_prefix="$WYRM_ROOT/build/fuzz/" "$corpus"
else
    echo "clang is not installed: the fuzz target is not run"
fi
