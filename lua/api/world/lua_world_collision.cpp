/*
 * Runs immediate collision queries for Lua and builds the bit-flag boxes that filter them. Each
 * query here turns its arguments into points and a radius, reads an optional table over default
 * filter values, casts inside a frame-memory scope, and gives back either one result table or
 * nothing. CollisionType and GroundType values are userdata holding a tag and 32 bits; the filter
 * reader accepts a box only when its tag decodes to the expected class. LuaWorldClassInit joins
 * the rows of the library, attaches them and gives both flag classes their names and values, so it
 * has to run before a script builds a flag box.
 */
#include "lua/api/world/lua_world_collision.h"
#include "lua/api/world/object_registrations.h"

#include "core/memory/frame_stack.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_point_queries.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <cmath>
#include <cstring>

namespace {

// Runs parallel to kCollisionTypeValues: entry i here takes its bits from entry i there, so a name
// added, removed or moved needs the same change in both. The closing null is outside
// kCollisionTypeCount.
constexpr const char* kCollisionTypeNames[kCollisionTypeCount + 1] = {"kEnvironment",
                                                                      "kPlayer",
                                                                      "kAI",
                                                                      "kGroundVehicle",
                                                                      "kWater",
                                                                      "kCamera",
                                                                      "kProjectile",
                                                                      "kPhantom",
                                                                      "kRagdoll",
                                                                      "kThrowable",
                                                                      "kInvisibleBarrier",
                                                                      "kInvisbleBarrier",
                                                                      "kCustom1",
                                                                      "kCustom2",
                                                                      "kCustom3",
                                                                      "kTrigger",
                                                                      "kFightSpaceObstacle",
                                                                      nullptr};
// The two spellings at indices 10 and 11 share 0x800, so either one sets the same bit. Because of
// that pair the bit number is not a fixed offset from the index: index 1 is bit 2 (0x4), while
// index 12 is bit 12 (0x1000).
constexpr int64_t kCollisionTypeValues[kCollisionTypeCount] = {0x2,    0x4,    0x8,    0x10,   0x20,   0x40,
                                                               0x80,   0x100,  0x200,  0x400,  0x800,  0x800,
                                                               0x1000, 0x2000, 0x4000, 0x8000, 0x10000};

// Index-matched to kGroundTypeValues, in the same way as the collision type tables.
constexpr const char* kGroundTypeNames[kGroundTypeCount + 1] = {"kGT_None",
                                                                "kGT_TempTakeDamage",
                                                                "kGT_Death",
                                                                "kGT_InstantDeath",
                                                                "kGT_CosmeticIK",
                                                                "kGT_NoTargetThru",
                                                                "kGT_NoCollisionReaction",
                                                                "kGT_ThrowableCanStick",
                                                                "kGT_AudioPassThrough",
                                                                "kGT_DealDamage",
                                                                "kGT_TakeDamage",
                                                                "kGT_WallSync",
                                                                "kGT_NoDecals",
                                                                "kGT_NavOnto",
                                                                "kGT_NavOver",
                                                                "kGT_NavUp",
                                                                "kGT_InteractLOSPassThrough",
                                                                "kGT_NavJump",
                                                                "kGT_NavJumpWall",
                                                                "kGT_NavDown",
                                                                "kGT_NavFlying",
                                                                "kGT_NavAIDown",
                                                                "kGT_Slide",
                                                                "kGT_BeachWall",
                                                                "kGT_NavNoEnemy",
                                                                "kGT_NavNoSon",
                                                                "kGT_NavNoVarek",
                                                                "kGT_ProjectileNoPierce",
                                                                "kGT_LargeCreatureCollision",
                                                                "kGT_BoatSlowDown",
                                                                "kGT_BoatNoAutoSteer",
                                                                "kGT_BlockCarrying",
                                                                "kGT_ALL",
                                                                nullptr};
// After the zero entry, index i holds bit i - 1, up to 0x40000000 at index 31. The first name adds
// no bits, and the last is -1, which becomes 0xFFFFFFFF when cast to the 32 bits of a box, so it
// also sets bit 31, which no other name has.
constexpr int64_t kGroundTypeValues[kGroundTypeCount] = {
    0x0,       0x1,       0x2,        0x4,        0x8,        0x10,     0x20,     0x40,      0x80,
    0x100,     0x200,     0x400,      0x800,      0x1000,     0x2000,   0x4000,   0x8000,    0x10000,
    0x20000,   0x40000,   0x80000,    0x100000,   0x200000,   0x400000, 0x800000, 0x1000000, 0x2000000,
    0x4000000, 0x8000000, 0x10000000, 0x20000000, 0x40000000, -1};

// The position in this list is the number GeometrySetOf returns as the geometry set, so the order
// is part of the meaning and must not change on its own.
constexpr const char* kGeometrySetNames[6] = {"Collision", "Sound",  "Camera",
                                              "Entity",    "Effect", "Visibility"};

// Compares hashes that ignore case, so "camera" and "Camera" both give 2. A value of another type,
// or a text that matches no name, falls back to the collision set without raising an error.
int32_t GeometrySetOf(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return kGeometryCollision;
    // lua_tostring turns a number into its text in place: the number 3 reads "3", no set name.
    lua_pushvalue(L, index);
    // Converting the pushed copy leaves the caller's value with its own type; the text belongs to
    // that copy, so it is hashed before the pop.
    const char* text = lua_tostring(L, -1);
    const uint64_t hash = text != nullptr ? StringHash64NoCase(text) : 0;
    lua_pop(L, 1);
    // The six hashes are worked out on the first call and kept. The array is itself static, so the
    // pointer the lambda returns stays valid.
    static const uint64_t* const kHashes = [] {
        static uint64_t hashes[6];
        for (int32_t i = 0; i < 6; ++i) hashes[i] = StringHash64NoCase(kGeometrySetNames[i]);
        return hashes;
    }();
    for (int32_t i = 0; i < 6; ++i)
        if (kHashes[i] == hash) return i;
    return kGeometryCollision;
}

/// A "CollisionType" box's bits, or a number (or numeric text) truncated toward zero.
void ReadTypeBits(lua_State* L, int index, uint32_t* field) {
    // The box is tried first. On every path that can't read a value the field is left alone, so
    // the default already stored there stands; that is how a missing key keeps its default.
    if (const uint32_t* bits = LuaToFlagBits(L, index, &g_LuaClassCollisionType)) {
        *field = *bits;
        return;
    }
    if (lua_type(L, index) != LUA_TNUMBER && lua_type(L, index) != LUA_TSTRING) return;
    int isNumber = 0;
    // Numeric text converts too, while a text such as "kAI" clears isNumber and changes nothing.
    // Infinities and NaN are turned away before the truncation.
    const lua_Number n = lua_tonumberx(L, index, &isNumber);
    if (isNumber == 0 || !std::isfinite(n)) return;
    // The bit set is 32 bits wide: the value wraps as the unsigned conversion would.
    const double t = std::trunc(n);
    // The range test comes first because converting a double outside the int64 range is undefined
    // in C++. Going through int64 then keeps the low 32 bits: 4.7 gives 4, -1 gives 0xFFFFFFFF and
    // 4294967298 gives 2.
    if (t >= -9.2e18 && t <= 9.2e18) *field = static_cast<uint32_t>(static_cast<int64_t>(t));
}

// Takes only a GroundType box; a plain number or text leaves the field as it was. The 32 bits are
// sign-extended into the 64-bit mask: 0xFFFFFFFF becomes all 64 ones, so kGT_ALL also covers the
// upper half, while 0x2 stays 0x2.
void ReadMaterialBits(lua_State* L, int index, uint64_t* field) {
    if (const uint32_t* bits = LuaToFlagBits(L, index, &g_LuaClassGroundType))
        *field = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(*bits)));
}

