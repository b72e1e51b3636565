// The "AnimDriver" class: a named input of a game object's animation blend tree. A box is made
// anew for every push and names an engine-side slot {name (31 characters), object id,
// referenced} that the requests write and the box reads, so no request ever holds a pointer into
// Lua memory: a box collected before its reference request ran leaves the slot for that request
// to free, and no reference is taken without a box to release it. Getters "Value" and "ValueX"
// give component 0 of the driver's current value, "ValueY" 1, "ValueZ" 2, "ValueW" 3 (nothing
// when it cannot be read); writes ("Value".."ValueW" one component, "ValueVec" all four; NaN and
// infinities go as 0) post SetAnimDriverValueRequest; "__gc" posts the release once the
// reference was taken; "__eq" compares object and name. VM thread (the game thread); the slot
// table is also touched by finalizers on the collector's worker (under its lock).
//
//   LuaPushAnimDriver(L, object, "Aim_Pitch");   -- a box; its RefAnimDriverRequest is posted
//   aim.ValueVec = Vector.New(0, 1, 0)          -- x, y, z and w = 0, mask 15
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;
class goGameObject;

/// Attaches the getters, setters, metamethods and text to the class; once, before any VM exists.
void LuaAnimDriverClassInit();

/// Pushes a new box for the object's driver (nil for no object) and posts its reference request;
/// raises "No active request queue available" without a queue scope.
void LuaPushAnimDriver(lua_State* L, goGameObject* object, const char* name);

/// What the box stands for while it is valid (its object id valid, no sub-object bits, and
/// resolving).
struct LuaAnimDriverTarget {
    char name[32];
    uint64_t object;
    bool referenced;
};
/// The box's target, or false for another value or an invalid box.
bool LuaToAnimDriver(lua_State* L, int index, LuaAnimDriverTarget* out);

/// AnimDriver_ReadValue, the Lua host's animDriverValue: the box at argument 1's driver value. A
/// built-in driver (the animation system's list) is read through the object's controller, any
/// other name from the object's animation client's named drivers. False: nothing to read.
bool LuaAnimDriver_ReadValue(lua_State* L, float out[4]);

/// What the requests' Execute asks of the game-object API's animation-driver operations; a null
/// entry does nothing (no reference is then taken).
struct LuaAnimDriverOps {
    /// Registers a reference on the object's driver; true when one was taken.
    bool (*reference)(uint64_t object, uint64_t nameHash) = nullptr;
    void (*setValue)(uint64_t object, uint64_t nameHash, uint32_t mask, const float value[4]) = nullptr;
    void (*release)(uint64_t object, uint64_t nameHash) = nullptr;
};
void LuaAnimDriverOps_Set(const LuaAnimDriverOps* ops);

/// Takes the reference for the box's slot: referenced once taken; a slot whose box is already
/// collected is freed instead.
struct RefAnimDriverRequest : RequestWithType<RefAnimDriverRequest> {
    RefAnimDriverRequest(uint32_t slotIndex, uint32_t slotGeneration)
        : slot(slotIndex), generation(slotGeneration) {}
    void Execute(RequestContext* context) override;
    uint32_t slot;
    uint32_t generation;
};

/// Writes the components whose bit (0 x .. 3 w) is set.
struct SetAnimDriverValueRequest : RequestWithType<SetAnimDriverValueRequest> {
    void Execute(RequestContext* context) override;
    uint64_t object = 0;
    uint64_t nameHash = 0;
    uint32_t mask = 0;
    float value[4] = {};
};

struct ReleaseAnimDriverRequest : RequestWithType<ReleaseAnimDriverRequest> {
    void Execute(RequestContext* context) override;
    uint64_t object = 0;
    uint64_t nameHash = 0;
};

/// Slots in use (tests, the run report).
uint32_t LuaAnimDriver_LiveSlots();
