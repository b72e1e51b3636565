// libFuzzer target of ModifyCreatureMotion's table reader: tables built from the input with
// motion parameter names and other keys, values of every Lua kind (NaN and infinite numbers,
// numeric and other strings, nested tables, booleans), read into a tMotionParams record and
// resolved (clang with libFuzzer only).
#include "framework/schema/schema.h"
#include "gameplay/movement/motion_runtime.h"
#include "lua/api/ai/lua_ai.h"

#include <lauxlib.h>
#include <lualib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

const char* const kKeys[] = {"MaxSpeed",           "MinSpeed",         "EnvironmentCollisionRadius",
                             "BlendTime",          "MovementPriority", "CollidesWithInvisibleBarrier",
                             "StickToGround",      "GravityOverride",  "CollisionOffsetJoint",
                             "PadRotationStick",   "FloatHeight",      "MaxAllowedSlopeAngle",
                             "TemplateSymbol",     "_unnamed263",      "NotAField",
                             "UnmovableByCreature"};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    double Number() {
        double v = 0.0;
        const size_t n = sizeof v < size - at ? sizeof v : size - at;
        if (at < size) std::memcpy(&v, data + at, n);
        at += n;
        return v;
    }
};

// One value of the kind the next byte names; tables nest at most `depth` more levels.
void PushValue(lua_State* L, Reader* in, int depth) {
    switch (in->Byte() % 8) {
    case 0:
        lua_pushnumber(L, in->Number());
        break;
    case 1:
        lua_pushnumber(L, std::numeric_limits<double>::quiet_NaN());
        break;
    case 2:
        lua_pushboolean(L, in->Byte() & 1);
        break;
    case 3: {
        char text[16];
        std::snprintf(text, sizeof text, "%g", in->Number());
        lua_pushstring(L, text);
        break;
    }
    case 4:
        lua_pushstring(L, kKeys[in->Byte() % std::size(kKeys)]);
        break;
    case 5:
        if (depth > 0) {
            lua_newtable(L);
            const int n = in->Byte() % 4;
            for (int i = 0; i < n; ++i) {
                PushValue(L, in, depth - 1);
                lua_setfield(L, -2, kKeys[in->Byte() % std::size(kKeys)]);
            }
        } else {
            lua_pushnil(L);
        }
        break;
    case 6:
        lua_pushnumber(L, in->Byte() & 1 ? HUGE_VAL : -HUGE_VAL);
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        dc::InstallSchema();
        ready = true;
    }
    lua_State* L = luaL_newstate();
    if (L == nullptr) return 0;
    Reader in{data, size};
    // The argument: a table of fields, or (first byte odd) a value of any kind.
    if ((in.Byte() & 1) != 0) {
        PushValue(L, &in, 2);
    } else {
        lua_newtable(L);
        while (in.at < in.size) {
            const char* key = kKeys[in.Byte() % std::size(kKeys)];
            PushValue(L, &in, 2);
            lua_setfield(L, -2, key);
        }
    }
    dc::tMotionParams params;
    LuaAI_ReadMotionParams(L, -1, &params);
    // A set float is a number the conversion can clamp.
    if (params.MaxSpeed_IsNull == 0 && !std::isfinite(params.MaxSpeed)) __builtin_trap();
    if (params.EnvironmentCollisionRadius_IsNull == 0 && !std::isfinite(params.EnvironmentCollisionRadius))
        __builtin_trap();
    MotionParamSources sources;
    sources.finalOverride = &params;
    MotionRuntimeParams runtime;
    ResolveMotionParams(&runtime, sources);
    if (!(runtime.environmentRadius >= 0.05f) || !(runtime.blendTime >= 1e-4f)) __builtin_trap();
    lua_close(L);
    return 0;
}