// Hands the callback the absolute stack index of the fetched value, which stays right if the
// callback pushes more. The callback must leave the stack as it found it, because the single pop
// afterwards removes whatever is on top.
template <class Fn> void WithField(lua_State* L, int table, const char* key, Fn&& fn) {
    lua_getfield(L, table, key);
    fn(lua_gettop(L));
    lua_pop(L, 1);
}

// Raises a Lua error for a value that is neither a number nor numeric text, and narrows the double
// to the float the queries take.
float CheckRadius(lua_State* L, int index) {
    return static_cast<float>(luaL_checknumber(L, index));
}

// The fourth component is forced to 1 whatever the vector held there, so the queries receive a
// position.
void Point(lua_State* L, int index, float out[4]) {
    const Vec4 v = LuaCheckVectorPoint(L, index);
    std::memcpy(out, &v, sizeof(float) * 4);
    out[3] = 1.0f;
}

// Accepts two call forms. New({kPlayer = true, kAI = true}) and New("kPlayer", "kAI") both give
// 0x4 | 0x8 = 0xC. Names are matched exactly, case included, and unknown ones are ignored, so a
// misspelt name yields fewer bits rather than an error. No arguments, or an empty table, give a
// box of 0 bits.
int FlagNew(lua_State* L, const LuaFlagsClassDesc* desc) {
    const int top = lua_gettop(L);
    uint32_t bits = 0;
    if (top == 1 && lua_type(L, 1) == LUA_TTABLE) {
        // Looks up each known flag in the table instead of walking the table, so other keys are
        // never seen. Lua truth applies: 0 counts as set, and only false and nil do not.
        for (int32_t i = 0; i < desc->m_flagCount; ++i) {
            lua_getfield(L, 1, desc->m_flagNames[i]);
            if (lua_toboolean(L, -1)) bits |= static_cast<uint32_t>(desc->m_flagValues[i]);
            lua_pop(L, 1);
        }
    } else {
        for (int arg = 1; arg <= top; ++arg) {
            const int type = lua_type(L, arg);
            // A table passed along with other arguments lands here and is skipped; the table form
            // needs it to be the sole argument.
            if (type != LUA_TSTRING && type != LUA_TNUMBER) continue;
            lua_pushvalue(L, arg);
            size_t length = 0;
            const char* name = lua_tolstring(L, -1, &length);
            // Lengths are compared before the bytes, so a Lua string with an embedded zero can't
            // match on its leading part alone.
            for (int32_t i = 0; i < desc->m_flagCount && name != nullptr; ++i)
                if (std::strlen(desc->m_flagNames[i]) == length &&
                    std::memcmp(desc->m_flagNames[i], name, length) == 0) {
                    bits |= static_cast<uint32_t>(desc->m_flagValues[i]);
                    break;
                }
            lua_pop(L, 1);
        }
    }
    LuaPushFlagBox(L, desc, bits);
    return 1;
}

