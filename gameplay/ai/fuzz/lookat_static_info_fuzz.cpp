// libFuzzer target of the look-at settings a level script gives: the input builds a categories
// table and a settings table in a Lua state (number and string keys, any number of pairs, levels
// of any size, strings, booleans and nested tables as values), which go into
// LookAt_ApplyStaticInfo on a fresh system under a protected call. Whatever it answers, the
// system stays within its tables.
#include "gameplay/ai/lookat/lookat_system.h"
#include "lua/lua_api.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Cursor over the fuzz bytes. Reading past the end yields 0 instead of failing, so even an empty
// input builds both arguments: shape 0 in PushTable leads to PushValue, which then pushes the
// number 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Mixes small signed integers, fractions in sixteenths up to 15.9375, 32-bit integers, and
    // values that no integer type can hold: 1e300, its negative and NaN.
    double Number() {
        switch (Byte() % 6) {
        case 0:
            return double(int8_t(Byte()));
        case 1:
            return double(Byte()) / 16.0;
        case 2:
            return 1e300;
        case 3:
            return -1e300;
        case 4:
            return double(int32_t(Byte() << 24 | Byte() << 16 | Byte() << 8 | Byte()));
        default:
            return __builtin_nan("");
        }
    }
};

const char* const kNames[] = {"IdleLookAtTimer",
                              "ReengageAngle",
                              "DisengageScreenPercent",
                              "MinTargetEngageBoxSize",
                              "ExtraMaxAngleForCamera",
                              "MaxLookAtDistance",
                              "DiffPerPriority",
                              "CombatTargetName",
                              "Combat",
                              "Interest",
                              "",
                              "Interest\x01"};

// Pushes exactly one value in every branch, nil included. The lua_settable calls here and in
// PushTable rely on that to find their table at -3.
void PushValue(lua_State* L, Input* in, int depth) {
    switch (in->Byte() % 6) {
    case 0:
        lua_pushnumber(L, in->Number());
        break;
    case 1:
        lua_pushstring(L, kNames[in->Byte() % (sizeof kNames / sizeof *kNames)]);
        break;
    case 2:
        lua_pushboolean(L, in->Byte() & 1);
        break;
    case 3:
        lua_newtable(L);
        // Ends the recursion: PushTable starts at depth 1, so tables at depths 1 and 2 take up to
        // three entries and one at depth 3 stays empty. This also bounds how much of the Lua stack
        // is used.
        if (depth < 3) {
            const int n = in->Byte() % 4;
            for (int i = 0; i < n; ++i) {
                lua_pushnumber(L, i + 1);
                PushValue(L, in, depth + 1);
                lua_settable(L, -3);
            }
        }
        break;
    case 4:
        lua_pushnumber(L, double(in->Byte() % 8));
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

void PushKey(lua_State* L, Input* in) {
    const uint8_t k = in->Byte();
    // The low bit picks a number key; otherwise the remaining bits index kNames, so k = 6 gives
    // entry 3, MinTargetEngageBoxSize.
    if (k & 1)
        lua_pushnumber(L, in->Number());
    else
        lua_pushstring(L, kNames[(k >> 1) % (sizeof kNames / sizeof *kNames)]);
}

void PushTable(lua_State* L, Input* in) {
    const uint8_t shape = in->Byte();
    if (shape % 5 == 0) {
        PushValue(L, in, 3); // not always a table
        return;
    }
    lua_newtable(L);
    const int pairs = in->Byte() % 14;
    for (int i = 0; i < pairs; ++i) {
        PushKey(L, in);
        // The table is built outside lua_pcall, so an error raised by lua_settable would reach
        // Lua's panic handler and end the process before LookAt_ApplyStaticInfo runs. NaN is the
        // one number unequal to itself.
        if (lua_isnil(L, -1) ||
            (lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) != lua_tonumber(L, -1))) {
            lua_pop(L, 1); // nil and NaN cannot be keys
            continue;
        }
        PushValue(L, in, 1);
        lua_settable(L, -3);
    }
}

int Apply(lua_State* L) {
    // The system travels as upvalue 1, so the stack holds only the call's own arguments, starting
    // at index 1.
    return ai::LookAt_ApplyStaticInfo(L,
                                      static_cast<ai::LookAtSystem*>(lua_touserdata(L, lua_upvalueindex(1))));
}

ai::LookAtSystem* FreshSystem() {
    alignas(ai::LookAtSystem) static unsigned char storage[sizeof(ai::LookAtSystem)];
    static ai::LookAtSystem* s = new (storage) ai::LookAtSystem();
    // The object is built once and its storage reused, so clearing what the previous input left
    // rests on this call.
    ai::LookAt_Construct(s);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static lua_State* L = luaL_newstate();
    lua_settop(L, 0);
    ai::LookAtSystem* s = FreshSystem();
    Input in{data, size};
    lua_pushlightuserdata(L, s);
    lua_pushcclosure(L, &Apply, 1);
    PushTable(L, &in);
    PushTable(L, &in);
    const bool raised = lua_pcall(L, 2, 0, 0) != 0;
    lua_settop(L, 0);
    if (raised && (s->configured || s->categoryCount != 0)) std::abort(); // an error changes nothing
    if (s->categoryCount > uint32_t(ai::kLookAtMaxCategories)) std::abort();
    for (const ai::LookAtLevelList& list : s->levels)
        if (list.count > uint64_t(ai::kLookAtLevelListSize)) std::abort();
    if (s->combatCategory < -1 || s->combatCategory >= ai::kLookAtMaxCategories) std::abort();
    // A second call never changes a configured system.
    const bool configured = s->configured;
    const uint32_t count = s->categoryCount;
    lua_pushlightuserdata(L, s);
    lua_pushcclosure(L, &Apply, 1);
    lua_newtable(L);
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "Other");
    (void)lua_pcall(L, 1, 0, 0);
    // Binds only a system that the first call configured; otherwise the second call may still add
    // categories. Its result is ignored because raising an error is acceptable here.
    if (configured && s->categoryCount != count) std::abort();
    lua_settop(L, 0);
    // The Lua state outlives the input, so a full collection keeps dead tables from piling up
    // across runs.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
