/*
 * Keeps a fixed table of object and monitor pairs, packed at the front, with a count beside it.
 * Removal fills the gap with the last entry, so order is not kept and an index is good only until
 * the next removal. Releasing goes through the hooks, or through a default when none is set.
 */
#include "save/monitored_effect_list.h"

#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/creatures/support_seams.h"

namespace {

constinit MonitoredEffectEntry g_monitored[kMonitoredEffectCapacity] = {};
constinit int32_t g_monitoredCount = 0;
constinit MonitoredEffectHooks g_monitorHooks = {};

void* ResolveMonitor(TypedHandle handle) {
    // The tag must match before resolving, so a handle of another type never comes back as a
    // monitor.
    const uint32_t tag = *EffectMonitor_HandleType();
    if (handle == 0 || tag == 0 || TypedHandle_Tag(handle) != tag) return nullptr;
    return TypedHandle_Resolve(handle);
}

void RemoveAt(int32_t index) {
    // With 5 entries, removing index 1 moves entry 4 there and leaves 4. The index must be below
    // the count.
    g_monitored[index] = g_monitored[g_monitoredCount - 1];
    g_monitored[g_monitoredCount - 1] = {};
    --g_monitoredCount;
}

} // namespace

void MonitoredEffectList_InstallHooks(const MonitoredEffectHooks* hooks) {
    g_monitorHooks = hooks != nullptr ? *hooks : MonitoredEffectHooks{};
}

void MonitoredEffectList_Add(uint64_t objectKey, TypedHandle monitorHandle) {
    if (g_monitoredCount >= kMonitoredEffectCapacity) MonitoredEffectList_ReleaseAt(0);
    if (g_monitoredCount >= kMonitoredEffectCapacity) return; // a release that added entries back
    g_monitored[g_monitoredCount++] = {objectKey, monitorHandle};
}

void MonitoredEffectList_ReleaseAt(int32_t index) {
    if (index < 0 || index >= g_monitoredCount) return;
    // Resolved first, because RemoveAt overwrites this entry.
    void* monitor = ResolveMonitor(g_monitored[index].monitorHandle);
    RemoveAt(index);
    if (monitor == nullptr) return;
    if (g_monitorHooks.clearMonitored != nullptr) g_monitorHooks.clearMonitored(monitor);
    if (g_monitorHooks.release != nullptr)
        g_monitorHooks.release(monitor);
    else
        EffectMonitor_Release(monitor, 0.0f);
}

int32_t MonitoredEffectList_RemoveByHandle(TypedHandle monitorHandle) {
    for (int32_t i = 0; i < g_monitoredCount; ++i) {
        if (g_monitored[i].monitorHandle != monitorHandle) continue;
        RemoveAt(i);
        return i;
    }
    // A miss among 5 entries returns 5 and a match on the last returns 4, so compare with the
    // count taken before the call.
    return g_monitoredCount;
}

void MonitoredEffectList_ReleaseForObject(uint64_t objectKey) {
    // The last entry moves into a released place, so the same index is looked at again.
    for (int32_t i = 0; i < g_monitoredCount;) {
        if (g_monitored[i].objectKey == objectKey)
            MonitoredEffectList_ReleaseAt(i);
        else
            ++i;
    }
}

int32_t MonitoredEffectList_Count() {
    return g_monitoredCount;
}

const MonitoredEffectEntry& MonitoredEffectList_At(int32_t index) {
    // No range check: the caller keeps the index below the count.
    return g_monitored[index];
}

void MonitoredEffectList_Reset() {
    g_monitoredCount = 0;
    for (MonitoredEffectEntry& entry : g_monitored) entry = {};
}
