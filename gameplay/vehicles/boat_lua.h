// The Lua class "Boat": fifteen functions that scripts call with a game object (or what the Lua
// layer turns into one) to read and steer its boat, and the program-wide values they keep.
#pragma once

#include <cstdint>

namespace tb {

struct BoatLuaValues {
    uint64_t approachingBoat = 0; // GameObjectId, 0: none
    uint64_t cachedStoryBoat = 0;
};
BoatLuaValues& BoatLua_Values();

/// Attaches the sorted function table to "Boat" (once).
void BoatLua_Init();

} // namespace tb