int CollisionTypeNew(lua_State* L) {
    return FlagNew(L, &g_LuaClassCollisionType);
}
int GroundTypeNew(lua_State* L) {
    return FlagNew(L, &g_LuaClassGroundType);
}

LuaClassFunctionEntry g_collisionTypeFunctions[] = {{StringHash64("New"), "New", &CollisionTypeNew},
                                                    {0, nullptr, nullptr}};
LuaClassFunctionEntry g_groundTypeFunctions[] = {{StringHash64("New"), "New", &GroundTypeNew},
                                                 {0, nullptr, nullptr}};

} // namespace

// Every field set here overrides what Defaults() gave; the remaining ones keep its values.
// Materials are accepted on all 64 bits and rejected on none, so a script narrows the filter by
// naming fields.
collision::QueryFilter LuaWorld_DefaultCollisionParams() {
    collision::QueryFilter params = collision::QueryFilter::Defaults();
    params.EntityType = kWorldQueryEntityType;
    params.CollidesWith = kWorldQueryCollidesWith;
    params.AcceptMaterialFlags = ~uint64_t{0};
    params.RejectMaterialFlags = 0;
    params.GeometrySet = kGeometryCollision;
    params.FindAnything = 0;
    return params;
}

// Rewrites the whole filter first, so nothing from an earlier use survives. An absent or non-table
// argument means plain defaults, which makes the parameter optional in the queries.
void LuaWorld_ReadCollisionParams(lua_State* L, int index, collision::QueryFilter* params) {
    *params = LuaWorld_DefaultCollisionParams();
    if (lua_type(L, index) != LUA_TTABLE) return;
    // WithField pushes onto the stack, so a relative index is fixed to an absolute one before the
    // first field is read.
    const int table = lua_absindex(L, index);
    WithField(L, table, "GeometrySet", [&](int v) { params->GeometrySet = GeometrySetOf(L, v); });
    WithField(L, table, "FindAnything", [&](int v) { params->FindAnything = lua_toboolean(L, v) ? 1 : 0; });
    WithField(L, table, "ExcludeGameObject",
              [&](int v) { params->ExcludeGameObject = LuaToGameObject(L, v); });
    WithField(L, table, "EntityType", [&](int v) { ReadTypeBits(L, v, &params->EntityType); });
    WithField(L, table, "CollidesWith", [&](int v) { ReadTypeBits(L, v, &params->CollidesWith); });
    WithField(L, table, "AcceptMaterialFlags",
              [&](int v) { ReadMaterialBits(L, v, &params->AcceptMaterialFlags); });
    WithField(L, table, "RejectMaterialFlags",
              [&](int v) { ReadMaterialBits(L, v, &params->RejectMaterialFlags); });
    WithField(L, table, "SourceGameObject", [&](int v) { params->SourceGameObject = LuaToGameObject(L, v); });
}

