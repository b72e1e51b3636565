#include "app/frame/frame_update.h"

#include "app/boot/crash_metadata.h"
#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/present_capture.h"
#include "app/boot/run_report.h"
#include "app/boot/server_creation.h"
#include "app/boot/step_list.h"
#include "app/boot/telemetry_client.h"
#include "app/boot/texture_startup.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_state.h"
#include "app/frame/frame_timer.h"
#include "app/frame/late_steps.h"
#include "app/frame/lookat_world.h"
#include "app/frame/material_fx_frame.h"
#include "app/seams.h"
#include "app/services/creatures/animation_services.h"
#include "app/services/creatures/fight_knowledge_services.h"
#include "app/services/creatures/fight_services.h"
#include "app/services/creatures/targeting_services.h"
#include "app/services/creatures/trail_draw_services.h"
#include "app/services/creatures/weapon_services.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/cinematics_services.h"
#include "app/services/presentation/particle_services.h"
#include "app/services/presentation/sound_neighbours.h"
#include "app/services/presentation/video_services.h"
#include "app/services/world/wave_services.h"
#include "app/services/world/world_api_services.h"
#include "app/services/world/world_ui_services.h"
#include "app/streaming/wad_stream.h"
#include "app/window/display.h"
#include "app/window/input.h"
#include "app/window/input_replay.h"
#include "app/window/window.h"
#include "cinematics/video/video_player.h"
#include "core/math/ranmar.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/mem_config.h"
#include "core/system/engine_frame.h"
#include "core/system/timer.h"
#include "core/system/uptime.h"
#include "core/threads/job_group.h"
#include "engine/physics/physics_server.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/behaviour/bhvr_executor.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/combat/anim_effect_tags.h"
#include "gameobjects/creatures/combat/combat_collision_registry.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/wall_sync.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/health/creature_deferred_hits.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/creatures/soldier/creature_anim_driver_pass.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/creatures/weapon_trail.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/kinds/go_zipline.h"
#include "gameobjects/player/player_probe.h"
#include "gameobjects/server/evt_server.h"
#include "gameplay/ai/action_rank/action_rank.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_effect_triggers.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "gameplay/combat_moves/move_actions.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/economy/resource_components.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/ragdoll/creature_ragdoll.h"
#include "gameplay/movement/traversal/traversal_controller.h"
#include "gameplay/pickups/combat_status.h"
#include "gameplay/pickups/features/character_fx.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "gameplay/weapons/fx_registry/fx_object_registry.h"
#include "gameplay/weapons/throwable.h"
#include "lua/api/anim/lua_anim_done_callbacks.h"
#include "lua/api/anim/lua_trigger_volume_callbacks.h"
#include "lua/api/combat/pendulum_model.h"
#include "lua/api/creature/lua_ai_death_callbacks.h"
#include "lua/api/creature/lua_broadcast_delivery.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/game/time_dilation.h"
#include "lua/api/nav/lua_nav_library.h"
#include "lua/api/world/collision_deferred.h"
#include "lua/api/world/lua_interact_zone.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_server.h"
#include "lua/requests/frame_request_queues.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_traverse_link.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/store/store.h"
#include "platform/time/frame_clock.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/dx_frame.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/passes/ren_pass_esm.h"
#include "render/passes/ren_pass_post.h"
#include "render/passes/ren_pass_screen.h"
#include "render/passes/ren_pass_wind.h"
#include "render/passes/ren_post_chain.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_custom_draws.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/draw/ren_text_draws.h"
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/lights/ren_light_server.h"
#include "render/ren/lights/ren_shadow_views.h"
#include "render/ren/materials/ren_custom_target_views.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/reflections/ren_mirror_view.h"
#include "render/ren/reflections/ren_reflection.h"
#include "render/ren/reflections/ren_refraction.h"
#include "render/ren/scene/ren_psd_pool.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/ren/views/ren_frame_constants.h"
#include "render/ren/views/ren_frame_jobs.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/views/ren_view_clip.h"
#include "render/ren/views/ren_view_near_far.h"
#include "render/streaming/ren_chain_links.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/texture_streamer.h"
#include "render/streaming/travel_prestream.h"
#include "script/encounter/encounter_queue.h"
#include "script/entity/interact_zone_select.h"
#include "script/rumble/rumble.h"
#include "sound/banks.h"
#include "sound/obstruction.h"
#include "sound/sound_server.h"
#include "sound/voice_language.h"
#include "ui/text_client.h"
#include "ui/text_object.h"
#include "ui/text_render.h"
#include "ui/ui_frame.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>

