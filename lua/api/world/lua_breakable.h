// The "Breakable" class: a breakable object's GameObjectId box (the GameObject box its
// breakable controller's class gives it), live while the id resolves to an object whose
// controller is a breakable. "Break" and "BreakAllStages" (an optional attacker: a "Creature",
// "Player" or "AI" value) and "Fix" check the breakable's state and post the break and fix
// requests; "Broken", "Stage", "NumStages" and "HitPoints" read it at once. Its base class is
// "GameObject". The requests and their Execute are the game-object API's: they are posted
// through LuaBreakableServices (null: nothing posted). VM thread (the game thread).
//
//   local crate = Level.FindGameObject("Crate01")
//   if not crate.Broken then crate:BreakAllStages(Player.Get()) end
#pragma once

#include <cstdint>

struct lua_State;
class goBreakable;

/// The game-object API's requests (BreakBreakableRequest, FixBreakableRequest) posted on the
/// running script's queue; null entries post nothing.
struct LuaBreakableServices {
    void (*postBreak)(lua_State* L, uint64_t objectId, uint64_t attackerHandle, bool allStages);
    void (*postFix)(lua_State* L, uint64_t objectId);
};
void LuaBreakable_SetServices(const LuaBreakableServices* services);

/// Attaches the methods, properties, metamethods and text to the descriptor; once, before any VM.
void LuaBreakableClassInit();
/// The breakable of a live "Breakable" value at the index, else null.
goBreakable* LuaToBreakable(lua_State* L, int index);
/// The same, or the unbox error naming "Breakable".
goBreakable* LuaCheckBreakable(lua_State* L, int index);
/// The text of a live breakable: "%s (%+5.3f %+5.3f %+5.3f)" with its object's name ("<null>"
/// without one) and world position; false (no text) for anything else.
bool LuaBreakable_Text(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length);
