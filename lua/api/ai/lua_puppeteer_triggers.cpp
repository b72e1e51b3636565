// The puppeteer's triggers, hooks, sequences with their waits, and the per-frame update.
#include "lua/api/ai/lua_puppeteer.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"

#include <vector>

namespace puppeteer_triggers {

// NewTrigger writes these to poi.type, and AddHook and AddWait branch on them: only an arrival
// takes an options table, and only an event takes a name to hash.
constexpr uint8_t kArrival = 1;
constexpr uint8_t kEngaged = 4;
constexpr uint8_t kComplete = 8;
constexpr uint8_t kEvent = 9;

// Leaves the new userdata on top of the Lua stack, where both callers read its index with
// lua_gettop. Lua owns the record, so the returned pointer is good only while the userdata stays
// reachable.
PuppeteerTrigger* NewTrigger(lua_State* L, uint8_t kind) {
    auto* record = new (Puppeteer_NewRecord(L, sizeof(PuppeteerTrigger))) PuppeteerTrigger{};
    record->poi.type = kind;
    if (kind == kArrival) record->poi.height = 5.0f;
    return record;
}

// A wait is stored as a table value under its record, and a nil value would store no entry, so a
// wait needs some function. UpdateOne resumes the sequence instead of calling it.
int WaitDoesNothing(lua_State*) {
    return 0;
}

// The record at `record`, its function at `function`.
void Puppeteer_AddTrigger(lua_State* L, wypLuaPOIClient* point, int record, int function, bool wait) {
    // Both indices must be absolute, because several values are pushed here before they are used.
    Puppeteer_PushTable(L, point);
    if (!lua_istable(L, -1)) luaL_error(L, "Puppeteer %s has no registry entry.", point->pointName);
    const int table = lua_gettop(L);
    // A hook is refused while a sequence exists, and a wait is accepted only from the sequence's
    // own coroutine, because the wait yields the state it is called on.
    lua_getfield(L, table, "sequence");
    if (!lua_isnil(L, -1)) {
        if (!wait) luaL_error(L, "Adding trigger to %s when in a sequence.", point->pointName);
        if (lua_tothread(L, -1) != L)
            luaL_error(L, "Puppeteer %s is in a sequence all commands must be added from the sequence.",
                       point->pointName);
    } else if (wait) {
        luaL_error(L, "Adding wait trigger to %s when not in a sequence.", point->pointName);
    }
    lua_pop(L, 1);
    lua_getfield(L, table, "triggers");
    const int triggers = lua_gettop(L);
    int count = 0;
    for (lua_pushnil(L); lua_next(L, triggers) != 0; lua_pop(L, 1)) ++count;
    // The point keeps a fixed array; a trigger past it would never be evaluated.
    if (count >= wypLuaPOIClient::kMaxTriggers)
        luaL_error(L, "Too many triggers in puppeteer %s.", point->pointName);
    // The record is the key and the function its value, so PushHook can find the function again
    // from the pointer the point reports.
    lua_pushvalue(L, record);
    lua_pushvalue(L, function);
    lua_rawset(L, triggers);
    // The array follows the table's traversal order: it decides which of two fired triggers wins.
    int n = 0;
    // Inserting a key can reorder a Lua table, so the array is rebuilt from the start instead of
    // being appended to.
    for (lua_pushnil(L); lua_next(L, triggers) != 0; lua_pop(L, 1))
        point->triggers[n++] = &static_cast<PuppeteerTrigger*>(lua_touserdata(L, -2))->poi;
    for (int i = n; i < wypLuaPOIClient::kMaxTriggers; ++i) point->triggers[i] = nullptr;
    ++*Puppeteer_Generation(point);
    point->triggerCount = n;
    point->fired = 0;
    lua_settop(L, table - 1);
}

// The arrival options at `index` (absent: the initial values).
void Puppeteer_ReadArrivalTrigger(lua_State* L, wypLuaPOIClient* point, PuppeteerTrigger* record, int index) {
    // Fills the record in place: the point's array already holds its address, so no second
    // registration is needed. An absent or non-table argument leaves the record as NewTrigger made
    // it, foot included.
    if (!lua_istable(L, index)) return;
    record->foot = 2;
    lua_getfield(L, index, "radius");
    if (!lua_isnil(L, -1)) {
        if (!lua_isnumber(L, -1)) luaL_error(L, "radius is not a number");
        record->poi.radius = float(lua_tonumber(L, -1));
    }
    lua_pop(L, 1);
    lua_getfield(L, index, "foot");
    if (!lua_isnil(L, -1)) {
        if (!lua_isnumber(L, -1)) luaL_error(L, "foot is not a number (should be game.Creature.Foot.eFoot).");
        record->foot = int32_t(lua_tointeger(L, -1));
    }
    lua_pop(L, 1);
    lua_getfield(L, index, "branch_name");
    if (!lua_isnil(L, -1)) {
        // A joint target wins: the point is where the branch must start to end at the joint.
        const char* branch = luaL_checkstring(L, -1);
        // Once branch_name is given, joint_name is required, since luaL_checkstring raises on nil.
        // pos is then not read at all, because this path returns early.
        lua_getfield(L, index, "joint_name");
        const char* joint = luaL_checkstring(L, -1);
        Mat44 world, local;
        char error[kPuppeteerErrorBytes] = {};
        if (!Puppeteer_ResolveJointTarget(point, branch, joint, &world, &local, error))
            luaL_error(L, "%s", error);
        record->poi.offset[0] = Vec4_GetX(local.r[3]);
        record->poi.offset[1] = Vec4_GetY(local.r[3]);
        record->poi.offset[2] = Vec4_GetZ(local.r[3]);
        lua_pop(L, 2);
        return;
    }
    lua_pop(L, 1);
    lua_getfield(L, index, "pos");
    if (!lua_isnil(L, -1)) {
        if (!LuaIsVector(L, -1)) luaL_error(L, "pos is not a vector");
        const Vec4 local = Puppeteer_ToObjectSpace(point, LuaToVectorPoint(L, -1));
        record->poi.offset[0] = Vec4_GetX(local);
        record->poi.offset[1] = Vec4_GetY(local);
        record->poi.offset[2] = Vec4_GetZ(local);
    }
    lua_pop(L, 1);
}

// Script arguments: the puppeteer, the function, then an options table for an arrival or a name
// for an event. Passing false to Puppeteer_AddTrigger makes the call fail while a sequence exists.
int AddHook(lua_State* L, uint8_t kind) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    luaL_argcheck(L, lua_isfunction(L, 2), 2, "Expected hook function.");
    PuppeteerTrigger* record = NewTrigger(L, kind);
    const int at = lua_gettop(L);
    Puppeteer_AddTrigger(L, point, at, 2, false);
    if (kind == kArrival) Puppeteer_ReadArrivalTrigger(L, point, record, 3);
    if (kind == kEvent) record->poi.eventHash = StringHash64NoCase(luaL_checkstring(L, 3));
    return 0;
}