namespace {

constinit VoiceSwitchFrames g_voiceSwitch{}; // the run report's voice switch

using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;
using S = eSeam;

// Server ids, as the server table numbers them.
enum : uint8_t {
    kIdGameObjects = 1,
    kIdAnimation = 2,
    kIdBehaviour = 3,
    kIdCollision = 4,
    kIdScript = 5,
    kIdWaypoint = 6,
    kIdCamera = 7,
    kIdEffect = 8,
    kIdLight = 9,
    kIdMaterial = 10,
    kIdSound = 11,
    kIdModel = 12,
    kIdDecal = 14,
    kIdPhysics = 15,
    kIdWind = 16,
    kIdEntity = 17,
    kIdProcAnim = 18,
    kIdLua = 19,
    kIdCubemap = 20,
    kIdPackage = 22,
    kIdBanter = 23,
};

constexpr uint16_t kFrameJobTag = 40;
constexpr int32_t kFrameJobPriority = 1;

/// What the end of a frame hands to the start of the next.
struct ViewQueryRecord {
    uint64_t entry;
    uint64_t first;
    uint64_t second;
};
static_assert(sizeof(ViewQueryRecord) == 24);

struct CrossFrameGroups {
    ViewQueryRecord* viewQuery;
    JobGroup* animation;
    JobGroup* followUp;
};

struct FrameState {
    CrossFrameGroups next;  // prepared by SubmitFrame for the next frame
    JobGroup* viewQueries;  // KickCrossFrameGroups to WaitViewQueries
    JobGroup* animation;    // KickCrossFrameGroups to WaitViewQueries
    JobGroup* followUp;     // KickCrossFrameGroups to BeginGraphicsFrame
    JobGroup* soundJob;     // StartSoundJob to WaitSoundJob
    JobGroup* lodCountJob;  // UpdateModels to StreamingPreparation
    JobGroup* textureFirst; // the texture streamer's K and U groups, StreamingPreparation to
    JobGroup* textureLast;  // CreaturesAndLateGameplay
    JobGroup* windJob;      // UpdateAnimationWind to MaterialFxAndWind
    JobGroup* soundCastJob; // EntitiesBehaviours to SubmitFrame
    bool dmaCreated;
    int8_t reportedPadKind; // -1 none yet, 0 controllers, 1 keyboard and mouse
    bool levelUpdateReported;
};

constinit FrameState g_frame = {.reportedPadKind = -1};
constinit int64_t g_workTicks = 0;
// Read by jobs on the workers too.
constinit std::atomic<int32_t> g_stage{0};

// Jobs.

void ServerJob(JobParams*, uint64_t server, uint64_t argument) {
    reinterpret_cast<svrServerBase*>(server)->Update(reinterpret_cast<void*>(argument));
}
// The triggers are gathered on a refresh only (start-up, resets); the frame's update evaluates them.
void GatherViewHitsJob(JobParams*, uint64_t, uint64_t) {
    fxEffectTrigger_RefreshIfPending();
}
// Before the frame's render jobs submit deformation records: this frame's visibility, then the
// weights of the visible instances.
void BlendShapePrepareJob(JobParams*, uint64_t, uint64_t) {
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances();
}
// The record log empties each frame; the wanted queue is the drain's to empty, not this job's.
void LodCountJob(JobParams*, uint64_t, uint64_t) {
    if (renStreamedLodManager* lods = renStreamedLodManager_Existing()) lods->ResetFrameLog();
}
// After the sound update's wait: it writes the cast targets the next update collects.
void SoundCastJob(JobParams*, uint64_t, uint64_t) {
    if (sound::wwise::GetServer() != nullptr) sound::wwise::RunNextRayBatch();
}

// The culling pass asks the camera library for a culling view's projection and planes.
bool CullViewProjection(const renCullView& view, Mat44* viewProjection, Frustum* planes) {
    camera::CullProjection out;
    if (!camera_CullViewProjection(view.camera, view.nearDistance, view.farDistance, view.fieldOfView,
                                   view.aspect, &out))
        return false;
    *viewProjection = out.viewProjection;
    *planes = out.frustum;
    return true;
}

// A group carved from the current DMA allocator: tag 40, counter "Job counter", batch size 1.
JobGroup* NewFrameGroup(uint32_t capacity, const char* name) {
    AtomicFrameAllocator* dma = FrameRegion_Current();
    if (dma == nullptr) return nullptr;
    void* memory = dma->Allocate(sizeof(JobGroup), alignof(JobGroup), name);
    if (memory == nullptr) return nullptr;
    JobGroup* group =
        JobGroup_Construct(memory, &dma->range, kFrameJobTag, capacity, kFrameJobPriority, false, name);
    group->batchSize = 1;
    return group;
}

/// A frame job: one job, handed to the scheduler at once.
JobGroup* StartFrameJob(tb::Scheduler::JobRoutine routine, uint16_t entryTag, uint64_t first, uint64_t second,
                        const char* name = nullptr) {
    JobGroup* group = NewFrameGroup(0, name);
    if (group == nullptr) return nullptr;
    uint64_t entry;
    JobEntry_Make(&entry, routine, entryTag);
    group->AddJobs(&entry, first, second, 1);
    return group;
}

/// A server job: the server's Update with the argument, its id in the entry's top 16 bits. No
/// job (null) for a server that does not exist.
JobGroup* StartServerJob(uint8_t id, void* argument) {
    svrServerBase* server = svrGetServer(id);
    if (server == nullptr) return nullptr;
    return StartFrameJob(&ServerJob, id, reinterpret_cast<uint64_t>(server),
                         reinterpret_cast<uint64_t>(argument));
}

void WaitGroup(JobGroup*& group, bool help) {
    if (group == nullptr) return;
    group->Wait(help);
    group = nullptr;
}

/// The deferred hook queue of every running script (3 passes).
void DrainDeferredHooks() {
    if (LuaServer* lua = LuaServer_Get())
        LuaDrainDeferredHooks({lua->ActiveClients(), lua->ActiveCountCell()});
}

void UpdateServer(uint8_t id, void* argument = nullptr) {
    if (svrServerBase* server = svrGetServer(id)) server->Update(argument);
}

svrMultiContext* MultiContextServer(uint8_t id) {
    return dynamic_cast<svrMultiContext*>(svrGetServer(id));
}

void FlushServer(uint8_t id) {
    if (svrMultiContext* server = MultiContextServer(id)) server->FlushRequests();
}

void ReleaseDmaAllocators() {
    FrameRegion_Release();
    const int8_t reportedPadKind = g_frame.reportedPadKind;
    const bool levelUpdateReported = g_frame.levelUpdateReported;
    g_frame = {};
    g_frame.reportedPadKind = reportedPadKind;
    g_frame.levelUpdateReported = levelUpdateReported;
}

// The stages, named as in the table below.
namespace frame_stage {

void KickCrossFrameGroups() {
    // Nothing of the frame writes particle data while the particle jobs may still read it.
    ParticleServices_WaitFrameJobs();
    if (ViewQueryRecord* record = g_frame.next.viewQuery) {
        JobGroup* group = NewFrameGroup(0, nullptr);
        if (group != nullptr) group->AddJobs(&record->entry, record->first, record->second, 1);
        g_frame.viewQueries = group;
    }
    g_frame.animation = g_frame.next.animation;
    g_frame.followUp = g_frame.next.followUp;
    g_frame.next = {};
    if (g_frame.animation != nullptr)
        g_frame.animation->Kick();
    else if (g_frame.followUp != nullptr)
        g_frame.followUp->Kick();
}
void FlipInstanceBuffers() {
    FrameOwnState& own = Frame_OwnState();
    own.instanceHalf = 1 - own.instanceHalf;
    renInstanceBuffersFlip();
}
void SwapDmaAllocators() {
    FrameMem_SwapDmaAllocators();
}
void PrepareLightVisibility() {
    // Both mask tables refilled for the frame: the culling results past frame 5, all ones before.
    renApplyCullingResults(Frame_OwnState().lightFrameCount, Dx_Running() ? renCullingPass() : nullptr);
}
void KickDeferredJobGroups() {
    renKickDeferredGroupList();
}
void SnapshotFrameStart() {
    Seam(S::kFrameStart_Snapshot); // the reticle's aim-target record
    FrameOwnState& own = Frame_OwnState();
    const camera::View* view = camera::GetView(1);
    own.fovScale = 1.0f;
    if (view == nullptr) return;
    Vec4_Store(view->CameraMatrix.r[3], own.mainViewPosition);
    if (view->CurrentClient != nullptr) own.fovScale = view->CurrentClient->GetFovTanScale();
}
void TelemetrySample() {
    TelemetrySampling sampling;
    TelemetryClient_Sampling(&sampling);
    if (FrameTelemetry_SampleDue(&Frame_OwnState().lastTelemetrySampleMs, sampling, Time_GetUptimeMs()))
        TelemetryClient_SendSample();
}
void WaitViewQueries() {
    WaitGroup(g_frame.viewQueries, true);
    photo::PhotoMode_Update(); // before the hook queues: scripts see this frame's state
    fxEffectTrigger_Update();  // before the views' update
    WaitGroup(g_frame.animation, false);
}
void RunLuaHookQueues() {
    DrainDeferredHooks();
    if (LuaServer* lua = LuaServer_Get())
        LuaDrainSerializedHooks({lua->ActiveClients(), lua->ActiveCountCell()});
    WorldUiServices_FramePass(); // UIMarkers_Update
}
// The first frame a text object made by its client has glyphs: what it laid out.
void ReportClientText() {
    static bool reported = false;
    if (reported) return;
    for (const TextObject* o = TextObjects_FirstActive(); o != nullptr; o = o->next) {
        if (o->nodeWorld == nullptr || o->glyphs.count == 0) continue;
        reported = true;
        const uint32_t made = TextClients_Made();
        const char* text = o->text != nullptr ? o->text : o->record != nullptr ? o->record->Text : nullptr;
        RunReport_Line("frame %u: text: \"%s\" laid out in %u glyphs on %u line%s with %d draw%s (%u text "
                       "object%s made by SCR_TextObject clients)",
                       Frame_Number(), text != nullptr ? text : "", o->glyphs.count, unsigned{o->lineCount},
                       o->lineCount == 1 ? "" : "s", o->slotCount, o->slotCount == 1 ? "" : "s", made,
                       made == 1 ? "" : "s");
        return;
    }
}
void UpdateUiText() {
    Frame_OwnState().uiTextQuads = TextObjects_UpdateAll(FrameClock_TimeGroupStep(0));
    ReportClientText();
}
void UpdateLuaGameObjectsEffects() {
    UpdateServer(kIdLua);
    // The one object-state map: its frame commit is the blackboard refresh.
    BlackboardMap_Get().Update();
    CompassSystem::Instance().CommitFlags();
    UpdateServer(kIdGameObjects);
    UpdateServer(kIdEffect);
}
void ApplyPendingPoses() {
    // The rig group was waited for in WaitViewQueries: no job writes these skeletons now.
    AnimationServices_ApplyQueuedPoses();
}
void UpdatePlayerAutoTarget() {
    TargetingServices_RunAutoTarget();
}
void FlushSoundRequests() {
    FlushServer(kIdSound);
    sound::wwise::ProcessFinishedBankLoads();
}
void UpdateVoiceSwitch() {
    namespace ww = sound::wwise;
    const bool wasIdle = ww::VoiceSwitchState() == ww::kVoiceSwitchIdle;
    ww::UpdateVoiceLanguage(); // main thread, before the sound job reads the banks
    const bool idle = ww::VoiceSwitchState() == ww::kVoiceSwitchIdle;
    if (wasIdle && !idle) {
        g_voiceSwitch = VoiceSwitchFrames{Frame_Number(), 0, ww::RequestedVoiceLanguageIndex()};
        const char* entry = ww::VoiceLanguageEntry(g_voiceSwitch.index);
        RunReport_Line("frame %u: voice language: switching from \"%s\" to \"%s\"", Frame_Number(),
                       ww::GetVoiceLanguageName(), entry != nullptr ? entry : "");
    } else if (!wasIdle && idle) {
        g_voiceSwitch.endFrame = Frame_Number();
        g_voiceSwitch.index = ww::GetVoiceLanguageIndex();
        RunReport_Line("frame %u: voice language: \"%s\" (%d) current, switched in %u frames from frame %u",
                       Frame_Number(), ww::GetVoiceLanguageName(), g_voiceSwitch.index,
                       g_voiceSwitch.endFrame - g_voiceSwitch.startFrame, g_voiceSwitch.startFrame);
    }
}
void StartSoundJob() {
    UpdateVoiceSwitch();
    svrServerBase* packages = svrGetServer(kIdPackage);
    g_frame.soundJob =
        StartServerJob(kIdSound, packages != nullptr ? packages->GetCurrentContext() : nullptr);
}
// The frame's main view from the game camera (camera view 1), while it shows one: built once a
// frame as the camera views update, read by the custom targets' views and the renderer's frame
// set-up.
struct MainViewFrame {
    renCamera camera;
    renMirrorCamera mirror;
    renCullView cull;
    bool present = false;
    // The camera's position at the last frame constants (motion needs the one before).
    float previousPosition[3] = {};
    bool havePrevious = false;
};
MainViewFrame g_frameMainView;

void BuildMainView() {
    g_frameMainView.present =
        CameraServices_MainView(&g_frameMainView.camera, &g_frameMainView.mirror, &g_frameMainView.cull);
}

void UpdateCameraViews() {
    // Before the camera builds its projection from the main view's distances.
    renViewNearFar_Update();
    CameraServices_UpdateViews(Frame_Number(), FrameClock_TimeGroupStep(0));
    BuildMainView();
}
// What the custom targets' views follow this frame: the game camera's main view; no player
// object reaches the renderer yet, so the player's boxes follow the camera.
void SetCustomTargetViewInputs() {
    renCustomTargetViewInputs& in = CustomTargetViews_Inputs();
    in = renCustomTargetViewInputs{};
    in.camera = g_frameMainView.present ? &g_frameMainView.camera : nullptr;
    in.mainViewEnabled = g_frameMainView.present;
    in.pauseMenu = GameFlow_State().inPauseMenu != 0;
    in.worldReset = GameFlow_State().worldResetPending != 0;
    in.frameMemory = FrameMem_CurrentDmaAllocator();
    Seam(S::kRenCustomTargetViewInputs);
}
void BeginGraphicsFrame() {
    camera::View::UpdateFollowers(); // CameraAttachedObjects_Follow
    camera::View::FindLast();        // the render view of the frame's per-view code
    WorldUiServices_PlacementPass(); // UIMarkers_UpdatePositions
    SetCustomTargetViewInputs();
    renMaterialServer_FrameStep();
    Render_BeginFrame(FrameMem_CurrentDmaAllocator());
    if (!svrHaltPausable) VideoServices_QueueDecode();
    WaitGroup(g_frame.followUp, false);
}
void UpdateModels() {
    AttachmentJointDrivers_Update(1, FrameStep);
    UpdateServer(kIdModel);
    JobGroup* group = NewFrameGroup(1, nullptr);
    if (group != nullptr) {
        uint64_t entry;
        JobEntry_Make(&entry, &LodCountJob, 0);
        group->AppendJobs(&entry, 0, 0, 1, nullptr, 0);
        group->Kick();
    }
    g_frame.lodCountJob = group;
}
void WriteUiTextQuads() {
    TextRender_FillVertices();
    TrailDrawServices_WriteVertices();
}
void BeginDrawSubmission() {
    Seam(S::kRenMainViewTarget_Prepare);
    FrameBlockAllocator::Sync();
    renSubmitPrepareJobs();
    renSetDrawSubmissionOpen(true);
}
void UpdateMaterialDecalLight() {
    // The primary view's blended light categories and adapted exposure reach the lights.
    if (renLightServer* server = renLightServer_Get()) {
        const int32_t view = fxPrimaryView();
        server->SetFrameInputs(FrameStep, fxAdaptiveExposure_GetExposure(view));
        server->SetMainViewParameters(
            {&fxLightCategories_GetParams(view), fxAdaptiveExposure_GetExposureBias(view)});
    }
    if (renLightServer* server = renLightServer_Get()) {
        // Distance fades keep measuring from where photo mode was entered while its camera roams.
        const photo::PhotoModeRecord& p = photo::PhotoMode();
        server->SetPhotoModeCamera(
            photo::PhotoMode_IsActive() && p.entryPositionForDistances ? p.entryCameraPosition : nullptr);
    }
    renLightServer_CollectFrameViews();
    Seam(S::kRenLightServer_ViewLists);
    FlushServer(kIdDecal);
    FlushServer(kIdMaterial);
    JobGroup* material = StartServerJob(kIdMaterial, nullptr);
    JobGroup* decal = StartServerJob(kIdDecal, nullptr);
    JobGroup* light = StartServerJob(kIdLight, nullptr);
    WaitGroup(material, true);
    WaitGroup(decal, true);
    WaitGroup(light, true);
    if (const renLightServer* server = renLightServer_Get())
        renLightServer_KickViewLightJob(*server, FrameRegion_Current());
}
void PhotoModeCapture() {
    FramePhotoCapture_Step(&Frame_OwnState().capture,
                           {&Seam_Screenshot_FindFreeName, &Render_WaitCommandsDone});
    photo::PhotoMode_CaptureStep();
}
void StreamingPreparation() {
    Seam(S::kCharacterFx_UpdateFrame);
    // Not helping, as before; the wait yields once it has lasted, so that on a busy machine
    // the worker running the count gets the processor.
    WaitGroup(g_frame.lodCountJob, false);
    renTravelPreStreamUpdate();
    if (renTextureStreamer* textures = renTextureStreamer_Get()) {
        textures->SetPauseInputs(GameFlow_State().inPauseMenu != 0, 0);
        if (textures->BuildFrameJobs(&g_frame.textureFirst, &g_frame.textureLast))
            g_frame.textureFirst->Kick();
    }
}
// The neighbours' parts of the render jobs' frame flow, not built yet.
JobGroup* EffectJobSeam() {
    Seam(S::kDecayFx_FrameJobs);
    return nullptr;
}
JobGroup* CubemapVisibilityJob() {
    Seam(S::kRenCubemapRegionCandidates);
    return renQueueCubemapRegionVisibility(FrameMem_CurrentDmaAllocator());
}
// The frame's custom draws (the chains' links) after the other submissions. The sink is kept
// from frame to frame: it holds a call's links.
void RunCustomDraws() {
    static renChainLinkSink sink(0);
    const uint32_t frame = Frame_Number();
    sink.BeginFrame(frame);
    renCustomDrawContext context{frame, &sink};
    renCustomDraws_Run(&context);
}
void InstallRenderJobSteps() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    renFrameJobSteps steps;
    steps.launchDrawJobs = [] {
        renCollectDrawViews();
        renClipSecondaryViews();
        renSetDrawViewDefaults();
        renSubmitTextObjectDraws();
        TrailDrawServices_Submit();
        RunCustomDraws();
    };
    steps.startEffectJob = &EffectJobSeam;
    steps.startCoreJob = &CubemapVisibilityJob;
    steps.startSecondEffectJob = &EffectJobSeam;
    steps.startParticleJobs = &ParticleServices_KickFrameJobs;
    // The waypoint layer's frame job (wypStartFrameJob) is the light data job, kicked by the light
    // server's step before the frame's render jobs (renLightServer_KickViewLightJob): no other.
    steps.startNavigationJob = nullptr;
    steps.slotTableJob = [] { renApplyCullingResults(renCullingFrameCount(), renCullingPass()); };
    steps.waitPendingDrawJobs = &renWaitPendingDrawJobs;
    steps.waitSlotTableDrawJobs = &renWaitDecalDrawJobs;
    steps.waitParticleCounters = &ParticleServices_WaitFrameJobs;
    renSetFrameJobSteps(steps);
    renSetOpaqueRefractionTest(
        [](const float sphere[4]) { return renOpaqueRefractionSlabTest(sphere, sphere[3]); });
    renSetMirrorSelector([](const void*, float*) {
        Seam(S::kRenPortalList_SelectFor);
        return false;
    });
}

// The main view's frame constants from the primary view's blended post effects and the game
// camera's lens. What has no source yet takes a fixed value: the renderer's adaptive-temporal
// flag (off), the lens's circle of confusion (0.03 mm), sensor scale (1) and frame height (1"),
// the grain texture's width (512), SDR output, and no lighting-environment directions or
// FinalSSDO / SSGI0 targets.
constexpr float kMainViewCircleOfConfusion = 0.03f;
constexpr float kMainViewGrainTextureWidth = 512.0f;
// Depth of field needs the view's pass flags 2, 4 and 7.
constexpr uint32_t kDepthOfFieldPassBits = (1u << 2) | (1u << 4) | (1u << 7);

void UpdateMainViewConstants(const renCamera& camera, const renMirrorCamera& mirror, uint32_t passFlags) {
    float* previousPosition = g_frameMainView.previousPosition;
    const int32_t view = fxPrimaryView();
    const DxDisplayState& display = DxGetDisplayState();
    const OptionsLive& options = Options_Live();
    renFrameConstantInputs in{};
    const Vec4 position = camera.camera.r[3];
    in.cameraPosition[0] = Vec4_GetX(position);
    in.cameraPosition[1] = Vec4_GetY(position);
    in.cameraPosition[2] = Vec4_GetZ(position);
    constexpr size_t kPositionBytes = sizeof g_frameMainView.previousPosition;
    if (!g_frameMainView.havePrevious) std::memcpy(previousPosition, in.cameraPosition, kPositionBytes);
    std::memcpy(in.previousPosition, previousPosition, kPositionBytes);
    std::memcpy(previousPosition, in.cameraPosition, kPositionBytes);
    g_frameMainView.havePrevious = true;
    in.adaptiveTemporal = false;
    in.frameParity = Frame_Number() & 1u;
    in.lens.verticalFov = 2.0f * std::atan(mirror.tangents[1]);
    in.lens.forceFov90 = false;
    in.lens.sensorScale = 1.0f;
    in.lens.fNumber = camera.fStop;
    in.lens.focusMetres = camera.focusDistance;
    in.lens.circleOfConfusion = kMainViewCircleOfConfusion;
    in.lens.frameHeight = 1.0f;
    in.lens.viewHeight = static_cast<float>(display.renderHeight);
    in.lens.active = (passFlags & kDepthOfFieldPassBits) == kDepthOfFieldPassBits;
    in.distortion = camera.lensDistortion;
    const fxExposureParm& exposure = fxExposure_GetParams(view);
    in.toneA = exposure.TonemappingCurveContrast;
    in.toneD = exposure.TonemappingCurveShoulder;
    in.toneMode = exposure.TonemappingCurve;
    in.hdr = false;
    in.hdrBrightness = options.hdrBrightness;
    in.hdrContrast = options.hdrContrast;
    in.kelvin = fxAdaptiveExposure_GetWhiteBalance(view);
    in.exposure = fxAdaptiveExposure_GetExposure(view);
    RanmarState* random = renRandom();
    in.grain.random = random != nullptr ? Ranmar::Next(random) : 0.0f;
    in.grain.frameCounter = Frame_Number();
    in.grain.jitterFrozen = false;
    in.grain.frameWidth = static_cast<float>(display.outputWidth);
    in.grain.frameHeight = static_cast<float>(display.outputHeight);
    in.grain.grainTextureWidth = kMainViewGrainTextureWidth;
    in.grain.amount = fxFilmGrain_GetParams(view).Amount;
    in.grain.option = options.filmGrain;
    in.grain.photoMode = fxPhotoMode_IsActive();
    const fxBloomParm& bloom = fxBloom_GetParams(view);
    const float p[12] = {bloom.StartLuminance,      bloom.HdrStartOffset, bloom.FullLuminance,
                         bloom.ContributionFalloff, bloom.MaxLuminance,   bloom.MaxFalloff,
                         bloom.FinalScale,          bloom.HdrMultiplier,  bloom.NarrowBloomSigma,
                         bloom.NarrowBloomScale,    bloom.WideBloomSigma, bloom.WideBloomScale};
    std::memcpy(in.bloom.p, p, sizeof p);
    in.bloom.frameDuration = TargetFrameRate > 0.0f ? 1.0f / TargetFrameRate : 1.0f / 60.0f;
    in.bloom.viewExposure = in.exposure;
    in.bloom.viewWidth = static_cast<float>(display.outputWidth);
    in.bloom.renderWidth = static_cast<float>(display.renderWidth);
    const fxScreenspaceReflectionsParm& reflections = fxScreenspaceReflections_GetParams(view);
    in.reflection.values[0] = reflections.EnableSSR;
    in.reflection.values[1] = reflections.SSRMinimumGloss;
    in.reflection.values[2] = reflections.ObjectThickness;
    in.reflection.spread = reflections.SSRMinimumGloss;
    in.reflection.falloff = reflections.ScreenBorder;
    in.reflection.renderWidth = static_cast<float>(display.renderWidth);
    in.reflection.renderHeight = static_cast<float>(display.renderHeight);
    renUpdateFrameConstants(&renMainViewConstants(), in);
}

// The main view draws the scene (pass flag 2) after the depth and test clears (flag 0): a scene
// frame has no other clear of the scene depth, so without it the depth and the G-buffer keep what
// earlier frames drew, and a hidden or moved object stays on the picture. No transparents or fade.
constexpr uint32_t kMainViewPassFlags = 0x5;
// The screen view's interface layer (bit 3); no fade.
constexpr uint32_t kScreenViewPassFlags = 0x8;

// The mesh particle-spawn budget of the objects that spawn from their mesh, measured from the
// main view, and the published copy the constant blocks search (keyed by object id).
bool MeshParticleView(FxObjectView* out) {
    if (!g_frameMainView.present) return false;
    const renCamera& camera = g_frameMainView.camera;
    Mat44::Mul(camera.view, out->viewProjection, camera.projection);
    renFrustum frustum;
    renView_BuildFrustum(camera.camera, camera.projection, camera.nearClip, camera.farClip, &frustum);
    for (int32_t i = 0; i < 6; ++i) out->planes[i] = frustum.planes[i];
    out->planeCount = 6;
    out->position = camera.camera.r[3];
    // The game camera looks down -z (clip w = -z), a w = z projection down +z.
    const float look = Mat44_Get(camera.projection, 2, 3) < 0.0f ? -1.0f : 1.0f;
    out->axis = Vec4_Scale(camera.camera.r[2], look);
    out->right = camera.camera.r[0];
    out->width = int32_t(renRenderWidth());
    out->height = int32_t(renRenderHeight());
    return true;
}

// An object's sphere: its world position and the longest axis of its world matrix; the render
// model's own sphere, its shown state and its meshes' spawn points are not read.
bool MeshParticleModel(uint64_t id, FxObjectModel* out) {
    goGameObject* object = GameObjectId_Resolve(id);
    if (object == nullptr) return false;
    Seam(S::kFxObjectRegistry_Models);
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    float radius = 0;
    for (int32_t i = 0; i < 3; ++i) radius = std::fmax(radius, Vec4_GetX(Vec4_Length3(world.r[i])));
    out->centre = world.r[3];
    out->radius = radius;
    return true;
}

void BudgetMeshParticles() {
    static const FxObjectWorld s_world = [] {
        FxObjectWorld w;
        w.alive = [](uint64_t id) { return GameObjectId_Resolve(id) != nullptr; };
        w.view = &MeshParticleView;
        w.model = &MeshParticleModel;
        return w;
    }();
    FxObjectRegistry_InstallWorld(&s_world);
    FxObjectRegistry_UpdateBudget();
    FxObjectRegistry_Publish();
    const FxObjectRegistry& copy = FxObjectRegistry_Get(true);
    static renFxObjectEntry s_entries[kFxObjectRegistryCapacity];
    for (int32_t i = 0; i < copy.count; ++i) {
        const FxObjectEntry& e = copy.entries[i];
        uint32_t scale;
        std::memcpy(&scale, &e.scale, sizeof scale);
        s_entries[i] = {{e.object, e.second}, e.count, e.offset, scale, 0};
    }
    renSetFxObjectRegistry(s_entries, uint32_t(copy.count));
}

void RenderFrame() {
    if (!Dx_Running()) return;
    InstallRenderJobSteps();
    renFrameViewsInput views;
    views.setup.frameMemory = FrameMem_CurrentDmaAllocator();
    renFrameShape shape{};
    // The game camera's view while it runs (menus, movies and the camera's start have none).
    const bool present = g_frameMainView.present;
    // The interface camera after it: its screen view draws the icons over the picture. The
    // views keep pointers to their cameras past this call, so they live with the frame.
    static renCamera cameras[2];
    int32_t cameraCount = 0;
    if (present) cameras[cameraCount++] = g_frameMainView.camera;
    if (WorldUiServices_InterfaceCamera(&cameras[cameraCount])) ++cameraCount;
    const renFrameCameras chosen = renFrameViews_Update(cameras, cameraCount, views);
    shape.mainView = present && chosen.main >= 0;
    if (shape.mainView) shape.mainPassFlags = kMainViewPassFlags;
    shape.screenView = chosen.screen >= 0;
    if (shape.screenView) shape.screenPassFlags = kScreenViewPassFlags;
    renMirrorView_Update(present ? &g_frameMainView.mirror : nullptr);
    renOpaqueRefraction_Update(present ? &g_frameMainView.mirror : nullptr);
    shape.amd = DxGetVendor() == kDxVendorAmd;
    Display_SyncRendererUpscaling();
    BudgetMeshParticles();
    // Each post-effect member advances its blends and publishes this frame's values.
    renPostEffectChain_Update();
    // The main view's constants from what the processing published, before any pass reads them.
    if (shape.mainView)
        UpdateMainViewConstants(g_frameMainView.camera, g_frameMainView.mirror, shape.mainPassFlags);
    // The frame clear goes first on the main context; the views' passes follow in the chunk
    // contexts, which the render thread executes after it.
    renClearFrameTargets(Render_MainContext(), kRenFrameClearColour);
    tb::DrawList& list = renDrawList();
    if (!list.HasContexts()) list.Init();
    renSetPassFrameMemory(FrameMem_CurrentDmaAllocator());
    // The gamma pass follows the player's brightness from the frame the option changes.
    renPassSettingsRef().brightness = Options_Live().brightness;
    // The ESM resolve scales by the applied shadow level's sizes.
    const renShadowLevelRow& shadowLevel = renShadowLevelTable(renAppliedShadowLevel());
    renEsmSettingsRef().shadowSizes[0] = static_cast<float>(shadowLevel.shadowWidth);
    renEsmSettingsRef().shadowSizes[1] = static_cast<float>(shadowLevel.shadowHeight);
    // The combined post passes follow the display's upscaling mode and the main view's constants.
    renCombinedPostSettings& post = renCombinedPostSettingsRef();
    post.upscalingMode = renUpscalingMode();
    post.depthOfField = renMainViewConstants().dof.blurScale;
    const DxDisplayState& display = DxGetDisplayState();
    post.outputViewport[0] = display.offsetX;
    post.outputViewport[1] = display.offsetY;
    post.outputViewport[2] = static_cast<int32_t>(display.outputWidth);
    post.outputViewport[3] = static_cast<int32_t>(display.outputHeight);
    Seam(S::kRenPassInputs);
    renCustomTargetShape customTargets[kRenCustomTargetViews];
    shape.customTargetCount = renCustomTargetFrameShapes(customTargets);
    shape.customTargets = customTargets;
    renBuildFrameViews(shape);
    Seam(S::kRenDrawViewBindings);
    Seam(S::kRenDrawOwnerData);
    Seam(S::kRenFrameBlockObjectData);
    Seam(S::kRenderPasses_Unbuilt);
    Seam(S::kRenFogInputs);
    Seam(S::kRenColourGradingInputs);
    Seam(S::kRenLensFlareSources);
    renCullSettingsRef().cullProjection = &CullViewProjection;
    renCullSettingsRef().cullView = present ? &g_frameMainView.cull : nullptr;
    Seam(S::kRenCullBoxTests);
    // The frame's jobs may take and free GPU slots until the frame end has waited for them.
    renGpuSlotTable::SetConcurrent(true);
    renLaunchFrameDrawJobs(renFrameClock{FrameStep, svrPaused != 0 || svrHaltPausable != 0, 0},
                           FrameMem_CurrentDmaAllocator());
}
void WaitRenderJobs() {
    // The last producer's release starts the list's sort and chunk recording on a worker; the
    // main thread goes on with the frame meanwhile.
    if (Dx_Running()) renFinishFrameViews();
}
void WaitSoundJob() {
    WaitGroup(g_frame.soundJob, true);
    SoundServer_ReportFrame(Frame_Number());
}
void ResetCameraAttached() {
    // The followers sit at the camera while the frame is built, at their parents' origin between.
    camera::View::ResetFollowers();
}
void AdvanceFrameNumber() {
    Engine_AdvanceFrameNumber(); // no vendor latency library on this host
}
void StepTimeAndPause() {
    FrameClock_Update();
    CrashMetadata_UpdateFrame();
    svrPauseStep();
}
void UpdateAnimationWind() {
    UpdateServer(kIdAnimation);
    // After the animation update: the wind clients read the owners' matrices it wrote.
    WindServer_TakeAmbientFromEffects();
    renWindSettingsRef().dt = svrPaused != 0 ? 0.0f : FrameStep;
    FlushServer(kIdWind);
    g_frame.windJob = StartServerJob(kIdWind, nullptr);
}
void CreatureMotion() {
    CreatureMotion_Step(CreatureMotionPool_Get());
}
void ChainsAndDelayedRelease() {
    ChainedObjects_UpdateRegistry();
    ChainedObjects_ReleaseIdleLinkObject();
}
void ChainEventsAndPendulums() {
    if (ChainedObjects_InUse()) {
        ChainEventLatch& latch = Frame_OwnState().chainEvents;
        if (!svrPaused && !svrHaltPausable) {
            const uint32_t events = Seam_Player_ChainFrameEvents();
            ChainEventLatch_Update(&latch, (events & 1) != 0, (events & 2) != 0);
        }
        // The latched bits are the chains' hand-grip flags: bit 0 the left hand, bit 1 the right.
        ChainedObjects_SetGripFlags(latch.bits);
        ChainedObjects_UpdateSlots();
    }
    Pendulum_Update();
    // The engaged weight's per-frame step beside it is the World library's.
}
void WaitLuaWorker() {
    if (LuaServer* lua = LuaServer_Get()) {
        lua->WaitForUpdate();
        lua->RunPendingRequests();
    }
}
void RunLuaRequests() {
    DrainDeferredHooks();
    AnimDoneCallbacks_Purge(); // after the deferred hooks; the queue runs with the frame queues
    Seam(S::kLuaGameObjectRequests);
    (void)CombatCollisionRegistry_Purge(); // the entries of objects gone this frame
    // Deaths since the frame's first run (the deferred hooks, the late updates) call theirs now.
    AIDeathCallbacks_RunPending();
    // The zone handlers' enters and exits of the frame, once; then the gone handlers leave.
    EntityZoneHandlers_Flush();
    (void)EntityZoneHandlers_Prune();
}
void UpdateWaypoints() {
    UpdateServer(kIdWaypoint);
    if (FramePhotoCapture_TakeDone(&Frame_OwnState().capture)) Seam(S::kPhotoMode_Capture); // event 10124
    photo::PhotoMode_PostCaptureFinished();
    TargetingServices_FinishAutoTarget(); // the targeting group of UpdatePlayerAutoTarget
}
void GameSystemsAndPackages() {
    GameFlow_LateStepA();
    // The map's pre-update: a journey chosen last frame hands its packages to streaming.
    WorldMapData::Instance().BeginFastTravel();
    GameFlow_Update();
    // The game module pumps the store's callbacks (its step 2) with the rest of its services.
    CinematicsServices_FrameStep();
    UI_Update();
    Window_SetOverlayActive(StoreOverlayActive);
    SaveData_Step(); // the save-game step of the game systems: one request, then the writes
    UpdateServer(kIdPackage);
}
void AimAndReticle() {
    // The settings of the last frame take effect; the cast kicked in the animation update is
    // collected (a zero step keeps the last result).
    Reticle& reticle = Reticle_Get();
    reticle.LatchSettings();
    if (reticle.CastRunning()) reticle.WaitCast(FrameStep);
    reticle.UpdateUiState(FrameStep);
    Seam(S::kAimAndReticle);
    attachment::Throwables_ModePass();
    goBreakable_UpdateBreakRotations();
}
// Once a second the run report says how many simulated bodies there are and how many rest.
void ReportRigidBodies() {
    if (Frame_Number() % kRunReportFramesPerLine != 0) return;
    auto* server = static_cast<physics::Server*>(MultiContextServer(kIdPhysics));
    if (server == nullptr) return;
    const physics::ClientArrays& arrays = server->Arrays();
    uint32_t bodies = 0, resting = 0;
    float low = 0.0f, high = 0.0f;
    for (uint32_t i = 0; i < arrays.rigidBodyCount; ++i) {
        const KnmRigidState* s = arrays.rigidBodies[i]->InWorld() ? arrays.rigidBodies[i]->State() : nullptr;
        if (s == nullptr || s->m_motionType == kKnmMotionTypeFixed) continue;
        const KnmFloat3 p = s->GetWorldPosition(), &v = s->m_linearVelocity, &w = s->m_angularVelocity;
        const float speed2 = v.x * v.x + v.y * v.y + v.z * v.z, spin2 = w.x * w.x + w.y * w.y + w.z * w.z;
        if (s->IsSleeping() || (speed2 < 1e-4f && spin2 < 1e-4f)) ++resting;
        low = bodies == 0 || p.y < low ? p.y : low;
        high = bodies == 0 || p.y > high ? p.y : high;
        ++bodies;
    }
    if (bodies == 0) return;
    RunReport_Line("frame %u: physics: %u rigid bod%s in world 0, %u at rest, heights %.3f to %.3f",
                   Frame_Number(), bodies, bodies == 1 ? "y" : "ies", resting, double(low), double(high));
}
// Once a second, while there are any: the live AI controllers, the thinks the schedule gave over
// the second and how many are culled now.
void ReportAIControllers() {
    static uint32_t thinks = 0;
    static uint32_t frames = 0;
    thinks += uint32_t(goAI::ScheduledThinkerCount());
    ++frames;
    if (Frame_Number() % kRunReportFramesPerLine != 0) return;
    const int32_t live = goAI::LiveCount();
    if (live > 0)
        RunReport_Line(
            "frame %u: AI: %d live controller%s, %u thinks in %u frames (%.2f thinkers a frame), %d "
            "culled",
            Frame_Number(), live, live == 1 ? "" : "s", thinks, frames,
            frames != 0 ? double(thinks) / double(frames) : 0.0, goAI::CulledCount());
    thinks = 0;
    frames = 0;
}
// Once a second, while there are any: the live arrows and the particle-spawn budget given out.
void ReportArrowsAndParticleBudget() {
    if (Frame_Number() % kRunReportFramesPerLine != 0) return;
    const int32_t arrowsLive = arrows::Arrow_LiveCount();
    const FxObjectRegistry& budget = FxObjectRegistry_Get(false);
    if (arrowsLive == 0 && budget.count == 0) return;
    uint64_t particles = 0;
    for (int32_t i = 0; i < budget.count; ++i) particles += budget.entries[i].count;
    RunReport_Line(
        "frame %u: arrows: %d live; particle-spawn budget: %d object%s, %llu of %u particles given",
        Frame_Number(), arrowsLive, budget.count, budget.count == 1 ? "" : "s",
        static_cast<unsigned long long>(particles), kFxParticleBudget);
}
void CollisionProcAnimPhysics() {
    UpdateServer(kIdCollision);
    if (svrMultiContext* procAnim = MultiContextServer(kIdProcAnim)) {
        const uint32_t clients = procAnim->CountActiveClients();
        void* list =
            clients != 0 ? FrameRegion_Current()->Allocate(clients * 8u, 8, "ProcAnimFrameList") : nullptr;
        procAnim->svrMultiContext::Update(list);
    }
    Seam(S::kProceduralAnimation);
    const ImpactRecord* impacts = nullptr;
    const uint32_t collected = Seam_Physics_TakeImpacts(&impacts);
    if (collected != 0) FrameImpacts_Collect(&Frame_OwnState().impacts, impacts, collected);
    // The ragdolls' behaviours and motors set their bodies' velocities for this frame's step.
    if (!svrPaused && !svrHaltPausable) CreatureRagdolls_UpdateAll(FrameStep);
    UpdateServer(kIdPhysics);
    ReportRigidBodies();
    ParticleServices_Report(Frame_Number());
}
void MaterialFxAndWind() {
    MaterialFxFrame_Kick(FrameStep, svrPaused != 0 || svrHaltPausable != 0);
    Seam(S::kProceduralAnimation);
    AttachmentJointDrivers_Update(0, FrameStep);
    WaitGroup(g_frame.windJob, true);
}
void ClothSoldiersTraverseLinks() {
    Seam(S::kCloth);
    FrameRequestQueues_RunAll();
    Soldiers_UpdateAll();
    Seam(S::kSoldiers);
    // The creatures' combat pass: attack spheres against hurt spheres and every live concussion
    // against the clients near it, each hit through the hit pipeline.
    if (!svrPaused && !svrHaltPausable) CombatCollisionManager::Instance().Update(FrameStep);
    Seam(S::kCombatPass_Parts);
    // The effect tags the animations crossed this frame, then the running character-effect fades.
    AnimEffectTags_Update(FrameStep);
    Seam(S::kAnimEffectTags_Parts);
    // The creatures' deferred hits queue their breaks, which the breakables take at once.
    goSoldier_ProcessDeferredHits();
    goBreakable_ProcessQueuedBreaks();
    WypTraverseLinks_StartTask(); // before the pad-read job
    // Every creature has moved: the player's forward ray runs while input and banter update,
    // which leave the physics world as it is.
    PlayerJobs_KickForwardProbe();
}
/// A line when the players' pad changes kind, so a run shows which device drives them.
void ReportCurrentPad() {
    HwPad* pad = Pads_CurrentPad();
    if (pad == nullptr) return;
    const int8_t kind = pad->IsKeyboardAndMouse() ? 1 : 0;
    if (kind == g_frame.reportedPadKind) return;
    g_frame.reportedPadKind = kind;
    RunReport_Line("frame %u: the players read %s", Frame_Number(),
                   kind != 0 ? "keyboard and mouse" : "the controllers");
}
/// A line at the level scripts' first per-frame update, with the frame its start level came up in.
void ReportFirstLevelUpdate(int32_t levelsUpdated) {
    if (levelsUpdated == 0 || g_frame.levelUpdateReported) return;
    g_frame.levelUpdateReported = true;
    const GameFlowState& flow = GameFlow_State();
    RunReport_Line("frame %u: the level scripts' first per-frame update, after start level \"%s\" came up "
                   "(frame %u)",
                   Frame_Number(), flow.startLevelName, flow.levelStartedFrame);
    CinematicsServices_ReportBanter("after loading");
}
void DispatchRawInput() {
    Window_DispatchRawInput();
}
void StartPadRead() {
    StartPadReadTask();
}
void InputAndBanter() {
    Reticle_Get().UpdateFarAim();
    FightServices_FramePass(); // the global action cooldowns; books of gone creatures dropped
    Seam(S::kSoldiers);
    Input_FrameUpdate();
    Seam(S::kUIPointer_Update);
    // The banter server's update ages the facts itself (not while the game is paused).
    UpdateServer(kIdBanter);
    CinematicsServices_BanterFrameReport();
    CombatStatus_UpdateEngagedWeight();
    MaterialFxFrame_Update(FrameStep, svrPaused != 0 || svrHaltPausable != 0);
    WaitPadReadTask();
    ReportCurrentPad();
    PlayerJobs_FinishForwardProbe(); // before the behaviours may add or move bodies
}
// The event server's timers and queued events (unless held), then the player's pad.
void InputEvents() {
    evtServer* events = evtServer_Get();
    if (events == nullptr) return;
    if (!events->hold) {
        evtServer_UpdateTimers(events, FrameStep);
        evtServer_DispatchPending(events);
    }
    evtPadState pad;
    if (const PadInputState* player = PadInput_Player(0)) {
        pad.buttons = player->Selected().buttons;
        pad.enabledMask = player->GetEnabledMask() & kPadGameButtonsMask;
        pad.inputBlocked = player->disableReasons != 0;
        for (int32_t s = 0; s < 2; ++s) {
            pad.stickDeflection[s] = player->sticks[s].magnitude;
            pad.stickAngle[s] = player->sticks[s].angle;
        }
    }
    evtServer_UpdateButtons(events, pad, FrameStep);
}
// An immediate executor on the main thread's frame stack, run at once; its bytes go back.
void RunImmediateExecutor(int32_t eventNumber) {
    FrameStackAllocator* stack = FrameStack_Current();
    if (stack == nullptr) return;
    const FrameStackBookmark mark = FrameStackBookmark_Take(stack);
    if (bhvrExecutor* executor = bhvrExecutor_MakeImmediateInFrame(stack, eventNumber)) {
        executor->Kick();
        executor->Wait();
    }
    FrameStackBookmark_Restore(&mark);
}
// Event 103 to every behaviour client in parallel while 120 runs at once and the soldiers' move
// controllers step; then 104 at once.
void BehaviourExecutors() {
    bhvrExecutor* parallel = bhvrExecutor_MakeParallel();
    if (parallel != nullptr) parallel->Kick();
    RunImmediateExecutor(kBhvrEventFrameEarly);
    Seam(S::kSoldiers); // the move controllers
    if (parallel != nullptr) parallel->Wait();
    RunImmediateExecutor(kBhvrEventFrame);
}
void EntitiesBehaviours() {
    UpdateServer(kIdEntity);
    UpdateServer(kIdBehaviour);
    UpdateServer(kIdCubemap);
    if (!svrHaltPausable) VideoPlayer_Update();
    FrameRequestQueues_RunAll();
    // The encounter update runs the records posted before the last flip first.
    EncounterMessageQueue::ExecutePrevious();
    EncounterManager_Update(FrameStep);
    WaveServices_Update(FrameStep);
    WypTraverseLinks_FinishTask(FrameStep);
    g_frame.soundCastJob = StartFrameJob(&SoundCastJob, 0, 0, 0);
    // No job fills a move query group yet, so the player's queued move plays at once.
    if (goPlayer* player = goPlayer_Current(); player != nullptr) player->PlayQueuedMove();
    InputEvents();
    // The AIs' lines of fire, then this frame's thinkers, before event 103 reaches their machines.
    goAI::UpdateLinesOfFire();
    goAI::ScheduleThinkers();
    ReportAIControllers();
    ReportArrowsAndParticleBudget();
    BehaviourExecutors();
    // Ropes follow their riders and clones copy their sources once the behaviours have moved them.
    Zipline_UpdateAll();
    goClonePose_UpdateAll();
    evtServer_RunFrameCallbacks(evtServer_Get());
    // The broadcasts the behaviours and scripts queued reach their targets once a frame.
    BroadcastReactions_DeliverAll();
    Soldiers_CombatDecisionPass();
    CreatureDeath_ReleaseFinished(); // the bodies whose death finished six updates ago
    ContactEvents_Collect();
    ContactEvents_Dispatch();
    Seam(S::kSoldiers); // pending deaths
    FrameImpacts_ApplyAll(&Frame_OwnState().impacts, &Seam_SoldierImpact_Apply);
    goCreature_UpdateInteractionsAndDeferred();
    if (g_player != nullptr) g_player->UpdateInteractionPrompt();
    if (g_player != nullptr) g_player->UpdateGuidedMovement();
    FrameRequestQueues_RunAll();
}
void CreaturesAndLateGameplay() {
    DrainDeferredHooks();
    CreatureQueries_Kick();
    CreatureQueries_Wait();
    Seam(S::kCreatureFrameJobs); // the wildlife frame start
    // Every wall probe and reset of the frame is in: spots are handed out together, so no two
    // creatures get the same one.
    WallProbeResults_Apply();
    if (renTextureStreamer* textures = renTextureStreamer_Get()) {
        textures->KickFrameJobs();
    }
    ++Frame_OwnState().lightFrameCount;
    if (LuaServer* lua = LuaServer_Get()) ReportFirstLevelUpdate(lua->PostUpdate());
    ActionRank_Update(); // UIThreatIndicators_Update
    // The environment events the frame's Lua requests queued, then the combat status.
    EnvironmentEvent_Dispatch();
    CombatStatus_Update(FrameStep);
    ResourceComponents_UpdateAll(FrameStep);     // the wallets' components that want the frame
    PickupSlots_UpdateAll();                     // every controller's instances, then its slot table
    pickup::CharacterFXFeature::ComposeLayers(); // the layers the features just moved
    LuaInteractZones_DrainDropped();             // the zones whose boxes the collector dropped
    InteractZone_SelectForPlayer();              // the zones the player and the companion can use
    DrainDeferredHooks();
    CollisionDeferred_Start(); // the scripts' deferred queries run beside the creature passes
    ms::TraversalController::UpdateAll();
    ms::LocomotionController::UpdateEarlyAll();
    AttachmentSystem_UpdateAll();
    TimeDilation_Update(FrameStep); // SlowMotion_Update
    WeaponTrail_UpdateLingering();
    WeaponServices_UpdateTrails(FrameStep);
    Soldiers_UpdateAnimationDrivers(); // the last creature pass: the blend trees read its slots
}
void ScriptsCameraBeams() {
    // The deferred queries' hooks, before the scripts' update can move bodies under the job.
    CollisionDeferred_Finish();
    // The fight-knowledge jobs read the collision and navigation worlds: waited for here too.
    FightKnowledgeServices_WaitAll();
    UpdateServer(kIdScript);
    // The script-node update's spawn queue and prop pool step, in play only.
    if (!svrPaused && !svrHaltPausable) WorldApiServices_FrameStep();
    Seam(S::kSoldiers);
    ms::TraversalController::ClearCurrentAll(); // `current` lives one frame
    ms::LocomotionController::UpdateLateAll();
    UpdateServer(kIdCamera);
    // The nodes of this frame have raised their levels; the blends, tails and pad follow.
    Rumble_FrameUpdate();
    Seam(S::kCreatureFrameJobs);
    BeamAttacks_FramePass(svrPaused != 0);
    if (svrPaused == 0) ms::RecentMoves_Age(FrameStep); // the player's recent moves
}
void NavQuestsAnimTicks() {
    // The paths that failed since the last frame call their objects' hooks here, on this thread.
    NavMesh_RunPendingCallbacks();
    NavMesh_PurgeGoalUnreachableCallbacks();
    // The AI deaths of the frame call their hooks; the AIs that went lose their registrations.
    AIDeathCallbacks_RunQueue();
    AIDeathCallbackRegistry_Purge();
    Seam(S::kNavMeshMovers_Update);
    LookAtGameWorld_FrameUpdate();     // after the game objects; the look-at animation jobs read it later
    WorldMapData::Instance().Update(); // pending token states
    QuestManager::Instance().UpdateCompletionCheck();
    Seam(S::kSoldiers);
    AnimationServices_TickQueuedClients();
    AnimationServices_ReportLine(Frame_Number());
}
void FinishFrameJobs() {
    Soldiers_FlipJobBuffers();
    Seam(S::kSoldiers);
    wypNavWorld::FlushTileJobs(); // the navigation tiles built this frame enter their meshes
    renLightServer_WaitViewLightJob();
    if (Dx_Running()) renEndFrameViews(); // the pending draw jobs first, the chunk recording last
    renFinishFrameDraws();
    renGpuSlotTable::SetConcurrent(false);
    renFrameBlocks_Wait();
    renFrameBlocks_Reset();
    renSetDrawSubmissionOpen(false);
    if (!AnimationServices_Jobs()) AnimationServices_EvaluateInline();
    // This frame's encounter records run in the next frame's encounter update.
    EncounterMessageQueue::Flip();
    Frame_OwnState().parity ^= 1;
}

void PrepareCrossFrameGroups() {
    AtomicFrameAllocator* dma = FrameRegion_Current();
    if (dma == nullptr) return;
    auto* record =
        static_cast<ViewQueryRecord*>(dma->Allocate(sizeof(ViewQueryRecord), 8, "ViewQueryRecord"));
    if (record != nullptr) {
        JobEntry_Make(&record->entry, &GatherViewHitsJob, 0);
        record->first = 0;
        record->second = 0;
    }
    g_frame.next.viewQuery = record;

    JobGroup* followUp = NewFrameGroup(1, nullptr);
    if (followUp != nullptr) {
        uint64_t entry;
        JobEntry_Make(&entry, &BlendShapePrepareJob, 0);
        followUp->AppendJobs(&entry, 0, 0, 1, nullptr, 0);
    }
    g_frame.next.followUp = followUp;

    // The animation group exists while the animation server does: room for a job per active
    // client, chained in front of the follow-up group.
    g_frame.next.animation = nullptr;
    if (svrMultiContext* animation = MultiContextServer(kIdAnimation)) {
        JobGroup* group = NewFrameGroup(animation->CountActiveClients(), nullptr);
        if (group != nullptr) {
            JobGroup_SetCompletionData(group, followUp);
            if (AnimationServices_Jobs() && group->capacity != 0) AnimationServices_AddEvaluationJobs(group);
            g_frame.next.animation = group;
        }
    }
    AnimationServices_MarkSkeletons();
}

void SubmitFrame() {
    PresentCapture_FrameStep(); // before the hand-over: the frame's present is the next one begun
    // The main context first, then the draw list's chunks in order.
    DxGfxContext* chunks[tb::DrawList::kMaxChunks] = {};
    const uint32_t chunkCount = renDrawList().TakeRecordedContexts(chunks);
    Render_HandOverMainFrame(chunks, static_cast<int32_t>(chunkCount));
    // Nothing asks for the faster pace yet: the warm-up runs on one build thread.
    Dx_RequestShaderWarmUp(false);
    renDrawSubmit_ResetCounters();
    Seam(S::kCloth);
    if (renTextureStreamer* textures = renTextureStreamer_Get())
        textures->WaitFrameJobs(g_frame.textureFirst, g_frame.textureLast);
    g_frame.textureFirst = g_frame.textureLast = nullptr;
    TextureStreaming_ReportSampleTexture();
    WaitGroup(g_frame.soundCastJob, true);
    GameFlow_LateStepB();
    goBreakable_ClearBrokeThisFrame();
    {
        svrImmediateScope immediate;
        WadStream_Update();
    }
    PrepareCrossFrameGroups();
}
void FrameLimit() {
    g_workTicks = Timer_GetTicks() - FrameTimer_StartTicks();
    // The vendor's low-latency sleep paces the frame in place of our own cap when it is on.
    NvLowLatency_SetMarker(Engine_FrameNumber(), 1);
    if (NvLowLatency_IsActive())
        NvLowLatency_Sleep();
    else
        FrameLimiter_Wait();
}
void WaitRenderLag() {
    Dx_WaitRenderLag(false);
}

} // namespace frame_stage

