// The creature methods that change it: weapon mode, time scale, last weapon and material swaps,
// the combat weight overrides, moods, warps (requests, run when the queue scope ends on the
// creature re-resolved from its id, nothing when it has gone), and the direct setters: health-bar
// counters, foot IK, emissive scale, photo-mode face, influence shapes and cloth. Also the data
// queries: attachments, traverse path, fatal hit, banter context configuration, id, attributes.
#include "lua/api/creature/lua_creature_requests.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/creature/lua_creature_config.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_walk.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"

#include <cmath>
#include <iterator>

namespace {

// Table of engine functions, any of which may be unset. The methods below test an entry before
// calling it and fall back to doing nothing or to a neutral answer.
const LuaCreatureServices& RequestServices() {
    return LuaCreatureServices_Get();
}

// Requests carry this id and not the pointer, since they run after the method has returned and the
// creature may be gone by then.
uint64_t IdOf(goSoldier* creature) {
    return GameObjectId_Of(creature->gameObject);
}

// Hashes without regard to case. Only the number is kept, so a queued request does not depend on
// the Lua string staying alive.
uint64_t NameHash(lua_State* L, int arg) {
    return StringHash64NoCase(luaL_checkstring(L, arg));
}

// Weapon, time scale, last weapon, material swaps

int SetWeaponMode(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // Read before the push, so a bad name raises with nothing queued.
    const uint64_t hash = NameHash(L, 2);
    LuaGetRequestQueue(L)->Push(
        SetWeaponModeRequest{IdOf(creature), hash, uint8_t(lua_toboolean(L, 3) ? 1 : 0)});
    return 0;
}

int SetTimeScaleMultiplier(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // Passed on as given; no range is enforced at this point.
    const float multiplier = static_cast<float>(luaL_checknumber(L, 2));
    LuaGetRequestQueue(L)->Push(SetTimeScaleMultiplierRequest{IdOf(creature), multiplier});
    return 0;
}

int ForceOverrideLastWeapon(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // The hash is worked out while the request is being built, so a missing name raises before
    // Push is entered.
    LuaGetRequestQueue(L)->Push(SetLastWeaponRequest{IdOf(creature), NameHash(L, 2)});
    return 0;
}

int ReapplyExistingMaterialSwaps(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    LuaGetRequestQueue(L)->Push(ReapplyExistingMaterialSwapsRequest{IdOf(creature)});
    return 0;
}

// Size of the local arrays that Attached fills, and also the limit it tells the service. Both
// callers declare their arrays with this constant and must go on doing so.
constexpr int32_t kAttachedCapacity = 64;

// Fills out with the creature's attached objects and returns how many. The caller's array must
// have room for kAttachedCapacity pointers; without the service the count is 0.
int32_t Attached(goSoldier* creature, goGameObject** out) {
    if (RequestServices().attachedObjects == nullptr) return 0;
    const int32_t n = RequestServices().attachedObjects(creature, out, kAttachedCapacity);
    // The count is held to the array: -1 becomes 0 and 70 becomes 64, so the callers' loops cannot
    // run past the end.
    return n < 0 ? 0 : (n > kAttachedCapacity ? kAttachedCapacity : n);
}

// Compares hashes that ignore case, skips null entries and returns the first match in the
// service's order. With no match it returns no value at all.
int GetAttachmentGO(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const uint64_t hash = NameHash(L, 2);
    goGameObject* attached[kAttachedCapacity];
    const int32_t n = Attached(creature, attached);
    for (int32_t i = 0; i < n; ++i)
        if (attached[i] != nullptr && StringHash64NoCase(attached[i]->GetName()) == hash) {
            LuaPushGameObjectHandle(L, attached[i]);
            return 1;
        }
    return 0;
}

int IsSafeToDropCarryBlock(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // The radius is optional and falls back to 1.25.
    const float radius = lua_isnoneornil(L, 2) ? 1.25f : static_cast<float>(luaL_checknumber(L, 2));
    Vec4 p;
    creature->GetWorldPosition(&p);
    const float at[3] = {Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p)};
    // The service reports a conflict and the script gets the opposite. With no service there is no
    // conflict, so the answer is true.
    const bool conflict = RequestServices().carryBlockConflict != nullptr &&
                          RequestServices().carryBlockConflict(creature, at, radius);
    lua_pushboolean(L, !conflict);
    return 1;
}

