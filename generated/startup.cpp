#include "generated/startup.h"

#include "app/boot/boot_packages.h"
#include "app/boot/early_boot.h"
#include "app/boot/exit_list.h"
#include "app/boot/run_report.h"
#include "app/boot/step_list.h"
#include "app/seams.h"
#include "app/window/key_events.h"
#include "cinematics/level_data_module.h"
#include "core/math/ranmar.h"
#include "core/system/timer.h"
#include "core/threads/thread.h"
#include "core/threads/thread_init.h"
#include "filesystem/async_file.h"
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/kinds/go_kind_statics.h"
#include "gameobjects/kinds/go_zipline.h"
#include "gameobjects/server/go_package_hooks.h"
#include "gameplay/camera/camera_statics.h"
#include "gameplay/compass/compass_system.h"
#include "generated/data_kinds.h"
#include "lua/api/nav/lua_nav_library.h"
#include "lua/lua_monitor.h"
#include "platform/store/store.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/dx_render_thread.h"
#include "render/dx11/dx_shader.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/curve_lookup_table.h"
#include "render/fx/fx_client_factory.h"
#include "render/fx/fx_statics.h"
#include "render/fx/kinds/fx_rumble.h"
#include "render/ren/views/ren_view.h"
#include "save/level_save_slot.h"
#include "shim/d3d11/adapter_settings.h"
#include "shim/store/local_store.h"

#include <iterator>

