// The creature's traversal, locomotion and focus queries, and the focus setters. The three
// records they read are the movement code's (LuaCreatureServices); a creature without one
// answers no value and nothing is read through it. Angles go out in degrees.
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

#include <cmath>
#include <iterator>

namespace {

// Degrees in a radian (180 / pi). The movement records and the arc cosine give radians, and
// scripts get degrees.
constexpr float kDegrees = 57.295776f;
// Indexed by a slot's linkType, so the order must follow that value. Entry 0 also serves for any
// type outside the table.
constexpr const char* kLinkTypeNames[] = {"kUndefined", "kVault",     "kMantle",     "kGapJump",
                                          "kDrop",      "kBuddyDrop", "kBuddyBoost", "kZipline"};

// Any entry of the services may be null, so each use in these functions tests the entry before
// calling through it.
const LuaCreatureServices& TraversalServices() {
    return LuaCreatureServices_Get();
}

const LuaCreatureLocomotion* Locomotion(goSoldier* creature) {
    return TraversalServices().locomotion != nullptr ? TraversalServices().locomotion(creature) : nullptr;
}

const LuaCreatureTraversal* Traversal(goSoldier* creature) {
    return TraversalServices().traversal != nullptr ? TraversalServices().traversal(creature) : nullptr;
}

// Resets the record before asking, so a caller never reads leftover stack contents. The fields
// mean something only when this returns true.
bool TraversalPath(goSoldier* creature, LuaCreatureTraversalPath* out) {
    *out = LuaCreatureTraversalPath{};
    return TraversalServices().traversalPath != nullptr && TraversalServices().traversalPath(creature, out);
}

// Expects the table being filled on top of the stack. The pushed value puts that table at -2, and
// lua_setfield pops the value, so the table is on top again for the next field. The number and
// boolean forms below work the same way.
void FieldVector(lua_State* L, const char* field, const float* xyz) {
    LuaPushVector(L, xyz);
    lua_setfield(L, -2, field);
}
void FieldNumber(lua_State* L, const char* field, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, field);
}
void FieldBool(lua_State* L, const char* field, bool value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, field);
}

// Normalised; a vector of squared length 1e-30 or less is used as it is.
void NormaliseOrKeep(float v[3]) {
    const float square = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Avoids dividing by a length near zero. A zero vector stays zero, so its dot product with
    // anything is 0 and AngleDegrees then gives 90 for it.
    if (square <= 1e-30f) return;
    const float inverse = 1.0f / std::sqrt(square);
    v[0] *= inverse, v[1] *= inverse, v[2] *= inverse;
}

// Both inputs must already be unit length, because the dot product is taken directly as the
// cosine. The result has no sign; callers that need a side add it themselves.
float AngleDegrees(const float a[3], const float b[3]) {
    return Math_SafeAcos(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) * kDegrees;
}

// Focus

int SetFocus(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    float v[4];
    // The type of argument 2 picks the form: a vector is a point or a direction, anything else is
    // tried as a game object. Argument 3 is looked at only for a vector, and nil or absent there
    // means a point.
    const bool isVector = LuaToVector(L, 2, v);
    bool direction = false;
    if (isVector && !lua_isnoneornil(L, 3)) {
        if (!lua_isboolean(L, 3)) luaL_argerror(L, 3, "Expected boolean.");
        direction = lua_toboolean(L, 3) != 0;
    }
    goGameObject* object = isVector ? nullptr : LuaToGameObject(L, 2);
    // Tested after the arguments are read, so a wrong argument still raises its error when there
    // is no focus service.
    if (TraversalServices().setFocus == nullptr) return 0;
    if (!isVector) {
        const float none[4] = {};
        // Mode 1 follows an object by id. When argument 2 gives no object the id sent is 0, still
        // in mode 1, which is a different request from the mode 0 that ClearFocus sends.
        TraversalServices().setFocus(creature, 1, object != nullptr ? GameObjectId_Of(object) : 0, none);
    } else if (direction) {
        const float square = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // A direction has to be unit length, so one too short to normalise becomes +Z instead of
        // being kept as NormaliseOrKeep would. For example (3, 0, 4) has square 25 and is sent as
        // (0.6, 0, 0.8), while (0, 0, 0) is sent as (0, 0, 1).
        if (square <= 1e-30f) {
            v[0] = 0.0f, v[1] = 0.0f, v[2] = 1.0f;
        } else {
            const float inverse = 1.0f / std::sqrt(square);
            v[0] *= inverse, v[1] *= inverse, v[2] *= inverse;
        }
        TraversalServices().setFocus(creature, 3, 0, v);
    } else {
        // Mode 2 is a point in space: it goes out unnormalised, with w set to 1.
        v[3] = 1.0f;
        TraversalServices().setFocus(creature, 2, 0, v);
    }
    return 0;
}

