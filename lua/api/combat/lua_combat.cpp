/*
 * Implements the functions of the Lua combat class and the table that binds them to their names.
 * LuaCombat_GetDescriptor fills that table once and attaches it to the class. Calls that create or
 * remove arrows and beams check their arguments at once, then post a request that acts later and
 * refers to objects by id. Combat status, difficulty and killing the player take effect within the
 * call itself.
 */
#include "lua/api/combat/lua_combat.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/ai_script_helpers.h"
#include "gameplay/pickups/combat_status.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "lua/api/combat/lua_beam.h"
#include "lua/api/combat/lua_combat_collision.h"
#include "lua/api/combat/lua_concussion.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_pendulum.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "save/game_state.h"

#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

constexpr const char* kDifficultyNames[4] = {"kEasy", "kNormal", "kHard", "kImpossible"};

// The rows are picked by position, so the order of kLuaPendulumFunctions must match the names
// given to indices 0 to 3 in FillRows.
LuaClassFunction PendulumRow(int index) {
    return kLuaPendulumFunctions[index].func;
}

// The extra entry is the null row that ends the list. The table is all zero until FillRows has
// run.
constinit LuaClassFunctionEntry g_rows[kLuaCombatFunctionCount + 1] = {};
std::once_flag g_filled;

// Runs under call_once. The local list pairs names with functions, and the hash of each name is
// computed here so that it cannot drift from the text.
void FillRows() {
    const struct {
        const char* name;
        LuaClassFunction function;
    } order[kLuaCombatFunctionCount] = {
        {"CreateBeam", &LuaCombat_CreateBeam},
        {"CreatePendulum", PendulumRow(0)},
        {"DestroyPendulum", PendulumRow(1)},
        {"ReleasePendulum", PendulumRow(2)},
        {"PushPendulum", PendulumRow(3)},
        {"AddSubObjectCombatCollision", &LuaCombat_AddSubObjectCombatCollision},
        {"RemoveSubObjectCombatCollision", &LuaCombat_RemoveSubObjectCombatCollision},
        {"PlayConcussion", &LuaCombat_PlayConcussion},
        {"EmitArrow", &LuaCombat_EmitArrow},
        {"RemoveArrows", &LuaCombat_RemoveArrows},
        {"GetCombatStatus", &LuaCombat_GetCombatStatus},
        {"SetCombatStatus", &LuaCombat_SetCombatStatus},
        {"InteractOverrideCombatStatus", &LuaCombat_InteractOverrideCombatStatus},
        {"TurnOnAndLockCombatStatus", &LuaCombat_TurnOnAndLockCombatStatus},
        {"UnlockCombatStatus", &LuaCombat_UnlockCombatStatus},
        {"SetDifficulty", &LuaCombat_SetDifficulty},
        {"GetDifficulty", &LuaCombat_GetDifficulty},
        {"GetDifficulties", &LuaCombat_GetDifficulties},
        {"KillPlayer", &LuaCombat_KillPlayer},
        {"ForceBloodDecayInCombat", &LuaCombat_ForceBloodDecayInCombat},
        {"SetBloodDecayMultiplier", &LuaCombat_SetBloodDecayMultiplier},
    };
    for (uint32_t i = 0; i < kLuaCombatFunctionCount; ++i)
        g_rows[i] = {StringHash64(order[i].name), order[i].name, order[i].function};
    g_rows[kLuaCombatFunctionCount] = {0, nullptr, nullptr};
    LuaClass_AttachRows(&g_LuaClassCombat, kLuaRowsFunctions, g_rows);
    // Done together with the combat rows, so the beam class has its collector before CreateBeam
    // can be reached through them.
    LuaBeam_RegisterClass();
}

