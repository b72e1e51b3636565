// The requests the creature methods post, each naming its creature by the GameObjectId of its
// object: Execute resolves the creature again and does nothing when it has gone. Also the warp's
// axes from a facing, the mood lookup and the set-mood operation. Game thread.
//
//   LuaGetRequestQueue(L)->Push(SetMoodRequest{id, StringHash64NoCase("Alert"), kLuaMoodAdd});
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/requests/request.h"

#include <cstdint>

class goSoldier;

constexpr uint32_t kLuaMoodAdd = 0;
constexpr uint32_t kLuaMoodRemove = 1;
/// The move the set-mood operation starts when the mood mask changed.
constexpr int32_t kLuaMoodChangedMove = 110;
constexpr uint32_t kLuaCreatureClothDisabled = 0x100000;
constexpr int32_t kLuaBanterContextConfigAsset = 847;

/// goSoldier::PlayMoveByHash (creature, hash, flag, 0).
struct SetWeaponModeRequest : RequestWithType<SetWeaponModeRequest> {
    SetWeaponModeRequest(uint64_t id, uint64_t hash, uint8_t on) : creature(id), mode(hash), flag(on) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    uint64_t mode;
    uint8_t flag;
};

/// The creature's fifth time-scale factor (goSoldier::SetTimeScale (5, multiplier, 1)).
struct SetTimeScaleMultiplierRequest : RequestWithType<SetTimeScaleMultiplierRequest> {
    SetTimeScaleMultiplierRequest(uint64_t id, float value) : creature(id), multiplier(value) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    float multiplier;
};
constexpr int32_t kLuaTimeScaleMultiplierFactor = 5;

/// Both last-weapon fields, the current one and its saved copy.
struct SetLastWeaponRequest : RequestWithType<SetLastWeaponRequest> {
    SetLastWeaponRequest(uint64_t id, uint64_t hash) : creature(id), weapon(hash) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    uint64_t weapon;
};

struct ReapplyExistingMaterialSwapsRequest : RequestWithType<ReapplyExistingMaterialSwapsRequest> {
    explicit ReapplyExistingMaterialSwapsRequest(uint64_t id) : creature(id) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
};

/// The five override pairs of the AI's combat weights.
enum eCombatOverride : int32_t {
    kCombatOverrideProximityWeight = 0,
    kCombatOverrideProximityWeightLimit = 1,
    kCombatOverrideAggressivePriority = 2,
    kCombatOverrideFightWeightLimit = 3,      // stored as a float
    kCombatOverrideProjectileWeightLimit = 4, // stored as a float
};

/// Set{ProximityWeight, ProximityWeightLimit, AggressivePriority, FightWeightLimit,
/// ProjectileWeightLimit}OverrideRequest: writes the pair's flag and value (a revert posts 0, 0).
template <int kPair> struct CombatOverrideRequest : RequestWithType<CombatOverrideRequest<kPair>> {
    CombatOverrideRequest(uint64_t id, uint16_t v, uint8_t on) : creature(id), value(v), flag(on) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    uint16_t value;
    uint8_t flag;
};
// One class per pair, under the names the override pairs go by.
using SetProximityWeightOverrideRequest = CombatOverrideRequest<kCombatOverrideProximityWeight>;
using SetProximityWeightLimitOverrideRequest = CombatOverrideRequest<kCombatOverrideProximityWeightLimit>;
using SetAggressivePriorityOverrideRequest = CombatOverrideRequest<kCombatOverrideAggressivePriority>;
using SetFightWeightLimitOverrideRequest = CombatOverrideRequest<kCombatOverrideFightWeightLimit>;
using SetProjectileWeightLimitOverrideRequest = CombatOverrideRequest<kCombatOverrideProjectileWeightLimit>;

/// Adds (kLuaMoodAdd) or removes the bits of the named mood through the set-mood operation.
struct SetMoodRequest : RequestWithType<SetMoodRequest> {
    SetMoodRequest(uint64_t id, uint64_t hash, uint32_t op) : creature(id), mood(hash), operation(op) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    uint64_t mood;
    uint32_t operation;
};

/// An availability source's request on the creature: set (its five wanted values) or removed
/// (a removal of "ContextAction" and its like waits its delay, which the next set cuts short).
struct ModifyCreatureAvailableFlagRequest : RequestWithType<ModifyCreatureAvailableFlagRequest> {
    ModifyCreatureAvailableFlagRequest(uint64_t id, int32_t index, uint8_t on, const uint8_t flags[5])
        : creature(id), source(index), set(on), sync(flags[0]), banter(flags[1]), inLevel(flags[2]),
          combat(flags[3]), unoccupied(flags[4]) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    int32_t source;
    uint8_t set;
    uint8_t sync, banter, inLevel, combat, unoccupied;
};

