// The creature requests' Execute, the warp's axes and the mood lookup.
#include "gameobjects/creatures/go_creature.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/creature/lua_creature_requests.h"

#include <cmath>

namespace {

const LuaCreatureServices& ExecServices() {
    return LuaCreatureServices_Get();
}

// Scales v to length 1 in place. A vector shorter than about 1e-15 (1e-30 squared) has no usable
// direction and would divide by zero or nearly so; it becomes the fallback instead.
void Normalise(float v[3], const float fallback[3]) {
    const float square = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (square <= 1e-30f) {
        v[0] = fallback[0], v[1] = fallback[1], v[2] = fallback[2];
        return;
    }
    const float inverse = 1.0f / std::sqrt(square);
    v[0] *= inverse, v[1] *= inverse, v[2] *= inverse;
}

// Writes out while still reading a and b, so out must be a different array from both.
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The middle row is fixed at +Y, so a warped creature stands upright whatever x and z are. The
// last row leaves the position at the origin.
void SetRows(Mat44* out, const float x[3], const float z[3]) {
    out->r[0] = Vec4_Set(x[0], x[1], x[2], 0.0f);
    out->r[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    out->r[2] = Vec4_Set(z[0], z[1], z[2], 0.0f);
    out->r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
}

} // namespace

// Builds axes whose -z row points along the direction, seen from above. For (1, 0, 0), back is
// (-1, 0, 0), x becomes (0, 0, 1) and z becomes (-1, 0, 0). The height part of the direction is
// lost, because z is rebuilt from x and up.
void LuaCreature_WarpAxesFromVector(const float direction[3], Mat44* out) {
    static constexpr float kForward[3] = {0.0f, 0.0f, -1.0f};
    static constexpr float kRight[3] = {1.0f, 0.0f, 0.0f};
    static constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};
    float n[3] = {direction[0], direction[1], direction[2]};
    // A zero direction counts as facing -Z, which gives the identity axes.
    Normalise(n, kForward);
    const float back[3] = {-n[0], -n[1], -n[2]};
    float x[3];
    Cross(kUp, back, x);
    // Straight up or down makes the cross product zero; right then falls back to +X and the
    // creature faces -Z.
    Normalise(x, kRight);
    float z[3];
    Cross(x, kUp, z);
    SetRows(out, x, z);
}

// A turn about Y. 0 degrees gives the identity; 90 gives x = (0, 0, -1) and z = (1, 0, 0), so -z
// points to -X.
void LuaCreature_WarpAxesFromDegrees(float degrees, Mat44* out) {
    const float r = degrees * 0.017453292f;
    const float c = std::cos(r), s = std::sin(r);
    const float x[3] = {c, 0.0f, -s};
    const float z[3] = {s, 0.0f, c};
    SetRows(out, x, z);
}

// Searches a binary tree laid out in an array: the children of i are 2i+1 (smaller keys) and 2i+2
// (larger), and a key of all ones marks an empty node. With keys {50, 20, 80}, looking for 80 goes
// from index 0 to index 2 and returns masks[2]. The keys must keep this order or entries are
// missed.
const uint32_t* LuaCreature_FindMood(const uint64_t* keys, const uint32_t* const* masks, uint32_t count,
                                     uint64_t hash) {
    if (keys == nullptr || masks == nullptr) return nullptr;
    // 64 bits wide, so that doubling the index cannot wrap for any 32-bit count.
    uint64_t i = 0;
    while (i < count) {
        if (keys[i] == hash) return masks[i];
        if (keys[i] == ~0ull) return nullptr;
        i = hash < keys[i] ? 2 * i + 1 : 2 * i + 2;
    }
    return nullptr;
}

// The new mask is stored before the move starts, so the move already finds it on the creature.
// Setting the same mask again starts no move.
void LuaCreature_SetMoodMask(goSoldier* creature, uint32_t mask) {
    const uint32_t old = creature->moodMask;
    creature->moodMask = mask;
    if (mask != old && ExecServices().startMove != nullptr)
        ExecServices().startMove(creature, kLuaMoodChangedMove);
}