namespace {

using S = eSeam;

void RegisterMainThread() {
    Thread_RegisterMain();
}

// Two boot objects call the early boot; the first one constructed does the work.
constinit int g_firstBootObject = 0;
constinit int g_secondBootObject = 0;

void FirstBootObject() {
    EarlyBoot(&g_firstBootObject);
}

void SecondBootObject() {
    EarlyBoot(&g_secondBootObject);
}

// The store client the setting chooses, and the store object with its two callbacks: they
// exist before the early boot starts the client and outlive the engine's shutdown.
void StoreObject() {
    steam::ConfigureStoreFromEnvironment();
    Store_Construct();
    ExitList_Add("the store callbacks", &Store_DestroyCallbacks);
}

void SeedRendererRandom() {
    Ranmar_SeedFromTime(Ranmar_Renderer());
}

void SeedTelemetryRandom() {
    Ranmar_SeedFromTime(Ranmar_Telemetry());
}

void SeedProgramRandom() {
    Ranmar_SeedGlobalFromTime();
}

void RegisterDataKinds() {
    char words[200];
    DataKinds_Describe(DataKinds_Register(), words, sizeof words);
    RunReport_Line("data kinds: %s", words);
}

// The game flow's last timing point: its package steps measure from here.
void SetLastTimingPoint() {
    PackageSteps_SetTimingPoint(Timer_GetTicks());
}

// The render thread's events, lock and ring exist before any other thread does.
void ConstructRenderThread() {
    DxGetRenderThread();
}

// The compass state lives in static storage; this empties its tables, pools and flags.
// The camera's two collision probes ("soft" and "hard") with their hit blocks; the blocks go
// at exit.
void ConstructCameraQueryBuffers() {
    camera::CameraStatics_ConstructQueryBuffers();
    ExitList_Add("the camera collision probes", &camera::CameraStatics_DestroyQueryBuffers);
}

void ConstructCompass() {
    CompassSystem::Instance().Construct();
}

// The effect server's factory slots, the blend entries and the particle server's records go
// again at exit; the lookup tables and the wind vector hold nothing to release.
void EffectClientFactories() {
    fxClientFactories_Setup();
    ExitList_Add("the effect client factories", &fxClientFactories_Destroy);
}

void BlendEntryPool() {
    fxBlendEntryPool_Construct();
    ExitList_Add("the blend-entry pool", &fxBlendEntryPool_Destroy);
}

void ParticleServerRecords() {
    fxParticleServerRecords_Setup();
    ExitList_Add("the particle server's records", &fxParticleServerRecords_Destroy);
}

// The rumble blender lives for the run; its driver is the rumble script support's.
void RumbleBlender() {
    if (!fxRumble_Create()) return;
    ExitList_Add("the rumble blender", &fxRumble_Destroy);
}

// The simple object kinds' pools live in static storage: built in place here, each destroyed
// at exit in the reverse order of its row.
void ChainedObjectPool() {
    goChainedObjects_Construct();
    ExitList_Add("the chained-object pool", &goChainedObjects_Destroy);
}

void ClonePosePool() {
    goClonePose_ConstructTable();
    ExitList_Add("the clone-pose pool", &goClonePose_DestroyTable);
}

void RopeAndWorldRecords() {
    Zipline_ConstructTable();
    ExitList_Add("the rope records", &Zipline_DestroyTable);
    WorldRecords_Construct();
    ExitList_Add("the world records", &WorldRecords_Destroy);
}

// A row whose module is not built yet: its seam stands in, in the row's place.

template <S kSeam> void SeamRow() {
    Seam(kSeam);
}

// The main thread's record comes first: everything after may ask whether it runs on it. The
// adapter switch is read before the early boot sizes the heaps from the adapter's memory. Then
// the modules' rows in their fixed order, from the early boot to the program-wide generator,
// and the schema and its data types' classes after every module's rows. The script classes
// enter the class list in one row, in the order that fixes their type ids, where the first of
// them registered; the data types' classes follow them as the last row.
constinit const StartupStep kStartupSteps[] = {
    {"Thread_RegisterMain", &RegisterMainThread},
    {"DxAdapterSettings_Init", &DxAdapterSettings_Init},
    {"Store_Construct", &StoreObject},
    {"EarlyBoot", &FirstBootObject},
    {"AsyncFileQueue_Construct (3 queues)", &AsyncFile_ConstructDefaultQueues},
    {"RenderViewRecords_Setup", &renRenderViewRecords_Setup},
    {"CameraRecord_Construct", &camera::CameraStatics_ConstructRecord},
    // The 256 transform-slot records are the program file's (gameobjects/go_transform_slots.h).
    {"NameBuffer::Format \"None\"", &camera::CameraStatics_FormatNoneName},
    {"Ranmar_Init (renderer)", &SeedRendererRandom},
    {"LevelDataModule", &LevelDataModule_StartUp},
    {"GlobalDataModule", &GlobalDataModule_StartUp},
    {"Ranmar_Init (telemetry sampling)", &SeedTelemetryRandom},
    {"CameraQueryBuffer_Construct (2 buffers)", &ConstructCameraQueryBuffers},
    {"LuaCodeSideClasses_Register (engine .. AIUtil)", &LuaCodeSideClasses_Register},
    {"Monitor_ResetAll (255 monitor slots and 512 triggers set free)", &Monitor_ResetAll},
    // The 64 package state slots are the level save slots: the table is made in this state.
    {"WadAvailabilityRecord_Construct (64 records)", &LevelSaveSlots_ResetAll},
    {"NavMeshLibrary_Reset", &LuaRegisterNavMeshLibrary},
    {"EarlyBoot (second boot object)", &SecondBootObject},
    {"operator new (creature array)", &SeamRow<S::kStartup_CreatureSmallArray>},
    // The creatures' pending throwable list: empty, each record's throwable at its defaults.
    {"ThrowableDesc_InitDefaults (8 records)", &goCreature_ResetDeferredAttachments},
    {"CompassState_Setup", &ConstructCompass},
    {"UiCallbackContainers (2 of 40)", &SeamRow<S::kStartup_UiCallbackContainers>},
    {"LevelLibraryContainers", &SeamRow<S::kStartup_LevelLibraryContainers>},
    {"AnimationDriverRecords", &SeamRow<S::kStartup_AnimationDriverRecords>},
    {"AttachmentSystemRecord_Construct", &SeamRow<S::kStartup_AttachmentSystemRecord>},
    {"SystemRequestContainers (4 of 32)", &SeamRow<S::kStartup_SystemRequestContainers>},
    // So is the reactive controller table (gameobjects/creatures/ai/go_reactive_controller.h).
    {"SoldierCallbackContainer (91)", &SeamRow<S::kStartup_SoldierCallbackContainer>},
    {"DxRenderThread_Construct", &ConstructRenderThread},
    {"DxDlss_SetupStatics", &DxDlss_SetupStatics},
    {"DxShaderQueue_SetupStatics", &DxShaderQueue_SetupStatics},
    {"DxGpuMemoryPool_SetupStatics", &DxGpuMemoryPool_SetupStatics},
    {"fxClientFactory slots (0 NURBS curve, 1 poly-line)", &EffectClientFactories},
    {"CurveLookupTable_Construct (4096 and 1024 entries)", &CurveLookupTables_Setup},
    {"fxBlendEntryPool_Construct (2048 entries)", &BlendEntryPool},
    {"ParticleServerRecords (2 pass texture records, 3 records, zero vector)", &ParticleServerRecords},
    {"WindServer zero vector", &fxWindZeroVector_Setup},
    {"fxBlender_InstallPackageHooks", &fxBlender_InstallPackageHooks},
    {"fxRumble_Create (view 0, channel 11)", &RumbleBlender},
    {"DataKinds_Register", &RegisterDataKinds},
    {"Ranmar_SeedGlobalFromTime", &SeedProgramRandom},
    {"GameFlow last timing point", &SetLastTimingPoint},
    {"goGameObject_InstallPackageHooks", &goGameObject_InstallPackageHooks},
    {"goChainedObject pool (8) and the chained-object registry (64)", &ChainedObjectPool},
    {"goClonePose pool (200)", &ClonePosePool},
    {"RopeRecord pool (16) and WorldRecord pool (8)", &RopeAndWorldRecords},
    {"Registry dictionary (128)", &RegistryDictionary_Construct},
    {"LoadKeyboardLayoutA en-US", &KeyEvents_LoadKeyboardLayout},
    {"dc::InstallSchema", &dc::InstallSchema},
    {"LuaDataTypes_Register", &LuaDataTypes_Register},
};

constinit bool g_started = false;

} // namespace

const StartupStep* Startup_Steps(size_t* count) {
    *count = std::size(kStartupSteps);
    return kStartupSteps;
}

bool Startup_Run() {
    if (g_started) return false;
    g_started = true;
    for (const StartupStep& step : kStartupSteps) {
        StepTrace_Note("startup", step.name);
        step.run();
    }
    ThreadInit_Run();
    return true;
}
