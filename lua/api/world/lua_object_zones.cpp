// The zone methods of "GameObject": whether the object (or one of its joints) lies in an entity
// zone, the point of its own zone shapes nearest a point, a random point in its zones, and the
// zones its marker element stands in. A zone of an object is one of its active collision
// clients in the entity zones' world (3); only spheres and boxes are clamped or sampled. VM
// thread.
#include "lua/api/world/lua_world_collision.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/math/ranmar.h"
#include "core/text/string_utils.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_overlaps.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kZoneClientType = 4;
constexpr uint32_t kZoneWorld = 3; // the entity zones' collision world

bool IsZone(const goClient* c) {
    if (!c->IsActive() || c->ClientType() != kZoneClientType) return false;
    const CollisionClientData* data = static_cast<const CollisionClient*>(c)->Data();
    return data != nullptr && data->worldIndex == kZoneWorld;
}

Vec4 WorldPosition(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return Vec4_WithW(world.r[3], 1.0f);
}

/// The test point: the joint when one other than -1 is named and the skeleton has it, else
/// where the object's marker element stands, else the object's world position.
Vec4 TestPoint(lua_State* L, goGameObject* object) {
    if (!lua_isnoneornil(L, 3)) {
        const lua_Integer joint = luaL_checkinteger(L, 3);
        anmSkeleton* skeleton = object->skeleton;
        if (joint != -1 && skeleton != nullptr && joint >= 0 && joint < skeleton->jointCount) {
            Mat44 world;
            if (skeleton->IsWorldCacheCurrent())
                skeleton->GetJointWorldMatrix(&world, static_cast<int32_t>(joint));
            else
                skeleton->ComputeJointWorldMatrix(&world, static_cast<int32_t>(joint));
            return Vec4_WithW(world.r[3], 1.0f);
        }
    }
    if (const UIMarkerElement* element = Marker_FindForGameObject(object)) {
        float at[4];
        Marker_GetWorldPosition(element, at);
        return Vec4_Set(at[0], at[1], at[2], 1.0f);
    }
    return WorldPosition(object);
}

int InsideZone(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const int zoneType = lua_type(L, 2);
    goGameObject* zoneObject = nullptr;
    if (zoneType != LUA_TSTRING && zoneType != LUA_TNUMBER) {
        zoneObject = LuaToGameObject(L, 2);
        if (zoneObject == nullptr) LuaRaiseUnboxError(L, 2, &g_LuaClassGameObject);
    }
    // A creature in state 0 (its state word's bit 0) is in no zone.
    if (object->controller != nullptr && object->controller->kind == kGoControllerCreature &&
        (static_cast<const goCreature*>(object->controller)->stateWord & 1u) != 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const Vec4 point = TestPoint(L, object);
    float p[4];
    std::memcpy(p, &point, sizeof p);
    collision::OverlapCollector* collector = LuaWorld_OverlapCollector();
    const uint32_t n = collision::GatherOverlaps(kGeometryEntity, 0, p, false, collector);
    const char* pattern = zoneObject == nullptr ? lua_tostring(L, 2) : nullptr;
    if (zoneObject == nullptr && pattern == nullptr) return luaL_argerror(L, 2, "Expected Zone Name string");
    bool inside = false;
    for (uint32_t i = 0; i < n && !inside; ++i) {
        const goGameObject* hit = collector->entries[i].object;
        if (hit == nullptr) continue;
        if (zoneObject != nullptr) {
            inside = hit == zoneObject;
        } else {
            const char* name = hit->GetName();
            inside = WildcardMatchNoCase(std::strlen(name) >= 2 ? name + 2 : "", pattern);
        }
    }
    lua_pushboolean(L, inside ? 1 : 0);
    return 1;
}

template <class Fn> void ForEachZoneShape(goGameObject* object, Fn&& fn) {
    for (goClient* c = object->FirstClient(kZoneClientType); c != nullptr; c = c->objectLink) {
        if (!IsZone(c)) continue;
        auto* client = static_cast<CollisionClient*>(c);
        const KnmCollidable* collidable = client->GetWorldCollidable();
        if (collidable == nullptr) continue;
        for (uint32_t s = 0; s < collidable->m_numShapes; ++s) {
            Mat44 world;
            client->GetShapeWorldMatrix(&world, s);
            fn(collidable->GetShapeConst(static_cast<int>(s)), world);
        }
    }
}

[[noreturn]] void Unsupported(lua_State* L) {
    luaL_error(L, "Unsupported shape type.");
    std::abort();
}

int GetClosestPointInZone(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const Vec4 point = LuaCheckVectorPoint(L, 2);
    Vec4 best = Vec4_Zero();
    float bestDistance = 3.4028235e38f;
    ForEachZoneShape(object, [&](const KnmShape& shape, const Mat44& world) {
        Mat44 inverse;
        Mat44_InverseAffine(&inverse, world);
        Vec4 local = Mat44_Transform(Vec4_WithW(point, 1.0f), inverse);
        float x = Vec4_GetX(local), y = Vec4_GetY(local), z = Vec4_GetZ(local);
        if (shape.m_type == kKnmShapeSphere) {
            const float r = shape.GetSphere();
            const float length = std::sqrt(x * x + y * y + z * z);
            // A point at the centre is its own nearest point.
            if (length > r && length > 0.0f) x *= r / length, y *= r / length, z *= r / length;
        } else if (shape.m_type == kKnmShapeBox) {
            const KnmFloat3 h = shape.GetBox();
            x = std::fmax(-h.x, std::fmin(h.x, x));
            y = std::fmax(-h.y, std::fmin(h.y, y));
            z = std::fmax(-h.z, std::fmin(h.z, z));
        } else {
            Unsupported(L);
        }
        const Vec4 back = Mat44_Transform(Vec4_Set(x, y, z, 1.0f), world);
        const float dx = Vec4_GetX(back) - Vec4_GetX(point), dy = Vec4_GetY(back) - Vec4_GetY(point),
                    dz = Vec4_GetZ(back) - Vec4_GetZ(point);
        const float distance = dx * dx + dy * dy + dz * dz;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = back;
        }
    });
    LuaPushVec4(L, best);
    return 1;
}

