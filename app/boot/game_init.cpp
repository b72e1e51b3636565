#include "app/boot/game_init.h"
#include "lua/api/ui/lua_ui.h"

#include "anim/tree/anm_node_factory.h"
#include "app/boot/boot_options.h"
#include "app/boot/boot_packages.h"
#include "app/boot/crash_handler.h"
#include "app/boot/crash_metadata.h"
#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/gameplay_startup.h"
#include "app/boot/present_capture.h"
#include "app/boot/run_report.h"
#include "app/boot/server_creation.h"
#include "app/boot/step_list.h"
#include "app/boot/telemetry_client.h"
#include "app/boot/texture_startup.h"
#include "app/frame/action_rank_world.h"
#include "app/frame/frame_update.h"
#include "app/frame/lookat_world.h"
#include "app/seams.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/platform_services.h"
#include "app/window/display.h"
#include "app/window/input.h"
#include "app/window/window.h"
#include "core/memory/block_region.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/thread.h"
#include "engine/physics/physics_setup.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/chain/chain_seams.h"
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/typed_handle.h"
#include "lua/lua_server.h"
#include "platform/input/controller_layouts.h"
#include "platform/input/pad_list.h"
#include "platform/save/save_data.h"
#include "platform/store/store.h"
#include "platform/time/frame_clock.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_frame.h"
#include "render/dx11/dx_render_thread.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/kinds/fx_lighting_environment.h"
#include "render/passes/ren_pass_classes.h"
#include "render/passes/ren_pass_psd.h"
#include "render/passes/ren_post_chain.h"
#include "render/ren/draw/ren_custom_draws.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/ren_shader.h"
#include "render/ren/scene/ren_psd.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view_near_far.h"
#include "render/streaming/texture_streamer.h"
#include "render/textures/texture_server.h"
#include "resources/external_file_loader.h"
#include "resources/install_groups.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "save/save_stream.h"
#include "script/rumble/rumble.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_notification.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using S = eSeam;

constexpr uint32_t kAssetProjectSettings = 204;
constexpr uint32_t kAssetRenderSettings = 209;

constinit const char* g_environment = "none";
constinit void* g_nodePoolBlock = nullptr;

/// The render settings asset as packages store it.
struct RenderSettingsAsset {
    uint32_t blockSize;
    uint32_t totalBytes;
    float scale;
};

void DestroyPermanentRegistry() {
    NameRegistry_DestroyPermanent();
    wadReleaseCollection();
}

void ReleaseNodePool() {
    if (g_nodePoolBlock != nullptr) Mem_Free(g_nodePoolBlock);
    g_nodePoolBlock = nullptr;
}

bool Check() {
    Engine_ExitIfQuitting();
    return true;
}

bool StepDpiAware() {
    win32::SetProcessDPIAware();
    return true;
}
bool StepStore() {
    PlatformServices_Install();
    Store_Start(); // without a store the game goes on
    RunReport_Line("store: %s; save container \"%s\"",
                   Store_GetState() != 0 ? Store_GetUserIdText()
                                         : "none (off unless WYRM_STORE=local chooses the in-process one)",
                   SaveData_GetPath());
    CrashData_InstallCallbacks();
    return true;
}
bool StepSaveUiLookAt() {
    if (!UINotification_Create())
        tb::DebugPrintf("Game_Init: the UI's notification list runs without a lock\n");
    // The save buffers and the save-data queue; the first save-data step opens the container.
    if (SaveData_Init() == nullptr) tb::DebugPrintf("Game_Init: saves are not written this run\n");
    (void)EventNameRegistry::Get(); // the UI script's event names, built once
    LookAtGameWorld_Install();
    ActionRankGameWorld_Install();
    TimeDilationGame_Install();
    return true;
}
bool StepClonePoseRumble() {
    goClonePose_ResetTable();
    Rumble_Reset();
    return true;
}
bool StepResetServerTable() {
    svrResetServerTable();
    return true;
}
bool StepNodePool() {
    Check();
    HeapZone* root = Mem_GetRootHeap();
    g_nodePoolBlock = root != nullptr ? Mem_HeapAlloc(root, kHashIdNodePoolBytes, 16) : nullptr;
    if (g_nodePoolBlock == nullptr) {
        std::fprintf(stderr, "Wyrmfall: \"Root\" has no room for the hash-id node pool\n");
        std::exit(1);
    }
    HashIdNodePool_Init(g_nodePoolBlock, static_cast<int32_t>(kHashIdNodePoolBytes));
    ExitList_Add("the hash-id node pool", &ReleaseNodePool);
    return true;
}
void ApplySavedPlacement(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    win32::WINDOWPLACEMENT placement{};
    if (Window_GetPlacement(&placement, sizeof placement) != 0) return; // 0: filled
    placement.rcNormalPosition = {left, top, right, bottom};
    Window_SetPlacement(&placement, sizeof placement);
}
void SelectWindowMonitor() {
    EnumerateDisplayModes();
}