/// An interaction's start with the object (its zone's handle, 0 for none, and a second object
/// or 0), its abort and its end, each by the creature's id; run through the interaction's
/// request operations.
struct StartInteractRequest : RequestWithType<StartInteractRequest> {
    StartInteractRequest(uint64_t id, uint64_t with, uint64_t second, uint64_t zoneHandle)
        : creature(id), object(with), secondObject(second), zone(zoneHandle) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    uint64_t object;
    uint64_t secondObject;
    uint64_t zone;
};
struct AbortInteractRequest : RequestWithType<AbortInteractRequest> {
    explicit AbortInteractRequest(uint64_t id) : creature(id) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
};
struct EndInteractRequest : RequestWithType<EndInteractRequest> {
    explicit EndInteractRequest(uint64_t id) : creature(id) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
};

/// A throwable for the creature, with its template, and the drop of one by name.
struct SetThrowableRequest : RequestWithType<SetThrowableRequest> {
    SetThrowableRequest(uint64_t id, uint64_t thrown, const attachment::ThrowableDesc& record)
        : creature(id), object(thrown), desc(record) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    uint64_t object;
    attachment::ThrowableDesc desc;
};
struct SetThrowableRequestDrop : RequestWithType<SetThrowableRequestDrop> {
    SetThrowableRequestDrop(uint64_t id, uint64_t hash, uint8_t physics) : creature(id), name(hash), toPhysics(physics) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    uint64_t name;
    uint8_t toPhysics;
};

/// The message of a broadcast someone reacted to, for the broadcaster's pending queue (8 at
/// most; a ninth is dropped).
struct SendBroadcastReactionRequest : RequestWithType<SendBroadcastReactionRequest> {
    SendBroadcastReactionRequest(uint64_t id, const LuaBroadcastMessage& sent) : creature(id), message(sent) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    LuaBroadcastMessage message;
};

/// A change of one of the creature's meters, found again by its name hash.
constexpr int32_t kLuaMeterSetValue = 0;
constexpr int32_t kLuaMeterSetRegenRate = 1;
constexpr int32_t kLuaMeterSetTickInterval = 2;
constexpr int32_t kLuaMeterResetRegenRate = 3;
struct LuaMeterRequest : RequestWithType<LuaMeterRequest> {
    LuaMeterRequest(uint64_t id, uint64_t name, int32_t op, float number)
        : creature(id), meterName(name), operation(op), value(number) {}
    void Execute(RequestContext* context) override;
    uint64_t creature;
    uint64_t meterName;
    int32_t operation;
    float value;
};

/// Places the creature's own vehicle, else the vehicle it rides, else teleports it (mode 8 with
/// the flag, else 1).
struct alignas(16) WarpCreatureRequest : RequestWithType<WarpCreatureRequest> {
    WarpCreatureRequest(const Mat44& m, uint64_t id, uint8_t on) : matrix(m), creature(id), flag(on) {}
    void Execute(RequestContext* context) override;
    Mat44 matrix;
    uint64_t creature;
    uint8_t flag;
};
constexpr uint32_t kLuaWarpTeleportMode = 1;
constexpr uint32_t kLuaWarpTeleportModeFlagged = 8;

/// The warp's rotation rows from a facing vector: up is world up, the facing is the horizontal
/// part of the vector ((0, 0, -1) for a vertical or zero one). Row 3 is left for the caller.
void LuaCreature_WarpAxesFromVector(const float direction[3], Mat44* out);
/// The same from a heading in degrees: 0 faces (0, 0, -1), 90 faces (-1, 0, 0).
void LuaCreature_WarpAxesFromDegrees(float degrees, Mat44* out);

/// GlobalGameData::FindMood over an implicit tree (entry i's children at 2i+1, 2i+2; keys
/// compared unsigned; an all-ones key ends the search): the mood's mask, or null.
const uint32_t* LuaCreature_FindMood(const uint64_t* keys, const uint32_t* const* masks, uint32_t count,
                                     uint64_t hash);
/// The set-mood operation: stores the mask and, only when it changed, starts move 110.
void LuaCreature_SetMoodMask(goSoldier* creature, uint32_t mask);
