#include "generated/startup.h"

#include "core/system/uptime.h"
#include "core/threads/thread.h"
#include "core/threads/thread_init.h"
#include "framework/schema/schema.h"
#include "shim/d3d11/adapter_settings.h"

#include <iterator>

namespace {

void RegisterMainThread() {
    Thread_RegisterMain();
}

// The main thread's record comes first: everything after may ask whether it runs on it.
constinit const StartupStep kStartupSteps[] = {
    {"Thread_RegisterMain", &RegisterMainThread},
    {"Time_RecordStartTick", &Time_RecordStartTick},
    {"DxAdapterSettings_Init", &DxAdapterSettings_Init},
    {"dc::InstallSchema", &dc::InstallSchema},
    {"dc::BuildFieldIndex", &dc::BuildFieldIndex},
};

bool g_started = false;

} // namespace

const StartupStep* Startup_Steps(size_t* count) {
    *count = std::size(kStartupSteps);
    return kStartupSteps;
}

bool Startup_Run() {
    if (g_started) return false;
    g_started = true;
    for (const StartupStep& step : kStartupSteps) step.run();
    ThreadInit_Run();
    return true;
}
