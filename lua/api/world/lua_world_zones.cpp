// The "World" library's zone tests and lists over the sound, camera and entity geometry, the
// soft-save switches and the checkpoint request with its respawn overrides. VM thread.
#include "lua/api/world/lua_world_collision.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "core/text/string_utils.h"
#include "engine/physics/collision_overlaps.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "platform/save/detail/save_state.h"
#include "platform/save/save_data.h"

#include <cstring>

namespace {

/// The zone's name: its owner's without the "go" prefix.
const char* ZoneName(const goGameObject* owner) {
    const char* name = owner->GetName();
    return std::strlen(name) >= 2 ? name + 2 : "";
}

bool OwnedBy(const goGameObject* zoneOwner, const goGameObject* owner) {
    for (const goGameObject* o = zoneOwner; o != nullptr; o = o->Parent())
        if (o == owner) return true;
    return false;
}

/// The owner filter: only a userdata argument is resolved.
goGameObject* OwnerArgument(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA ? LuaToGameObject(L, index) : nullptr;
}

/// The overlap records of the set at the point, in the collector (512 records, kept off the
/// native stack: the VM's C stack is small).
uint32_t Overlaps(int32_t set, const Vec4& point, collision::OverlapCollector* collector) {
    float p[4];
    std::memcpy(p, &point, sizeof p);
    p[3] = 1.0f;
    return collision::GatherOverlaps(set, 0, p, false, collector);
}

int IsInsideZone(lua_State* L, int32_t set) {
    const Vec4 point = LuaCheckVectorPoint(L, 1);
    const char* pattern = luaL_checkstring(L, 2);
    goGameObject* owner = OwnerArgument(L, 3);
    collision::OverlapCollector* collector = LuaWorld_OverlapCollector();
    const uint32_t n = Overlaps(set, point, collector);
    bool inside = false;
    for (uint32_t i = 0; i < n && !inside; ++i) {
        const goGameObject* zoneOwner = collector->entries[i].object;
        if (zoneOwner == nullptr || !WildcardMatchNoCase(ZoneName(zoneOwner), pattern)) continue;
        inside = owner == nullptr || OwnedBy(zoneOwner, owner);
    }
    lua_pushboolean(L, inside ? 1 : 0);
    return 1;
}

int ZoneNames(lua_State* L, int32_t set) {
    const Vec4 point = LuaCheckVectorPoint(L, 1);
    goGameObject* owner = OwnerArgument(L, 2);
    collision::OverlapCollector* collector = LuaWorld_OverlapCollector();
    const uint32_t n = Overlaps(set, point, collector);
    lua_createtable(L, static_cast<int>(n), 0);
    for (uint32_t k = 0; k < n; ++k) {
        const goGameObject* zoneOwner = collector->entries[k].object;
        if (zoneOwner == nullptr || (owner != nullptr && !OwnedBy(zoneOwner, owner))) continue;
        // Keys are the records' places among all of them: holes stay.
        lua_pushstring(L, ZoneName(zoneOwner));
        lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    return 1;
}

} // namespace

uint32_t LuaWorld_CameraZonesAt(const float point[4], goGameObject** out, uint32_t capacity) {
    collision::OverlapCollector* collector = LuaWorld_OverlapCollector();
    const uint32_t n = Overlaps(kGeometryCamera, Vec4_Set(point[0], point[1], point[2], 1.0f), collector);
    uint32_t count = 0;
    for (uint32_t i = 0; i < n && count < capacity; ++i) out[count++] = collector->entries[i].object;
    return count;
}

namespace {

int IsInsideEntityZone(lua_State* L) {
    return IsInsideZone(L, kGeometryEntity);
}
int IsInsideCameraZone(lua_State* L) {
    return IsInsideZone(L, kGeometryCamera);
}
int IsInsideSoundZone(lua_State* L) {
    return IsInsideZone(L, kGeometrySound);
}
int FindEntityZones(lua_State* L) {
    return ZoneNames(L, kGeometryEntity);
}
int FindCameraZones(lua_State* L) {
    return ZoneNames(L, kGeometryCamera);
}
int FindSoundZones(lua_State* L) {
    return ZoneNames(L, kGeometrySound);
}

// Soft saves: the save-data layer's refusals of priority 1 (player state) and 2 (soft).
template <int32_t kPriority, bool kDisabled> int SetSoftSave(lua_State*) {
    SaveData_SetRequestDisabled(kPriority, kDisabled);
    return 0;
}
template <int32_t kPriority> int IsSoftSaveDisabled(lua_State* L) {
    lua_pushboolean(L, SaveData_State().disabled[kPriority - 1] ? 1 : 0);
    return 1;
}

/// The joint's world matrix into the payload at `offset`; whether the skeleton has it.
bool JointMatrix(anmSkeleton* skeleton, const char* joint, uint8_t* payload, uint32_t offset) {
    const int32_t index = skeleton->FindJointByHash(StringHash64NoCase(joint));
    if (index < 0 || index >= skeleton->jointCount) return false;
    Mat44 world;
    if (skeleton->IsWorldCacheCurrent())
        skeleton->GetJointWorldMatrix(&world, index);
    else
        skeleton->ComputeJointWorldMatrix(&world, index);
    std::memcpy(payload + offset, &world, sizeof world);
    return true;
}

int64_t OptInteger(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    const int64_t value = lua_isnil(L, -1) ? 0 : static_cast<int64_t>(luaL_checkinteger(L, -1));
    lua_pop(L, 1);
    return value;
}

int StoreCheckpoint(lua_State* L) {
    int32_t lams = 0, group = 0;
    uint8_t payload[kSaveRequestPayloadSize] = {};
    uint8_t bits = 0;
    if (lua_type(L, 1) == LUA_TTABLE) {
        lams = static_cast<int32_t>(OptInteger(L, 1, "LAMS"));
        group = static_cast<int32_t>(OptInteger(L, 1, "Group"));
        lua_getfield(L, 1, "OverrideObject");
        goGameObject* object = LuaToGameObject(L, -1);
        lua_pop(L, 1);
        if (object != nullptr && object->skeleton != nullptr) {
            if (JointMatrix(object->skeleton, "varek", payload, 0)) bits |= 1u;
            if (JointMatrix(object->skeleton, "son", payload, sizeof(Mat44))) bits |= 2u;
        }
    }
    // A pending checkpoint keeps its values; the overrides are the latest call's.
    SaveData_RequestCheckpoint(lams, group, 1);
    SaveData_SetRequestPayload(payload, bits);
    return 0;
}

} // namespace

collision::OverlapCollector* LuaWorld_OverlapCollector() {
    // Static storage, not the engine heap: a block made at the first zone test would still be
    // allocated when the heaps are checked at exit.
    static constinit collision::OverlapCollector collector{};
    return &collector;
}

const LuaClassFunctionEntry* LuaWorld_ZoneAndSaveRows() {
    static const LuaClassFunctionEntry kRows[] = {
        {0, "FindEntityZones", &FindEntityZones},
        {0, "FindCameraZones", &FindCameraZones},
        {0, "FindSoundZones", &FindSoundZones},
        {0, "IsInsideEntityZone", &IsInsideEntityZone},
        {0, "IsInsideCameraZone", &IsInsideCameraZone},
        {0, "IsInsideFindSoundZone", &IsInsideSoundZone},
        {0, "StoreCheckpoint", &StoreCheckpoint},
        {0, "StoreCheckpointAndBookmark", &StoreCheckpoint},
        {0, "DisableSoftSave", &SetSoftSave<kSaveRequestSoft, true>},
        {0, "EnableSoftSave", &SetSoftSave<kSaveRequestSoft, false>},
        {0, "IsSoftSaveDisabled", &IsSoftSaveDisabled<kSaveRequestSoft>},
        {0, "DisablePlayerStateSoftSave", &SetSoftSave<kSaveRequestPlayerState, true>},
        {0, "EnablePlayerStateSoftSave", &SetSoftSave<kSaveRequestPlayerState, false>},
        {0, "IsPlayerStateSoftSaveDisabled", &IsSoftSaveDisabled<kSaveRequestPlayerState>},
        {0, nullptr, nullptr},
    };
    return kRows;
}
