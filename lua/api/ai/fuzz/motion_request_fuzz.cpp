// libFuzzer target of the AI requests' table readers: tables built from the input with their
// field names and other keys, values of every Lua kind (NaN and infinite numbers, numeric and
// other strings, nested tables, Vectors with NaN or infinite components, booleans), read by
// ModifyCreatureMotion's reader into a tMotionParams record and resolved, or by
// SetAvoidanceInput's into its two blocks (clang with libFuzzer only).
#include "framework/schema/schema.h"
#include "gameplay/movement/motion_runtime.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/lua_box.h"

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
// SetAvoidanceInput's: the two sub-tables, their fields, and keys it does not read.
const char* const kAvoidanceKeys[] = {"Obstacle",   "Agent",    "Position",    "GoalPosition", "Radius",
                                      "GoalRadius", "Priority", "AlwaysAvoid", "obstacle",     "Set"};

struct Keys {
    const char* const* names;
    size_t count;
    const char* Pick(uint8_t byte) const { return names[byte % count]; }
};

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
void PushValue(lua_State* L, Reader* in, int depth, const Keys& keys) {
    switch (in->Byte() % 9) {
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
        lua_pushstring(L, keys.Pick(in->Byte()));
        break;
    case 5:
        if (depth > 0) {
            lua_newtable(L);
            const int n = in->Byte() % 4;
            for (int i = 0; i < n; ++i) {
                PushValue(L, in, depth - 1, keys);
                lua_setfield(L, -2, keys.Pick(in->Byte()));
            }
        } else {
            lua_pushnil(L);
        }
        break;
    case 6:
        lua_pushnumber(L, in->Byte() & 1 ? HUGE_VAL : -HUGE_VAL);
        break;
    case 7: {
        const uint8_t kinds = in->Byte();
        float xyz[3];
        for (int c = 0; c < 3; ++c) {
            const int kind = (kinds >> (2 * c)) & 3;
            xyz[c] = kind == 0   ? std::numeric_limits<float>::quiet_NaN()
                     : kind == 1 ? std::numeric_limits<float>::infinity()
                                 : float(in->Number());
        }
        LuaPushVector(L, xyz);
        break;
    }
    default:
        lua_pushnil(L);
        break;
    }
}

bool Finite(Vec4 v) {
    return std::isfinite(Vec4_GetX(v)) && std::isfinite(Vec4_GetY(v)) && std::isfinite(Vec4_GetZ(v)) &&
           std::isfinite(Vec4_GetW(v));
}

void CheckAvoidance(lua_State* L) {
    ms::AvoidanceCircle obstacle;
    ms::AvoidanceAgent agent;
    LuaAI_ReadAvoidanceInput(L, -1, 7, &obstacle, &agent);
    // What steering reads is finite; a block not given is all zero.
    if (!Finite(obstacle.centre) || !std::isfinite(obstacle.Radius)) __builtin_trap();
    if (!Finite(agent.position) || !Finite(agent.GoalPosition) || !std::isfinite(agent.Radius) ||
        !std::isfinite(agent.GoalRadius))
        __builtin_trap();
    if (obstacle.set > 1 || agent.set > 1 || obstacle.AlwaysAvoid > 1 || agent.AlwaysAvoid > 1)
        __builtin_trap();
    if (obstacle.set == 0 && (obstacle.object != 0 || obstacle.Radius != 0.0f || obstacle.Priority != 0))
        __builtin_trap();
    if (agent.set == 0 && (agent.object != 0 || agent.GoalRadius != 0.0f || agent.Priority != 0))
        __builtin_trap();
    if (obstacle.set == 1 && (obstacle.object != 7 || Vec4_GetW(obstacle.centre) != 1.0f)) __builtin_trap();
}

void CheckMotion(lua_State* L) {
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
    // Bit 1 of the first byte picks the reader; bit 0 makes the argument a value of any kind
    // instead of a table of fields.
    const uint8_t mode = in.Byte();
    const bool avoidance = (mode & 2) != 0;
    const Keys keys =
        avoidance ? Keys{kAvoidanceKeys, std::size(kAvoidanceKeys)} : Keys{kKeys, std::size(kKeys)};
    if ((mode & 1) != 0) {
        PushValue(L, &in, 2, keys);
    } else {
        lua_newtable(L);
        while (in.at < in.size) {
            const char* key = keys.Pick(in.Byte());
            PushValue(L, &in, 2, keys);
            lua_setfield(L, -2, key);
        }
    }
    if (avoidance)
        CheckAvoidance(L);
    else
        CheckMotion(L);
    lua_close(L);
    return 0;
}