constexpr FrameStage kStages[] = {
    {"KickCrossFrameGroups", &frame_stage::KickCrossFrameGroups},
    {"FlipInstanceBuffers", &frame_stage::FlipInstanceBuffers},
    {"SwapDmaAllocators", &frame_stage::SwapDmaAllocators},
    {"PrepareLightVisibility", &frame_stage::PrepareLightVisibility},
    {"KickDeferredJobGroups", &frame_stage::KickDeferredJobGroups},
    {"SnapshotFrameStart", &frame_stage::SnapshotFrameStart},
    {"TelemetrySample", &frame_stage::TelemetrySample},
    {"WaitViewQueries", &frame_stage::WaitViewQueries},
    {"RunLuaHookQueues", &frame_stage::RunLuaHookQueues},
    {"UpdateUiText", &frame_stage::UpdateUiText},
    {"UpdateLuaGameObjectsEffects", &frame_stage::UpdateLuaGameObjectsEffects},
    {"ApplyPendingPoses", &frame_stage::ApplyPendingPoses},
    {"UpdatePlayerAutoTarget", &frame_stage::UpdatePlayerAutoTarget},
    {"FlushSoundRequests", &frame_stage::FlushSoundRequests},
    {"StartSoundJob", &frame_stage::StartSoundJob},
    {"UpdateCameraViews", &frame_stage::UpdateCameraViews},
    {"BeginGraphicsFrame", &frame_stage::BeginGraphicsFrame},
    {"UpdateModels", &frame_stage::UpdateModels},
    {"WriteUiTextQuads", &frame_stage::WriteUiTextQuads},
    {"BeginDrawSubmission", &frame_stage::BeginDrawSubmission},
    {"UpdateMaterialDecalLight", &frame_stage::UpdateMaterialDecalLight},
    {"PhotoModeCapture", &frame_stage::PhotoModeCapture},
    {"StreamingPreparation", &frame_stage::StreamingPreparation},
    {"RenderFrame", &frame_stage::RenderFrame},
    {"WaitRenderJobs", &frame_stage::WaitRenderJobs},
    {"WaitSoundJob", &frame_stage::WaitSoundJob},
    {"ResetCameraAttached", &frame_stage::ResetCameraAttached},
    {"AdvanceFrameNumber", &frame_stage::AdvanceFrameNumber},
    {"StepTimeAndPause", &frame_stage::StepTimeAndPause},
    {"UpdateAnimationWind", &frame_stage::UpdateAnimationWind},
    {"CreatureMotion", &frame_stage::CreatureMotion},
    {"ChainsAndDelayedRelease", &frame_stage::ChainsAndDelayedRelease},
    {"ChainEventsAndPendulums", &frame_stage::ChainEventsAndPendulums},
    {"WaitLuaWorker", &frame_stage::WaitLuaWorker},
    {"RunLuaRequests", &frame_stage::RunLuaRequests},
    {"UpdateWaypoints", &frame_stage::UpdateWaypoints},
    {"GameSystemsAndPackages", &frame_stage::GameSystemsAndPackages},
    {"AimAndReticle", &frame_stage::AimAndReticle},
    {"CollisionProcAnimPhysics", &frame_stage::CollisionProcAnimPhysics},
    {"MaterialFxAndWind", &frame_stage::MaterialFxAndWind},
    {"ClothSoldiersTraverseLinks", &frame_stage::ClothSoldiersTraverseLinks},
    {"DispatchRawInput", &frame_stage::DispatchRawInput},
    {"StartPadRead", &frame_stage::StartPadRead},
    {"InputAndBanter", &frame_stage::InputAndBanter},
    {"EntitiesBehaviours", &frame_stage::EntitiesBehaviours},
    {"CreaturesAndLateGameplay", &frame_stage::CreaturesAndLateGameplay},
    {"ScriptsCameraBeams", &frame_stage::ScriptsCameraBeams},
    {"NavQuestsAnimTicks", &frame_stage::NavQuestsAnimTicks},
    {"FinishFrameJobs", &frame_stage::FinishFrameJobs},
    {"SubmitFrame", &frame_stage::SubmitFrame},
    {"FrameLimit", &frame_stage::FrameLimit},
    {"WaitRenderLag", &frame_stage::WaitRenderLag},
};
static_assert(std::size(kStages) == 52);