int ClearFocus(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float none[4] = {};
    if (TraversalServices().setFocus != nullptr) TraversalServices().setFocus(creature, 0, 0, none);
    return 0;
}

int GetLocomotionInfo(lua_State* L) {
    const LuaCreatureLocomotion* loco = Locomotion(LuaCheckSoldier(L, 1));
    if (loco == nullptr) return 0;
    lua_createtable(L, 0, 16);
    FieldNumber(L, "TargetSpeed", loco->targetSpeed);
    FieldNumber(L, "NextSpeed", loco->nextSpeed);
    FieldBool(L, "IsPathingEnabled", loco->pathingEnabled);
    // Without a path these two fields are left out of the table, so a script reads nil for them,
    // not a zero angle.
    if (loco->hasPath) {
        FieldVector(L, "PathDirection", loco->pathDirection);
        FieldNumber(L, "PathAngle", loco->pathAngle * kDegrees);
    }
    FieldVector(L, "FocusDirection", loco->focusDirection);
    FieldNumber(L, "FocusAngle", loco->focusAngle * kDegrees);
    FieldNumber(L, "PathLength", loco->pathLength);
    FieldNumber(L, "PathStraightDistance", loco->pathStraightDistance);
    FieldVector(L, "PathDestination", loco->destination);
    FieldBool(L, "IsCloseRangeApproach", loco->closeRangeApproach);
    FieldNumber(L, "LeftFootPhase", loco->leftFootPhase);
    FieldNumber(L, "RightFootPhase", loco->rightFootPhase);
    return 1;
}

int GetSyncInfo(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    float forward[3], position[3];
    // The movement code's alignment wins when it has one. Otherwise the creature's own facing and
    // world position fill the same two arrays, so a script always gets both fields.
    if (TraversalServices().syncAlignment == nullptr ||
        !TraversalServices().syncAlignment(creature, forward, position)) {
        Vec4 facing, at;
        creature->GetFacing(&facing);
        creature->GetWorldPosition(&at);
        forward[0] = Vec4_GetX(facing), forward[1] = Vec4_GetY(facing), forward[2] = Vec4_GetZ(facing);
        position[0] = Vec4_GetX(at), position[1] = Vec4_GetY(at), position[2] = Vec4_GetZ(at);
    }
    lua_createtable(L, 0, 2);
    FieldVector(L, "Forward", forward);
    FieldVector(L, "Position", position);
    return 1;
}

int GetTraverseLink(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    LuaCreatureTraversalPath path;
    // The order matters: hasLink is read only after TraversalPath has filled the record. A
    // creature of another kind, one without a path and one whose path has no link all answer no
    // value.
    if (!LuaCreature_IsSoldierKind(creature) || !TraversalPath(creature, &path) || !path.hasLink) return 0;
    lua_createtable(L, 0, 4);
    FieldVector(L, "WarpLocation", path.warpLocation);
    FieldVector(L, "WarpDirection", path.warpDirection);
    FieldVector(L, "WarpEdgeLocation", path.warpEdgeLocation);
    FieldVector(L, "WarpEdgeDirection", path.warpEdgeDirection);
    return 1;
}

int GetCurrentTraversalLink(lua_State* L) {
    LuaCreatureTraversalPath path;
    if (!TraversalPath(LuaCheckSoldier(L, 1), &path)) return 0;
    lua_createtable(L, 0, 1);
    FieldNumber(L, "TraverseDistance", path.distance);
    return 1;
}