DxWindowServices MakeGameWindowServices() {
    DxWindowServices services{};
    services.create = &Window_Create;
    services.applyPlacement = &ApplySavedPlacement;
    services.setBorderless = &Window_SetBorderlessFullscreen;
    services.show = &Window_Show;
    services.handle = &Window_Handle;
    services.enumerateDisplayModes = &SelectWindowMonitor;
    services.quitAndDestroy = &Window_Destroy;
    services.pumpMessages = [](uint32_t* changes, uint32_t budget) {
        const bool open = Window_PumpMessages(changes, budget, false);
        if (!open) RunReport_Line("the window's quit message ends the run after frame %u", Frame_Number());
        return open;
    };
    services.clientSize = [](int32_t* width, int32_t* height) {
        *width = Window_ClientWidth();
        *height = Window_ClientHeight();
    };
    services.setClientSize = &Window_ResizeClient;
    services.isBorderless = &Window_IsBorderless;
    return services;
}

bool StepDevice() {
    // The back end makes the game window and shows it before the device itself.
    DxSetWindowServices(GameWindowServices());
    if (!Render_SetupFrameContexts(kRenderWidth, kRenderHeight)) {
        tb::DebugPrintf("Game_Init: the graphics device could not be created\n");
        Engine_MarkStartupFailure();
        return true;
    }
    RunReport_Line("graphics: \"%s\", %u MB, render thread running", DxGetAdapterDescription(),
                   DxGetVideoMemoryMB());
    PresentCapture_Start();
    // The frame's render targets follow the render size the back end reports.
    renSetEventPoster([](int32_t id) { UI_PostEvent(id); });
    DxSetResizeCallback([](uint32_t renderWidth, uint32_t renderHeight, uint32_t width, uint32_t height) {
        Display_SyncRendererUpscaling();
        renOnResize(renderWidth, renderHeight, width, height);
    });
    DxSetDisplayChangeCallback(&renOnDisplayChange);
    return true;
}
bool StepUi() {
    Check();
    UI_Reset();
    return true;
}
bool StepPads() {
    Check();
    CreatePads();
    ExitList_Add("the pads", &DestroyPads);
    const int32_t pads = Pads_List().count;
    RunReport_Line("pads: %d back end%s", pads, pads == 1 ? "" : "s");
    return true;
}
// The package steps: each reports the time since the last timing point and moves it.
bool StepTexturePacks() {
    TexturePacks_Open();
    PackageSteps_Report("TexturePack_Open");
    return true;
}
bool StepLodToc() {
    LodPacks_Open();
    PackageSteps_Report("LodPack_OpenToc");
    return true;
}
bool StepPermanentRegistry() {
    if (NameRegistry_CreatePermanent() == nullptr) {
        std::fprintf(stderr, "Wyrmfall: no room for the permanent name registry\n");
        std::exit(1);
    }
    ExitList_Add("the permanent name registry", &DestroyPermanentRegistry);
    return true;
}
bool StepNamedEntries() {
    NamedPoolRegistry_Build();
    return true;
}
bool StepBlenderSlots() {
    fxBlendEntryPool_Init();
    // The blenders freeze with the world: paused once the game has paused every server.
    fxBlender_SetWorldPausedQuery([] { return svrPaused != 0; });
    return true;
}
bool StepInput() {
    Input_Startup(kRenderWidth, kRenderHeight);
    return true;
}
bool StepMirror() {
    MirrorNode_Register();
    return true;
}
bool StepStaging() {
    if (!renTextureStreaming_CreateStaging())
        tb::DebugPrintf("Game_Init: the texture-streaming staging buffers could not be queued\n");
    return true;
}
bool StepLoaderInit() {
    if (!ExternalFileLoader_Init()) {
        std::fprintf(stderr, "Wyrmfall: no room for the package loader's ring and buffers\n");
        std::exit(1);
    }
    return true;
}
bool StepDmaAllocators() {
    if (!FrameMem_CreateDmaAllocators()) {
        std::fprintf(stderr, "Wyrmfall: the current heap has no room for the frame memory (%llu bytes)\n",
                     static_cast<unsigned long long>(MemConfig_FrameBytes()));
        std::exit(1);
    }
    return true;
}
bool StepServers() {
    svrCreateAllServers(); // the Lua server takes the packages' script chunks
    ExitList_Add("the servers", &svrDestroyAllServers);
    return true;
}
bool StepTypedHandles() {
    TypedHandle_ResetTable();
    return true;
}
bool StepBootPackage() {
    const bool loaded = BootPackage_Load();
    PackageSteps_Report("Load_R_System");
    if (loaded) return true;
    if (!Engine_IsQuitting()) std::printf("Can't load R_System.wad !!!\n");
    return false;
}
bool StepPhysicsSetup() {
    // Between loads the loader leaves the package that was current before it on top, so the
    // limits and the settings are looked up in the boot package itself.
    const void* limits = BootPackages_FindAsset(BootPackage_Context(), "GBL_KnmLimits",
                                                physics::kAssetKnmSettings, physics::kKnmSettingsBytes);
    Physics_CreateInHeapScope(limits, &BootPackages_Holds);
    unsigned long long bytes[physics::kNumWorlds];
    for (uint32_t i = 0; i < physics::kNumWorlds; ++i) bytes[i] = physics::WorldPoolBytes(i);
    RunReport_Line("physics: eight worlds (%s), pool bytes %llu %llu %llu %llu %llu %llu %llu %llu",
                   limits != nullptr ? "GBL_KnmLimits" : "default limits", bytes[0], bytes[1], bytes[2],
                   bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    Game_SetProjectEnvironment(
        BootPackages_FindAsset(BootPackage_Context(), "GBL_ProjectSettings", kAssetProjectSettings, 1));
    return true;
}
bool StepActivateBootContext() {
    if (!BootPackage_Activate())
        tb::DebugPrintf("Game_Init: the boot package's context could not be activated\n");
    PackageSteps_Report("ActivateBootContext");
    return true;
}
/// One line for what the passes looked up at start and the system package does not carry.
void ReportMissingSystemData() {
    const renMissingShaders shaders = renTakeMissingShaders();
    const char* const* textures = nullptr;
    const uint32_t textureCount = renMissingPostEffectTextures(&textures);
    char line[1000];
    if (RunReport_FormatMissingSystemData(shaders.names, shaders.files, shaders.fileCount, textures,
                                          textureCount, line, sizeof line) != 0)
        RunReport_Line("%s", line);
}
// What the colour-correction and lighting-environment blenders ask of texture resources: the
// owning package, the 864-byte coefficient block (kind B of the attached data) and the
// streamer's per-frame list of referenced textures.
void InstallEffectTextureHooks() {
    fxTextureHooks& hooks = fxTextureHooksRef();
    hooks.ownedBy = [](const void* texture, const wadContext* package) {
        const auto* t = static_cast<const renTexture*>(texture);
        return t->owner != nullptr && t->owner->ownerPackage == package;
    };
    hooks.attachedData = [](const void* texture, uint32_t* bytes) -> const void* {
        const auto* t = static_cast<const renTexture*>(texture);
        const bool attached = (t->flags & kTexExtraB) != 0 && t->extra != nullptr;
        *bytes = attached ? kFxLightingCoefficientBytes : 0;
        return attached ? t->extra : nullptr;
    };
    // The list holds records: a map that was not found has none to list.
    hooks.markUsed = [](const void* texture) {
        if (texture != nullptr)
            (void)renStreamRequests().Add(static_cast<const renTexture*>(texture), 16, false);
    };
}
// The chained objects' draw callbacks join the renderer's custom draws, and a chain finds the
// frame's link sink in the context those are called with; chains and lock-on cull against the
// main game view.
void InstallCustomDrawHooks() {
    goKindSeamHooks kinds = goKindSeams_Installed();
    kinds.customDrawAdd = &renCustomDraws_Add;
    kinds.customDrawRemove = &renCustomDraws_Remove;
    kinds.cullingPlanes = &CameraServices_MainViewCullingPlanes;
    goKindSeams_Install(&kinds);
    ChainSeamHooks chain{};
    chain.rendererSink = [](void* context) -> ChainLinkSink* {
        return context != nullptr ? static_cast<renCustomDrawContext*>(context)->chainLinks : nullptr;
    };
    ChainSeams_Install(&chain);
}
bool StepRendererCallbacks() {
    InstallEffectTextureHooks();
    InstallCustomDrawHooks();
    // The post-effect members are required: without one the frame would read a missing block.
    renViewNearFar_SetFrameSource(&Frame_Number); // its blends advance once an engine frame
    if (!renCreateBuiltinViews()) {
        std::printf("Game_Init: the renderer's post-effect chain could not be created\n");
        return false;
    }
    if (Dx_Running()) {
        renCreatePasses();
        renLoadPostEffectTextures();
        ReportMissingSystemData();
    }
    TexturePacks_ReportSampleTexture();
    Thread_RaiseMainPriority();
    return true;
}
bool StepGameplayStartup() {
    if (!Gameplay_Startup()) return false;
    // Scripts run from here on; packages that connect later start theirs as they connect. Their
    // per-frame work waits for the game flow's start level.
    LuaServer_AttachAll();
    return true;
}
bool StepFrameTimers() {
    FrameClock_Init();
    FrameClock_Update();
    RegisterBlendNodeFactories();
    return true;
}
bool StepBlendShapes() {
    // A missing shader is logged by the lookup; its deformers then record nothing.
    renPSDLoadShaders();
    renSetViewCallbackRoutine(&renPSDBatch);
    return true;
}
bool StepEffectHeap() {
    const void* asset = BootPackages_FindAsset(BootPackage_Context(), "GBL_RenderSettings",
                                               kAssetRenderSettings, sizeof(RenderSettingsAsset));
    if (asset == nullptr) {
        tb::DebugPrintf("Game_Init: no GBL_RenderSettings asset; the \"Effect Heap\" is not made\n");
        return true;
    }
    RenderSettingsAsset settings;
    std::memcpy(&settings, asset, sizeof settings); // package data keeps no alignment promise
    EffectHeap_Create(settings.blockSize, settings.totalBytes, settings.scale);
    return true;
}
bool StepTelemetrySession() {
    Session_CreateId();
    TelemetryClient_Start();
    return true;
}
bool StepCrashRanges() {
    CrashMetadata_SetStartupInfo();
    return true;
}
bool StepInUseMarks() {
    Heap_SetInUseMark(Mem_GetRootHeap(), true);
    if (wadContext* boot = BootPackage_Context()) Heap_SetInUseMark(boot->scope.heap, true);
    return true;
}
bool StepCheck() {
    return Check();
}

constexpr AppCheckedStep kGameInitSteps[] = {
    {"Check", &StepCheck},
    {"Window_SetDpiAware", &StepDpiAware},
    {"Store_Startup", &StepStore},
    {"SaveGame_Init", &StepSaveUiLookAt},
    {"ResetClonePosesAndRumble", &StepClonePoseRumble},
    {"svrResetServerTable", &StepResetServerTable},
    {"HashIdNodePool_Init", &StepNodePool},
    {"Render_SetupFrameContexts", &StepDevice},
    {"Ui_Reset", &StepUi},
    {"Pads_Create", &StepPads},
    {"TexturePack_Open", &StepTexturePacks},
    {"LodPack_OpenToc", &StepLodToc},
    {"NameRegistry_CreatePermanent", &StepPermanentRegistry},
    {"NamedPoolRegistry_Build", &StepNamedEntries},
    {"BlenderStateSlots_Init", &StepBlenderSlots},
    {"Input_Startup", &StepInput},
    {"Register_SCR_Mirror", &StepMirror},
    {"TextureStreaming_CreateStaging", &StepStaging},
    {"ExternalFileLoader_Init", &StepLoaderInit},
    {"FrameMem_CreateDmaAllocators", &StepDmaAllocators},
    {"svrCreateAllServers", &StepServers},
    {"TypedHandleTable_Init", &StepTypedHandles},
    {"Load_R_System", &StepBootPackage},
    {"Physics_Setup", &StepPhysicsSetup},
    {"ActivateBootContext", &StepActivateBootContext},
    {"Renderer_InstallCallbacks", &StepRendererCallbacks},
    {"Gameplay_Startup", &StepGameplayStartup},
    {"FrameTimers_Setup", &StepFrameTimers},
    {"BlendShapeShaders_Find", &StepBlendShapes},
    {"EffectHeap_Create", &StepEffectHeap},
    {"Session_CreateId", &StepTelemetrySession},
    {"CrashMetadata_WriteMemoryRanges", &StepCrashRanges},
    {"Heap_SetInUseMarks", &StepInUseMarks},
};
static_assert(std::size(kGameInitSteps) == 33);

} // namespace