int GetTraversePath(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // Without the service the id is 0, and the tests on its unpacked parts decide what follows.
    const uint64_t id =
        RequestServices().traversePathOf != nullptr ? RequestServices().traversePathOf(creature) : 0;
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    // The id must be valid and of kind 3 before it is resolved as a client. The client can still
    // be missing, so the pointer is tested too; each failure returns no value.
    if (!parts.valid || parts.kind != 3) return 0;
    goClient* client = GameObjectId_ResolveClient(id);
    if (client == nullptr) return 0;
    LuaPushScriptObject(L, client);
    return 1;
}

// Health-bar display (soldiers only; the counters are not clamped)

int SetOverrideStatusEffectIconParent(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const uint64_t hash = NameHash(L, 2);
    // Other kinds of creature are skipped silently, though their name argument has been checked by
    // then.
    if (LuaCreature_IsSoldierKind(creature)) creature->healthBar.statusIconParent = hash;
    return 0;
}

// One body for four script methods: kWhich 0 picks forceShow and anything else forceHide, and
// kStep is +1 or -1. Because these are counters, several scripts can overlap: two
// ForceShowHealthBar calls and one clear leave 1. A clear with nothing to undo leaves -1, which
// the next force call only brings back to 0.
template <int kWhich, int kStep> int HealthBarCounter(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    if (!LuaCreature_IsSoldierKind(creature)) return 0;
    int16_t& counter = kWhich == 0 ? creature->healthBar.forceShow : creature->healthBar.forceHide;
    // The sum is an int in C++, hence the cast back to the counter's width.
    counter = int16_t(counter + kStep);
    return 0;
}

// Combat weight overrides

template <int kPair> int SetOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // Larger numbers wrap: 65537 is stored as 1.
    const uint16_t value = uint16_t(LuaCheckUnsigned32(L, 2)); // the low 16 bits
    // The last member tells the two request forms apart: 1 here with a value, 0 in RevertOverride,
    // where the value is 0 as well.
    LuaGetRequestQueue(L)->Push(CombatOverrideRequest<kPair>{IdOf(creature), value, 1});
    return 0;
}

template <int kPair> int RevertOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    LuaGetRequestQueue(L)->Push(CombatOverrideRequest<kPair>{IdOf(creature), 0, 0});
    return 0;
}

// Moods

template <uint32_t kOperation> int MoodChange(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    LuaGetRequestQueue(L)->Push(SetMoodRequest{IdOf(creature), NameHash(L, 2), kOperation});
    return 0;
}

// Foot IK

int SetFootIK(lua_State* L, bool lock) {
    // The service fills ik with pointers, and writing through them takes effect at once, with no
    // request queued. The tests run left to right, so ik is read only after the service has
    // reported success. Lock flag and weight are written as a pair, 1 with 1.0 or 0 with 0.0, and
    // neither is written unless both pointers are there.
    goSoldier* creature = LuaCheckSoldier(L, 1);
    LuaCreatureFootIK ik;
    if (RequestServices().footIK == nullptr || !RequestServices().footIK(creature, &ik) || !ik.active ||
        ik.lockedOff == nullptr || ik.lockWeight == nullptr)
        return 0;
    *ik.lockedOff = lock ? 1 : 0;
    *ik.lockWeight = lock ? 1.0f : 0.0f;
    return 0;
}

int LockFootIKOff(lua_State* L) {
    return SetFootIK(L, true);
}

int UnlockFootIK(lua_State* L) {
    return SetFootIK(L, false);
}

int IsFootIKLocked(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    LuaCreatureFootIK ik;
    // Needs only the flag, so a missing weight pointer does not matter here. A creature without
    // active foot IK reads as not locked.
    const bool locked = RequestServices().footIK != nullptr && RequestServices().footIK(creature, &ik) &&
                        ik.active && ik.lockedOff != nullptr && *ik.lockedOff != 0;
    lua_pushboolean(L, locked);
    return 1;
}

// Emissive scale and the photo-mode face

int SetEmissiveScale(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // Converted to a 16-bit half once, so the creature and its attachments get the very same
    // value.
    const uint16_t half = LuaCreature_HalfFromFloat(static_cast<float>(luaL_checknumber(L, 2)));
    // This entry comes from the game object services, not from the creature services used
    // elsewhere here.
    auto store = LuaGameObjectServices_Get().setEmissiveScale;
    if (store == nullptr) return 0;
    // The creature's own object and its attachments are separate stores: a creature without an
    // object still passes the scale to whatever the service lists as attached.
    if (creature->gameObject != nullptr) store(creature->gameObject, half);
    goGameObject* attached[kAttachedCapacity];
    const int32_t n = Attached(creature, attached);
    for (int32_t i = 0; i < n; ++i)
        if (attached[i] != nullptr) store(attached[i], half);
    return 0;
}

