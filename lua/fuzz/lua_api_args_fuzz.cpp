// libFuzzer target of the game-object API's argument checks: the input is a run of calls, each a
// byte choosing a native ("SetWorldPosition", "SetWorldTransform", the Vector operators and
// readers, "GetJointIndex", "GetWorldJointPosition", the show and hide methods ...) and bytes
// choosing its arguments (nil, numbers with NaN and infinities, strings, tables, Vectors, the
// fixture object's box, a stale box, boxes of other classes, tables of the spawn, wildlife,
// buff, arrow, concussion and throwable-target keys, list parts with holes, NavPath boxes;
// "EmitArrow", "RemoveArrows", "PlayConcussion", the UI library's accessibility pair, the NavPath
// class and the "AIUtil" functions among the natives). All run under
// lua_pcall inside one immediate request scope, whose requests then run on the fixture object;
// the read-id hook is fed the input's tail. A native must raise or return, never read out of bounds.
#include "anim/anm_skeleton.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/combat/lua_combat.h"
#include "lua/api/combat/lua_concussion.h"
#include "lua/api/lua_ai_util.h"
#include "lua/api/lua_nav_path.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/api/world/object_registrations.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"
#include "tools/anim_skeleton_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace {

constexpr int32_t kPool = 23;

struct Fixture {
    lua_State* L = nullptr;
    goGameObject* object = nullptr;
    uint64_t staleId = 0;
    std::vector<LuaClassFunction> functions; // the natives a call byte picks from
};

goGameObject* MakeObject(const char* name) {
    static std::vector<goInstanceRecord> records(4);
    static size_t used = 0;
    goInstanceRecord& record = records[used++];
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
    return new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
}

Fixture& TheFixture() {
    static Fixture f = [] {
        Fixture made;
        ScopedHeap heap(testsupport::FuzzHeapZone("lua api args fuzz"));
        if (!FrameRegion_Init(8u << 20)) std::abort();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaNavPathClassInit();
        LuaAIUtilClassInit();
        LuaWorld_AddObjectRegistrationMethods(); // props, chains, ziplines, throwable targets
        LuaUiApi_Register();
        if (!GameObjectPool_CreateWithId(kPool)) std::abort();
        made.object = MakeObject("goFixture");
        goGameObject* gone = MakeObject("goGone");
        if (!GameObjectPool_Register(made.object, kPool, nullptr) ||
            !GameObjectPool_Register(gone, kPool, nullptr))
            std::abort();
        made.staleId = GameObjectId_Of(gone);
        GameObjectPool_Unregister(gone);
        delete gone;
        // A skeleton of three joints for the joint methods.
        tools::anim::SkeletonDesc d;
        d.joints = {{"Top", -1}, {"Neck", 0, {0, 1, 0}}, {"Head", 1, {0, 1, 0}}};
        static const std::vector<uint8_t> bytes = tools::anim::BuildSkeletonDescription(d);
        static std::vector<uint64_t> bound(
            anmSkeletonData_BoundBytes(bytes.data(), uint32_t(bytes.size())) / 8 + 2);
        alignas(16) static uint8_t block[256];
        anmSkeleton* skeleton = anmSkeleton_Create(
            block, made.object, anmSkeletonData_BindInto(bound.data(), bytes.data(), uint32_t(bytes.size())),
            nullptr);
        if (skeleton == nullptr) std::abort();
        anmSkeleton_Init(skeleton, nullptr);
        made.object->skeleton = skeleton;
        made.L = luaL_newstate();
        luaL_openlibs(made.L);
        LuaCreateMemoTables(made.L);
        const LuaClassDesc* classes[] = {&g_LuaClassGameObject, &g_LuaClassVector, &g_LuaClassNavPath,
                                         &g_LuaClassAIUtil};
        for (const LuaClassDesc* desc : classes) {
            for (uint32_t i = 0; i < desc->m_methodCount; ++i)
                made.functions.push_back(desc->m_methods[i].function);
            for (uint32_t i = 0; i < desc->m_getterCount; ++i)
                made.functions.push_back(desc->m_getters[i].function);
            for (uint32_t i = 0; i < desc->m_setterCount; ++i)
                made.functions.push_back(desc->m_setters[i].function);
            for (uint32_t i = 0; i < desc->m_staticFunctionCount; ++i)
                made.functions.push_back(desc->m_staticFunctions[i].function);
            for (const LuaClassMetamethodEntry* m = desc->m_metamethods;
                 m != nullptr && m->function != nullptr; ++m)
                made.functions.push_back(m->function);
        }
        // The arrow natives read keyed tables that name objects, joints and Vectors.
        made.functions.push_back(&LuaCombat_EmitArrow);
        made.functions.push_back(&LuaCombat_RemoveArrows);
        made.functions.push_back(&LuaCombat_PlayConcussion);
        for (uint32_t i = 0; i < g_LuaClassUI.m_staticFunctionCount; ++i) {
            const char* name = g_LuaClassUI.m_staticFunctions[i].name;
            if (std::strcmp(name, "GetAccessibilityScaling") == 0 ||
                std::strcmp(name, "SetAccessibilityScaling") == 0)
                made.functions.push_back(g_LuaClassUI.m_staticFunctions[i].function);
        }
        return made;
    }();
    return f;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    double Number() {
        switch (Byte() % 8) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -1e300;
        case 3:
            return double(int8_t(Byte()));
        default: {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 8 | Byte();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        }
    }
};

