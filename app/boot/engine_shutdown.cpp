// The ordered shutdown of the engine's main function.
#include "app/boot/engine_main.h"
#include "app/boot/game_init.h"
#include "app/boot/gameplay_startup.h"
#include "app/boot/run_report.h"
#include "app/boot/step_list.h"
#include "app/boot/telemetry_client.h"
#include "app/boot/texture_startup.h"
#include "app/seams.h"
#include "app/services/creatures/weapon_services.h"
#include "app/services/presentation/sound_neighbours.h"
#include "app/services/world/ui_services.h"
#include "app/window/input.h"
#include "app/window/window.h"
#include "core/memory/mem_startup.h"
#include "core/system/http_queue.h"
#include "engine/physics/physics_setup.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/server/evt_server.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/store/store.h"
#include "render/dx11/dx_frame.h"
#include "render/passes/ren_post_chain.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_pass_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/scene/ren_decal_server.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/scene/ren_psd_pool.h"
#include "render/ren/scene/ren_wind_buffers.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/wind/wind_field.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/ren_model_server.h"
#include "render/streaming/ren_static_mesh_draw.h"
#include "render/streaming/texture_streamer.h"
#include "resources/external_file_loader.h"
#include "save/level_save_slot.h"
#include "save/save_stream.h"
#include "shim/d3d11/diagnostics.h"
#include "ui/text_render.h"
#include "ui/ui_frame.h"
#include "ui/ui_notification.h"

#include "cinematics/video/video_player.h"
#include "script/script_node.h"
#include <iterator>