void EndFrameDisplayCheck() {
    FrameDisplay_CheckHdr(DxDisplayReportsHdr());
}
void EndFrameRenderThread() {
    // The back end's display update pumps the window (the game window's services).
    InputReplay_PostDue(Frame_Number());
    DxSetHdr(Hdr_IsOn(), Hdr_IsRequested());
    if (!Dx_EndFrame()) Engine_SetQuitCode(1);
}
void EndFrameDisplaySetting() {
    FrameDisplay_Settle();
}

constexpr AppStep kEndFrameSteps[] = {
    {"Display_HdrCheck", &EndFrameDisplayCheck},
    {"Dx_EndFrame", &EndFrameRenderThread},
    {"Display_ApplyPendingSetting", &EndFrameDisplaySetting},
};

} // namespace

void Game_UpdateFrame() {
    for (size_t i = 0; i < std::size(kStages); ++i) {
        g_stage.store(static_cast<int32_t>(i + 1), std::memory_order_relaxed);
        StepTrace_Note("frame", kStages[i].name);
        kStages[i].run();
    }
    g_stage.store(0, std::memory_order_relaxed);
}

void Game_EndFrame() {
    StepList_Run("endframe", kEndFrameSteps, std::size(kEndFrameSteps));
}

const FrameStage* Frame_Stages(size_t* count) {
    *count = std::size(kStages);
    return kStages;
}

int32_t Frame_CurrentStage() {
    return g_stage.load(std::memory_order_relaxed);
}

const char* Frame_CurrentStageName() {
    const int32_t stage = Frame_CurrentStage();
    return stage > 0 ? kStages[stage - 1].name : "";
}

int64_t Frame_WorkTicks() {
    return g_workTicks;
}

uint32_t Frame_Number() {
    return Engine_FrameNumber();
}

bool FrameMem_CreateDmaAllocators() {
    if (!FrameRegion_Init(MemConfig_FrameBytes())) return false;
    if (!g_frame.dmaCreated) ExitList_Add("the DMA frame allocators", &ReleaseDmaAllocators);
    g_frame.dmaCreated = true;
    return true;
}

void FrameMem_SwapDmaAllocators() {
    // The half that becomes current is still being read while the render thread is more than
    // one frame behind.
    Dx_WaitFrameListsRead();
    FrameRegion_Swap();
}

AtomicFrameAllocator* FrameMem_CurrentDmaAllocator() {
    return FrameRegion_Current();
}

VoiceSwitchFrames Frame_VoiceSwitchFrames() {
    return g_voiceSwitch;
}