int Puppeteer_ResumeWait(lua_State* L);

// The wait's common tail: the VM-wide wait state, then the yield.
int Wait(lua_State* L, wypLuaPOIClient* point, const PuppeteerTrigger* record) {
    lua_getglobal(L, "waittrigger");
    // waittrigger stays set when a wait ends, so a different value alone proves no conflict; the
    // pup global then tells whether it belonged to another puppeteer.
    const bool overwrites = !lua_isnil(L, -1) && lua_touserdata(L, -1) != record;
    lua_pop(L, 1);
    if (overwrites) {
        lua_getglobal(L, "pup");
        if (LuaToPuppeteer(L, -1) != point)
            tb::DebugPrintf("Puppeteer %s: its wait replaces another puppeteer's, which waits for ever\n",
                            point->pointName);
        lua_pop(L, 1);
    }
    lua_pushvalue(L, 1);
    lua_setglobal(L, "pup");
    // Light userdata compare by address, so this value can equal the activetrigger that UpdateOne
    // sets; a full userdata would not.
    lua_pushlightuserdata(L, const_cast<PuppeteerTrigger*>(record));
    lua_setglobal(L, "waittrigger");
    return lua_yieldk(L, 0, 0, &Puppeteer_ResumeWait);
}

// The wait returns once the delivered trigger is its own.
int Puppeteer_ResumeWait(lua_State* L) {
    int context = 0;
    (void)lua_getctx(L, &context);
    lua_settop(L, 0);
    lua_getglobal(L, "activetrigger");
    lua_getglobal(L, "waittrigger");
    const bool mine = lua_compare(L, 1, 2, LUA_OPEQ) != 0;
    lua_settop(L, 0);
    // Another trigger fired: yield again with the same continuation, so the script's wait call
    // does not return yet.
    if (!mine) return lua_yieldk(L, 0, 0, &Puppeteer_ResumeWait);
    lua_getglobal(L, "pup");
    if (wypLuaPOIClient* point = LuaToPuppeteer(L, 1)) Puppeteer_Clear(L, point);
    lua_settop(L, 0);
    return 0;
}

