# Test files that build alone, outside their binary's unity batches (cmake/wyrmfall.cmake), paths
# from the source root; an entry ending in '/' is a folder.
# The level run's turn files (app/tests/boot/ and a few in app/tests) share one layout of file-local
# names (kTurn, kFramesAllowed, g_run, Observe): each keeps them in a namespace named after its file
# (app/tests/sample_run.h), so they share batches; one in app/tests/boot/ without that namespace
# builds alone by itself (cmake/wyrmfall.cmake), one elsewhere follows it or is listed here.
# These files declare at file scope a name that a test file before them in their batch declares too
# (a helper function or struct of the anonymous namespace, a fixture's support type, a using-directive
# that makes a later file's call ambiguous): renamed, a file can rejoin its batch.
# A file that includes gameobjects/tests/go_test_support.h (its own anmSkeleton double, beside the
# real anim/anm_skeleton.h other files include) builds alone in a binary that has both.
set(WYRM_TEST_UNITY_ALONE
    anim/tree/tests/anm_matrix_array_test.cpp
    app/flow/tests/game_flow_player_test.cpp
    app/frame/tests/material_fx_frame_test.cpp
    app/services/tests/ai_query_jobs_test.cpp
    app/services/tests/ai_state_services_test.cpp
    app/services/tests/compass_services_test.cpp
    app/services/tests/creature_neighbours_test.cpp
    app/services/tests/effect_pause_context_test.cpp
    app/services/tests/effect_services_test.cpp
    app/services/tests/encounter_leash_test.cpp
    app/services/tests/orb_services_test.cpp
    app/services/tests/player_death_encounter_test.cpp
    app/services/tests/script_leash_zones_test.cpp
    app/services/tests/script_object_services_test.cpp
    app/services/tests/sound_graph_resolver_test.cpp
    app/services/tests/target_query_services_test.cpp
    app/streaming/tests/wad_stream_companion_test.cpp
    app/streaming/tests/wad_stream_start_test.cpp
    app/streaming/tests/wad_stream_wind_test.cpp
    app/tests/level_restore_items_test.cpp
    cinematics/tests/anim_syncs_test.cpp
    cinematics/tests/script_anims_world_test.cpp
    cinematics/tests/video_player_test.cpp
    engine/physics/tests/collision_link_scan_test.cpp
    external/kinemotion2.0/tests/knm_compound_contacts_test.cpp
    external/kinemotion2.0/tests/knm_large_compound_test.cpp
    external/kinemotion2.0/tests/knm_large_mesh_contacts_cylinder_convex_core_test.cpp
    external/kinemotion2.0/tests/knm_large_mesh_contacts_test.cpp
    external/kinemotion2.0/tests/knm_mesh_blob_test.cpp
    external/kinemotion2.0/tests/knm_ray_cast_compound_test.cpp
    external/kinemotion2.0/tests/knm_ray_cast_large_mesh_test.cpp
    external/kinemotion2.0/tests/knm_ray_cast_test.cpp
    external/kinemotion2.0/tests/knm_sphere_cast_test.cpp
    gameobjects/creatures/hits/tests/hit_wounds_test.cpp
    gameplay/camera/tests/camera_behaviour_move_test.cpp
    gameplay/movement/locomotion/tests/locomotion_soldier_test.cpp
    gameplay/movement/tests/motion_solve_capsules_test.cpp
    gameplay/movement/tests/motion_solve_creatures_test.cpp
    gameplay/movement/tests/motion_solve_test.cpp
    gameplay/movement/tests/move_clock_test.cpp
    gameplay/movement/tests/move_core_hooks_test.cpp
    gameplay/movement/tests/move_fidget_test.cpp
    gameplay/movement/tests/move_list_test.cpp
    gameplay/movement/tests/move_owner_test.cpp
    gameplay/movement/tests/ragdoll_test.cpp
    gameplay/movement/tests/sync_object_hooks_test.cpp
    gameplay/pickups/features/tests/appearance_features_test.cpp
    gameplay/pickups/features/tests/combat_features_test.cpp
    gameplay/pickups/features/tests/creature_settings_test.cpp
    gameplay/pickups/features/tests/eased_features_test.cpp
    gameplay/pickups/features/tests/effect_features_test.cpp
    gameplay/pickups/features/tests/granting_features_test.cpp
    gameplay/pickups/features/tests/hud_features_test.cpp
    gameplay/pickups/features/tests/meter_features_test.cpp
    gameplay/pickups/features/tests/rake_feature_test.cpp
    gameplay/pickups/features/tests/snap_joint_test.cpp
    gameplay/pickups/features/tests/sound_features_test.cpp
    gameplay/pickups/features/tests/stealth_emissive_test.cpp
    gameplay/pickups/tests/attribute_scale_test.cpp
    gameplay/pickups/tests/combat_test.cpp
    gameplay/pickups/tests/concussion_hits_test.cpp
    gameplay/weapons/tests/creature_hit_point_test.cpp
    gameplay/weapons/tests/weapon_attach_test.cpp
    lua/api/audio/tests/material_fx_trigger_test.cpp
    lua/api/combat/tests/play_concussion_test.cpp
    lua/api/tests/level_objects_test.cpp
    lua/tests/box_test.cpp
    render/passes/programs/tests/ren_cpu_mesh_test.cpp
    render/passes/programs/tests/ren_cpu_particle_slots_test.cpp
    render/passes/programs/tests/ren_cpu_skinned_test.cpp
    render/passes/programs/tests/ren_cpu_ui_mesh_test.cpp
    render/passes/tests/ren_compute_binds_test.cpp
    render/passes/tests/ren_culling_inputs_test.cpp
    render/passes/tests/ren_culling_pass_test.cpp
    render/passes/tests/ren_decal_draw_test.cpp
    render/passes/tests/ren_draw_list_test.cpp
    render/passes/tests/ren_mirror_frame_test.cpp
    render/ren/scene/tests/ren_particle_context_test.cpp
    render/ren/scene/tests/ren_wind_branch_test.cpp
    save/tests/object_respawn_test.cpp
    script/natives/tests/level_natives_objects_test.cpp
    script/natives/tests/level_natives_text_test.cpp
    ui/tests/text_object_render_test.cpp
)