int SetPhotoModeFace(lua_State* L) {
    // Outside photo mode nothing is read, not even the creature.
    if (RequestServices().photoModeActive == nullptr || !RequestServices().photoModeActive()) return 0;
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // Arguments are checked only past the photo-mode test, so a bad face number raises in photo
    // mode and goes unnoticed outside it.
    const int32_t face = LuaCheckInt32(L, 2);
    if (RequestServices().setPhotoModeFace != nullptr) RequestServices().setPhotoModeFace(creature, face);
    return 0;
}

// Influence shapes: stored as given, decays truncated

CreatureProximityZones& Zones(lua_State* L) {
    // Gives a reference into the creature itself, so the setters below change the live values
    // immediately.
    return LuaCheckSoldier(L, 1)->proximityZones;
}

int SetInfluenceConeIsEnabled(lua_State* L) {
    // The cone's switch is 16 bits wide and the circle's 8, hence the different casts. Both are
    // written as 0 or 1, and the getters take any non-zero value as on.
    Zones(L).coneEnabled = int16_t(lua_toboolean(L, 2) ? 1 : 0);
    return 0;
}
int GetInfluenceConeIsEnabled(lua_State* L) {
    lua_pushboolean(L, Zones(L).coneEnabled != 0);
    return 1;
}
int SetInfluenceCircleIsEnabled(lua_State* L) {
    Zones(L).sphereEnabled = uint8_t(lua_toboolean(L, 2) ? 1 : 0);
    return 0;
}
int GetInfluenceCircleIsEnabled(lua_State* L) {
    lua_pushboolean(L, Zones(L).sphereEnabled != 0);
    return 1;
}

// Makes a setter and getter pair for one float field. The setter checks the creature first and the
// number second, and stores nothing if either raises. No range is enforced.
#define WYRM_ZONE_FLOAT(SET, GET, FIELD)                                                                     \
    int SET(lua_State* L) {                                                                                  \
        CreatureProximityZones& zones = Zones(L);                                                            \
        zones.FIELD = static_cast<float>(luaL_checknumber(L, 2));                                            \
        return 0;                                                                                            \
    }                                                                                                        \
    int GET(lua_State* L) {                                                                                  \
        lua_pushnumber(L, Zones(L).FIELD);                                                                   \
        return 1;                                                                                            \
    }
// The same pair for an integer field: the value comes in through LuaCheckInt32 and goes back to
// the script as an ordinary Lua number.
#define WYRM_ZONE_INT(SET, GET, FIELD)                                                                       \
    int SET(lua_State* L) {                                                                                  \
        CreatureProximityZones& zones = Zones(L);                                                            \
        zones.FIELD = LuaCheckInt32(L, 2);                                                                   \
        return 0;                                                                                            \
    }                                                                                                        \
    int GET(lua_State* L) {                                                                                  \
        lua_pushnumber(L, Zones(L).FIELD);                                                                   \
        return 1;                                                                                            \
    }
// Script names and field names differ: Circle methods work on the sphere fields, Intensity on the
// scales and Decay on the falloffs. The angle is stored unscaled in coneHalfAngle, so a script
// passing 30 sets a half angle of 30.
WYRM_ZONE_FLOAT(SetInfluenceConeAngle, GetInfluenceConeAngle, coneHalfAngle)
WYRM_ZONE_FLOAT(SetInfluenceConeLength, GetInfluenceConeLength, coneRadius)
WYRM_ZONE_FLOAT(SetInfluenceConeIntensity, GetInfluenceConeIntensity, coneScale)
WYRM_ZONE_INT(SetInfluenceConeDecay, GetInfluenceConeDecay, coneFalloff)
WYRM_ZONE_FLOAT(SetInfluenceCircleRadius, GetInfluenceCircleRadius, sphereRadius)
WYRM_ZONE_FLOAT(SetInfluenceCircleIntensity, GetInfluenceCircleIntensity, sphereScale)
WYRM_ZONE_INT(SetInfluenceCircleDecay, GetInfluenceCircleDecay, sphereFalloff)
#undef WYRM_ZONE_FLOAT
#undef WYRM_ZONE_INT

// Warp