int AddWait(lua_State* L, uint8_t kind) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    uint64_t eventHash = 0;
    // The name is checked and hashed before the record is registered, so a wrong event argument
    // raises without leaving a trigger behind.
    if (kind == kEvent) eventHash = StringHash64NoCase(luaL_checkstring(L, 2));
    PuppeteerTrigger* record = NewTrigger(L, kind);
    const int at = lua_gettop(L);
    lua_pushcfunction(L, &WaitDoesNothing);
    Puppeteer_AddTrigger(L, point, at, at + 1, true);
    if (kind == kArrival) Puppeteer_ReadArrivalTrigger(L, point, record, 2);
    record->poi.eventHash = eventHash;
    return Wait(L, point, record);
}

// One resume with the puppeteer's object.
void Puppeteer_RunSequence(lua_State* L, lua_State* co, wypLuaPOIClient* point) {
    if (point->owner != nullptr)
        LuaPushGameObjectHandle(co, point->owner);
    else
        lua_pushnil(co);
    const int status = lua_resume(co, L, 1);
    if (status == LUA_OK) {
        Puppeteer_PushTable(L, point);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_setfield(L, -2, "sequence");
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_setglobal(L, "pup");
        lua_settop(co, 0);
    } else if (status == LUA_YIELD) {
        // Empties the coroutine's stack, so the next resume finds just its one argument.
        lua_settop(co, 0);
    } else {
        // The error value lies on the coroutine's stack and must be moved to L before it can be
        // raised there.
        lua_xmove(co, L, 1);
        lua_error(L);
    }
}

// The trigger record the point answered, among T.triggers; its function pushed, or false.
bool PushHook(lua_State* L, int triggers, const wypPOITrigger* fired) {
    // This matches addresses, so poi must lie at the very start of PuppeteerTrigger: the key is
    // the userdata's block, while fired points at a poi.
    for (lua_pushnil(L); lua_next(L, triggers) != 0; lua_pop(L, 1)) {
        if (lua_touserdata(L, -2) == fired) {
            lua_remove(L, -2);
            return true;
        }
    }
    return false;
}

// key is only an address to look up and compare; the point is reached through its box, and each
// return restores the stack height.
void UpdateOne(lua_State* L, const void* key) {
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "POI");
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) return lua_settop(L, top);
    const int table = lua_gettop(L);
    // The box first: a collected box's memory is not read through the key.
    lua_getfield(L, table, "client");
    if (lua_istable(L, -1))
        lua_rawgeti(L, -1, 1);
    else
        lua_pushnil(L);
    const int box = lua_gettop(L);
    wypLuaPOIClient* point = LuaToPuppeteer(L, box);
    if (point == nullptr || point != key || point->disowned != 0) return lua_settop(L, top);

    for (int32_t i = 0; i < point->featureCount; ++i) {
        const wypPOIFeature* feature = point->features[i];
        if (feature != nullptr &&
            (wypLuaPOIClient::IsInstantKind(feature->kind) || feature->kind == wypPOIFeature::kDetachPuppet))
            point->ApplyInstantFeature(i);
    }
    if (point->held != 0 && point->holder != 0)
        if (goSoldier* puppet = wypPOI_Services().soldierOf(point->holder))
            point->EvaluateConditions({puppet, false, 1.0f / 60.0f});
    const wypPOITrigger* fired = point->CheckTriggers();
    if (fired == nullptr) return lua_settop(L, top);

    // A sequence takes precedence over hooks: the fired trigger is published as activetrigger, and
    // the resumed wait decides whether it was the one awaited.
    lua_getfield(L, table, "sequence");
    if (lua_State* co = lua_tothread(L, -1)) {
        lua_pushlightuserdata(L, const_cast<wypPOITrigger*>(fired));
        lua_setglobal(L, "activetrigger");
        Puppeteer_RunSequence(L, co, point);
        return lua_settop(L, top);
    }
    lua_pop(L, 1);
    lua_getfield(L, table, "triggers");
    if (!PushHook(L, lua_gettop(L), fired)) return lua_settop(L, top);
    // The function is on the stack by now, so it stays reachable through Puppeteer_Clear, and
    // triggers that the hook adds come after the clearing.
    Puppeteer_Clear(L, point);
    lua_pushvalue(L, box);
    lua_call(L, 1, 0);
    lua_settop(L, top);
}