// Follows Lua's own rule: nil, false and a missing argument are false, while 0 and the empty
// string are true.
bool Truth(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

// Pushes t[key] of the table at argument 1.
int Field(lua_State* L, const char* key) {
    // The value stays on the stack, so each caller has to pop it or reset the top later.
    lua_getfield(L, 1, key);
    return lua_type(L, -1);
}

// A joint number from Lua: numbers and numeric strings truncate towards zero; anything else is 0.
// A value no joint index can hold reads as INT32_MIN, which no skeleton has.
int32_t JointNumber(lua_State* L, int index) {
    if (!lua_isnumber(L, index)) return 0;
    const double v = std::trunc(static_cast<double>(lua_tonumber(L, index)));
    // Written as a negated range test so that NaN, which fails every comparison, is turned away
    // too; casting it would be undefined. 2.9 gives 2 and -1.5 gives -1.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

arrows::F3 XYZ(const float v[4]) {
    return {v[0], v[1], v[2]};
}

} // namespace

// Reads the argument table into a local request and copies it to out at the very end, so a Lua
// error on the way leaves out untouched. The creator or the level decides which wad context the
// tweak is sought in, and the target is either an object or a point.
void LuaCombat_ReadEmitArrow(lua_State* L, arrows::EmitArrowRequest* out) {
    // Makes sure index 1 exists, so that a call without arguments meets nil there and not a value
    // pushed later.
    if (lua_gettop(L) < 1) lua_settop(L, 1);
    const int top = lua_gettop(L);
    arrows::EmitArrowRequest request;

    Field(L, "Tweak");
    if (lua_type(L, -1) == LUA_TNUMBER) (void)lua_tolstring(L, -1, nullptr); // its text, in place
    const char* tweakName = luaL_checklstring(L, -1, nullptr);
    // The name stays on the stack (and alive) until the lookup below.

    wadContext* heap = nullptr;
    Field(L, "Creator");
    goGameObject* creator = LuaToGameObject(L, -1);
    lua_pop(L, 1);
    if (creator != nullptr) {
        heap = goGameObject_GetPackageContext(creator);
        const int kind = Field(L, "CreatorEmitJoint");
        // Other types, nil included, leave the start joint at its default. A number is taken as
        // the text of a joint name, not as an index.
        if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
            const char* joint = lua_tolstring(L, -1, nullptr);
            if (creator->skeleton == nullptr)
                luaL_error(L, "Creator '%s' has no skeleton!", creator->GetName());
            request.startJoint = anmSkeleton_FindJoint(creator->skeleton, joint);
            if (request.startJoint < 0)
                luaL_error(L, "Joint '%s' does not exist for Creator '%s'!", joint, creator->GetName());
        }
        // Popped only now because the joint's text belongs to this stack value and the error
        // message above still needs it.
        lua_pop(L, 1);
        request.shooter = GameObjectId_Of(creator);
    } else {
        // Without a creator the level supplies the context, and the request keeps its default
        // shooter.
        Field(L, "Level");
        heap = LuaToLevelContext(L, -1);
        lua_pop(L, 1);
    }

    float v[4] = {};
    // Optional, but strict when present: nil leaves the start transform unused, and a value that
    // is not a vector raises an error.
    if (Field(L, "EmitLocation") != LUA_TNIL) {
        if (!LuaToVector(L, -1, v)) LuaRaiseUnboxError(L, -1, &g_LuaClassVector);
        request.useStartTransform = true;
        request.startTransform.p = XYZ(v);
    }
    lua_pop(L, 1);
    Field(L, "EmitOffset");
    if (LuaToVector(L, -1, v)) request.startOffset = XYZ(v); // anything else leaves no offset
    lua_pop(L, 1);

    Field(L, "Target");
    goGameObject* target = LuaToGameObject(L, -1);
    lua_pop(L, 1);
    if (target != nullptr) {
        request.target = GameObjectId_Of(target);
        // -1 stands for no joint and passes the check below. For a skeleton of 20 joints, 0 to 19
        // pass and 20 raises; a target without a skeleton has 0 joints, so every real index
        // raises.
        if (Field(L, "TargetJointId") != LUA_TNIL) request.targetJoint = JointNumber(L, -1);
        lua_pop(L, 1);
        // Only a joint the target's skeleton has may be read (or later aimed at).
        const int32_t joints = target->skeleton != nullptr ? target->skeleton->jointCount : 0;
        if (request.targetJoint != -1 && (request.targetJoint < 0 || request.targetJoint >= joints))
            luaL_error(L, "Joint '%d' does not exist for Target '%s'!", int(request.targetJoint),
                       target->GetName());
        // Starts at zero, which is what remains when the script gives no position.
        float p[4] = {};
        if (Field(L, "JointSpaceTargetPosition") != LUA_TNIL && !LuaToVector(L, -1, p))
            LuaRaiseUnboxError(L, -1, &g_LuaClassVector);
        lua_pop(L, 1);
        // With a joint, the position goes through the inverse of the joint's world matrix as it
        // stands at this call. Without one it is stored as given.
        if (request.targetJoint != -1) {
            Mat44 world, inverse;
            target->skeleton->GetJointWorldMatrix(&world, request.targetJoint);
            Mat44_InverseAffine(&inverse, world);
            const Vec4 local = Mat44_Transform(Vec4_Set(p[0], p[1], p[2], p[3]), inverse);
            request.targetOffset = {Vec4_GetX(local), Vec4_GetY(local), Vec4_GetZ(local)};
        } else {
            request.targetOffset = XYZ(p);
        }
    } else {
        // With no target object this field is required: nil raises the unbox error as well.
        Field(L, "TargetLocation");
        if (!LuaToVector(L, -1, v)) LuaRaiseUnboxError(L, -1, &g_LuaClassVector);
        lua_pop(L, 1);
        request.hasTargetPoint = true;
        request.targetPoint = XYZ(v);
    }

    // The lookup has to wait until here because the context comes from the creator or level read
    // above.
    request.arrow = static_cast<const dc::tArrow*>(Wad_FindAssetByName(tweakName, heap, kArrowTweakKind));
    if (request.arrow == nullptr) luaL_argerror(L, 1, "Couldn't find tweak in the wad context");
    Field(L, "PlayerCommand");
    // Only the boolean true turns this on; 1 or "true" leaves it off.
    request.reportOutcome = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0;
    request.heap = heap;
    // Drops the tweak name and the last field, so the caller gets its stack back at the height it
    // had.
    lua_settop(L, top);
    *out = request;
}

