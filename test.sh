#!/usr/bin/env bash
# Installs what is missing, builds the test tree with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, runs the threads', memory and framework tests
# under ThreadSanitizer, then runs every fuzz target for its budget.
# The fuzz targets are built in the same tree, against the same libraries as the tests.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

build=$WYRM_ROOT/build/test
# The C++ lines of the checkout that the test tree compiles (bench/ is built by bench.sh only),
# sources and tests: each phase's cost per 1,000 of them is what the run's length grows by.
cxx_lines() {
    find "$WYRM_ROOT" \( -path "$WYRM_ROOT/build" -o -path "$WYRM_ROOT/.git" -o -path "$WYRM_ROOT/bench" \) -prune \
        -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' \) -type f -print0 |
        grep -z "$@" | xargs -0 cat | wc -l
}
source_lines=$(cxx_lines -v /tests/)
test_lines=$(cxx_lines /tests/)
all_lines=$((source_lines + test_lines))
# Each phase's time and its cost per 1,000 lines, printed as it ends and again at the end.
phase_figures=()
phase_start=$SECONDS
phase() {
    local seconds=$((SECONDS - phase_start)) what=$1
    local line
    line=$(awk -v name="$what" -v s="$seconds" -v n="$all_lines" -v detail="${2:-}" \
        'BEGIN { printf "== %s: %d s, %.2f s per 1,000 lines%s", name, s, s * 1000 / n, detail }')
    echo "$line" >&2
    phase_figures+=("$line")
    phase_start=$SECONDS
}

wyrm_install "${WYRM_BUILD_PACKAGES[@]}" "${WYRM_TEST_PACKAGES[@]}"
# Runs here are headless whatever the terminal has: a test that wants a display makes its own.
unset DISPLAY WAYLAND_DISPLAY
# A tree configured with another compiler starts again.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi
# Line tables are what the sanitizers' stacks need; WYRM_FULL_DEBUG=1 gives the trees full debug
# information for a debugger (a tree configured either way is reconfigured to match).
debug_flags="-O1 -gline-tables-only"
[ "${WYRM_FULL_DEBUG:-0}" = 1 ] && debug_flags="-O1 -g"
wyrm_configure build/test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$debug_flags" \
    -DCMAKE_C_FLAGS_DEBUG="$debug_flags" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DWYRM_TESTS=ON -DWYRM_SANITIZE=ON -DWYRM_UNITY=ON -DWYRM_FUZZ=ON -DWYRM_CHECKS=ON -DWYRM_WERROR=ON \
    -DWYRM_TEST_SHARDS="$(nproc)"
