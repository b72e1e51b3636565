// The "GameObject" queries, properties and the show and hide methods.
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_player.h"
#include "core/math/mat44.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_maya_lua_table.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_methods.h"
#include "lua/api/object/lua_render_requests.h"
#include "lua/lua_api.h"

#include <array>
#include <utility>

namespace {

// Fetches the whole world matrix by value. The getters below read rows 0 to 2 as the x, y and z
// axes and row 3 as the position.
Mat44 WorldOf(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return world;
}

// Returns 1 because a Lua C function reports how many results it pushed; a getter can therefore
// end in this call.
int PushVec(lua_State* L, Vec4 v) {
    LuaPushVec4(L, v);
    return 1;
}

int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int GetName(lua_State* L) {
    lua_pushstring(L, LuaCheckGameObject(L, 1)->GetName());
    return 1;
}

// The argument is still checked, so a bad object raises the usual error; a live one gives an
// explicit nil.
int GetDebugName(lua_State* L) {
    LuaCheckGameObject(L, 1);
    lua_pushnil(L);
    return 1;
}

int IsCreature(lua_State* L) {
    return PushBool(L, LuaGameObjectControllerKind(LuaCheckGameObject(L, 1)) == kGoControllerCreature);
}

int IsBreakable(lua_State* L) {
    return PushBool(L, LuaGameObjectControllerKind(LuaCheckGameObject(L, 1)) == kGoControllerBreakable);
}

// Hands back the object's own handle when its controller is the breakable kind. Otherwise it
// returns no results, which a script assigning the call to a variable sees as nil.
int GetBreakable(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (LuaGameObjectControllerKind(object) != kGoControllerBreakable) return 0;
    LuaPushGameObjectHandle(L, object);
    return 1;
}

int GetWorldPosition(lua_State* L) {
    return PushVec(L, WorldOf(LuaCheckGameObject(L, 1)).r[3]);
}

// Forward is the negated z row, the same convention SetFacingRequest builds its axes by: an
// unrotated object gives (0, 0, -1). The row is not normalized, so a scaled object gives a vector
// of that scale's length.
int GetWorldForward(lua_State* L) {
    return PushVec(L, Vec4_Neg(WorldOf(LuaCheckGameObject(L, 1)).r[2]));
}

// Left is the negated x row, so an unrotated object gives (-1, 0, 0).
int GetWorldLeft(lua_State* L) {
    return PushVec(L, Vec4_Neg(WorldOf(LuaCheckGameObject(L, 1)).r[0]));
}

int GetWorldUp(lua_State* L) {
    return PushVec(L, WorldOf(LuaCheckGameObject(L, 1)).r[1]);
}

// The joint a name gives on the object's skeleton; -1 for none (or no skeleton).
int32_t JointOfName(lua_State* L, goGameObject** object, const char** name) {
    *object = LuaCheckGameObject(L, 1);
    *name = luaL_checkstring(L, 2); // a number is taken as its text
    // Both out parameters are filled before the search, so a caller that gets -1 can still name
    // the joint and the object in its error.
    return (*object)->skeleton != nullptr ? anmSkeleton_FindJoint((*object)->skeleton, *name) : -1;
}

// The strict lookup: a name without a joint raises an error. FindJointIndex is the one for scripts
// that only want to know whether the joint exists.
int GetJointIndex(lua_State* L) {
    goGameObject* object = nullptr;
    const char* name = nullptr;
    const int32_t joint = JointOfName(L, &object, &name);
    // Joint 0 is a valid index, so only negative values mean that nothing was found.
    if (joint < 0)
        return luaL_error(L, "No joint %s on GameObject %s. Perhaps you need the keepjoint flag.", name,
                          object->GetName());
    lua_pushnumber(L, joint);
    return 1;
}

// The lenient lookup: a missing joint or skeleton gives no result instead of an error, though a
// bad object or name argument still raises one.
int FindJointIndex(lua_State* L) {
    goGameObject* object = nullptr;
    const char* name = nullptr;
    const int32_t joint = JointOfName(L, &object, &name);
    if (joint < 0) return 0;
    lua_pushnumber(L, joint);
    return 1;
}

// The world matrix of the joint at argument 2, with the errors of the joint methods.
Mat44 JointWorld(lua_State* L) {
    // The object and index are checked first, then the skeleton, then the range. luaL_error does
    // not return, so the lines after each check can rely on it having passed.
    goGameObject* object = LuaCheckGameObject(L, 1);
    const int32_t joint = LuaCheckInt32(L, 2);
    anmSkeleton* skeleton = object->skeleton;
    if (skeleton == nullptr) luaL_error(L, "Game Object %s has no joint skeleton.", object->GetName());
    // With 40 joints, indices 0 to 39 pass and 40 is refused; the upper bound printed in the
    // message is the count itself, one past the last index.
    if (joint < 0 || joint >= skeleton->jointCount)
        luaL_error(L, "Joint index %d is out of range for game object %s (0,%d)", joint, object->GetName(),
                   int(skeleton->jointCount));
    Mat44 world;
    skeleton->GetJointWorldMatrix(&world, joint); // the cache when current, else along the chain
    return world;
}

// The four joint getters read the same rows with the same signs as the object getters above, so
// joint and object directions can be compared directly.
int GetWorldJointPosition(lua_State* L) {
    return PushVec(L, JointWorld(L).r[3]);
}

int GetWorldJointForward(lua_State* L) {
    return PushVec(L, Vec4_Neg(JointWorld(L).r[2]));
}

int GetWorldJointLeft(lua_State* L) {
    return PushVec(L, Vec4_Neg(JointWorld(L).r[0]));
}

int GetWorldJointUp(lua_State* L) {
    return PushVec(L, JointWorld(L).r[1]);
}

// Show and hide: the requests of each method, in the order they are posted.
struct VisibilityStep {
    int32_t action;
    int32_t clientType;
    int32_t subKind;
};
// One row of the table below. A method posts at most two requests; a one-step row leaves its
// second slot zeroed, and stepCount keeps the loop from posting that slot.
struct ShowHideMethod {
    const char* name;
    VisibilityStep steps[2];
    int32_t stepCount;
    // True only in the two TraverseLink rows, and handed unchanged to each request the method
    // posts.
    bool alternate;
};
constexpr int32_t kShow = kLuaVisibilityShow;
constexpr int32_t kHide = kLuaVisibilityHide;
// Client types: 3 behaviours, 4 collision, 5 scripts, 6 waypoints, 7 camera, 9 lights,
// 10 materials, 11 sound, 12 models, 13 particles, 19 Lua. Models and particles bring their
// materials on; hiding them leaves the materials on.
constexpr ShowHideMethod kShowHide[] = {
    {"ShowModel", {{kShow, 10, -1}, {kShow, 12, -1}}, 2, false},
    {"HideModel", {{kHide, 12, -1}}, 1, false},
    {"ShowParticles", {{kShow, 10, -1}, {kShow, 13, 3}}, 2, false},
    {"HideParticles", {{kHide, 13, 3}}, 1, false},
    {"ShowParticleEmitter", {{kShow, 13, 0}}, 1, false},
    {"HideParticleEmitter", {{kHide, 13, 0}}, 1, false},
    {"ShowLua", {{kShow, 19, 3}, {kShow, 19, 0}}, 2, false},
    {"HideLua", {{kHide, 19, 3}, {kHide, 19, 0}}, 2, false},
    {"ShowNavObstacle", {{kShow, 6, 2}}, 1, false},
    {"HideNavObstacle", {{kHide, 6, 2}}, 1, false},
    {"ShowTraversePath", {{kShow, 6, 3}}, 1, false},
    {"HideTraversePath", {{kHide, 6, 3}}, 1, false},
    {"ShowTraverseLink", {{kShow, 6, 4}}, 1, true},
    {"HideTraverseLink", {{kHide, 6, 4}}, 1, true},
    {"ShowCollision", {{kShow, 4, 0}}, 1, false},
    {"HideCollision", {{kHide, 4, 0}}, 1, false},
    {"ShowSoundEmitterVolume", {{kShow, 4, 1}}, 1, false},
    {"HideSoundEmitterVolume", {{kHide, 4, 1}}, 1, false},
    {"ShowCameraVolume", {{kShow, 4, 2}}, 1, false},
    {"HideCameraVolume", {{kHide, 4, 2}}, 1, false},
    {"ShowEntityVolume", {{kShow, 4, 3}}, 1, false},
    {"HideEntityVolume", {{kHide, 4, 3}}, 1, false},
    {"ShowTriggerVolume", {{kShow, 4, 5}}, 1, false},
    {"HideTriggerVolume", {{kHide, 4, 5}}, 1, false},
    {"ShowCameraTargets", {{kShow, 7, 1}}, 1, false},
    {"HideCameraTargets", {{kHide, 7, 1}}, 1, false},
    {"ShowLights", {{kShow, 9, -1}}, 1, false},
    {"HideLights", {{kHide, 9, -1}}, 1, false},
    {"ShowAudio", {{kShow, 11, -1}}, 1, false},
    {"HideAudio", {{kHide, 11, -1}}, 1, false},
    {"ShowBehaviors", {{kShow, 3, -1}}, 1, false},
    {"HideBehaviors", {{kHide, 3, -1}}, 1, false},
    {"ShowScripts", {{kShow, 5, -1}}, 1, false},
    {"HideScripts", {{kHide, 5, -1}}, 1, false},
};
constexpr size_t kShowHideCount = std::size(kShowHide);
// Adding or removing a row means changing this number, and the header's count of the show and hide
// methods with it.
static_assert(kShowHideCount == 34);

// One function is generated for each table row, with the row index compiled in, because a plain
// function pointer carries no data to tell it which method was called. ShowHide<0> is "ShowModel":
// it posts the show for client type 10, then the one for 12.
template <size_t kMethod> int ShowHide(lua_State* L) {
    const ShowHideMethod& method = kShowHide[kMethod];
    goGameObject* object = LuaCheckGameObject(L, 1);
    for (int32_t i = 0; i < method.stepCount; ++i) {
        const VisibilityStep& step = method.steps[i];
        // The request takes subKind before clientType, the reverse of their order in
        // VisibilityStep. Both fields are int32_t, so swapping them would still compile.
        LuaPushRequest(
            L, VisibilityRequest(object, step.action, step.subKind, step.clientType, method.alternate));
    }
    return 0;
}

// Changes the bodies during the call instead of posting a request, so it takes effect ahead of
// show and hide requests still waiting in the queue.
int ShowPhysics(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // The held state is tested first, so showing physics on an object with no held body changes
    // nothing.
    if (goGameObject_IsAnyBodyHeld(object)) goGameObject_SetBodiesHeld(object, false);
    return 0;
}

int HidePhysics(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // One body already held is enough to skip the call, so a second hide in a row does nothing.
    if (!goGameObject_IsAnyBodyHeld(object)) goGameObject_SetBodiesHeld(object, true);
    return 0;
}

// Properties

int WorldPosition(lua_State* L) {
    return GetWorldPosition(L);
}

// An object counts as spawned when its event callback is the one the spawning service registered.
int WasSpawned(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // The handler is tested for null first: with no handler set, an object that has no callback
    // would otherwise compare equal and count as spawned.
    const LuaGameObjectServices& services = LuaGameObjectServices_Get();
    return PushBool(L, services.spawnedEventHandler != nullptr &&
                           object->eventCallback == services.spawnedEventHandler);
}

// An object whose parameters are not an instance record gives false, not an error.
int IsRefNode(lua_State* L) {
    const goInstanceRecord* record = goRecord_AsInstance(LuaCheckGameObject(L, 1)->parameters);
    return PushBool(L, record != nullptr && (record->flags & kGoInstanceRefNode) != 0);
}

// The spawner lookup is an optional service. Without it, or when it finds no spawner, the property
// has no value.
int Spawner(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const LuaGameObjectServices& services = LuaGameObjectServices_Get();
    goGameObject* spawner = services.spawnerOf != nullptr ? services.spawnerOf(object) : nullptr;
    if (spawner == nullptr) return 0;
    LuaPushGameObjectHandle(L, spawner);
    return 1;
}

int Level(lua_State* L) {
    LuaPushLevelOfContext(L, goGameObject_GetPackageContext(LuaCheckGameObject(L, 1)));
    return 1;
}

// Has three outcomes: no value without an animation client, false when the client has no players
// or they are not paused, and true when there are players and the combined flags hold the pause
// bit.
int AnimPaused(lua_State* L) {
    anmClient* client = anmClient_OfObject(LuaCheckGameObject(L, 1));
    if (client == nullptr) return 0;
    // Paused: it has players and they are held by a pause.
    return PushBool(L, client->CountPlayers() != 0 &&
                           (client->GetCombinedPlayerFlags() & kAnmPlayerPaused) != 0);
}

int MayaLuaTable(lua_State* L) {
    LuaTableClient* table = LuaFirstTableClient(LuaCheckGameObject(L, 1));
    if (table == nullptr) return 0;
    LuaPushMayaLuaTable(L, table);
    return 1;
}

// The parent is the object's owner; a root object gives no value.
int Parent(lua_State* L) {
    goGameObject* owner = LuaCheckGameObject(L, 1)->owner;
    if (owner == nullptr) return 0;
    LuaPushGameObjectHandle(L, owner);
    return 1;
}

// Expands the index sequence into one row per method, pairing each name with the function made
// from the same index, so the two cannot drift apart when the table is reordered.
template <size_t... kMethod> constexpr auto ShowHideRows(std::index_sequence<kMethod...>) {
    return std::array<LuaGameObjectRow, sizeof...(kMethod)>{
        LuaGameObjectRow{kShowHide[kMethod].name, &ShowHide<kMethod>}...};
}

constexpr LuaGameObjectRow kPlainMethods[] = {
    {"GetName", &GetName},
    {"GetDebugName", &GetDebugName},
    {"IsCreature", &IsCreature},
    {"IsBreakable", &IsBreakable},
    {"GetBreakable", &GetBreakable},
    {"GetWorldPosition", &GetWorldPosition},
    {"GetJointIndex", &GetJointIndex},
    {"FindJointIndex", &FindJointIndex},
    {"GetWorldJointPosition", &GetWorldJointPosition},
    {"GetWorldJointForward", &GetWorldJointForward},
    {"GetWorldJointLeft", &GetWorldJointLeft},
    {"GetWorldJointUp", &GetWorldJointUp},
    {"GetWorldForward", &GetWorldForward},
    {"GetWorldLeft", &GetWorldLeft},
    {"GetWorldUp", &GetWorldUp},
    {"ShowPhysics", &ShowPhysics},
    {"HidePhysics", &HidePhysics},
};

// Joins the two lists at compile time, the 17 plain methods first and then the 34 show and hide
// methods, 51 rows in all. The array is sized from both counts, so a new row in either list needs
// no change here.
constexpr auto kMethods = [] {
    constexpr auto showHide = ShowHideRows(std::make_index_sequence<kShowHideCount>{});
    std::array<LuaGameObjectRow, std::size(kPlainMethods) + kShowHideCount> all{};
    size_t n = 0;
    for (const LuaGameObjectRow& row : kPlainMethods) all[n++] = row;
    for (const LuaGameObjectRow& row : showHide) all[n++] = row;
    return all;
}();

constexpr LuaGameObjectRow kAttributes[] = {
    {"WorldPosition", &WorldPosition},
    {"WasSpawned", &WasSpawned},
    {"IsRefNode", &IsRefNode},
    {"Spawner", &Spawner},
    {"Level", &Level},
    {"AnimPaused", &AnimPaused},
    {"MayaLuaTable", &MayaLuaTable},
    {"Parent", &Parent},
};

} // namespace

// The span refers to a constant array that lives as long as the program, so the caller may keep
// it.
std::span<const LuaGameObjectRow> LuaGameObject_QueryMethodRows() {
    return kMethods;
}

std::span<const LuaGameObjectRow> LuaGameObject_QueryAttributeRows() {
    return kAttributes;
}