// Gives the hit a known state before a query writes to it. Zeroing leaves the client and
// attributes pointers null, which LuaWorld_PushCollisionResult tests before using them.
void LuaWorld_PresetCollisionResult(collision::QueryHit* result) {
    std::memset(result, 0, sizeof *result);
    result->fraction = 1.0f;
    result->nodeIndex = 0xFFFF;
    result->shapeIndex = 0xFF;
}

// Leaves exactly one new table on the stack. Each value is pushed above it and then taken off by
// lua_setfield, hence the -2. Storing nil creates no key, so a hit without an owner or attributes
// simply reads as nil in the script.
void LuaWorld_PushCollisionResult(lua_State* L, const collision::QueryHit& result) {
    lua_createtable(L, 0, 5);
    goGameObject* owner = result.client != nullptr ? result.client->owner : nullptr;
    if (owner != nullptr) {
        const uint64_t id = GameObjectId_Of(owner);
        // An object whose id is no longer valid still gives a box, of id 0.
        BoxAndMemoize(L, (id & kGoIdValid) != 0 ? id : 0);
    } else {
        lua_pushnil(L);
    }
    lua_setfield(L, -2, "GameObject");
    float* position = LuaNewVector(L);
    position[0] = result.position[0], position[1] = result.position[1], position[2] = result.position[2];
    lua_setfield(L, -2, "Position");
    float* normal = LuaNewVector(L);
    normal[0] = result.normal[0], normal[1] = result.normal[1], normal[2] = result.normal[2];
    lua_setfield(L, -2, "Normal");
    // The byte is read as signed, so the preset 0xFF reaches the script as -1, while 5 stays 5.
    lua_pushinteger(L, static_cast<int8_t>(result.shapeIndex));
    lua_setfield(L, -2, "ShapeID");
    // Looked up once, at the first hit pushed, and then kept even if the result is null. The data
    // type therefore has to be known by that time for attributes to be boxed.
    static const LuaClassDesc* const kAttributes =
        LuaDataTypes_Find("tCollisionAttributes", kLuaClassDcPointer);
    if (result.attributes != nullptr && kAttributes != nullptr)
        BoxAndMemoizePointer(L, const_cast<uint8_t*>(result.attributes), kAttributes);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "CollisionAttributes");
}

// Checks the type and the size before the tag is read, so a shorter userdata is never read past
// its end. Light userdata has a different Lua type and gives null. The class must be the very same
// descriptor, which keeps a GroundType box out of a CollisionType field. The pointer leads into
// Lua's memory: writing through it changes the script's box, and it holds only while that box is
// alive.
uint32_t* LuaToFlagBits(lua_State* L, int index, const LuaClassDesc* desc) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < kFlagBoxBytes) return nullptr;
    auto* box = static_cast<LuaFlagBox*>(lua_touserdata(L, index));
    return LuaBox_Decode(box) == desc ? &box->bits : nullptr;
}

uint32_t* LuaToCollisionType(lua_State* L) {
    return LuaToFlagBits(L, -1, &g_LuaClassCollisionType);
}

uint32_t* LuaToGroundType(lua_State* L) {
    return LuaToFlagBits(L, -1, &g_LuaClassGroundType);
}

// The returned pointer is good for as long as the box stays reachable, at first through the stack
// slot where it is left.
uint32_t* LuaPushFlagBox(lua_State* L, const LuaClassDesc* desc, uint32_t bits) {
    auto* box = static_cast<LuaFlagBox*>(lua_newuserdata(L, kFlagBoxBytes));
    // The tag is made from the box's address together with the class, so it can only be set once
    // the userdata exists.
    box->tag = LuaBox_Tag(box, desc);
    box->bits = bits;
    LuaPushClassMetatable(L, desc);
    // Either branch takes the metatable value off again, so the box ends on top; without a table
    // it simply has no metatable.
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
    return &box->bits;
}

// Arguments are from, to and the optional filter table. A miss returns no values, so a script can
// test the result directly: local hit = RaycastCollision(a, b).
int LuaWorld_RaycastCollision(lua_State* L) {
    float from[4], to[4];
    Point(L, 1, from);
    Point(L, 2, to);
    collision::QueryFilter params;
    LuaWorld_ReadCollisionParams(L, 3, &params);
    collision::QueryHit hit;
    LuaWorld_PresetCollisionResult(&hit);
    uint32_t count = 0;
    {
        // The cast's candidate chunks come from this thread's frame memory: given back here,
        // also when an error unwinds.
        tb::ScopedStandardBookmarkAllocator mark;
        count = collision::RayCast(from, to, &params, &hit);
    }
    if (count == 0) return 0;
    LuaWorld_PushCollisionResult(L, hit);
    return 1;
}