phase configure
cmake --build "$build"
phase build "; $((all_lines / 1000))k lines compiled ($((source_lines / 1000))k source, $((test_lines / 1000))k tests)"
cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each test binary runs as a few shards (cmake/wyrmfall.cmake); each process writes its cases'
# results as XML, from which the report checks that every case ran and lists the slowest.
rm -rf "$build/test-results/xml"
# Each boot of the program adds a line (scripts/test_report.sh counts them).
export WYRM_BOOT_LOG=$build/test-results/boots.log
rm -f "$WYRM_BOOT_LOG"
ctest_status=0
# A failed shard's output keeps its start and its end (the failed cases' summary).
ctest --output-on-failure --test-output-truncation middle -j "$(nproc)" "$@" 2>&1 | tee "$build/ctest.log" || ctest_status=$?
# A run of some tests only (arguments given) is not checked for every case.
# The report is shown again at the end.
"$WYRM_ROOT/scripts/test_report.sh" "$build" "$build/ctest.log" $([ $# -eq 0 ] && echo --check) |
    tee "$build/test-report.txt" || ctest_status=1
phase tests
[ $ctest_status -eq 0 ] || exit $ctest_status

# The gallery (docs/gallery): scripts/gallery.sh (the release game's way to make the pictures) still
# parses and every picture its list names is kept there. Whether the level's picture still shows
# what the game draws is a check of the shared run "pixels" (ShrinePixelsBoot), which captures the
# same view: nothing is built or booted for it here.
bash -n "$WYRM_ROOT/scripts/gallery.sh"
mapfile -t gallery_pictures < <(sed -n '/^pictures=(/,/^)/s/^ *"\([^|]*\)|.*/\1/p' "$WYRM_ROOT/scripts/gallery.sh")
[ "${#gallery_pictures[@]}" -gt 0 ] || { echo "FAILED: scripts/gallery.sh's list names no picture" >&2; exit 1; }
for picture in "${gallery_pictures[@]}"; do
    [ -f "$WYRM_ROOT/docs/gallery/$picture.png" ] ||
        { echo "FAILED: docs/gallery/$picture.png, named by scripts/gallery.sh, is not kept" >&2; exit 1; }
done
echo "docs/gallery: all ${#gallery_pictures[@]} of the pictures scripts/gallery.sh names are kept"
phase gallery

# ThreadSanitizer over the threads', jobs', memory system's, framework's and physics tasks' tests,
# the game objects' level-of-detail states, script scratch blocks, parallel behaviour events and
# transform caches read without their lock, the UI notification list's reader/writer word, the
# materials' concurrent writers, first set-up and request words, the TexStream reader's
# hand-over, cancels and stops under reads, the render thread's ring under several producers and
# follow point requests on the scheduler's workers, the material-effect jobs beside their
# triggers, the particle frame rings under requests from several threads and its job stages over
# records kept from the last frame, the wallet notification queries beside two writers, in a
# tree of its own that builds only those.
# Under it the run time keeps its own operator new, so the tests of the engine's replacement
# operators stay out.
tsan=$WYRM_ROOT/build/tsan
wyrm_configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$debug_flags" \
    -DCMAKE_C_FLAGS_DEBUG="$debug_flags" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DWYRM_TESTS=ON -DWYRM_TSAN=ON -DWYRM_UNITY=ON
cmake --build "$tsan" --target wyrm_core_tsan_tests wyrm_framework_tests wyrm_shim_soundkit_tests \
    wyrm_external_kinemotion2.0_tsan_tests wyrm_engine_physics_tsan_tests wyrm_gameobjects_tsan_tests wyrm_ui_tsan_tests \
    wyrm_render_ren_tsan_tests wyrm_render_passes_tsan_tests wyrm_render_streaming_tests wyrm_render_dx11_tsan_tests \
    wyrm_filesystem_tests wyrm_shim_win32_tests wyrm_gameplay_quests_creature_services_tsan_tests \
    wyrm_nav_tsan_tests wyrm_script_tsan_tests wyrm_gameplay_movement_tsan_tests wyrm_gameplay_pickups_tsan_tests \
    wyrm_gameobjects_player_targeting_tsan_tests wyrm_render_fx_tsan_tests wyrm_lua_api_economy_tsan_tests \
    wyrm_gameplay_ai_tsan_tests wyrm_gameplay_weapons_fx_registry_tsan_tests wyrm_gameplay_camera_tsan_tests \
    wyrm_shim_d3d11_tsan_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$tsan/core/wyrm_core_tsan_tests" --gtest_brief=1 \
    --gtest_filter='-GlobalOperators.*:HeapStackTest.GlobalOperators*:FrameStackTest.AStackZoneServesTheEntryPointsForAScope'
"$tsan/framework/wyrm_framework_tests" --gtest_brief=1
"$tsan/shim/soundkit/wyrm_shim_soundkit_tests" --gtest_brief=1
"$tsan/external/kinemotion2.0/wyrm_external_kinemotion2.0_tsan_tests" --gtest_brief=1 \
    --gtest_filter='-*DeathTest*'
"$tsan/engine/physics/wyrm_engine_physics_tsan_tests" --gtest_brief=1
"$tsan/wyrm_gameobjects_tsan_tests" --gtest_brief=1 \
    --gtest_filter='LodGroupTest.*:Workers/ScriptScratchTest.*:Workers/ParallelExecutorTest.*:GameObjectTest.ReadersWithoutTheLock*:Workers/CreatureQueriesTest.*'
"$tsan/wyrm_nav_tsan_tests" --gtest_brief=1 \
    --gtest_filter='ObstacleTest.QueriesOnWorkersSeeMeshesThatChangeOnlyBetweenTheirJobs'
"$tsan/wyrm_gameplay_movement_tsan_tests" --gtest_brief=1 \
    --gtest_filter='MotionSolveWorld.TheResultIsTheSameAtEveryWorkerCount:MotionSolveFallingBox.*'
"$tsan/wyrm_gameplay_pickups_tsan_tests" --gtest_brief=1 --gtest_filter='Workers/ReticleCast.*'
"$tsan/wyrm_gameobjects_player_targeting_tsan_tests" --gtest_brief=1 --gtest_filter='Workers/AutoTargetWorkersTest.*'
"$tsan/wyrm_lua_api_economy_tsan_tests" --gtest_brief=1 --gtest_filter='NotificationTest.QueriesRunBesideTwoWriters'
"$tsan/wyrm_gameplay_ai_tsan_tests" --gtest_brief=1 --gtest_filter='Workers/FightKnowledgeWorkersTest.*'
"$tsan/wyrm_gameplay_weapons_fx_registry_tsan_tests" --gtest_brief=1 --gtest_filter='FxObjectRegistryTest.EightProducers*'
"$tsan/wyrm_gameplay_camera_tsan_tests" --gtest_brief=1 --gtest_filter='Workers/CameraVisibilityWorkers.*'
"$tsan/ui/wyrm_ui_tsan_tests" --gtest_brief=1
"$tsan/wyrm_shim_d3d11_tsan_tests" --gtest_brief=1 --gtest_filter='RasterPool*:RasterOverlapTest.*'
"$tsan/wyrm_render_ren_tsan_tests" --gtest_brief=1 \
    --gtest_filter='RenMaterialInstance.ConcurrentWritersShareOneCopy:RenMaterialSharedEmpty.*:RenMaterialSwaps.RequestWordsRiseBytewise:ParticleJobStage.*'
"$tsan/wyrm_render_passes_tsan_tests" --gtest_brief=1 \
    --gtest_filter='RenPSD.SubmitDrawFromEightWorkers*:RenPSD.OneRecordSubmittedByEightJobs*'
"$tsan/render/streaming/wyrm_render_streaming_tests" --gtest_brief=1
"$tsan/wyrm_render_dx11_tsan_tests" --gtest_brief=1 --gtest_filter='DxRenderThreadTest.Producers*'
"$tsan/filesystem/wyrm_filesystem_tests" --gtest_brief=1
"$tsan/shim/win32/wyrm_shim_win32_tests" --gtest_brief=1
"$tsan/gameplay/quests/creature_services/wyrm_gameplay_quests_creature_services_tsan_tests" --gtest_brief=1
"$tsan/wyrm_script_tsan_tests" --gtest_brief=1
"$tsan/render/fx/wyrm_render_fx_tsan_tests" --gtest_brief=1
cd "$build"
phase "thread sanitizer"

# The fuzz targets: the binary under the build tree, its weight (its share of the phase's
# time), then libFuzzer options. A seed_<target> function, where there is one, fills the
# target's corpus first.
WYRM_FUZZ_RUNS=(
    "resources/fuzz/wad_chunk_fuzz 30"
    "lua/fuzz/cmsgpack_fuzz 30"
    "lua/fuzz/lua_chunk_fuzz 30"
    "lua/api/game/package_cache_fuzz 10 -max_len=2048"
    "lua/api/creature/creature_context_config_fuzz 10 -max_len=2048"
    "lua/api/economy/economy_args_fuzz 10 -max_len=1024"
    "lua/api/systems/systems_args_fuzz 10 -max_len=1024"
    "lua/api/nav/nav_api_fuzz 15 -max_len=1024"
    "lua/api/anim/lua_table_attr_fuzz 10 -max_len=1024"
    "lua/api/world/axe_embed_fuzz 10 -max_len=1024"
    "lua/api/world/world_api_fuzz 15 -max_len=1024"
    "lua/api/world/interact_zone_fuzz 10 -max_len=1024"
    "lua/api/world/interact_request_fuzz 10 -max_len=1024"
    "lua/fuzz/lua_record_fuzz 20 -max_len=512"
    "platform/save_slot_fuzz 20 -use_value_profile=1 -max_len=1024 -len_control=0"
    "platform/controls_block_fuzz 10 -max_len=512"
    "save/save_load_fuzz 20 -use_value_profile=1 -max_len=4096"
    "script/script_node_graph_fuzz 20 -max_len=1600"
    "script/encounter_queue_fuzz 10 -max_len=4096"
    "gameplay/ai/encounter_save_fuzz 15 -max_len=4000"
    "gameplay/ai/follow_cloud_fuzz 10 -max_len=4096"
    "gameplay/ai/wave_data_fuzz 15 -max_len=512"
    "gameplay/ai/fight_knowledge_input_fuzz 10 -max_len=16384"
    "script/rumble_fuzz 10 -max_len=512"
    "script/explosive_volley_fuzz 10 -max_len=1024"
    "script/script_node_block_fuzz 20 -max_len=1024"
    "script/effect_records_fuzz 15 -max_len=2048"
    "script/entity_record_fuzz 15 -max_len=2048"
    "script/native_args_fuzz 15 -max_len=2048"
    "script/interact_tuning_fuzz 10 -max_len=1024 -len_control=0"
    "script/orb_emitter_fuzz 15 -max_len=256"
    "script/body_area_nodes_fuzz 20 -max_len=4096"
    "script/crank_params_fuzz 10 -max_len=512"
    "script/combat_state_nodes_fuzz 15 -max_len=1024"
    "script/broadcast_node_fuzz 10 -max_len=1024"
    "save/level_stream_fuzz 10 -use_value_profile=1 -max_len=2048"
    "save/save_items_fuzz 10 -use_value_profile=1 -max_len=9000"
    "save/enemy_save_fuzz 10 -use_value_profile=1 -max_len=9000"
    "save/reactive_save_fuzz 10 -max_len=1024"
    "save/profile_json_fuzz 20 -use_value_profile=1 -max_len=4096"
    "platform/language_list_fuzz 20 -use_value_profile=1 -max_len=1024 -len_control=0"
    "platform/controller_configs_fuzz 20 -use_value_profile=1 -max_len=1024 -len_control=0"
    "platform/proc_facts_fuzz 20 -use_value_profile=1 -max_len=1024 -len_control=0"
    "platform/net_link_fuzz 20 -max_len=2200"
    "platform/settings_file_fuzz 20 -use_value_profile=1 -max_len=1024 -len_control=0"
    "platform/telemetry_settings_fuzz 10 -max_len=512"
    "app/fuzz/input_replay_fuzz 20"
    "app/streaming/fuzz/wad_stream_fuzz 20"
    "app/streaming/fuzz/save_sections_fuzz 30 -use_value_profile=1 -max_len=8192"
    "app/streaming/fuzz/companion_record_fuzz 15 -max_len=8700"
    "gameplay/pickups/player_save_fuzz 10 -use_value_profile=1 -max_len=1024"
    "gameplay/weapons/throw_data_fuzz 10 -max_len=1024"
    "gameplay/weapons/throw_mode_record_fuzz 10 -max_len=1100"
    "gameplay/weapons/chained_weapon_fuzz 10 -max_len=1024"
    "gameplay/weapons/arrows/arrow_record_fuzz 10 -max_len=512"
    "app/streaming/fuzz/progress_hooks_fuzz 15 -use_value_profile=1 -max_len=4096"
    "shim/d3d11/shader_blob_fuzz 20"
    "shim/d3d11/sampling_fuzz 20 -max_len=1024"
    "shim/d3d11/raster_draw_fuzz 30 -max_len=4096"
    "render/dx11/shader_pack_fuzz 30"
    "render/dx11/texture_description_fuzz 20 -max_len=512"
    "render/textures/tex_pack_toc_fuzz 20 -max_len=2048"
    "render/textures/texture_header_fuzz 20 -max_len=2048"
    "render/streaming/lod_pack_toc_fuzz 15 -max_len=2048"
    "render/streaming/lod_primitive_fuzz 15 -max_len=1024"
    "render/streaming/model_data_fuzz 15 -max_len=4096"
    "render/streaming/static_mesh_data_fuzz 15 -max_len=4096"
    "render/streaming/travel_prestream_fuzz 10 -max_len=2048"
    "render/streaming/tex_chunk_list_fuzz 15 -max_len=2048"
    "render/streaming/tex_chunk_chain_fuzz 15 -max_len=1400"
    "render/ren/client_id_map_fuzz 10 -max_len=4096"
    "render/ren/entity_data_fuzz 10 -max_len=1024"
    "render/ren/light_texture_name_fuzz 10 -max_len=128 -dict=$WYRM_ROOT/render/ren/fuzz/light_texture_name.dict"
    "render/ren/psd_block_fuzz 10 -max_len=8192"
    "render/ren/particle_readback_fuzz 10 -max_len=4096"
    "render/passes/lens_flare_record_fuzz 10 -max_len=4096"
    "render/passes/wind_record_fuzz 10 -max_len=8192"
    "render/fx/effect_record_fuzz 10 -max_len=1024"
    "render/fx/particle_record_fuzz 10 -max_len=4096"
    "render/fx/effect_curve_fuzz 10 -max_len=2048"
    "render/fx/breadth_first_table_fuzz 5 -max_len=2048"
    "render/fx/mfx_record_fuzz 10 -max_len=4096"
    "lua/fuzz/object_ref_fuzz 10 -max_len=64"
    "framework/keyed_tables_fuzz 5 -max_len=4108"
    "lua/fuzz/lua_api_args_fuzz 20 -max_len=1024"
    "app/fuzz/boot_options_fuzz 20 -max_len=4096 -dict=$WYRM_ROOT/app/fuzz/boot_options.dict"
    "app/fuzz/script_requests_fuzz 20 -max_len=256"
    "lua/fuzz/pickle_fuzz 20 -max_len=4096"
    "lua/fuzz/lua_table_fuzz 20 -max_len=1024"
    "lua/fuzz/blackboard_pickle_fuzz 10 -max_len=640"
    "lua/api/ui/ui_event_fuzz 20 -max_len=1024"
    "filesystem/fuzz/mount_paths_fuzz 15 -max_len=2048"
    "filesystem/fuzz/compressed_file_fuzz 15 -max_len=4096"
    "shim/store/store_file_fuzz 10 -max_len=2048 -close_fd_mask=2"
    "sound/sound_bank_fuzz 15 -use_value_profile=1 -max_len=4096"
    "sound/sound_level_fuzz 15 -max_len=512"
    "app/fuzz/command_line_fuzz 10 -max_len=256 -close_fd_mask=2"
    "resources/fuzz/install_groups_fuzz 10 -max_len=4096"
    "anim/runtime/fuzz/anim_blob_fuzz 30 -max_len=16384"
    "engine/physics/fuzz/physics_limits_fuzz 5 -max_len=512 -close_fd_mask=2"
    "engine/physics/fuzz/collision_data_fuzz 20 -max_len=8192 -close_fd_mask=2"
    "anim/fuzz/anim_set_fuzz 20 -max_len=16384"
    "anim/fuzz/anim_skeleton_fuzz 10 -max_len=8192"
    "anim/fuzz/anim_pose_link_fuzz 5 -max_len=1024"
    "anim/fuzz/anim_set_record_fuzz 10 -max_len=32768"
    "anim/fuzz/anim_group_variant_fuzz 10 -max_len=16384"
    "anim/tree/fuzz/anim_matrix_array_fuzz 20 -max_len=16384"
    "anim/rig/fuzz/anim_rig_graph_fuzz 20 -max_len=16384"
    "external/kinemotion2.0/fuzz/knm_mesh_blob_fuzz 20 -max_len=16384"
    "external/kinemotion2.0/fuzz/knm_mesh_contacts_fuzz 20 -max_len=16384"
    "external/kinemotion2.0/fuzz/knm_mesh_creator_fuzz 30 -max_len=8192"
    "gameplay/quests/quest_map_records_fuzz 20 -use_value_profile=1 -max_len=8192"
    "gameplay/quests/map_state_fuzz 10 -max_len=1024"
    "gameplay/quests/quest_block_fuzz 10 -use_value_profile=1 -max_len=1024"
    "gameplay/quests/creature_services/creature_services_fuzz 10 -use_value_profile=1 -max_len=2048"
    "render/ren/shader_record_fuzz 5 -max_len=256"
    "render/ren/material_record_fuzz 20 -use_value_profile=1 -max_len=4096"
    "ui/text_markup_fuzz 20 -max_len=2048"
    "ui/text_font_fuzz 15 -use_value_profile=1 -max_len=4096"
    "ui/text_client_fuzz 15 -max_len=4096"
    "ui/ui_records_fuzz 15 -use_value_profile=1 -max_len=9000"
    "ui/msgs_txt_fuzz 15 -max_len=4096"
    "gameplay/compass/compass_graph_fuzz 20 -use_value_profile=1 -max_len=8192"
    "gameplay/compass/compass_block_fuzz 10 -use_value_profile=1 -max_len=4096"
    "gameplay/pickups/pickup_db_fuzz 15 -use_value_profile=1 -max_len=8192"
    "gameplay/pickups/inventory_block_fuzz 15 -use_value_profile=1 -max_len=8192"
    "gameplay/pickups/player_counters_fuzz 10 -use_value_profile=1 -max_len=8192"
    "gameplay/pickups/pickup_instance_fuzz 15 -use_value_profile=1 -max_len=8192"
    "gameplay/pickups/snap_joint_fuzz 10 -use_value_profile=1 -max_len=4096"
    "gameplay/pickups/lookat_path_fuzz 10 -max_len=1024"
    "gameplay/vehicles/boat_data_fuzz 10 -max_len=4096"
    "gameplay/camera/camera_record_fuzz 10 -max_len=2048"
    "gameplay/camera/camera_dynamic_target_fuzz 10 -max_len=2048"
    "gameplay/camera/camera_save_fuzz 15 -max_len=4096"
    "gameplay/ai/lookat_static_info_fuzz 10 -max_len=1024"
    "gameplay/ai/action_rank_config_fuzz 10 -max_len=4096"
    "gameplay/movement/move_data_fuzz 10 -max_len=2048"
    "gameplay/movement/motion_params_fuzz 10 -max_len=4096"
    "gameplay/movement/body_capsules_fuzz 10 -max_len=2048 -close_fd_mask=2"
    "lua/api/ai/motion_request_fuzz 10 -max_len=2048"
    "nav/waypoint_record_fuzz 15 -max_len=8192"
    "tools/mesh_text_fuzz 10 -max_len=4096"
    "nav/nav_layer_fuzz 15 -max_len=8192"
    "nav/traverse_record_fuzz 15 -max_len=4096"
    "nav/tiles/fastlz_fuzz 15 -max_len=70000"
    "gameplay/voice/voice_layers_fuzz 10 -use_value_profile=1 -max_len=2048"
    "gameobjects/fuzz/override_fuzz 20 -max_len=4096"
    "gameobjects/fuzz/script_record_fuzz 15 -use_value_profile=1 -max_len=1024"
    "gameobjects/fuzz/creature_data_fuzz 15 -max_len=4096 -len_control=0"
    "gameobjects/fuzz/creature_saved_state_fuzz 10 -max_len=128"
    "gameobjects/fuzz/breakable_fuzz 15 -max_len=1024"
    "gameobjects/creatures/hits/hit_definition_fuzz 10 -max_len=512"
    "gameobjects/creatures/hits/hit_wounds_fuzz 10 -max_len=1024"
    "gameobjects/creatures/combat/combat_pair_fuzz 10 -max_len=8192"
    "gameobjects/creatures/combat/anim_effect_tags_fuzz 10 -max_len=1024"
    "gameobjects/creatures/ai/fight/ai_decision_fuzz 10 -max_len=4096"
    "gameobjects/fuzz/control_systems_fuzz 10 -use_value_profile=1 -max_len=1024"
    "gameobjects/fuzz/ui_data_name_fuzz 10 -max_len=1024"
    "gameobjects/fuzz/behaviour_record_fuzz 10 -max_len=512"
    "gameobjects/fuzz/state_machine_image_fuzz 10 -max_len=1024"
    "cinematics/save_blocks_fuzz 10 -max_len=1024"
    "shim/video/video_container_fuzz 10 -max_len=4096"
    "cinematics/global_data_fuzz 5 -max_len=512"
    "cinematics/level_state_fuzz 10 -max_len=2048"
    "cinematics/banter_rules_fuzz 15 -use_value_profile=1 -max_len=4096"
    "cinematics/script_reference_fuzz 10 -max_len=512"
    "gameplay/pickups/concussion_record_fuzz 10 -max_len=2048"
    # Branch selection over fuzzed branch lists.
    "gameplay/movement/branch_test_fuzz 15 -max_len=16384 -len_control=0"
    # The move lists' block answer over fuzzed block actions and snapshots.
    "gameplay/movement/move_block_fuzz 5 -max_len=4096"
    # The move-set tables of a fuzzed combat stance block.
    "gameplay/movement/move_set_tables_fuzz 5 -max_len=8192"
    # A move's action pass over fuzzed actions and nested containers.
    "gameplay/combat_moves/move_actions_fuzz 10 -max_len=32768"
    "gameobjects/fuzz/attachment_set_fuzz 10 -max_len=2048"
    "gameobjects/fuzz/chain_sim_fuzz 10 -max_len=2048 -len_control=0"
    # The economy started from fuzzed tables and driven; loot rolled over them.
    "gameplay/economy/economy_data_fuzz 15 -use_value_profile=1 -max_len=8192"
    "gameplay/economy/loot_data_fuzz 15 -use_value_profile=1 -max_len=8192"
    "gameplay/economy/wallet_blocks_fuzz 10 -use_value_profile=1 -max_len=4096"
    # A thread's schedstat line: three numbers or no figure.
    "core/schedstat_fuzz 5 -max_len=256"
)

# The sample packages and the data-component client records written by wad_fuzz_seeds.
seed_wad_chunk_fuzz() {
    cp "$build"/exec/wad/PC_LE/*.wad "$1/"
    "$build/resources/fuzz/wad_fuzz_seeds" "$1"
}
# The sample stance of two aim sets and two exposed contexts, in the target's block form.
seed_move_set_tables_fuzz() {
    "$build/gameplay/movement/move_set_seeds" "$1"
}
# A fixture's global record with pickups, stages, features, triggers and counters.
seed_pickup_instance_fuzz() {
    "$build/gameplay/pickups/pickup_fuzz_seeds" instance "$1"
}
# A control record with an 11-joint bow string and a skeleton that holds it.
seed_snap_joint_fuzz() {
    "$build/gameplay/pickups/pickup_fuzz_seeds" snap "$1"
}
seed_inventory_block_fuzz() {
    "$build/gameplay/pickups/pickup_fuzz_seeds" inventory "$1"
}
seed_player_counters_fuzz() {
    "$build/gameplay/pickups/pickup_fuzz_seeds" inventory "$1"
}
# Compiled programs that cover the VM's instructions.
# The sample's mesh descriptions, a small listed mesh with every corner form and a skinned one.
seed_mesh_text_fuzz() {
    cp "$WYRM_ROOT"/data/sample/mesh/*.txt "$1/"
    printf 'p 0 0 0\np 1 0 0\np 0 1 0\np 1 1 0\nt 0 0\nt 1 1\nn 0 0 1\nf 0 1 2\nf 2/0 1/1 3\nf 0//0 2/1/0 3\ncrease 30\n' >"$1/listed"
    printf 'p 0 0 0\nw 0 1\np 1 0 0\nw 1 0.5 2 0.5\np 0 1 0\nw 3 1\nf 0 1 2\nlimb 4 0 1 0 0.2 0.5 0.2\n' >"$1/skinned"
}
seed_lua_chunk_fuzz() {
    "$build/lua/fuzz/lua_chunk_seeds" "$1"
}
# Game-variable names after their selector byte and index, and an empty ring image.
seed_script_requests_fuzz() {
    local name
    for name in msg_B timePlayed urnsAcquired inScreen extra screenScale TEXTLANGUAGE; do
        printf '\001\002\000\000\000%s' "$name" >"$1/var_$name"
    done
    head -c 153 /dev/zero >"$1/ring_zero"
}
# Inputs long enough to build every branch record of the target (a fixed stream per seed).
seed_branch_test_fuzz() {
    local i
    for i in 1 2 3 4 5 6; do
        awk -v s="$i" 'BEGIN { srand(s); for (n = 0; n < 9000; ++n) printf "%c", int(rand() * 255) + 1 }' >"$1/seed$i"
    done
}
# Profiles the fuzz target's pickup database and version accept (after the mode byte), and the
# sample's default profile.
seed_profile_json_fuzz() {
    printf '\000{"profile": {"version": 7, "last class": 1, "tutorial complete": 1, "classes": [{"id": 2, "money": 1.5, "name": "A", "pickups": ["P1", "P65"]}], "scores": [{"name": "?", "score": 9}], "upgrades": [{"name": "P3", "xp": 4, "stage": 0}]}}' >"$1/full"
    printf '\001{"profile": {"version": 7, "last class": 0, "classes": [], "scores": [], "upgrades": [],}} // relaxed' >"$1/relaxed"
    { printf '\000'; cat "$WYRM_ROOT/data/sample/profile.default.sp.none.json"; } >"$1/sample"
}
# An icon definition with a driven animation and a driven text, and a map camera, each a
# package block whose pointer fields are offsets into it (after the reader byte 3 or 4).
seed_ui_records_fuzz() {
    local icon="036400000000000000c8000000000000000000000000000000000000000000003f0000000000000000000000000000803f00000000000020410000000000000200000003000000000000000000000000000000333b333b000090000000000000000100000000000000d80000000000000001000000000000000000000000000000000000000000803f00000040000000000000000000000000020000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000004801000000000000000000000000000001000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000380100000000000001000000000000005001000000000000ffffffff000000004c6162656c000000736576656e00"
    local cam="04a800000000000000000000000000000000000000000020410000000000000000000000000000f0410000000000000000cdcccc3d0000c8c20000c8420000c8c20000c842000000400000a0410000803f0000803f0000803f000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000b3000000000000004d61704d656e7543616d00436f6c6c6973696f6e00"
    printf "$(sed 's/../\\x&/g' <<<"$icon")" >"$1/icon"
    printf "$(sed 's/../\\x&/g' <<<"$cam")" >"$1/map_camera"
}
# The sample tools' quad model as it stands (mode byte 1, nothing XORed over it).
seed_text_client_fuzz() {
    printf '\001\000\000' >"$1/quad"
}
# Override tables of every entry type, and one with more LOD entries than a group holds.
seed_override_fuzz() {
    "$build/gameobjects/fuzz/override_seeds" "$1"
}

# One "CTRL_Systems" record (nine fixups): a follow system with two ranges, two analog and two
# digital mappings, and the pad values at its end.
seed_control_systems_fuzz() {
    printf '\x09\x00\x00\x10\x00\x20\x00\x28\x00\x30\x00\x38\x00\x48\x00\x70\x00\x98\x00\x10\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x38\x00\x00\x00\x00\x00\x00\x00\x70\x00\x00\x00\x00\x00\x00\x00\x98\x00\x00\x00\x00\x00\x00\x00\x48\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x68\x00\x00\x00\x00\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xbf\x00\x00\x00\x3f\x80\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x14\x08\x80\x7f\x00\x00\x00\x00\x00\x00\x80\x3f\x06\x08\x00\xff\x00\x00\x00\x00\x00\x00\x80\x3f\xa8\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x06\x00\x00\x05\x06\x01\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\xd0\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xdb\xdc\xdd\xde\xdf\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7' >"$1/follow"
}
# A NURBS record of four control points on a clamped knot vector (kind byte 0; the first point on
# joint 0) and a poly-line of two points publishing its sphere (kind byte 1).
seed_effect_curve_fuzz() {
    {
        printf '\000\010\000\000\000'
        head -c 84 /dev/zero
        printf '\004\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000'
        printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
        printf '\000\000\200\077\000\000\000\000\000\000\000\000\377\377\377\377'
        printf '\000\000\000\100\000\000\000\000\000\000\000\000\377\377\377\377'
        printf '\000\000\100\100\000\000\000\000\000\000\000\000\377\377\377\377'
        head -c 16 /dev/zero
        printf '\000\000\200\077\000\000\200\077\000\000\200\077\000\000\200\077'
    } >"$1/nurbs"
    {
        printf '\001\010\000\001\000'
        head -c 84 /dev/zero
        printf '\003\000\000\000\002\000\000\000'
        head -c 12 /dev/zero
        printf '\000\000\200\077\000\000\000\100\000\000\100\100'
    } >"$1/poly_line"
}
# A level section of one level with a 3-byte full block and no packages, and a compact list of
# one level with a 2-byte soft block (after their selector bytes).
seed_save_sections_fuzz() {
    {
        printf '\000\001\000\000\000'
        head -c 64 /dev/zero
        printf '\003\000\000\000'
        head -c 64 /dev/zero
        printf 'Lvl'
        head -c 33 /dev/zero
        printf 'abc\000\000\000\000'
        head -c 396 /dev/zero
    } >"$1/level_section"
    {
        printf '\001\001\000\000\000Lvl'
        head -c 45 /dev/zero
        printf '\002\000\000\000\000\000\000\000xy'
    } >"$1/compact"
    # A loaded save whose main section carries a UI request (M11), a counter (M17) and empty
    # progress lists (M19), an empty level section, and an empty notification (W6).
    {
        printf '\002\036\002\000\000\015\000\000\000\001\000\000\000\000\000\000\000\372\377'
        head -c 16 /dev/zero
        printf '\060\000\005'
        head -c 57 /dev/zero
        printf '\020\000\011\000\000\000\000\000\000\000\007'
        head -c 9 /dev/zero
        printf '\014'
        head -c 443 /dev/zero
        printf '\001\000\000\000\000\001\000\002\372\377'
        head -c 10 /dev/zero
        printf '\056\372\020'
        head -c 17 /dev/zero
    } >"$1/loaded_save"
    # The same save with the music event (M5), the statistics (M12) and the story time (M22).
    {
        printf '\002\232\002\000\000\015\000\000\000'
        tail -c +10 "$1/loaded_save" | head -c 14
        printf '\010\000\001\002\003\004\005\006\007\010'
        tail -c +26 "$1/loaded_save" | head -c 60
        printf '\160\000\005\000\000\000'
        head -c 108 /dev/zero
        tail -c +88 "$1/loaded_save" | head -c 46
        printf '\004\000\011\000\000\000'
        tail -c +136 "$1/loaded_save"
    } >"$1/owned_blocks"
    # The same save with the thrown axe's M18 block: the axe block of 240 and a 1-byte reference.
    {
        printf '\002\030\003\000\000\015\000\000\000'
        tail -c +10 "$1/loaded_save" | head -c 104
        printf '\372\000\001\360\000\000\000'
        head -c 240 /dev/zero
        printf '\001\000\000\000\000'
        tail -c +116 "$1/loaded_save"
    } >"$1/axe_embed"
}
# Waypoint records of every kind that makes a parameter record, the sample's curve and obstacle
# among them, and the world-region records (cubemap region, wind region, motor and branch).
seed_waypoint_record_fuzz() {
    "$build/nav/waypoint_record_seeds" "$1"
}
# Traverse-link and traverse-path records.
seed_traverse_record_fuzz() {
    "$build/nav/traverse_record_seeds" "$1"
}
# Stored layer records of the navigation builder at both FastLZ levels.
seed_nav_layer_fuzz() {
    "$build/nav/nav_layer_seeds" "$1"
}
# Pickles of a few pickle tables.
seed_pickle_fuzz() {
    "$build/lua/fuzz/pickle_seeds" "$1"
}
# An empty bank of the kit's format and a streamed file of two samples.
seed_sound_bank_fuzz() {
    printf 'SKBK\001\000\000\000\034\000\000\000\052\000\000\000\000\000\000\000\034\000\000\000\000\000\000\000' >"$1/bank"
    printf 'SKWM\200\273\000\000\001\000\020\000\002\000\000\000\001\000\002\000' >"$1/media"
}
# The game module's block: a fade-out at frame 12 of 29 and a level timer on the HUD; the banter
# blocks.
seed_save_blocks_fuzz() {
    {
        head -c 12 /dev/zero
        printf '\014\000\000\000\035\000\000\000\001\000\000\000'
        head -c 100 /dev/zero
        printf '\000\000\030\101\000\000\040\101\005\001\000\000\000\000\000\000\000'
        head -c 255 /dev/zero
    } >"$1/fading"
    # A statistics block (version 5) and a banter memory block of two facts.
    { printf '\005\000\000\000' && head -c 108 /dev/zero; } >"$1/statistics"
    head -c 48 /dev/zero >"$1/memory"
}
# A deformation block of one group (two targets, one input, kinds 2 and 3) and one deformer whose
# remap swaps the two targets.
seed_psd_block_fuzz() {
    {
        printf '\100\000\000\000\144\000\000\000\164\000\000\000\174\000\000\000\204\000\000\000\230\000\000\000\214'
        head -c 11 /dev/zero
        printf '\220\000\000\000\001\000\001\000\000\000\002\000\001\000\002'
        head -c 45 /dev/zero
        printf '\002\000\001\000\000\000\200\077\000\000\000\000\000\000\000\277\000\000\200\077\000\000\000\000\000\000\200\077\000\000\200\077\000\000\000\100\002\000\000\000\003\000\000\000\350\003\000\000\001\001'
        head -c 111 /dev/zero
        printf '\020\000\000\005\000\002\000\000\001\000\000\000\000\004\000\220'
        head -c 23 /dev/zero
        printf '\001\000\000\000'
    } >"$1/block"
}
# A flare record of two sprites, the first naming the texture "TEX_a" just past the record.
seed_lens_flare_record_fuzz() {
    {
        head -c 64 /dev/zero
        printf '\364\011\000\000\000\000\000\000'
        head -c 2488 /dev/zero
        printf '\002'
        head -c 51 /dev/zero
        printf 'TEX_a\000'
    } >"$1/record"
}
# A banter rule chunk: bank "ab", one concept, one rule of one line with two fidget entries and
# the criteria ">=" and "CT".
seed_banter_rules_fuzz() {
    {
        printf '\027\000\001\000' && head -c 8 /dev/zero
        printf '\002ab' && head -c 5 /dev/zero
        printf '\001' && head -c 7 /dev/zero
        printf 'CONCEPT!\001' && head -c 7 /dev/zero
        printf 'RULEID!!' && head -c 48 /dev/zero && printf '\001\000\000\000\002\000\002\001'
        printf 'VOICEEVTSPEAKER!' && head -c 8 /dev/zero && printf '\002\000\001' && head -c 5 /dev/zero
        printf 'FACTNAME\010' && head -c 7 /dev/zero && printf '>=' && head -c 6 /dev/zero
        printf 'FACTNAME\010' && head -c 7 /dev/zero && printf 'CT' && head -c 6 /dev/zero
        head -c 32 /dev/zero
    } >"$1/rules"
}
# The sample's localised texts behind their header, and a small asset with a byte-order mark,
# a "_stem" subtitle and a full death-tip line.
seed_msgs_txt_fuzz() {
    { printf '10 1 1 0\n'; cat "$WYRM_ROOT"/data/sample/text/*.txt; } >"$1/sample"
    printf '\357\273\2772 1 1 0\n*1*\n[[S::vo_a_wnd_stem:0-10]]\nA\nB\n*2*\n[[D:x:1:2:y:z:w:v:u]]\nC\n' >"$1/bom"
}
# Two small videos: 2 x 2 with one frame, and 4 x 2 with alpha and two frames.
seed_video_container_fuzz() {
    { printf 'WFMV\001\000\000\000\002\000\000\000\002\000\000\000\001\000\000\000\060\165\000\000'
      head -c 8 /dev/zero; printf '\020\040\060\100\200\200'; } >"$1/opaque"
    { printf 'WFMV\001\000\000\000\004\000\000\000\002\000\000\000\002\000\000\000\060\165\000\000'
      printf '\001\000\000\000\000\000\000\000'; head -c 40 /dev/zero | tr "\\000" "\\141"; } >"$1/alpha"
}
# The sample replays.
seed_input_replay_fuzz() {
    cp "$WYRM_ROOT"/data/sample/replay/*.replay "$1/"
}
# The streaming manager's readers: the first byte picks JSON, a "ResourceWads" text, a table,
# a wanted list or the companion's pickup image.
seed_wad_stream_fuzz() {
    { printf '\000'; cat "$WYRM_ROOT"/data/sample/wad/*.wad-signature; } >"$1/signature"
    printf '\001R_A R_B\r\nR_C' >"$1/resourcewads"
    printf '\006~Zez100_Uzazi:start\nR_Perm\n$Music\n' >"$1/wanted"
    printf '\007\001\000\000\000\003\000\000\000\001\000\000\000\001' >"$1/pickupimage"
}
# The boot options reader: the sample's boot options and a file with every list (its member
# names are in the dictionary).
seed_boot_options_fuzz() {
    cp "$WYRM_ROOT/data/sample/boot-options.json" "$WYRM_ROOT"/app/fuzz/boot_options_seeds/*.json "$1/"
}
# Options record then settings.ini text: a layout by name with other keys, and by identifier
# beside a line naming no layout.
seed_settings_file_fuzz() {
    { head -c 208 /dev/zero; printf '[Settings]\nKeyboardLayout=fr-FR ; Values: en-US, fr-FR\nVsync=On\nPreset=High\nPrecisionMouseExp=2.5\n'; } >"$1/layout"
    { head -c 208 /dev/zero; printf '[settings]\r\nkeyboardlayout=0000040C\r\nKeyboardLayout=el\r\nHDRContrast=1.2\r\n'; } >"$1/identifier"
}
# The shader pack reader: the sample data's pack.
seed_shader_pack_fuzz() {
    cp "$build"/exec/wad/PC_LE/*.shaderpack "$1/"
}
# Shader byte code: the sample shaders.
# A 64 x 32 2D texture of seven mips and a 64 x 64 cube: 16 bytes, then the descriptor.
seed_texture_description_fuzz() {
    local zeros='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    printf "$zeros\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"'\x3f\xc0\x07\x00\x60\x00\xd0\x90\x00\xe0\x07\x00\x00\x00\x00\x00\x0a\xc0\xfa\x00\x00\x00\x00\x00' >"$1/plain2d"
    printf "$zeros\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"'\x3f\xc0\x0f\x00\x60\x00\xd0\xb0\x00\xe0\x07\x00\x00\x00\x00\x00\x25\xc0\xfa\x00\x00\x00\x00\x00' >"$1/cube"
}
# The sample texture packs' TOCs, and one TOC that opens its pack.
seed_tex_pack_toc_fuzz() {
    cp "$build"/exec/wad/PC_LE/*.texpack.toc "$1/"
    "$build/tools/wadwrite" --texpack "$WYRM_ROOT/data/sample/texpack/01_Uzazi_01.json" "$1/embedded" --embedded
    head -c 1024 "$1/embedded.texpack" >"$1/embedded" && rm "$1/embedded.texpack"
}
# The sample's LOD pack TOC as the table (padded to the split the first byte gives) and again
# as the package's index.
seed_lod_pack_toc_fuzz() {
    local toc="$build/exec/wad/PC_LE/01_Uzazi_01.lodpack.toc"
    { printf '\011'; cat "$toc"; head -c 8 /dev/zero; cat "$toc"; } >"$1/sample"
}
# A primitive record of 120 bytes (its length first): four positions, six 16-bit indices at 48,
# one attribute in stream 0, semantic 0; then its 60 bytes of geometry.
# A material with every parameter form and binding kind beside its shaders; custom targets in
# both forms.
seed_material_record_fuzz() {
    "$build/render/ren/material_record_seeds" "$1"
}
# Model data of 272 bytes (its length and the model's primitive count first): one node with one
# LOD of one zeroed primitive record at 160; then 64 bytes of geometry.
seed_model_data_fuzz() {
    {
        printf '\020\001\001'
        head -c 56 /dev/zero
        printf '\001\000'
        head -c 18 /dev/zero
        printf '\120\000\000\000\000\000\001'
        head -c 57 /dev/zero
        printf '\100\000\000\000\001\000'
        head -c 6 /dev/zero
        printf '\004\000\000\000\004\000\000\000'
        head -c 176 /dev/zero
    } >"$1/sample"
    # The same model with a deformation block after its data (offset 272 at byte 64): one
    # group, one deformer of primitive 0 with its target table inside the block.
    {
        printf '\070\002\001'
        tail -c +4 "$1/sample" | head -c 272
        printf '\100\000\000\000\144\000\000\000\150\000\000\000\154\000\000\000\160\000\000\000\200\000\000\000\164'
        head -c 11 /dev/zero
        printf '\170\000\000\000\001\000\001\000\000\000\001\000\001\000\001'
        head -c 45 /dev/zero
        printf '\001\000\001\000\000\000\200\077'
        head -c 6 /dev/zero
        printf '\200\077'
        head -c 8 /dev/zero
        printf '\001'
        head -c 112 /dev/zero
        printf '\024\000\000\004\000\001\000\120'
        head -c 5 /dev/zero
        printf '\004\000\220'
        head -c 7 /dev/zero
        printf '\030\001'
        head -c 22 /dev/zero
        printf '\315\314\314\075\315\314\114\076\232\231\231\076'
        head -c 4 /dev/zero
        tail -c 64 "$1/sample"
    } >"$1/deformed"
    printf '\020\001\000\000' | dd of="$1/deformed" bs=1 seek=67 conv=notrunc status=none
}
# Three static mesh records from the tests' builder (two groups, attached, scaled and flat).
seed_static_mesh_data_fuzz() {
    "$build/render/streaming/static_mesh_seeds" "$1"
}
seed_lod_primitive_fuzz() {
    {
        printf '\170\000'
        head -c 48 /dev/zero
        printf '\060\000\000\000'
        head -c 12 /dev/zero
        printf '\004\000\000\000\006\000\000\000'
        printf '\360\377\377\377\377\377\377\377'
        head -c 4 /dev/zero
        printf '\154\000\000\000\164\000\000\000'
        head -c 12 /dev/zero
        printf '\001\002\000\001'
        printf '\001\000\003\000\000\000\000\000'
        head -c 4 /dev/zero
        head -c 60 /dev/zero | tr '\000' '\101'
    } >"$1/triangle"
}
# A header (its length first) over a 64 x 32 2D texture of seven mips (the descriptor of the
# back end's seeds at 0x74), then the start of its data.
seed_texture_header_fuzz() {
    {
        printf '\144\001'
        head -c 70 /dev/zero
        printf '\377'
        head -c 45 /dev/zero
        printf '\x00\x00\x00\x00\x00\x00\x00\x00\x3f\xc0\x07\x00\x60\x00\xd0\x90\x00\xe0\x07\x00\x00\x00\x00\x00\x0a\xc0\xfa\x00\x00\x00\x00\x00'
        head -c 208 /dev/zero
        head -c 1024 /dev/zero | tr '\000' '\132'
    } >"$1/plain2d"
}
# A configuration with two overlays, then resource names after its NUL.
seed_mount_paths_fuzz() {
    printf '[mount]\nversion=1\noverlay1type=OPAQUE\noverlay1order=2\noverlay1src=/host/srv/mods\noverlay1dst=/app0/exec/wad/\n  ; comment\noverlay2type = WRITABLE\noverlay2src : /host/tmp\n\000R_System\nexec\\wad\\R_Perm\n../up\n' >"$1/overlays"
}
# "hello" compressed (the size, then one zlib stream), and a plain file.
seed_compressed_file_fuzz() {
    printf 'zlib\005\000\000\000\000\000\000\000\170\234\313\110\315\311\311\007\000\006\054\002\025' >"$1/hello"
    printf 'plain text, not compressed\n' >"$1/plain"
}
# A store file with achievements and a rich presence.
seed_store_file_fuzz() {
    printf 'wyrmfall-local-store 1\nachievement ACHIEVEMENT_7 1\nachievement ACHIEVEMENT_8 0\nrich_presence steam_display #Sailing\n' >"$1/store"
}
# Command lines with every option, arguments split at NUL bytes.
seed_command_line_fuzz() {
    printf '120\000--fixed-step\000--fps-limit\00060\000--level\000Zez100_Uzazi\000--quiet' >"$1/options"
    printf -- '--no-limit\000--save-dir\000/tmp/x\000--capture\0003\000--seams' >"$1/more"
    printf -- '60\000--capture\000level+40\000--screenshot\00010' >"$1/level"
}
# A group list with language codes, the remapped pair and mixed line ends.
seed_install_groups_fuzz() {
    printf 'en\r\n\r\n01_Uzazi_01\n01_Uzazi_02\r\rfr\nzh-Hant\n' >"$1/groups"
}
# A hierarchy and one of its clips per seed, every key scheme (the sample builders).
seed_anim_blob_fuzz() {
    "$build/anim/runtime/fuzz/anim_blob_seeds" "$1"
}
seed_anim_set_fuzz() {
    "$build/anim/fuzz/anim_set_seeds" "$1"
}
# The sample walker's skeleton (plain, with variants and inverse binds, one joint) and its set record.
seed_anim_skeleton_fuzz() {
    "$build/anim/fuzz/anim_record_seeds" skeleton "$1"
}
seed_anim_set_record_fuzz() {
    "$build/anim/fuzz/anim_record_seeds" set "$1"
}
# Streamed group records: plain, with value sections, with a dependency.
seed_anim_group_variant_fuzz() {
    "$build/anim/fuzz/anim_group_variant_seeds" "$1"
}
# Sets with a matrix array over builder hierarchies and clips of every scheme, one mirrored.
seed_anim_matrix_array_fuzz() {
    "$build/anim/tree/fuzz/anim_matrix_array_seeds" "$1"
}
# Convex hulls and hand-assembled large meshes in every storage type.
seed_knm_mesh_blob_fuzz() {
    "$build/external/kinemotion2.0/fuzz/knm_mesh_blob_seeds" "$1"
}
# The same meshes for the sphere contacts against them.
seed_knm_mesh_contacts_fuzz() {
    "$build/external/kinemotion2.0/fuzz/knm_mesh_blob_seeds" "$1"
}
# Collision resource records: one box, a sound-region pair, a sound chain, every shape type with meshes.
seed_collision_data_fuzz() {
    "$build/engine/physics/fuzz/collision_data_seeds" "$1"
}
# Quest and map records with every nested record reached through fix-up words.
seed_quest_map_records_fuzz() {
    "$build/gameplay/quests/quest_map_seeds" "$1"
}
# Map state blocks: empty sections, then one record of each kind.
seed_map_state_fuzz() {
    head -c 12 /dev/zero >"$1/empty"
    printf '\001\000\000\000AAAAAAAA\001\000\000\000\001\000\000\000BBBBBBBB\002\000\000\000\005\000\000\000\050\000\000\000\001\000\000\000CCCCCCCC\005\000\000\000' >"$1/records"
}
# Quest blocks of the sample's quests: none started, the main chain under way, all complete.
seed_quest_block_fuzz() {
    "$build/gameplay/quests/quest_block_seeds" "$1"
}
# The fixture's economy tables and loot tree (a loop included) in the block form of both targets.
seed_economy_data_fuzz() {
    "$build/gameplay/economy/economy_fuzz_seeds" "$1"
}
seed_loot_data_fuzz() {
    "$build/gameplay/economy/economy_fuzz_seeds" "$1"
}
# Saved wallet blocks of every wallet with resources, recipes and runes.
seed_wallet_blocks_fuzz() {
    "$build/gameplay/economy/economy_fuzz_seeds" wallets "$1"
}
# The small text font and texts with every kind of markup.
seed_text_markup_fuzz() {
    "$build/ui/text_fuzz_seeds" markup "$1"
}
seed_text_font_fuzz() {
    "$build/ui/text_fuzz_seeds" font "$1"
}
# The compass graph's records reached through fix-up words: a strip and a loop.
seed_compass_graph_fuzz() {
    "$build/gameplay/compass/compass_graph_seeds" "$1"
}
# Compass blocks: the empty header, then one marker record and one closed id.
seed_compass_block_fuzz() {
    printf '\001\000\000\000\000\000\000\000AAAAAAAABBBBBBBB\001\000\000\000\000\000\000\000' >"$1/empty"
    { printf '\001\000\000\000\000\000\000\000AAAAAAAABBBBBBBB\001\000\001\001\000\000\000\000'
      head -c 16 /dev/zero; printf 'CCCCCCCCDDDDDDDD\001'; head -c 15 /dev/zero; printf 'EEEEEEEE'; } >"$1/records"
}
seed_shader_blob_fuzz() {
    "$build/tools/shaderbuild" "$WYRM_ROOT/data/sample/shaders.json" "$1/sample.shaderpack" --blobs "$1"
}

# One run; its output goes to <target>.log (shown when it fails), a failure to the failed list.
# The inputs that once failed, in regressions/<target>/ beside the target's source, join its
# corpus.
fuzz_dir=$build/fuzz-runs
fuzz_one() {
    local binary=$1 seconds=$2
    shift 2
    local name
    name=$(basename "$binary")
    local corpus=$fuzz_dir/${name}_corpus
    local regressions
    regressions=$WYRM_ROOT/$(dirname "$binary")/regressions/$name
    rm -rf "$corpus" && mkdir -p "$corpus"
    if declare -F "seed_$name" >/dev/null && ! "seed_$name" "$corpus" >"$fuzz_dir/$name.log" 2>&1; then
        echo "$name (seeding)" >>"$fuzz_dir/failed"
        return 0
    fi
    if [ -d "$regressions" ]; then cp "$regressions"/* "$corpus/"; fi
    # libFuzzer reads its own clock in whole seconds and stops only once more than
    # -max_total_time of them have passed, so a 1 s budget ran 2 s. The clock here stops the run
    # at its budget: SIGUSR1 asks libFuzzer to finish the input it is on and exit 0 (an input
    # that hangs still meets -timeout first; the kill comes only past that).
    # Only the run's last lines are kept: a target that logs each input it refuses writes
    # megabytes a second (one wrote 275 MB in a minute), and a disk behind on them can hold a
    # write past -timeout. A finding's report is the end of the output.
    timeout --preserve-status -s USR1 -k 15 "$seconds" \
        "$build/$binary" -max_total_time="$seconds" -handle_usr1=1 -seed=1 -timeout=10 \
        -artifact_prefix="$fuzz_dir/" "$@" "$corpus" 2>&1 | tail -n 400 >>"$fuzz_dir/$name.log" ||
        echo "$name" >>"$fuzz_dir/failed"
}

# The phase takes about WYRM_FUZZ_SECONDS however many targets there are: the runs go as many
# at a time as there are processors, longest first, and share out processors x that time, less
# each run's start, seeding and exit (0.1-0.5 s, counted as a whole second), by their weights,
# each keeping at least WYRM_FUZZ_MIN_SECONDS. Past about 150 targets on 2 processors the floors
# set the length instead (177 targets: about 110 s; each target adds about 0.6 s there; with a
# 3 s floor 166 targets made it 356 s).
# The budget is a time, not a run count: the targets' speeds differ a thousandfold and a loaded
# machine runs fewer inputs a second, so a count would let the phase's length follow the load
# and outgrow CI's limit, where a time keeps it fixed; -seed=1 and the seed corpora keep each
# run's start the same.
fuzz_seconds=${WYRM_FUZZ_SECONDS:-200}
fuzz_min=${WYRM_FUZZ_MIN_SECONDS:-1}
fuzz_overhead=1
cores=$(nproc)
weights=0
for run in "${WYRM_FUZZ_RUNS[@]}"; do
    read -r _ weight _ <<<"$run"
    weights=$((weights + weight))
done
fuzz_pool=$((fuzz_seconds * cores - fuzz_overhead * ${#WYRM_FUZZ_RUNS[@]}))
mapfile -t fuzz_order < <(printf '%s\n' "${WYRM_FUZZ_RUNS[@]}" | sort -s -k2,2nr)
rm -rf "$fuzz_dir" && mkdir -p "$fuzz_dir"
for run in "${fuzz_order[@]}"; do
    read -r binary weight options <<<"$run"
    seconds=$((fuzz_pool * weight / weights))
    [ "$seconds" -ge "$fuzz_min" ] || seconds=$fuzz_min
    while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
    # shellcheck disable=SC2086 # the options are split into words
    fuzz_one "$binary" "$seconds" $options &
done
wait
phase "fuzz runs"
cat "$build/test-report.txt"
printf '%s\n' "${phase_figures[@]}"
if [ -s "$fuzz_dir/failed" ]; then
    while read -r failed; do
        echo "== fuzz target $failed failed:" >&2
        tail -n 60 "$fuzz_dir/${failed%% *}.log" >&2
    done <"$fuzz_dir/failed"
    exit 1
fi
echo "fuzz targets: ${#WYRM_FUZZ_RUNS[@]} ran for their budgets without a finding"
