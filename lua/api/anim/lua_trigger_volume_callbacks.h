// Trigger-volume callbacks: a script names the target whose "OnMarkerEnterZone" and
// "OnMarkerExitZone" hooks hear of objects entering and leaving a volume. One table (1,024
// entries in 1,025 slots keyed by the volume's GameObjectId); a zone event posts an
// ExecuteLuaTriggerVolumeCallbackRequest to the frame's trigger-volume queue, which runs after the
// animation-callback queue. Game thread; the zone events' post point is a seam until the entity
// system reports them.
//
//   LuaTriggerVolume_Register(volumeId, LuaCallbackTarget{LuaCallbackTarget::kLevel, wadId});
//   LuaTriggerVolume_OnZoneEvent(volume, other, userData, true);   // the entity system
#pragma once

#include "lua/lua_callback.h"
#include "lua/request.h"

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
