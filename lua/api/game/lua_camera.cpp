/*
 * Gives Lua scripts handles to cameras and camera targets, and carries out world map camera
 * requests. Scripts hold boxes with an object id; the attribute functions pass them through
 * LuaCheckCamera or LuaCheckCameraTarget, which resolve the id anew on each access.
 * LuaCameraClassesInit attaches the attribute rows to the classes. The map side reaches the game
 * through the hooks in g_services, set by LuaWorldMapServices_Set, and its requests do their work
 * when executed, not when built.
 */
#include "lua/api/game/lua_camera.h"
#include "lua/api/game/lua_camera_library.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_state.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/quests/world_map.h"
#include "lua/api/lua_vector.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_dc_pointer.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <strings.h>

namespace {

// Every hook may be null, so each is tested before it is called; with none set, the map requests
// do nothing.
LuaWorldMapServices g_services{};

constexpr const char* kScaledMapPackage = "WAD_Msp100_Base";
// Shrinks the level's Y axis for the one package above: a marker coordinate of 10 along Y then
// counts as 2.
constexpr float kScaledMapYScale = 0.2f;

// Descriptors are compared by address, so a class has to be listed here to be accepted as a
// camera.
bool IsCameraClass(const LuaClassDesc* desc) {
    return desc == &g_LuaClassCamera || desc == &g_LuaClassPlayerCamera;
}

// The box's id and offset when it is a handle box of an accepted class; else false.
bool UnboxHandle(lua_State* L, int index, bool (*accepts)(const LuaClassDesc*), uint64_t* id,
                 uint64_t* offset) {
    const LuaUntagged box = LuaUntagUserdata(L, index);
    // Light userdata is turned away and the block's size is checked before the body is read, as
    // the two words are only there in a full box. The outputs are written on success only.
    if (box.body == nullptr || !accepts(box.desc) || lua_type(L, index) != LUA_TUSERDATA ||
        lua_rawlen(L, index) < kLuaBoxSize)
        return false;
    const auto* body = static_cast<const LuaBoxBody*>(box.body);
    *id = body->word1;
    *offset = body->word2;
    return true;
}

// The static_cast does no checking of its own, so the client's type and sub-kind must both match
// first.
camera::Target* TargetOf(goClient* client) {
    if (client == nullptr || client->ClientType() != camera::kServerId ||
        client->SubKind() != camera::kClientKindTarget)
        return nullptr;
    return static_cast<camera::Target*>(client);
}

// Attributes of "Camera"
//
// The records "attributes" and "initial" box live in the camera's package: their boxes are
// entered under it and die when it goes (LuaForgetPackagePointers), never read after.

int GetWorldPos(lua_State* L) {
    camera::Client* client = LuaCheckCamera(L, 1);
    // The local matrix times the parent's world matrix when the node has a parent.
    Mat44 world;
    client->transform.GetWorldMatrix(&world);
    LuaPushVec4(L, world.r[3]);
    return 1;
}

int GetFov(lua_State* L) {
    lua_pushnumber(L, LuaCheckCamera(L, 1)->GetFov());
    return 1;
}

int SetFov(lua_State* L) {
    camera::Client* client = LuaCheckCamera(L, 1);
    // The clamp happens in double, before narrowing, so a huge number becomes the maximum instead
    // of overflowing the float.
    const double value = luaL_checknumber(L, 2);
    // NaN is taken as the lower bound: no NaN reaches the lens.
    const float fov = !(value >= kLuaCameraFovMin)
                          ? kLuaCameraFovMin
                          : (value > kLuaCameraFovMax ? kLuaCameraFovMax : static_cast<float>(value));
    // When something else drives the lens, the driver gets the value too; the camera's own value
    // is set in either case.
    if (g_services.lensDriven != nullptr && g_services.lensDriven(client) &&
        g_services.setDrivenLens != nullptr)
        g_services.setDrivenLens(client, fov, 0.0f);
    client->SetFov(fov);
    return 0;
}

int GetAttributes(lua_State* L) {
    camera::Client* client = LuaCheckCamera(L, 1);
    BoxAndMemoizePackagePointer(L, client->data, LuaDataTypes_Find("tCamera", kLuaClassDcPointer),
                                goGameObject_GetPackageContext(client->owner));
    return 1;
}

int GetAge(lua_State* L) {
    camera::Client* client = LuaCheckCamera(L, 1);
    // A camera with no current state has age 0, the same condition that makes "active" false.
    lua_pushnumber(L, client->currentState != nullptr ? client->currentState->Age : 0.0f);
    return 1;
}

int GetActive(lua_State* L) {
    lua_pushboolean(L, LuaCheckCamera(L, 1)->currentState != nullptr ? 1 : 0);
    return 1;
}

// Reports failures separately: a non-userdata such as nil is a "null handle", a wrong class raises
// the unbox error, and an id that no longer resolves is a "dead handle".
int GetInitial(lua_State* L) {
    const int type = lua_type(L, 1);
    if (type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA) return luaL_error(L, "null handle");
    // The class first: another class's payload is never read as a camera's.
    uint64_t id = 0, offset = 0;
    // The lines after this count on the raise not returning, as id would otherwise still be 0.
    if (!UnboxHandle(L, 1, &IsCameraClass, &id, &offset)) LuaRaiseUnboxError(L, 1, &g_LuaClassCamera);
    camera::Client* client = camera::Client_Of(GameObjectId_ResolveClient(id));
    if (client == nullptr) return luaL_error(L, "dead handle");
    if (offset != 0) return luaL_error(L, "unexpected offset accessing initial attributes?");
    // Only a player camera's record is seen as one: a plain camera's is shorter (nil).
    const dc::ClientBase::ClientParmBase* parm = client->parm;
    // Both the size and the type have to fit before the data is exposed as a tPlayerCamera, since
    // scripts would read fields up to that size.
    const bool player = parm != nullptr && parm->dataSize >= sizeof(dc::tPlayerCamera) &&
                        dc::IsA(int32_t(parm->typeIndex), camera::kPlayerCameraRecordType);
    const void* record = player ? parm->defaultData : nullptr;
    BoxAndMemoizePackagePointer(L, const_cast<void*>(record),
                                LuaDataTypes_Find("tPlayerCamera", kLuaClassDcPointer),
                                goGameObject_GetPackageContext(client->owner));
    return 1;
}

// Attributes of "Camera Target"

int GetTargetName(lua_State* L) {
    camera::Target* target = LuaCheckCameraTarget(L, 1);
    lua_pushstring(L, target->name != nullptr ? target->name : "");
    return 1;
}

int GetTargetWorldPos(lua_State* L) {
    LuaPushVec4(L, LuaCheckCameraTarget(L, 1)->Position);
    return 1;
}

// Each row pairs a name with its hash and function, and the null row ends the table. The tables
// are constinit but not const, which leaves the rows writable for sorting in place.
constinit LuaClassFunctionEntry g_cameraGetters[] = {
    {StringHash64("name"), "name", &LuaCamera_GetNameAttribute},
    {StringHash64("worldpos"), "worldpos", &GetWorldPos},
    {StringHash64("fov"), "fov", &GetFov},
    {StringHash64("attributes"), "attributes", &GetAttributes},
    {StringHash64("age"), "age", &GetAge},
    {StringHash64("active"), "active", &GetActive},
    {StringHash64("initial"), "initial", &GetInitial},
    {0, nullptr, nullptr},
};
// "fov" is the sole writable attribute; a new setter goes in the player camera's copy as well.
constinit LuaClassFunctionEntry g_cameraSetters[] = {
    {StringHash64("fov"), "fov", &SetFov},
    {0, nullptr, nullptr},
};
// "Player Camera" shares the table's rows; it keeps its own sorted copy.
constinit LuaClassFunctionEntry g_playerCameraGetters[] = {
    {StringHash64("name"), "name", &LuaCamera_GetNameAttribute},
    {StringHash64("worldpos"), "worldpos", &GetWorldPos},
    {StringHash64("fov"), "fov", &GetFov},
    {StringHash64("attributes"), "attributes", &GetAttributes},
    {StringHash64("age"), "age", &GetAge},
    {StringHash64("active"), "active", &GetActive},
    {StringHash64("initial"), "initial", &GetInitial},
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_playerCameraSetters[] = {
    {StringHash64("fov"), "fov", &SetFov},
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_targetGetters[] = {
    {StringHash64("name"), "name", &GetTargetName},
    {StringHash64("worldpos"), "worldpos", &GetTargetWorldPos},
    {0, nullptr, nullptr},
};

constinit bool g_cameraClassesReady = false;

const LuaClassDesc* MapCameraClass() {
    return LuaDataTypes_Find("tMapCamera", kLuaClassDcPointer);
}

// A collected box posts into the queue the collector runs under (the client's gc requests); the
// request only compares the record it carries, which the box never owned.
int MapCameraGc(lua_State* L) {
    // The test yields null for a box of another class instead of raising, so the finalizer simply
    // leaves.
    void* record = LuaTestPointerOfClass(L, 1, MapCameraClass());
    if (record == nullptr) return 0;
    // With no queue to be found, the box goes without a request and the map camera stays.
    if (RequestQueue* queue = LuaFindRequestQueue(L)) (void)queue->Push(DestroyMapCameraRequest(record));
    return 0;
}

// The VM goes: its box of the active map camera takes the map camera with it, at once.
void MapCameraRelease(lua_State* L, int index) {
    void* record = LuaTestPointerOfClass(L, index, MapCameraClass());
    // Only the box of the map camera active now may clear it; a box left from an earlier one must
    // not take down its successor.
    if (record == nullptr || g_services.currentMapCamera == nullptr ||
        g_services.currentMapCamera() != record)
        return;
    if (g_services.clearMapCamera != nullptr) g_services.clearMapCamera();
}

constexpr LuaClassMetamethodEntry kMapCameraMetamethods[] = {
    {"__gc", &MapCameraGc},
    {nullptr, nullptr},
};

} // namespace

// Because the id is resolved on every call, a script that keeps a box after its camera is gone
// gets an error, not a stale pointer. Callers may use the result without a null check.
camera::Client* LuaCheckCamera(lua_State* L, int index) {
    uint64_t id = 0, offset = 0;
    camera::Client* client = nullptr;
    if (UnboxHandle(L, index, &IsCameraClass, &id, &offset))
        client = camera::Client_Of(GameObjectId_ResolveClient(id));
    if (client == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassCamera);
    return client;
}

camera::Target* LuaCheckCameraTarget(lua_State* L, int index) {
    uint64_t id = 0, offset = 0;
    camera::Target* target = nullptr;
    if (UnboxHandle(
            L, index, [](const LuaClassDesc* desc) { return desc == &g_LuaClassCameraTarget; }, &id, &offset))
        target = TargetOf(GameObjectId_ResolveClient(id));
    if (target == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassCameraTarget);
    return target;
}

// The descriptor decides the class scripts see, and it has to be one IsCameraClass accepts or
// LuaCheckCamera will refuse the box. The offset is 0, which "initial" insists on.
void LuaPushCamera(lua_State* L, camera::Client* client, const LuaClassDesc* desc) {
    LuaPushHandleBox(L, client, 0, desc);
}

void LuaPushCameraTarget(lua_State* L, camera::Target* target) {
    LuaPushHandleBox(L, target, 0, &g_LuaClassCameraTarget);
}

LuaClassFunctionEntry* LuaCameraAttributes_Getters() {
    return g_cameraGetters;
}
LuaClassFunctionEntry* LuaCameraAttributes_Setters() {
    return g_cameraSetters;
}
LuaClassFunctionEntry* LuaCameraTargetAttributes_Getters() {
    return g_targetGetters;
}

// Repeated calls return at the flag, so the rows are attached once.
void LuaCameraClassesInit() {
    if (g_cameraClassesReady) return;
    g_cameraClassesReady = true;
    LuaCameraLibrary_Attach();
    if (LuaClassDesc* map = LuaDataTypes_Find("tMapCamera", kLuaClassDcPointer)) {
        // Metamethods already on the class are kept, in which case MapCameraGc is not installed;
        // the cleanup hook is set regardless.
        if (map->m_metamethods == nullptr) map->m_metamethods = kMapCameraMetamethods;
        map->m_cleanup = &MapCameraRelease;
    }
    LuaClass_AttachRows(&g_LuaClassCamera, kLuaRowsGetters, g_cameraGetters);
    LuaClass_AttachRows(&g_LuaClassCamera, kLuaRowsSetters, g_cameraSetters);
    LuaClass_AttachRows(&g_LuaClassPlayerCamera, kLuaRowsGetters, g_playerCameraGetters);
    LuaClass_AttachRows(&g_LuaClassPlayerCamera, kLuaRowsSetters, g_playerCameraSetters);
    LuaClass_AttachRows(&g_LuaClassCameraTarget, kLuaRowsGetters, g_targetGetters);
}

// The struct is copied, so the caller's may go away afterwards; passing null clears every hook.
void LuaWorldMapServices_Set(const LuaWorldMapServices* services) {
    g_services = services != nullptr ? *services : LuaWorldMapServices{};
}

void PointAtRequest::Execute(RequestContext*) {
    if (g_services.pointAt != nullptr) g_services.pointAt(target, immediate);
}

// Aims at the sum of two parts: an anchor from the marker's placed object or height, and an offset
// from its coordinates within the map level. An unknown marker key ends the request without moving
// anything.
void PointAtMarkerRequest::Execute(RequestContext*) {
    const Marker* marker = WorldMapData::Instance().FindMarker(markerKey, 0, 0);
    if (marker == nullptr) return;
    // The anchor: the placed object's translation, else the definition's height.
    Vec4 anchor = Vec4_Set(0.0f, marker->data != nullptr ? marker->data->HeightOffset : 0.0f, 0.0f, 0.0f);
    if (goGameObject* placed =
            g_services.markerObject != nullptr ? g_services.markerObject(marker) : nullptr) {
        Mat44 world;
        placed->transform.GetWorldMatrix(&world);
        anchor = world.r[3];
    }
    // Stays zero when the marker names no package or its level is not found, so the camera then
    // points at the anchor alone.
    Vec4 offset = Vec4_Zero();
    goGameObject* level = marker->wadName != nullptr && g_services.findMapLevel != nullptr
                              ? g_services.findMapLevel(marker->wadName)
                              : nullptr;
    if (level != nullptr) {
        Mat44 world;
        level->transform.GetWorldMatrix(&world);
        if (strcasecmp(marker->wadName, kScaledMapPackage) == 0)
            world.r[1] = Vec4_Scale(world.r[1], kScaledMapYScale);
        // Transforms the coordinates by the level's matrix, the fourth one weighting the
        // translation. With unit axes and a translation of (100, 0, 50), coordinates (10, 5, 0, 1)
        // give (110, 5, 50); in the scaled package Y would be 1, as the scaling leaves the
        // translation row alone.
        const float* c = marker->Coordinates;
        offset = Vec4_Add(Vec4_Add(Vec4_Scale(world.r[0], c[0]), Vec4_Scale(world.r[1], c[1])),
                          Vec4_Add(Vec4_Scale(world.r[2], c[2]), Vec4_Scale(world.r[3], c[3])));
    }
    if (g_services.pointAt != nullptr) g_services.pointAt(Vec4_Add(anchor, offset), immediate);
}

void DestroyMapCameraRequest::Execute(RequestContext*) {
    // The map camera may have been replaced while the request waited, and then nothing is cleared.
    // The null test matters because a null record would otherwise equal the "no active camera"
    // answer.
    if (g_services.currentMapCamera == nullptr || g_services.currentMapCamera() != mapCamera ||
        mapCamera == nullptr)
        return;
    if (g_services.clearMapCamera != nullptr) g_services.clearMapCamera();
}
