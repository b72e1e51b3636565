// The "GameObject" placement methods: each checks the object and its arguments, then posts one
// placement request (lua_game_object_requests.h).
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_methods.h"
#include "lua/api/object/lua_game_object_requests.h"
#include "lua/lua_api.h"

namespace {

// Creatures, effects and wildlife are placed by the systems driving them, not by scripts.
void RefuseDrivenObject(lua_State* L, goGameObject* object, const char* what) {
    const int32_t kind = LuaGameObjectControllerKind(object);
    if (kind == kGoControllerCreature || kind == kGoControllerEffect || kind == kGoControllerWildlife)
        luaL_error(L, "Setting GameObject %s of %s is not allowed because it has a game object controller.",
                   what, object->GetName());
}

int SetPosition(lua_State* L, bool local) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const Vec4 position = LuaCheckVectorPoint(L, 2);
    RefuseDrivenObject(L, object, "Position");
    LuaPushRequest(L, SetPositionRequest(object, position, local));
    return 0;
}

int SetWorldPosition(lua_State* L) {
    return SetPosition(L, false);
}

int SetLocalPosition(lua_State* L) {
    return SetPosition(L, true);
}

int SetWorldFacing(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const Vec4 facing = LuaCheckVectorDirection(L, 2);
    RefuseDrivenObject(L, object, "Facing");
    LuaPushRequest(L, SetFacingRequest(object, facing));
    return 0;
}

int SetWorldOrientation(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // The angles are read before the controller is looked at.
    const float x = static_cast<float>(luaL_checknumber(L, 2));
    const float y = static_cast<float>(luaL_checknumber(L, 3));
    const float z = static_cast<float>(luaL_checknumber(L, 4));
    RefuseDrivenObject(L, object, "Orientation");
    LuaPushRequest(L, SetOrientationRequest(object, x, y, z));
    return 0;
}

int SetWorldTransform(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // A missing row is all zero; a missing translation is the origin as a point, so the matrix
    // stays affine.
    Vec4 translation;
    LuaToVectorOr(L, 5, Vec4_UnitW(), &translation);
    const Mat44 world = Mat44_FromRows(LuaToVectorDirection(L, 2), LuaToVectorDirection(L, 3),
                                       LuaToVectorDirection(L, 4), translation);
    LuaPushRequest(L, SetTransformRequest(object, world));
    return 0;
}

// Two results: the centre as a new Vector, then the radius.
int GetBoundingSphere(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const LuaGameObjectServices& services = LuaGameObjectServices_Get();
    const Vec4 sphere = services.boundingSphere != nullptr ? services.boundingSphere(object) : Vec4_Zero();
    LuaPushVec4(L, sphere);
    lua_pushnumber(L, Vec4_GetW(sphere));
    return 2;
}

constexpr LuaGameObjectRow kPlacementMethods[] = {
    {"SetWorldPosition", &SetWorldPosition},   {"SetLocalPosition", &SetLocalPosition},
    {"SetWorldFacing", &SetWorldFacing},       {"SetWorldOrientation", &SetWorldOrientation},
    {"SetWorldTransform", &SetWorldTransform}, {"GetBoundingSphere", &GetBoundingSphere},
};

} // namespace

std::span<const LuaGameObjectRow> LuaGameObject_PlacementMethodRows() {
    return kPlacementMethods;
}
