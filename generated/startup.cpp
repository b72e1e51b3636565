#include "generated/startup.h"

#include "core/threads/thread.h"
#include "core/threads/thread_init.h"
#include "shim/d3d11/adapter_settings.h"

#include <iterator>

namespace {

void RegisterMainThread() {
    Thread_RegisterMain();
}

// The main thread's record comes first: everything after may ask whether it runs on it.
constinit const StartupStep kStartupSteps[] = {
    {"Thread_RegisterMain", &RegisterMainThread},
    {"DxAdapterSettings_Init", &DxAdapterSettings_Init},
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
