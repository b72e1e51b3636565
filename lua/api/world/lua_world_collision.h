// The "World" library's collision queries: the parameter table a script passes (geometry set,
// entity and collides-with bits, material flags, excluded and source objects), the result table
// it gets back, the "CollisionType" and "GroundType" flag classes with their "New", and the three
// immediate queries (ray cast, sphere cast, sphere overlap). The deferred queries share the
// reader and the result writer. VM thread.
//
//   collision::QueryFilter filter;
//   LuaWorld_ReadCollisionParams(L, 3, &filter);   // defaults when argument 3 is no table
//   if (collision::RayCast(from, to, &filter, &hit)) LuaWorld_PushCollisionResult(L, hit);
#pragma once

#include "engine/physics/collision_query.h"
#include "framework/script/lua_class_desc.h"

#include <cstdint>

struct lua_State;
class goGameObject;
namespace collision {
struct OverlapCollector;
}

/// The collision worlds scripts name by "GeometrySet".
enum eCollisionGeometrySet : int32_t {
    kGeometryCollision = 0,
    kGeometrySound = 1,
    kGeometryCamera = 2,
    kGeometryEntity = 3,
    kGeometryEffect = 4,
    kGeometryVisibility = 5,
};

constexpr uint32_t kWorldQueryEntityType = 0x10002; // kEnvironment | kFightSpaceObstacle
constexpr uint32_t kWorldQueryCollidesWith = 0xC;   // kPlayer | kAI
constexpr int32_t kCollisionTypeCount = 17;
constexpr int32_t kGroundTypeCount = 33;

/// A value of a flag class: the check word (class XOR address) and the bit set, 12 bytes.
struct LuaFlagBox {
    uintptr_t tag;
    uint32_t bits;
};
constexpr size_t kFlagBoxBytes = sizeof(uintptr_t) + sizeof(uint32_t);

/// The filter a query hands to the collision server, with the script defaults.
collision::QueryFilter LuaWorld_DefaultCollisionParams();
/// The defaults, then the keys of the table at `index` (nothing more when it is no table).
void LuaWorld_ReadCollisionParams(lua_State* L, int index, collision::QueryFilter* params);
/// A hit record preset the way the queries hand it over.
void LuaWorld_PresetCollisionResult(collision::QueryHit* result);
/// Pushes one result table (5 hash slots): GameObject, Position, Normal, ShapeID,
/// CollisionAttributes.
void LuaWorld_PushCollisionResult(lua_State* L, const collision::QueryHit& result);

/// The bit set of the box on top of the stack when it is of that class; else null.
uint32_t* LuaToCollisionType(lua_State* L);
uint32_t* LuaToGroundType(lua_State* L);
/// The bit set of a box of that class at `index`, or null.
uint32_t* LuaToFlagBits(lua_State* L, int index, const LuaClassDesc* desc);
/// Pushes a new value of the class with the bits.
uint32_t* LuaPushFlagBox(lua_State* L, const LuaClassDesc* desc, uint32_t bits);

// The natives, for the library's table.
int LuaWorld_RaycastCollision(lua_State* L);
int LuaWorld_SpherecastCollision(lua_State* L);
int LuaWorld_SphereCollision(lua_State* L);
int LuaWorld_DeferredRaycastCollision(lua_State* L);
int LuaWorld_DeferredSpherecastCollision(lua_State* L);
int LuaWorld_DeferredSphereCollision(lua_State* L);

/// The zone tests and lists, the soft-save switches and the checkpoint natives (null-terminated,
/// hashes left 0).
const LuaClassFunctionEntry* LuaWorld_ZoneAndSaveRows();
/// The environment event of a "QueueEnvironmentEvent" call's arguments (source, Vector, table,
/// reaction stage, banter already triggered); raises for bad arguments.
void LuaWorld_ReadEnvironmentEvent(lua_State* L, struct EnvironmentEventRecord* out);
/// "FindGameObjectsByMarker", "QueueEnvironmentEvent", "GetReticleRay" and "IsSphereOnScreen".
const LuaClassFunctionEntry* LuaWorld_EventAndMarkerRows();
/// The library's natives, at most.
constexpr int32_t kLuaWorldRowCount = 24;

/// The zone queries' 512-record overlap collector (kept off the VM's small C stack); game thread.
collision::OverlapCollector* LuaWorld_OverlapCollector();
/// The owners of the camera zones holding the point (w ignored), in overlap order and once per
/// overlapping record, so a zone may repeat; at most `capacity`.
uint32_t LuaWorld_CameraZonesAt(const float point[4], goGameObject** out, uint32_t capacity);
/// Hands "IsInsideEntityZone", "InsideZone", "GetClosestPointInZone" and "GetRandomPointInZone"
/// to the "GameObject" class (LuaWorldClassInit calls it).
void LuaWorld_AddObjectZoneMethods();

/// The "World" library's rows and the two flag classes' names, values and "New" (once, before
/// any VM exists).
void LuaWorldClassInit();