int Warp(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    float at[4];
    // The destination has to be a vector; anything else raises before a request is made.
    if (!LuaToVector(L, 2, at)) LuaRaiseUnboxError(L, 2, &g_LuaClassVector);
    float facing[4];
    Mat44 matrix;
    // The facing may be a vector or a number of degrees. The vector is tried first, and
    // luaL_checknumber raises when the argument is neither.
    if (LuaToVector(L, 3, facing)) {
        LuaCreature_WarpAxesFromVector(facing, &matrix);
    } else {
        LuaCreature_WarpAxesFromDegrees(static_cast<float>(luaL_checknumber(L, 3)), &matrix);
    }
    // Row 3 is the position. It is written after the axes, so nothing the axis helpers put in the
    // matrix can replace it.
    matrix.r[3] = Vec4_Set(at[0], at[1], at[2], 1.0f);
    // Counts only a real boolean true. lua_toboolean alone would also accept numbers and strings,
    // so a 1 passed here is taken as false.
    const bool flag = lua_isboolean(L, 4) && lua_toboolean(L, 4) != 0;
    LuaGetRequestQueue(L)->Push(WarpCreatureRequest{matrix, IdOf(creature), uint8_t(flag ? 1 : 0)});
    return 0;
}

// Cloth

int ResetCloth(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    goGameObject* root = creature->gameObject;
    if (root == nullptr || RequestServices().resetCloth == nullptr) return 0;
    // The creature's own object is reset first, then the walk passes in its descendants. The null
    // test above covers both calls to the service.
    RequestServices().resetCloth(root);
    LuaGameObject_WalkDescendants(root, [](goGameObject* child) {
        RequestServices().resetCloth(child);
        return false;
    });
    return 0;
}

int SetClothEnabledState(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // Leaving the argument out reads as false and so disables the cloth.
    const bool enabled = lua_toboolean(L, 2) != 0;
    uint32_t* flags =
        RequestServices().clothFlags != nullptr ? RequestServices().clothFlags(creature) : nullptr;
    if (flags == nullptr) return 0;
    // The bit means disabled, so enabling clears it and disabling sets it. The other bits of the
    // word are kept.
    if (enabled)
        *flags &= ~kLuaCreatureClothDisabled;
    else
        *flags |= kLuaCreatureClothDisabled;
    return 0;
}

// Data queries

int GetFatalHitInfo(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    LuaCreatureFatalHit hit;
    // No service, no answer or a hit count of 0 all return no value, so scripts see either a
    // complete table or nothing.
    if (RequestServices().fatalHit == nullptr || !RequestServices().fatalHit(creature, &hit) ||
        hit.count == 0)
        return 0;
    lua_createtable(L, 0, 2);
    // The hit stores its source as an id, which is turned into an object here, at the time of the
    // query. lua_setfield pops the value just pushed, and the table is at -2 each time because
    // that value lies on top of it.
    LuaPushGameObjectHandle(L, LuaCreature_ObjectOfId(hit.source));
    lua_setfield(L, -2, "source");
    LuaPushLargeInteger(L, hit.flags);
    lua_setfield(L, -2, "hitFlags");
    return 1;
}

int GetContextConfigByName(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    // The name is searched for in the creature's own data context. No context or no such asset
    // returns no value and does not raise.
    if (creature->objectDataContext == nullptr) return 0;
    const void* asset = Wad_FindAssetByName(name, creature->objectDataContext, kLuaBanterContextConfigAsset);
    if (asset == nullptr) return 0;
    // The helper's result says whether it left a table on the stack, and the number of results
    // returned has to agree with that.
    return LuaCreature_PushContextConfig(L, Creature_DataView(asset), asset, name) ? 1 : 0;
}

int GetID(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // This is the definition id from the service, not the game object id that IdOf puts into
    // requests. It is 0 when the service is unset.
    LuaPushLargeInteger(
        L, RequestServices().definitionId != nullptr ? RequestServices().definitionId(creature) : 0);
    return 1;
}

int AttributeGetValue(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const uint64_t hash = StringHash64NoCase(name);
    // A hash of 0 is never looked up and counts as not found, as does a missing service.
    const int32_t i = hash != 0 && RequestServices().attributeIndex != nullptr
                          ? RequestServices().attributeIndex(hash)
                          : -1;
    // The bounds test guards both attribute arrays, which are indexed directly below.
    if (i >= 0 && i < kCreatureAttributeCount) {
        // The value is base plus bonus: 10 with a bonus of 2.5 gives 12.5.
        lua_pushnumber(L, creature->attributeBase[i] + creature->attributeBonus[i]);
        return 1;
    }
    return luaL_error(L, "Failed to find attribute %s for %s", name,
                      creature->gameObject != nullptr ? creature->gameObject->GetName() : "");
}

