// Trigger-volume callbacks: a script names the target whose "OnMarkerEnterZone" and
// "OnMarkerExitZone" hooks hear of objects entering and leaving a volume. One table (1,024
// entries in 1,025 slots keyed by the volume's GameObjectId); a zone event posts an
// ExecuteLuaTriggerVolumeCallbackRequest to the frame's trigger-volume queue, which runs after the
// animation-callback queue. The entity system's marker pass posts the enters and exits of markers
// (EntityZoneHandlers_PostEnter / _PostExit); the frame flushes and prunes. Game thread.
//
//   LuaTriggerVolume_Register(volumeId, LuaCallbackTarget{LuaCallbackTarget::kLevel, wadId});
//   LuaTriggerVolume_OnZoneEvent(volume, other, userData, true);   // the entity system
#pragma once

#include "lua/hooks/lua_callback.h"
#include "lua/requests/request.h"

#include <cstdint>

class goGameObject;

constexpr char kOnMarkerEnterZone[] = "OnMarkerEnterZone";
constexpr char kOnMarkerExitZone[] = "OnMarkerExitZone";

/// Kind 0 removes the volume's entry, any other target sets it; false (nothing changed) when the
/// table is full.
bool LuaTriggerVolume_Register(uint64_t volumeId, const LuaCallbackTarget& target);
/// The volume's target, kind 0 for none.
LuaCallbackTarget LuaTriggerVolume_Find(uint64_t volumeId);
/// Empties the table (the game-state reset).
void LuaTriggerVolume_Reset();
/// An object entered (or left) the volume: queues the hook of the volume's target.
void LuaTriggerVolume_OnZoneEvent(goGameObject* volume, goGameObject* other, uint64_t userData, bool enter);

// The entity zone handlers over the same table: a script names an object's zone handler
// ("SetEntityZoneHandler"); the marker pass posts the enters and exits of markers; the frame
// flushes the queue once and prunes the table.

/// Empties the table and forgets the frame's queue.
void EntityZoneHandlers_Create();
void EntityZoneHandlers_Clear();
/// Kind 0 removes the object's entry, any other sets it; either way the object gets its
/// zone-callback flag. False, the table unchanged, when it is full ("dictionary is full, cannot
/// add another item", said once).
bool EntityZoneHandlers_Set(goGameObject* object, const LuaCallbackTarget& handler);
/// The owner's handler told of the marker's object and id entering (leaving) its zone: queued on
/// the frame's queue, made by the first post. The entry found (kind 0: nothing posted).
LuaCallbackTarget EntityZoneHandlers_PostEnter(goGameObject* owner, goGameObject* markerObject, uint64_t markerId);
LuaCallbackTarget EntityZoneHandlers_PostExit(goGameObject* owner, goGameObject* markerObject, uint64_t markerId);
/// Runs the queued requests in order and forgets the queue.
void EntityZoneHandlers_Flush();
/// Removes the entries whose object is gone or whose script does not run (kind 1: the object's
/// script client with a live state; kind 2: the package's); the count removed.
int32_t EntityZoneHandlers_Prune();
uint64_t EntityZoneHandlers_Count();

/// Calls the hook with the volume and the other object (resolved again: nil when gone) and the
/// user data.
struct ExecuteLuaTriggerVolumeCallbackRequest : RequestWithType<ExecuteLuaTriggerVolumeCallbackRequest> {
    ExecuteLuaTriggerVolumeCallbackRequest(const LuaCallbackTarget& target, const char* hook,
                                           goGameObject* volume, goGameObject* other, uint64_t userData);
    void Execute(RequestContext* context) override;
    LuaCallbackDescriptor callback;
    uint64_t volume;
    uint64_t other;
    uint64_t userData;
};