int GetCurrentTraversalPath(lua_State* L) {
    LuaCreatureTraversalPath path;
    if (!TraversalPath(LuaCheckSoldier(L, 1), &path)) return 0;
    lua_createtable(L, 0, 5);
    FieldVector(L, "Position", path.position);
    FieldNumber(L, "NodeIndex", path.nodeIndex);
    FieldBool(L, "OnExitNode", path.onExitNode);
    FieldBool(L, "ExitUp", path.exitUp);
    // Keeps the loop within eight adjacents whatever count the record carries: -1 becomes 0 and
    // gives an empty list, 12 becomes 8.
    const int32_t n = path.adjacentCount < 0 ? 0 : (path.adjacentCount > 8 ? 8 : path.adjacentCount);
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        LuaPushVector(L, path.adjacents[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "Adjacents");
    return 1;
}

// The id must carry the valid bit and still resolve to an object, so a path whose object has gone
// counts as not active.
bool OnActivePath(goSoldier* creature) {
    const LuaCreatureTraversal* traversal = Traversal(creature);
    return traversal != nullptr && (traversal->activePath & kGoIdValid) != 0 &&
           GameObjectId_ResolveClient(traversal->activePath) != nullptr;
}

int OnActiveTraversePath(lua_State* L) {
    lua_pushboolean(L, OnActivePath(LuaCheckSoldier(L, 1)));
    return 1;
}

int OnOrPathingToActiveTraversePath(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    bool on = OnActivePath(creature);
    goCreatureController* brain = creature->GetController();
    // The second question is asked only when the creature is not already on a path and its
    // controller answers AsPlayer. For any other creature the result is the same as
    // OnActiveTraversePath.
    if (!on && brain != nullptr && brain->AsPlayer() != nullptr)
        on = TraversalServices().pathingToTraversePath != nullptr &&
             TraversalServices().pathingToTraversePath(creature);
    lua_pushboolean(L, on);
    return 1;
}

// The filled slots are counted over all eight; the first that many are reported.
int32_t FilledSlots(const LuaCreatureTraversal& traversal) {
    int32_t n = 0;
    for (const LuaCreatureTraversalSlot& slot : traversal.slots)
        if (slot.first != nullptr && slot.moveName != nullptr) ++n;
    return n;
}

void SetSlotBasics(lua_State* L, const LuaCreatureTraversalSlot& slot) {
    // An empty string keeps the MoveName field present; pushing a null would store nil, which
    // leaves the key out of the table.
    lua_pushstring(L, slot.moveName != nullptr ? slot.moveName : "");
    lua_setfield(L, -2, "MoveName");
    FieldVector(L, "Position", slot.start);
}

// Tests the slot's start point only, and answers false when there is no screen service.
bool OnScreen(const LuaCreatureTraversalSlot& slot) {
    return TraversalServices().pointOnScreen != nullptr && TraversalServices().pointOnScreen(slot.start);
}

int GetTraversalInfo(lua_State* L) {
    const LuaCreatureTraversal* traversal = Traversal(LuaCheckSoldier(L, 1));
    if (traversal == nullptr) return 0;
    const int32_t n = FilledSlots(*traversal);
    lua_createtable(L, n, 0);
    // Paths and links are listed together in slot order, slot 0 becoming entry 1. The two
    // functions below split them by the slot's link flag.
    for (int32_t i = 0; i < n; ++i) {
        lua_createtable(L, 0, 2);
        SetSlotBasics(L, traversal->slots[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int GetNearbyTraversePaths(lua_State* L) {
    const LuaCreatureTraversal* traversal = Traversal(LuaCheckSoldier(L, 1));
    if (traversal == nullptr) return 0;
    const int32_t n = FilledSlots(*traversal);
    lua_createtable(L, n, 0);
    // Counted apart from i so that skipped links leave no holes in the Lua list. With links in
    // slots 0 and 2 of four, slots 1 and 3 become entries 1 and 2.
    int32_t next = 1;
    for (int32_t i = 0; i < n; ++i) {
        const LuaCreatureTraversalSlot& slot = traversal->slots[i];
        if (slot.link) continue;
        lua_createtable(L, 0, 4);
        FieldBool(L, "OnScreen", OnScreen(slot));
        SetSlotBasics(L, slot);
        FieldBool(L, "EnterUp", slot.enterUp);
        lua_rawseti(L, -2, next++);
    }
    return 1;
}

int GetNearbyTraverseLinks(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const LuaCreatureTraversal* traversal = Traversal(creature);
    if (traversal == nullptr) return 0;
    Mat44 world;
    creature->GetWorldMatrix(&world);
    // Row 3 of the world matrix is the creature's position; rows 0 to 2 are its axes.
    const float origin[3] = {Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3])};
    const int32_t n = FilledSlots(*traversal);
    lua_createtable(L, n, 0);
    int32_t next = 1;
    for (int32_t i = 0; i < n; ++i) {
        const LuaCreatureTraversalSlot& slot = traversal->slots[i];
        if (!slot.link) continue;
        lua_createtable(L, 0, 8);
        FieldBool(L, "OnScreen", OnScreen(slot));
        SetSlotBasics(L, slot);
        float u[3] = {slot.end[0] - slot.start[0], slot.end[1] - slot.start[1], slot.end[2] - slot.start[2]};
        // Taken before u is normalised, since TraverseLength below needs the true distance.
        const float lengthSquare = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
        NormaliseOrKeep(u);
        float flat[3] = {u[0], 0.0f, u[2]};
        NormaliseOrKeep(flat);
        // The link's slope against the horizontal, from 0 to 90, the same for a climb and a
        // descent. A link running (3, 4, 0) gives u = (0.6, 0.8, 0) and flat = (1, 0, 0), so the
        // cosine is 0.6 and the angle about 53.1. A vertical link has a zero flat vector and gives
        // 90.
        FieldNumber(L, "YAngleStartToEnd", std::fabs(AngleDegrees(u, flat)));
        // Toward the slot's start in the creature's local axes (the rows are orthonormal).
        const float d[3] = {slot.start[0] - origin[0], slot.start[1] - origin[1], slot.start[2] - origin[2]};
        float t[3];
        for (int row = 0; row < 3; ++row) {
            const Vec4 axis = world.r[row];
            // Dotting the world offset with each axis row undoes the creature's rotation, which
            // needs no matrix inverse while the rows are orthonormal.
            t[row] = Vec4_GetX(axis) * d[0] + Vec4_GetY(axis) * d[1] + Vec4_GetZ(axis) * d[2];
        }
        NormaliseOrKeep(t);
        float h[3] = {t[0], 0.0f, t[2]};
        NormaliseOrKeep(h);
        static constexpr float kLocalForward[3] = {0.0f, 0.0f, -1.0f};
        const float xz = AngleDegrees(h, kLocalForward);
        // Forward is local -Z, and the sign tells the side: negative toward +X, positive toward
        // -X. A start at local (1, 0, 0) gives -90, one straight ahead gives 0 and one straight
        // behind gives 180.
        FieldNumber(L, "XZAngleToward", h[0] > 0.0f ? -xz : xz);
        const float y = AngleDegrees(t, h);
        // Negative when the start is above the creature's origin in local axes, positive when
        // below. For t = (0, 0.6, -0.8) the cosine against h is 0.8, so the field is about -36.9.
        FieldNumber(L, "YAngleToward", t[1] > 0.0f ? -y : y);
        FieldNumber(L, "TraverseLength", lengthSquare < 1.17549435e-38f ? 0.0f : std::sqrt(lengthSquare));
        // An unknown type falls back to 0 and is reported as kUndefined, so the name table is
        // never read out of bounds.
        const int32_t type =
            slot.linkType >= 0 && slot.linkType < int32_t(std::size(kLinkTypeNames)) ? slot.linkType : 0;
        lua_pushstring(L, kLinkTypeNames[type]);
        lua_setfield(L, -2, "TraverseLinkType");
        lua_rawseti(L, -2, next++);
    }
    return 1;
}

// One body for four script functions: kRow picks the row of the record's best choice, fixed when
// the table below is built. The vector is returned directly, not inside a table.
template <int kRow> int BestChoice(lua_State* L) {
    const LuaCreatureTraversal* traversal = Traversal(LuaCheckSoldier(L, 1));
    if (traversal == nullptr) return 0;
    LuaPushVector(L, traversal->best[kRow]);
    return 1;
}

// Builds the hash, the text and the function pointer from one identifier, so the script name
// cannot drift from the function. The BestChoice rows are written out because their script names
// differ from the function's.
#define WYRM_ROW(NAME)                                                                                       \
    { StringHash64(#NAME), #NAME, &NAME }
LuaClassFunctionEntry g_traversalRows[] = {
    WYRM_ROW(SetFocus),
    WYRM_ROW(ClearFocus),
    WYRM_ROW(GetLocomotionInfo),
    WYRM_ROW(GetSyncInfo),
    WYRM_ROW(GetTraverseLink),
    WYRM_ROW(GetCurrentTraversalLink),
    WYRM_ROW(GetCurrentTraversalPath),
    WYRM_ROW(OnActiveTraversePath),
    WYRM_ROW(OnOrPathingToActiveTraversePath),
    WYRM_ROW(GetTraversalInfo),
    WYRM_ROW(GetNearbyTraversePaths),
    WYRM_ROW(GetNearbyTraverseLinks),
    {StringHash64("GetBestTraversePathChoiceLeft"), "GetBestTraversePathChoiceLeft", &BestChoice<0>},
    {StringHash64("GetBestTraversePathChoiceUp"), "GetBestTraversePathChoiceUp", &BestChoice<1>},
    {StringHash64("GetBestTraversePathChoiceForward"), "GetBestTraversePathChoiceForward", &BestChoice<2>},
    {StringHash64("GetBestTraversePathChoicePosition"), "GetBestTraversePathChoicePosition", &BestChoice<3>},
};
#undef WYRM_ROW

} // namespace

// The count comes from the array itself, so a row added above is included without another change.
// The array has static storage, so the returned pointer stays valid.
LuaCreatureRows LuaCreature_TraversalMethodRows() {
    return {g_traversalRows, int32_t(std::size(g_traversalRows))};
}