namespace {

// Destroys the server registered under the id, contexts first, while the server they belong to
// still exists. An id with no server is skipped, so the shutdown also works after a start that
// ended early.
void DestroyServer(uint32_t id) {
    svrServerBase* server = svrGetServer(id);
    if (server == nullptr) return;
    server->DestroyAllContexts();
    delete server; // leaves the table
}

void ClearRootInUseMark() {
    Heap_SetInUseMark(Mem_GetRootHeap(), false);
}
// Runs well ahead of GraphicsBackEnd, so the worker is no longer streaming when the textures are
// released.
void StopTextureStreamer() {
    if (renTextureStreamer* streamer = renTextureStreamer_Get()) streamer->StopWorker();
}
// Opens the scope that LeaveImmediateScope closes in the last row. The rows between them run
// inside it, so a new row that destroys servers or contexts belongs between the two.
void EnterImmediateScope() {
    svrEnterImmediateScope();
}
// Comes before the drain, so that anything sent for the game's end is waited for as well.
void TelemetryGameEnd() {
    TelemetryClient_GameEnd();
}
void DrainTelemetry() {
    // A request the worker took but has not finished still owns its body block (at most 15 s).
    TelemetryClient_Drain();
}
void SettingsAndSaves() {
    // Goes first, so that the written-back settings are in place when SaveData_Shutdown stores the
    // options.
    Settings_WriteBack();
    // The save system's last step stores the options and writes what is queued, while the
    // renderer still counts as up.
    SaveData_Shutdown();
    LevelSaveSlots_Shutdown();
    Gameplay_Shutdown();
}
void UiNotifications() {
    // The report comes before the shutdown, while the UI's state is still there to be counted.
    UiServices_Report();
    UI_Shutdown();
    UINotification_Free();
}
void TokenCallback() {
    evtServer_RemoveTokenCallback(evtServer_Get());
}
// Works in three phases: it reports the run's drawing totals, releases what the render systems
// hold on the GPU, then takes down the device and the window. A new GPU resource has to be
// released before Dx_Shutdown, and a new total has to be read before the system that counts it is
// released.
void GraphicsBackEnd() {
    const renModelDrawTotals models = renModel_DrawTotals();
    // The casts make each argument match %llu: on 64-bit Linux uint64_t is unsigned long, a
    // different type, and a variadic call converts nothing by itself.
    RunReport_Line(
        "render models: %llu drawn by their jobs (%llu seen by no view), %llu part draws, %llu "
        "draw items, %llu draw packets, %llu text meshes left to their text objects; the headless layer's "
        "indexed draws: %llu",
        static_cast<unsigned long long>(models.submitted), static_cast<unsigned long long>(models.gated),
        static_cast<unsigned long long>(models.parts), static_cast<unsigned long long>(models.items),
        static_cast<unsigned long long>(models.packets), static_cast<unsigned long long>(models.textMeshes),
        static_cast<unsigned long long>(d3d11::CallCount(d3d11::Method::kDrawIndexed) +
                                        d3d11::CallCount(d3d11::Method::kDrawIndexedInstanced) +
                                        d3d11::CallCount(d3d11::Method::kDrawIndexedInstancedIndirect)));
    RunReport_Line("render models: %llu drawn with their owner's skeleton joints, %llu skinned draw items",
                   static_cast<unsigned long long>(models.jointed),
                   static_cast<unsigned long long>(models.skinned));
    RunReport_Line(
        "decals: %llu records over the run, %llu (decal, bucket) pairs drawn, %llu draw-list entries, "
        "%u records refused",
        static_cast<unsigned long long>(renDecal_RecordedTotal()),
        static_cast<unsigned long long>(renDecal_DrawnPairs()),
        static_cast<unsigned long long>(renDecal_DrawEntries()), renDecal_RefusedRecords());
    // Serves only to look up the name printed below; if the order of the passes changes, this
    // index has to follow.
    constexpr int32_t kFirstCustomTargetPass = 83;
    const renCustomTargetPassTotals customTargets = renCustomTargetPass_Totals();
    RunReport_Line(
        "custom targets: %llu views run by their passes (\"%s\" the first), %llu colour targets cleared",
        static_cast<unsigned long long>(customTargets.views), renGetPassName(kFirstCustomTargetPass),
        static_cast<unsigned long long>(customTargets.clears));
    const renStaticDrawTotals statics = renStaticMesh_DrawTotals();
    RunReport_Line(
        "static meshes: %llu set draws, %llu draw items, %llu instanced packets of %llu instances, "
        "%llu items refused, %llu culling candidates",
        static_cast<unsigned long long>(statics.sets), static_cast<unsigned long long>(statics.items),
        static_cast<unsigned long long>(statics.packets), static_cast<unsigned long long>(statics.instances),
        static_cast<unsigned long long>(statics.refused),
        static_cast<unsigned long long>(statics.candidates));
    // The compute passes (particles, wind, voxels, post effects) show here: headless, they draw nothing.
    RunReport_Line("compute: the headless layer's dispatches: %llu",
                   static_cast<unsigned long long>(d3d11::CallCount(d3d11::Method::kDispatch) +
                                                   d3d11::CallCount(d3d11::Method::kDispatchIndirect)));
    // Only the player's graphics part goes here. The player itself is stopped in the next row,
    // when the device is already gone, so whatever it holds on the device must be released now.
    VideoPlayer_ReleaseBackend();
    TextureServer_ReleaseGpuTextures();
    renPsdInstancePool::Shutdown();
    WeaponServices_ReleaseTrailDraws();
    // The views go before the passes and render targets released further down.
    renDestroyBuiltinViews();
    renModelServer_ReleaseGpuBuffers();
    particle::ReleaseGpu();
    WindField_ReleaseGpu();
    WindServer_ReleaseLeavesBuffers();
    renDecalMesh_Release();
    CustomTargetRegistry_ReleaseTargetObjects();
    TextRender_ShutdownBuffers(); // the text system itself may outlive the device
    renDestroyPasses();
    renReleasePostEffectTextures();
    renReleaseTargets();
    Render_ReleaseMainContexts();
    renDrawList().Release();
    // The back end's device goes before the window it was made for (it takes the window along).
    Dx_Shutdown();
    Window_Destroy();
}
// Runs after the graphics shutdown, so neither call may count on a device.
void VideoPlayer() {
    VideoPlayer_Stop();
    VideoPlayer_Shutdown();
}
void EffectMonitors() {
    ScriptNode_DeactivateAllDetached(); // every detached node, the effect monitors among them
}
void SoundServer() {
    // Looked up beforehand, because after DestroyServer the table no longer shows whether there
    // was a server. The report is then made only for one that was really destroyed.
    const bool existed = svrGetServer(11) != nullptr;
    DestroyServer(11);
    if (existed) SoundServer_ReportShutdown();
}
void EffectHeap() {
    EffectHeap_Release();
}
void NamedPools() {
    NamedPoolRegistry_Release();
}
// The texture and model systems gave up their GPU resources in GraphicsBackEnd, so these servers
// are destroyed after the device. Any of the three may be absent.
void AnimationTextureModelServers() {
    DestroyServer(2);
    DestroyServer(21);
    DestroyServer(12);
}
void PhysicsHeap() {
    // The worlds come from the main heap: they go before the exit's heap check.
    physics::ReleaseWorlds();
    physics::Shutdown();
}
void ExternalFileLoader() {
    // Pending reads end before the buffers they write into are freed.
    ExternalFileLoader_Cancel();
    ExternalFileLoader_Shutdown();
}
void Input() {
    Input_Shutdown();
}
// Close to the end, after the telemetry and save rows have finished.
void StoreClient() {
    Store_Shutdown();
}
void LeaveImmediateScope() {
    svrLeaveImmediateScope();
}

// The order is the contract; the texts are only labels and may name just part of a row's work.
// "Settings_WriteBack" also shuts down the saves and gameplay, and "Dx_Shutdown" covers the whole
// graphics release and the window.
constexpr AppStep kShutdownSteps[] = {
    {"ClearRootInUseMark", &ClearRootInUseMark},
    {"StopTextureStreamer", &StopTextureStreamer},
    {"svrEnterImmediateScope", &EnterImmediateScope},
    {"Telemetry_GameEnd", &TelemetryGameEnd},
    {"DrainTelemetry", &DrainTelemetry},
    {"Settings_WriteBack", &SettingsAndSaves},
    {"FreeUiNotifications", &UiNotifications},
    {"evtServer_RemoveTokenCallback", &TokenCallback},
    {"Dx_Shutdown", &GraphicsBackEnd},
    {"VideoPlayer_Release", &VideoPlayer},
    {"DeactivateEffectMonitors", &EffectMonitors},
    {"DestroySoundServer", &SoundServer},
    {"EffectHeap_Release", &EffectHeap},
    {"NamedPoolRegistry_Release", &NamedPools},
    {"DestroyAnimationTextureModelServers", &AnimationTextureModelServers},
    {"Physics_ReleaseHeap", &PhysicsHeap},
    {"ExternalFileLoader_Shutdown", &ExternalFileLoader},
    {"Input_Shutdown", &Input},
    {"SteamAPI_Shutdown", &StoreClient},
    {"svrLeaveImmediateScope", &LeaveImmediateScope},
};
// Adding or removing a row stops the build here, a reminder to update the count of 20 that
// engine_main.h gives as well.
static_assert(std::size(kShutdownSteps) == 20);

} // namespace

// Called by the first stop step, while the HTTP queue and networking are still up; the telemetry
// rows depend on that to finish their requests.
void Engine_Shutdown() {
    StepList_Run("shutdown", kShutdownSteps, std::size(kShutdownSteps));
}
