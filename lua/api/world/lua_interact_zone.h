// The "InteractZone" class: scripts put interaction zones on their objects. The zone records live
// in an engine pool of 1,024 (the active list's size); a box holds the slot and the zone's handle,
// so a dropped box never leaves the active list pointing into freed Lua memory. Creation and
// destruction are requests; "__gc" only marks the slot, and the game thread frees marked slots
// once a frame. Main thread.
//
//   LuaInteractZoneClassInit();                       // at start-up, before any VM
//   -- zone = game.InteractZone.New(chest, "Lid") zone:SetTags("Loot") zone:SetXZRange(0, 2)
//   LuaInteractZones_DrainDropped();                  // once a frame
#pragma once

#include <cstdint>

struct lua_State;
struct LuaClassDesc;
class InteractZone;

void LuaInteractZoneClassInit();
const LuaClassDesc* LuaInteractZoneClass();

/// The live zone of an "InteractZone" box (light or full) at the index, or null.
InteractZone* LuaToInteractZone(lua_State* L, int index);
/// The same, raising the unbox error for a value that is not a live zone.
InteractZone* LuaCheckInteractZone(lua_State* L, int index);
/// The handle of the live zone of the box at the index (0: none).
uint64_t LuaInteractZone_HandleOf(lua_State* L, int index);

/// Frees the zones whose boxes the collector dropped (unregistered first). Game thread.
void LuaInteractZones_DrainDropped();
/// Zones of the pool in use (live or awaiting their drop).
int32_t LuaInteractZones_PoolCount();