DxWindowServices GameWindowServices() {
    return MakeGameWindowServices();
}

bool Render_SetupFrameContexts(uint32_t width, uint32_t height) {
    if (!Dx_Startup(width, height)) {
        Engine_SetQuitCode(1);
        return false;
    }
    // Both main graphics contexts are made now rather than by the first frame that records.
    Render_CreateMainContexts();
    // The back end's swap chain and render size, and the renderer's render and display sizes
    // with their aspect (16/9, inverse 0.5625), are this size now; the targets follow. The
    // back end keeps no frame rate or frame time: the frame timers' first step sets the
    // nominal 60 frames a second.
    renCreateTargets(width, height, width, height);
    return true;
}

bool Game_Init() {
    return StepList_RunChecked("gameinit", kGameInitSteps, std::size(kGameInitSteps));
}

const char* Game_ProjectEnvironment() {
    return g_environment;
}

void Game_SetProjectEnvironment(const void* projectSettings) {
    g_environment = "none";
    if (projectSettings == nullptr) return;
    const uint8_t first = *static_cast<const uint8_t*>(projectSettings);
    if (first == 7) g_environment = "orsk";
    if (first == 8) g_environment = "vask";
}

void Heap_SetInUseMark(HeapZone* heap, bool inUse) {
    if (heap == nullptr) return;
    if (inUse)
        heap->flags |= kHeapZoneInUseMark;
    else
        heap->flags &= ~kHeapZoneInUseMark;
}