int GetRandomPointInZone(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    int32_t zones = 0;
    for (goClient* c = object->FirstClient(kZoneClientType); c != nullptr; c = c->objectLink)
        if (IsZone(c)) ++zones;
    if (zones == 0) return luaL_error(L, "No zones in %s.", object->GetName());
    const int32_t pick = std::min(zones - 1, Ranmar_RandomInt(zones));
    int32_t at = 0;
    for (goClient* c = object->FirstClient(kZoneClientType); c != nullptr; c = c->objectLink) {
        if (!IsZone(c) || at++ != pick) continue;
        auto* client = static_cast<CollisionClient*>(c);
        const KnmCollidable* collidable = client->GetWorldCollidable();
        if (collidable == nullptr || collidable->m_numShapes == 0) Unsupported(L);
        const int32_t shapes = collidable->m_numShapes;
        const int32_t s = std::min(shapes - 1, Ranmar_RandomInt(shapes));
        Mat44 world;
        client->GetShapeWorldMatrix(&world, uint32_t(s));
        const KnmShape& shape = collidable->GetShapeConst(s);
        float a = 0.0f, b = 0.0f;
        if (shape.m_type == kKnmShapeBox) {
            const KnmFloat3 h = shape.GetBox();
            a = Ranmar_RandomRange(-h.x, h.x);
            b = Ranmar_RandomRange(-h.z, h.z);
        } else if (shape.m_type == kKnmShapeSphere) {
            // Uniform over the horizontal disc through the centre.
            const float radius = std::sqrt(Ranmar_Uniform()) * shape.GetSphere();
            const float angle = Ranmar_Uniform() * 6.28318530718f;
            a = std::cos(angle) * radius;
            b = std::sin(angle) * radius;
        } else {
            Unsupported(L);
        }
        LuaPushVec4(L, Vec4_Add(world.r[3], Vec4_Add(Vec4_Scale(world.r[0], a), Vec4_Scale(world.r[2], b))));
        return 1;
    }
    return luaL_error(L, "No zones in %s.", object->GetName());
}

// The iterator keeps the object's id as its upvalue and finds the marker element again at every
// call: the element may be freed between two steps of a loop, and the state's "em" is the
// script's to change, so it is never read back as a pointer.
int NextCurrentZone(lua_State* L) {
    if (!lua_istable(L, 1)) return 0;
    goGameObject* object = GameObjectId_Resolve(static_cast<uint64_t>(lua_tointeger(L, lua_upvalueindex(1))));
    const UIMarkerElement* element = object != nullptr ? Marker_FindForGameObject(object) : nullptr;
    if (element == nullptr) return 0;
    lua_getfield(L, 1, "idx");
    int isNumber = 0;
    const lua_Number at = lua_tonumberx(L, -1, &isNumber);
    lua_pop(L, 1);
    if (isNumber == 0 || std::isnan(at)) return 0;
    const int32_t from = at <= 0.0                  ? 0
                         : at >= kUIMarkerOccupants ? kUIMarkerOccupants
                                                    : static_cast<int32_t>(at);
    for (int32_t i = from; i < kUIMarkerOccupants; ++i) {
        const goGameObject* zone = element->occupantObjects[i];
        if (zone == nullptr) continue;
        lua_pushinteger(L, i + 1);
        lua_setfield(L, 1, "idx");
        const char* name = zone->GetName();
        lua_pushstring(L, std::strlen(name) >= 2 ? name + 2 : "");
        return 1;
    }
    return 0;
}

// Without a marker element the iterator still comes back, ending at its first call: this Lua
// raises on a generic for over nothing, and scripts loop over any object.
int IterateCurrentZones(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    UIMarkerElement* element = Marker_FindForGameObject(object);
    lua_pushinteger(L, static_cast<lua_Integer>(GameObjectId_Of(object)));
    lua_pushcclosure(L, &NextCurrentZone, 1);
    lua_createtable(L, 0, 2);
    if (element != nullptr) {
        lua_pushlightuserdata(L, element);
        lua_setfield(L, -2, "em");
    }
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "idx");
    return 2;
}

constexpr LuaGameObjectRow kRows[] = {
    {"IsInsideEntityZone", &InsideZone},
    {"InsideZone", &InsideZone},
    {"GetClosestPointInZone", &GetClosestPointInZone},
    {"GetRandomPointInZone", &GetRandomPointInZone},
    {"IterateCurrentZones", &IterateCurrentZones},
};

} // namespace

void LuaWorld_AddObjectZoneMethods() {
    LuaGameObjectClass_AddRows(kLuaRowsMethods, kRows);
}