int LuaCombat_EmitArrow(lua_State* L) {
    arrows::EmitArrowRequest request;
    LuaCombat_ReadEmitArrow(L, &request);
    (void)LuaPostRequest(L, request);
    return 0;
}

// Returns the box at once, still at slot -1; the beam itself is made when the queued request runs
// and writes into that box. A bad object, name or definition raises before a box exists.
int LuaCombat_CreateBeam(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassGameObject);
    const char* name = luaL_checkstring(L, 2);
    const void* attack =
        Wad_FindAssetByName(name, goGameObject_GetPackageContext(object), kBeamDefinitionKind);
    if (attack == nullptr) return luaL_error(L, "action beam attack is nullptr for LuaCombat CreateBeam()");
    RequestQueue* queue = LuaGetRequestQueue(L); // raises without a queue, before any box exists
    int32_t* slot = LuaNewBeam(L);
    // Pinned until the request has written the slot: a box collected first would be written
    // after it is freed.
    LuaPinUserdata(L, -1);
    // The request keeps the main thread and not L, because L may be a coroutine that is collected
    // before the request runs. Both share one registry, so the pin made through L can be undone
    // through the main state.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    // Leaves the box on top again as the value to return.
    lua_pop(L, 1);
    CreateBeamRequest request;
    request.ownerId = GameObjectId_Of(object);
    request.definition = attack;
    request.slot = slot;
    request.generation = LuaBeamGenerationField(slot);
    request.state = main;
    if (queue->Push(request) == nullptr) LuaUnpinUserdata(main, slot); // no room: the box stays at -1
    return 1;
}

int LuaCombat_RemoveArrows(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassGameObject);
    arrows::RemoveArrowsRequest request;
    request.object = GameObjectId_Of(object);
    (void)LuaPostRequest(L, request);
    return 0;
}

// Call this before relying on LuaCombat_Rows, since the first call is what fills the rows. Later
// calls just return the descriptor.
LuaClassDesc* LuaCombat_GetDescriptor() {
    std::call_once(g_filled, &FillRows);
    return &g_LuaClassCombat;
}

const LuaClassFunctionEntry* LuaCombat_Rows() {
    return g_rows;
}

int LuaCombat_GetCombatStatus(lua_State* L) {
    lua_pushboolean(L, CombatStatus_IsInCombat() ? 1 : 0);
    return 1;
}

int LuaCombat_SetCombatStatus(lua_State* L) {
    CombatStatus_SetForced(Truth(L, 1));
    return 0;
}

int LuaCombat_InteractOverrideCombatStatus(lua_State* L) {
    CombatStatus_SetSuspended(Truth(L, 1));
    return 0;
}

// Sets the same forced flag as SetCombatStatus(true); there is no separate lock state here.
int LuaCombat_TurnOnAndLockCombatStatus(lua_State*) {
    CombatStatus_SetForced(true);
    return 0;
}

// Clears that shared flag, so it also ends a status forced through SetCombatStatus(true).
int LuaCombat_UnlockCombatStatus(lua_State*) {
    CombatStatus_SetForced(false);
    return 0;
}

int LuaCombat_SetDifficulty(lua_State* L) {
    const auto level = static_cast<int16_t>(static_cast<uint16_t>(luaL_checkinteger(L, 1)));
    // A level without settings would index past the difficulty tables.
    luaL_argcheck(L, level >= 0 && level <= 3, 1, "difficulty level outside 0..3");
    Difficulty_Set(level);
    return 0;
}

int LuaCombat_GetDifficulty(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int16_t>(Difficulty_Get())));
    return 1;
}

// Builds a new table on each call, so a script that changes it does not affect others. Lua counts
// from 1: key 1 holds "kEasy" and key 4 "kImpossible".
int LuaCombat_GetDifficulties(lua_State* L) {
    lua_newtable(L);
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(L, i + 1);
        lua_pushstring(L, kDifficultyNames[i]);
        lua_settable(L, -3);
    }
    return 1;
}

// Without a current player this raises an error, but a player without a creature is passed over
// quietly.
int LuaCombat_KillPlayer(lua_State* L) {
    goPlayer* player = goPlayer_Current();
    if (player == nullptr) return luaL_error(L, "trying to kill an invalid player");
    // None or nil selects the default cause; another value that is not an integer raises before
    // the creature is looked at.
    const int32_t cause =
        lua_isnoneornil(L, 1) ? kLuaCombatDefaultDeathCause : static_cast<int32_t>(luaL_checkinteger(L, 1));
    if (goSoldier* soldier = player->creature) (void)soldier->Die(false, cause);
    return 0;
}