// Method names are hashed with StringHash64, not with the case-ignoring hash used for the names
// scripts pass as arguments.
#define WYRM_ROW(NAME)                                                                                       \
    { StringHash64(#NAME), #NAME, &NAME }
// For functions whose script name cannot be spelled from the C++ name, such as template instances.
// An instance with two template arguments needs parentheses around it in the table, or the
// preprocessor would split it at the comma.
#define WYRM_ROW_AS(NAME, FN)                                                                                \
    { StringHash64(NAME), NAME, &FN }
LuaClassFunctionEntry g_rows[] = {
    WYRM_ROW(SetWeaponMode),
    WYRM_ROW(SetTimeScaleMultiplier),
    WYRM_ROW(ForceOverrideLastWeapon),
    WYRM_ROW(ReapplyExistingMaterialSwaps),
    WYRM_ROW(GetAttachmentGO),
    WYRM_ROW(IsSafeToDropCarryBlock),
    WYRM_ROW(GetTraversePath),
    WYRM_ROW(SetOverrideStatusEffectIconParent),
    WYRM_ROW_AS("ForceShowHealthBar", (HealthBarCounter<0, 1>)),
    WYRM_ROW_AS("ClearForceShowHealthBar", (HealthBarCounter<0, -1>)),
    WYRM_ROW_AS("ForceHideHealthBar", (HealthBarCounter<1, 1>)),
    WYRM_ROW_AS("ClearForceHideHealthBar", (HealthBarCounter<1, -1>)),
    WYRM_ROW_AS("SetProximityWeight", SetOverride<kCombatOverrideProximityWeight>),
    WYRM_ROW_AS("RevertProximityWeight", RevertOverride<kCombatOverrideProximityWeight>),
    WYRM_ROW_AS("SetProximityWeightLimit", SetOverride<kCombatOverrideProximityWeightLimit>),
    WYRM_ROW_AS("RevertProximityWeightLimit", RevertOverride<kCombatOverrideProximityWeightLimit>),
    WYRM_ROW_AS("SetAggressivePriority", SetOverride<kCombatOverrideAggressivePriority>),
    WYRM_ROW_AS("RevertAggressivePriority", RevertOverride<kCombatOverrideAggressivePriority>),
    WYRM_ROW_AS("SetFightWeightLimit", SetOverride<kCombatOverrideFightWeightLimit>),
    WYRM_ROW_AS("RevertFightWeightLimit", RevertOverride<kCombatOverrideFightWeightLimit>),
    WYRM_ROW_AS("SetProjectileWeightLimit", SetOverride<kCombatOverrideProjectileWeightLimit>),
    WYRM_ROW_AS("RevertProjectileWeightLimit", RevertOverride<kCombatOverrideProjectileWeightLimit>),
    WYRM_ROW_AS("SetMood", MoodChange<kLuaMoodAdd>),
    WYRM_ROW_AS("ClearMood", MoodChange<kLuaMoodRemove>),
    WYRM_ROW(LockFootIKOff),
    WYRM_ROW(UnlockFootIK),
    WYRM_ROW(IsFootIKLocked),
    WYRM_ROW(SetEmissiveScale),
    WYRM_ROW(SetPhotoModeFace),
    WYRM_ROW(SetInfluenceConeIsEnabled),
    WYRM_ROW(GetInfluenceConeIsEnabled),
    WYRM_ROW(SetInfluenceConeAngle),
    WYRM_ROW(GetInfluenceConeAngle),
    WYRM_ROW(SetInfluenceConeLength),
    WYRM_ROW(GetInfluenceConeLength),
    WYRM_ROW(SetInfluenceConeIntensity),
    WYRM_ROW(GetInfluenceConeIntensity),
    WYRM_ROW(SetInfluenceConeDecay),
    WYRM_ROW(GetInfluenceConeDecay),
    WYRM_ROW(SetInfluenceCircleIsEnabled),
    WYRM_ROW(GetInfluenceCircleIsEnabled),
    WYRM_ROW(SetInfluenceCircleRadius),
    WYRM_ROW(GetInfluenceCircleRadius),
    WYRM_ROW(SetInfluenceCircleIntensity),
    WYRM_ROW(GetInfluenceCircleIntensity),
    WYRM_ROW(SetInfluenceCircleDecay),
    WYRM_ROW(GetInfluenceCircleDecay),
    WYRM_ROW(Warp),
    WYRM_ROW(ResetCloth),
    WYRM_ROW(SetClothEnabledState),
    WYRM_ROW(GetFatalHitInfo),
    WYRM_ROW(GetContextConfigByName),
    WYRM_ROW(GetID),
    WYRM_ROW(AttributeGetValue),
};
#undef WYRM_ROW
#undef WYRM_ROW_AS

} // namespace

// Points at the static rows above, with a count taken from the array, so adding a row is enough to
// publish a method.
LuaCreatureRows LuaCreature_RequestMethodRows() {
    return {g_rows, int32_t(std::size(g_rows))};
}
