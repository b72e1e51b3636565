#include "generated/startup.h"

#include "app/early_boot.h"
#include "app/exit_list.h"
#include "app/key_events.h"
#include "app/step_list.h"
#include "core/math/ranmar.h"
#include "core/threads/thread.h"
#include "core/threads/thread_init.h"
#include "framework/schema/schema.h"
#include "framework/script/data_type_classes.h"
#include "gameobjects/go_package_hooks.h"
#include "generated/data_kinds.h"
#include "platform/store/store.h"
#include "shim/d3d11/adapter_settings.h"
#include "shim/store/local_store.h"

#include <iterator>

namespace {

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

void SeedProgramRandom() {
    Ranmar_SeedGlobalFromTime();
}

void RegisterDataKinds() {
    DataKinds_Register();
}

// The main thread's record comes first: everything after may ask whether it runs on it. The
// adapter switch is read before the early boot sizes the heaps from the adapter's memory; the
// schema and its data types' classes come after the modules' rows.
constinit const StartupStep kStartupSteps[] = {
    {"Thread_RegisterMain", &RegisterMainThread},
    {"DxAdapterSettings_Init", &DxAdapterSettings_Init},
    {"Store_Construct", &StoreObject},
    {"EarlyBoot", &FirstBootObject},
    {"EarlyBoot (second boot object)", &SecondBootObject},
    {"DataKinds_Register", &RegisterDataKinds},
    {"Ranmar_SeedGlobalFromTime", &SeedProgramRandom},
    {"goGameObject_InstallPackageHooks", &goGameObject_InstallPackageHooks},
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