int DoOnEngaged(lua_State* L) {
    return AddHook(L, kEngaged);
}
int DoOnComplete(lua_State* L) {
    return AddHook(L, kComplete);
}
int DoOnArrival(lua_State* L) {
    return AddHook(L, kArrival);
}
int DoOnEvent(lua_State* L) {
    return AddHook(L, kEvent);
}
int DoWaitForEngage(lua_State* L) {
    return AddWait(L, kEngaged);
}
int DoWaitForComplete(lua_State* L) {
    return AddWait(L, kComplete);
}
int DoWaitForArrival(lua_State* L) {
    return AddWait(L, kArrival);
}
int DoWaitForEvent(lua_State* L) {
    return AddWait(L, kEvent);
}

int DoSetSequence(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    Puppeteer_PushTable(L, point);
    if (!lua_istable(L, -1)) luaL_error(L, "Puppeteer %s has no registry entry.", point->pointName);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 2);
    lua_xmove(L, co, 1);
    // The field is set before the first run because a wait inside the sequence looks for it; it
    // also references the coroutine once that is off the stack. An earlier sequence is replaced.
    lua_setfield(L, -2, "sequence");
    Puppeteer_RunSequence(L, co, point);
    return 0;
}

void DoUpdate(lua_State* L) {
    if (L == nullptr) return;
    Puppeteer_ProcessParked(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "POI");
    if (!lua_istable(L, -1)) return lua_pop(L, 1);
    // The keys first: hooks may add puppeteers, and a table must not grow under its traversal.
    std::vector<const void*> keys;
    for (lua_pushnil(L); lua_next(L, -2) != 0; lua_pop(L, 1)) keys.push_back(lua_touserdata(L, -2));
    lua_pop(L, 1);
    // Keys whose entry an earlier hook removed are filtered out by UpdateOne's lookup; puppeteers
    // added meanwhile wait for the next update.
    for (const void* key : keys) UpdateOne(L, key);
}

} // namespace puppeteer_triggers

int Puppeteer_OnEngaged(lua_State* L) {
    return puppeteer_triggers::DoOnEngaged(L);
}
int Puppeteer_OnComplete(lua_State* L) {
    return puppeteer_triggers::DoOnComplete(L);
}
int Puppeteer_OnArrival(lua_State* L) {
    return puppeteer_triggers::DoOnArrival(L);
}
int Puppeteer_OnEvent(lua_State* L) {
    return puppeteer_triggers::DoOnEvent(L);
}
int Puppeteer_WaitForEngage(lua_State* L) {
    return puppeteer_triggers::DoWaitForEngage(L);
}
int Puppeteer_WaitForComplete(lua_State* L) {
    return puppeteer_triggers::DoWaitForComplete(L);
}
int Puppeteer_WaitForArrival(lua_State* L) {
    return puppeteer_triggers::DoWaitForArrival(L);
}
int Puppeteer_WaitForEvent(lua_State* L) {
    return puppeteer_triggers::DoWaitForEvent(L);
}
int Puppeteer_SetSequence(lua_State* L) {
    return puppeteer_triggers::DoSetSequence(L);
}
void Puppeteer_Update(lua_State* L) {
    puppeteer_triggers::DoUpdate(L);
}
