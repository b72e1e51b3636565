// The Execute side of the "AnimDriver" requests: the object's animation client's named drivers.
// The owner must be a valid id of the object itself that resolves, with an animation client and
// a driver table; anything else does nothing. Game thread.
//
//   LuaAnimDriverOps_Install();   // start-up, after the class init
#pragma once

#include <cstdint>

/// RefAnimDriverRequest: holds the driver (anmDriverBank_FindDriver, kind 0); true when held.
bool LuaAnimDriver_Reference(uint64_t object, uint64_t nameHash);
/// SetAnimDriverValueRequest: the setter's mark (kind 1), the masked components, the mark's end.
void LuaAnimDriver_SetValue(uint64_t object, uint64_t nameHash, uint32_t mask, const float value[4]);
/// ReleaseAnimDriverRequest: ends the hold.
void LuaAnimDriver_Release(uint64_t object, uint64_t nameHash);
/// Gives the three to lua/api/lua_anim_driver_class.h's requests.
void LuaAnimDriverOps_Install();