void SetWeaponModeRequest::Execute(RequestContext*) {
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    if (soldier != nullptr && ExecServices().playMoveByHash != nullptr)
        ExecServices().playMoveByHash(soldier, mode, flag != 0);
}

void SetTimeScaleMultiplierRequest::Execute(RequestContext*) {
    if (goSoldier* soldier = LuaCreature_SoldierOfId(creature))
        soldier->SetTimeScale(kLuaTimeScaleMultiplierFactor, multiplier, 1.0f);
}

void SetLastWeaponRequest::Execute(RequestContext*) {
    // Both fields get the same weapon, so current and previous agree afterwards.
    if (goSoldier* soldier = LuaCreature_SoldierOfId(creature))
        soldier->currentWeaponId = soldier->previousWeaponId = weapon;
}

void ReapplyExistingMaterialSwapsRequest::Execute(RequestContext*) {
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    if (soldier != nullptr && ExecServices().reapplyMaterialSwaps != nullptr)
        ExecServices().reapplyMaterialSwaps(soldier);
}

// One body serves all five overrides, with kPair choosing the field at compile time. The value is
// written even when the flag is false.
template <int kPair> void CombatOverrideRequest<kPair>::Execute(RequestContext*) {
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    if (soldier == nullptr) return;
    CreatureAIOverrides& o = soldier->aiOverrides;
    // The two weight limits are stored as float and need the conversion. They are also apart
    // because auto& can bind to a choice between fields only when these have the same type.
    if constexpr (kPair == kCombatOverrideFightWeightLimit || kPair == kCombatOverrideProjectileWeightLimit) {
        auto& pair = kPair == kCombatOverrideFightWeightLimit ? o.fightWeightLimit : o.projectileWeightLimit;
        pair.set = flag;
        pair.value = float(value);
    } else {
        auto& pair = kPair == kCombatOverrideProximityWeight        ? o.proximityWeight
                     : kPair == kCombatOverrideProximityWeightLimit ? o.proximityWeightLimit
                                                                    : o.aggressivePriority;
        pair.set = flag;
        pair.value = value;
    }
}
// The template body is in this source file, so each override must be instantiated here for other
// files to link against it. A new kPair needs its own line.
template struct CombatOverrideRequest<kCombatOverrideProximityWeight>;
template struct CombatOverrideRequest<kCombatOverrideProximityWeightLimit>;
template struct CombatOverrideRequest<kCombatOverrideAggressivePriority>;
template struct CombatOverrideRequest<kCombatOverrideFightWeightLimit>;
template struct CombatOverrideRequest<kCombatOverrideProjectileWeightLimit>;

void SetMoodRequest::Execute(RequestContext*) {
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    if (soldier == nullptr || ExecServices().moodTable == nullptr) return;
    const uint64_t* keys = nullptr;
    const uint32_t* const* masks = nullptr;
    uint32_t count = 0;
    if (!ExecServices().moodTable(&keys, &masks, &count)) return;
    const uint32_t* mask = LuaCreature_FindMood(keys, masks, count, mood);
    // An unknown mood, or one whose mask is 0, leaves the creature as it is.
    if (mask == nullptr || *mask == 0) return;
    // Any operation other than add removes. With moodMask 0110 and mood 0010, adding keeps 0110
    // and removing leaves 0100.
    const uint32_t now = operation == kLuaMoodAdd ? soldier->moodMask | *mask : soldier->moodMask & ~*mask;
    LuaCreature_SetMoodMask(soldier, now);
}

void WarpCreatureRequest::Execute(RequestContext*) {
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    if (soldier == nullptr) return;
    // The vehicle gets the first chance; when the service reports true, the creature itself is not
    // teleported.
    if (ExecServices().warpVehicle != nullptr && ExecServices().warpVehicle(soldier, matrix)) return;
    soldier->Teleport(matrix, flag != 0 ? kLuaWarpTeleportModeFlagged : kLuaWarpTeleportMode);
}