int LuaWorld_SpherecastCollision(lua_State* L) {
    float from[4], to[4];
    Point(L, 1, from);
    Point(L, 2, to);
    // The cast takes its radius as four floats, with the value in the first and zeros in the rest.
    // The radius is argument 3 here, which moves the filter table to 4.
    const float radius[4] = {CheckRadius(L, 3), 0, 0, 0};
    collision::QueryFilter params;
    LuaWorld_ReadCollisionParams(L, 4, &params);
    collision::QueryHit hit;
    LuaWorld_PresetCollisionResult(&hit);
    uint32_t count = 0;
    {
        tb::ScopedStandardBookmarkAllocator mark;
        count = collision::CastFilteredSimple(from, to, radius, &params, &hit);
    }
    if (count == 0) return 0;
    LuaWorld_PushCollisionResult(L, hit);
    return 1;
}

// Tests one place instead of a path, so there is a centre and a radius but no end point, and the
// filter table is argument 3.
int LuaWorld_SphereCollision(lua_State* L) {
    float centre[4];
    Point(L, 1, centre);
    const float radius = CheckRadius(L, 2);
    collision::QueryFilter params;
    LuaWorld_ReadCollisionParams(L, 3, &params);
    collision::QueryHit hit;
    LuaWorld_PresetCollisionResult(&hit);
    uint32_t count = 0;
    {
        tb::ScopedStandardBookmarkAllocator mark;
        count = collision::QueryPointRadius(centre, radius, &params, &hit);
    }
    if (count == 0) return 0;
    LuaWorld_PushCollisionResult(L, hit);
    return 1;
}

namespace {
// The zero hashes are placeholders; LuaWorldClassInit computes them from the names once the rows
// are copied.
constexpr LuaClassFunctionEntry kCollisionRows[] = {
    {0, "RaycastCollision", &LuaWorld_RaycastCollision},
    {0, "SpherecastCollision", &LuaWorld_SpherecastCollision},
    {0, "SphereCollision", &LuaWorld_SphereCollision},
    {0, "DeferredRaycastCollision", &LuaWorld_DeferredRaycastCollision},
    {0, "DeferredSpherecastCollision", &LuaWorld_DeferredSpherecastCollision},
    {0, "DeferredSphereCollision", &LuaWorld_DeferredSphereCollision},
};
// The library's rows: the queries, then the zones, switches and checkpoints; hashed and sorted
// at start-up.
LuaClassFunctionEntry g_worldRows[kLuaWorldRowCount + 1] = {};
constinit bool g_worldReady = false;
} // namespace

// Later calls return at once, so the rows are joined and attached a single time.
void LuaWorldClassInit() {
    if (g_worldReady) return;
    g_worldReady = true;
    int32_t n = 0;
    for (const LuaClassFunctionEntry& row : kCollisionRows) g_worldRows[n++] = row;
    for (const LuaClassFunctionEntry* rows : {LuaWorld_ZoneAndSaveRows(), LuaWorld_EventAndMarkerRows()})
        for (const LuaClassFunctionEntry* row = rows; row->function != nullptr; ++row)
            if (n < kLuaWorldRowCount) g_worldRows[n++] = *row;
    // Hashing runs over the joined array, so it also covers rows that came from the other lists,
    // and it must finish before the rows are attached. The copy loop stops at kLuaWorldRowCount,
    // which has to grow with any added row; the one extra slot is for the terminator.
    for (int32_t i = 0; i < n; ++i) g_worldRows[i].hash = StringHash64(g_worldRows[i].name);
    g_worldRows[n] = {0, nullptr, nullptr};
    LuaClass_AttachRows(&g_LuaClassWorld, kLuaRowsFunctions, g_worldRows);
    LuaWorld_AddObjectZoneMethods();
    LuaWorld_AddObjectRegistrationMethods();
    // FlagNew walks these three fields, so names, values and count must be set together and
    // describe the same tables.
    g_LuaClassCollisionType.m_flagNames = kCollisionTypeNames;
    g_LuaClassCollisionType.m_flagValues = kCollisionTypeValues;
    g_LuaClassCollisionType.m_flagCount = kCollisionTypeCount;
    LuaClass_AttachRows(&g_LuaClassCollisionType, kLuaRowsFunctions, g_collisionTypeFunctions);
    g_LuaClassGroundType.m_flagNames = kGroundTypeNames;
    g_LuaClassGroundType.m_flagValues = kGroundTypeValues;
    g_LuaClassGroundType.m_flagCount = kGroundTypeCount;
    LuaClass_AttachRows(&g_LuaClassGroundType, kLuaRowsFunctions, g_groundTypeFunctions);
}
