/*
 * Forwards calls to function pointers that can be installed at run time, and returns null or
 * false, or does nothing, while the matching pointer is null. Installing a whole table overwrites
 * every entry, including those set by the partial installers, so the later install wins.
 */
#include "gameobjects/creatures/support_seams.h"

namespace {
constinit goSupportSeamHooks g_supportHooks{};
using MonitorRelease = void (*)(void*, float);
// Kept apart from the hook table, so goSupportSeams_Install(nullptr) leaves it in place.
constinit MonitorRelease g_monitorRelease = nullptr;
} // namespace

void goSupportSeams_Install(const goSupportSeamHooks* hooks) {
    // The table is copied, so the caller's may be a local that dies right after the call.
    g_supportHooks = hooks != nullptr ? *hooks : goSupportSeamHooks{};
}

void goSupportSeams_InstallMoveSystemCleanUp(void (*cleanUp)(ms::MoveSystemMutable*)) {
    g_supportHooks.mutableCleanUp = cleanUp;
}

void goSupportSeams_InstallModelParams(float* (*paramTable)(goClient*),
                                       bool (*getSwitchFlag)(const goClient*, uint8_t*),
                                       void (*setSwitchFlag)(goClient*, uint8_t)) {
    g_supportHooks.paramTable = paramTable;
    g_supportHooks.getSwitchFlag = getSwitchFlag;
    g_supportHooks.setSwitchFlag = setSwitchFlag;
}

void tAnimSystem_ProcessBody(tAnimSystem* system) {
    if (g_supportHooks.animSystemProcess != nullptr) g_supportHooks.animSystemProcess(system);
}
void EffectMonitor_Release(void* monitor, float fadeTime) {
    // The table's hook takes precedence and is passed a null monitor too; the fallback runs just
    // when that hook is null, and skips null monitors.
    if (g_supportHooks.effectMonitorRelease != nullptr)
        g_supportHooks.effectMonitorRelease(monitor, fadeTime);
    else if (g_monitorRelease != nullptr && monitor != nullptr)
        g_monitorRelease(monitor, fadeTime);
}
void EffectMonitor_InstallRelease(void (*release)(void* monitor, float fadeTime)) {
    g_monitorRelease = release;
}
float* mdlClient_GetParamTable(goClient* model) {
    return g_supportHooks.paramTable != nullptr ? g_supportHooks.paramTable(model) : nullptr;
}
bool mdlClient_GetSwitchFlag(const goClient* model, uint8_t* flag) {
    return g_supportHooks.getSwitchFlag != nullptr ? g_supportHooks.getSwitchFlag(model, flag) : false;
}
void mdlClient_SetSwitchFlag(goClient* model, uint8_t flag) {
    if (g_supportHooks.setSwitchFlag != nullptr) g_supportHooks.setSwitchFlag(model, flag);
}
void msMoveSystemMutable_CleanUpBody(ms::MoveSystemMutable* system) {
    if (g_supportHooks.mutableCleanUp != nullptr) g_supportHooks.mutableCleanUp(system);
}
