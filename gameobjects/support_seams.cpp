/*
 * Forwards each call to a function pointer in one shared table, g_hooks, which can be swapped at
 * run time. Every forwarder tests its own entry first, so a partly filled table works: without a
 * hook the void calls do nothing and the others return 0, null or false.
 */
#include "gameobjects/support_seams.h"

namespace {
constinit goSupportSeamHooks g_hooks{};
} // namespace

// Copies the whole table, so the caller's may go out of scope afterwards. Nothing is merged: an
// entry left null in the new table drops the earlier hook.
void goSupportSeams_Install(const goSupportSeamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : goSupportSeamHooks{};
}

void tAnimSystem_ProcessBody(tAnimSystem* system) {
    if (g_hooks.animSystemProcess != nullptr) g_hooks.animSystemProcess(system);
}
void EffectMonitor_Release(void* monitor, float fadeTime) {
    if (g_hooks.effectMonitorRelease != nullptr) g_hooks.effectMonitorRelease(monitor, fadeTime);
}
float AttributeScale_EvaluateTerms(const dc::tModFloat* value, const goCreature* owner) {
    return g_hooks.evaluateTerms != nullptr ? g_hooks.evaluateTerms(value, owner) : 0.0f;
}
float* mdlClient_GetParamTable(goClient* model) {
    return g_hooks.paramTable != nullptr ? g_hooks.paramTable(model) : nullptr;
}
bool mdlClient_GetSwitchFlag(const goClient* model, uint8_t* flag) {
    // Without a hook *flag is not written, so read it only after a true result.
    return g_hooks.getSwitchFlag != nullptr ? g_hooks.getSwitchFlag(model, flag) : false;
}
void mdlClient_SetSwitchFlag(goClient* model, uint8_t flag) {
    if (g_hooks.setSwitchFlag != nullptr) g_hooks.setSwitchFlag(model, flag);
}
void AttachmentSystem_ForEachWeapon(void* system, void (*fn)(const goHeldWeapon&, void*), void* user) {
    if (g_hooks.forEachWeapon != nullptr) g_hooks.forEachWeapon(system, fn, user);
}
void msCreatureMeter_SetValue(ms::CreatureMeter* meter, float value, const void* source) {
    if (g_hooks.meterSetValue != nullptr) g_hooks.meterSetValue(meter, value, source);
}
void msMoveSystemMutable_CleanUpBody(ms::MoveSystemMutable* system) {
    if (g_hooks.mutableCleanUp != nullptr) g_hooks.mutableCleanUp(system);
}