void PushBox(lua_State* L, const LuaClassDesc* desc, uint64_t id) {
    auto* body = static_cast<LuaBoxBody*>(lua_newuserdata(L, kLuaBoxSize));
    body->tag = LuaBox_Tag(body, desc);
    body->word1 = id;
    body->word2 = 0;
    LuaPushClassMetatable(L, desc);
    lua_setmetatable(L, -2);
}

// The keys the table-reading natives look for (spawn, wildlife and buff tables).
constexpr const char* kTableKeys[] = {
    "SpawnObject",
    "HookName",
    "OffsetPosition",
    "CullDistance",
    "SpawnStatic",
    "WakePhysicsJoint",
    "Level",
    "Velocity",
    "Variant",
    "TelemetryDescriptor",
    "OnRoundRobinUpdate",
    "DisablePointTestMarkers",
    "Character",
    "Curve",
    "SpawnMove",
    "Position",
    "Facing",
    "StartIdle",
    "Speed",
    "Type",
    "Attribute",
    "Range",
    "Duration",
    "AddBuff",
    "ApplyTo",
    "Tweak",
    "Creator",
    "CreatorEmitJoint",
    "EmitLocation",
    "EmitOffset",
    "Target",
    "TargetJointId",
    "JointSpaceTargetPosition",
    "TargetLocation",
    "PlayerCommand",
    "Creature",
    "GameObject",
    "EnemyId",
    "WorldLocation",
    "JointName",
    "AttachName",
    "OutwardRadius",
    "ReturnRadius",
    "ClampRadius",
    "LocalOffset",
    "OverrideMaxDistance",
};

void PushArgument(Fixture& f, Reader& in, int depth = 0) {
    lua_State* L = f.L;
    switch (in.Byte() % 13) {
    case 0:
        lua_pushnil(L);
        break;
    case 1:
        lua_pushnumber(L, in.Number());
        break;
    case 2: {
        char text[8];
        const size_t length = in.Byte() % sizeof text;
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(in.Byte());
        lua_pushlstring(L, text, length);
        break;
    }
    case 3:
        lua_pushstring(L, (in.Byte() & 1) != 0 ? "Head" : "3");
        break;
    case 4: {
        // A table of keyed fields, one level deep.
        lua_newtable(L);
        const int fields = depth == 0 ? in.Byte() % 8 : 0;
        for (int i = 0; i < fields; ++i) {
            PushArgument(f, in, depth + 1);
            lua_setfield(L, -2, kTableKeys[in.Byte() % std::size(kTableKeys)]);
        }
        // And a list part (the path and position lists), holes included.
        const int entries = depth == 0 ? in.Byte() % 6 : 0;
        for (int i = 0; i < entries; ++i) {
            PushArgument(f, in, depth + 1);
            lua_rawseti(L, -2, 1 + in.Byte() % 6);
        }
        break;
    }
    case 5:
    case 6: {
        const float xyz[3] = {float(in.Number()), float(in.Number()), float(in.Number())};
        LuaPushVector(L, xyz);
        break;
    }
    case 7:
    case 8:
        LuaPushGameObjectHandle(L, f.object);
        break;
    case 9:
        PushBox(L, &g_LuaClassGameObject, f.staleId);
        break;
    case 10: {
        const LuaClassDesc* kinds[] = {&g_LuaClassBreakable, &g_LuaClassAI, &g_LuaClassCreature,
                                       &g_LuaClassFX};
        PushBox(L, kinds[in.Byte() % 4], GameObjectId_Of(f.object));
        break;
    }
    case 12: {
        alignas(16) Vec4 points[4];
        const int32_t count = in.Byte() % 5;
        for (int32_t i = 0; i < count; ++i)
            points[i] = Vec4_Set(float(in.Number()), float(in.Number()), float(in.Number()), 1.0f);
        LuaPushNavPath(L, {points, count});
        break;
    }
    default:
        lua_pushboolean(L, in.Byte() & 1);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Fixture& f = TheFixture();
    ScopedHeap heap(testsupport::FuzzHeapZone("lua api args fuzz"));
    FrameRegion_Swap();
    lua_State* L = f.L;
    Reader in{data, size};
    {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        for (int call = 0; call < 32 && !in.Empty(); ++call) {
            const uint8_t pick = in.Byte();
            if (pick == 0xFF) break; // the rest feeds the read-id hook
            lua_pushcfunction(L, f.functions[pick % f.functions.size()]);
            const int count = in.Byte() % 6;
            for (int i = 0; i < count; ++i) PushArgument(f, in);
            lua_pcall(L, count, LUA_MULTRET, 0);
            lua_settop(L, 0);
        }
    }
    // A destroy request may have released the fixture object: it comes back for the next input.
    if ((f.object->state & kGoStateRegistered) == 0 && !GameObjectPool_Register(f.object, kPool, nullptr))
        std::abort();
    // The read-id hook refuses malformed records without reading past them.
    const size_t rest = in.at < size ? size - in.at : 0;
    auto* record = static_cast<uint8_t*>(std::malloc(rest == 0 ? 1 : rest));
    if (rest != 0) std::memcpy(record, data + in.at, rest);
    const int top = lua_gettop(L);
    const bool read = LuaGameObject_ReadId(L, rest == 0 ? nullptr : record, uint32_t(rest));
    std::free(record);
    if (lua_gettop(L) != top + (read ? 1 : 0)) std::abort();
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
