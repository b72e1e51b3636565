// The monitored effect list: one global list of 64 pairs {game object, effect monitor} for the
// effects scripts bind to spawned creatures, so that destroying or despawning a creature ends
// its monitors. Keys are GameObjectId_Of(object): an object that is not pooled is keyed 0.
// An entry is removed before its monitor is released, with the monitor's monitored flag
// cleared, so a monitor that ends at once does not remove a second entry. Main thread.
//
//   MonitoredEffectList_Add(GameObjectId_Of(creature), monitorHandle);
//   MonitoredEffectList_ReleaseForObject(GameObjectId_Of(creature));   // at its destruction
//   MonitoredEffectList_RemoveByHandle(handle);                         // the monitor ended itself
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

constexpr int32_t kMonitoredEffectCapacity = 64;

struct MonitoredEffectEntry {
    uint64_t objectKey;
    TypedHandle monitorHandle;
};

/// What the list calls in the script nodes' effect monitors. Null members: `release` ends the
/// monitor through EffectMonitor_Release (gameobjects/creatures/support_seams.h) with 0; `clearMonitored`
/// does nothing (the monitor class is not built yet).
struct MonitoredEffectHooks {
    void (*release)(void* monitor);
    void (*clearMonitored)(void* monitor);
};
void MonitoredEffectList_InstallHooks(const MonitoredEffectHooks* hooks);

/// When 64 entries are held, entry 0 is released first; then the pair is appended.
void MonitoredEffectList_Add(uint64_t objectKey, TypedHandle monitorHandle);
/// Removes the entry (the last one moves in), then ends its monitor when the handle still
/// resolves to an effect monitor. An index past the count does nothing.
void MonitoredEffectList_ReleaseAt(int32_t index);
/// Removes the first entry with the handle, releasing nothing; its index, or the count when
/// none matched.
int32_t MonitoredEffectList_RemoveByHandle(TypedHandle monitorHandle);
/// Releases and removes every entry of the object.
void MonitoredEffectList_ReleaseForObject(uint64_t objectKey);

int32_t MonitoredEffectList_Count();
const MonitoredEffectEntry& MonitoredEffectList_At(int32_t index);
/// Empties the list without releasing (start-up and tests).
void MonitoredEffectList_Reset();
