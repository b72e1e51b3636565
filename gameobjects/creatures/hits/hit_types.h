// The records of one hit: the tuning record an attack, pickup or script shares (HitDefinition),
// the hit as the pipeline carries it (HitInfo, built on the stack), what the caller gets back
// (HitResult), the flags and hit types, and the reaction kinds the move set maps to moves.
#pragma once

#include "core/math/vec4.h"
#include "script/effects/hit_payload.h"

#include <cstdint>

class goSoldier;
class goGameObject;
class goBreakable;
struct DirectionalReactionEntry;
struct HitModifierSource;
namespace dc {
struct tHitModifier;
struct tPickupReference;
} // namespace dc

// Hit type mask.
constexpr uint64_t kHitNone = 0;
constexpr uint64_t kHitDefault = 1;
constexpr uint64_t kHitThrow = 2;
constexpr uint64_t kHitProjectile = 4;
// `kHitAll` (every bit but the sign) is the branch records' (gameplay/movement/branches/branch_records.h):
// one name, one value for the code that takes both.

/// eHitFlags.
enum eHitFlags : uint32_t {
    kFDefault = 0x0,
    kFDontApplyHitEffects = 0x1,
    kFCowCatcherMode = 0x2,
    kFUnblockable = 0x4,
    kFInstantOverrideDamage = 0x8,
    kFIgnoreInvulnerable = 0x10,
    kFSwitchTarget = 0x20,
    kFIgnoreLowFrameRateCompensate = 0x40,
    kFIgnoreDmgMult = 0x80,
    kFUnused = 0x100,
    kFOnlyHitTarget = 0x200,
    kFOnlyHitAI = 0x800,
    kFOnlyHitPlayer = 0x1000,
    kFHitFriendly = 0x2000,
    kFHitFriendlyForceDamage = 0x4000,
    kFIgnoreHostile = 0x8000,
    kFForceInvertGroup = 0x10000,
    kFIgnorePassive = 0x20000,
    kFHeavyHitPause = 0x40000,
    kFNoHealthThreshold = 0x80000,
    kFPropagateLastAttacker = 0x100000,
    kFIgnoreShield = 0x200000,
    kFLocalOnly = 0x400000,
    kFPauseDamageScaling = 0x800000,
    kFIgnoreDamageScaling = 0x1000000,
    kFOnlyHitEnvironment = 0x2000000,
    kFUseNormalCreatureCollision = 0x4000000,
    kFCauseRicochet = 0x80000000,
};

/// Reaction kinds (values of the move system's event enum).
enum eHitReaction : int32_t {
    kENone = -1,
    kEDeath = 26,
    kEHit = 28,
    kEHitTarget = 29,
    kEBlocked = 30,
    kEKill = 31,
    kEStun = 32,
    kEBlockBreak = 33,
    kEHealth = 34,
    kEReaction = 35,
    kEStunReaction = 36,
    kEBlockReaction = 37,
    kEShieldReaction = 38,
    kEShieldBreakReaction = 39,
    kEHealthReaction = 40,
    kEEvadeSucceedReaction = 41,
    kEThrowReaction = 43,
    kEGroupDeniedReaction = 61,
};

/// {meter name hash, amount}.
struct HitMeterAdjustment {
    uint64_t meterName;
    float amount;
};
/// A meter adjustment applied only when its conditions hold for the attacker.
struct HitConditionalAdjustment {
    HitMeterAdjustment adjustment;
    const void* const* conditions;
    uint32_t conditionCount;
    uint8_t all; // 1: every condition must hold; 0: any
};
struct HitAttackId {
    uint64_t id;
    float strength;
};
struct HitScreenEffect {
    const void* asset;
    uint8_t flags; // bit 0: start on hit
};
constexpr uint8_t kScreenEffectStartOnHit = 0x1;

/// The tuning record of an attack's hit. The four values are half floats.
struct HitDefinition {
    uint16_t pauseTime;
    uint16_t blockedPauseTime;
    uint16_t damage;
    uint16_t stunAmount;
    const HitMeterAdjustment* meterAdjustments;
    uint32_t meterAdjustmentCount;
    const HitConditionalAdjustment* conditionalAdjustments;
    uint32_t conditionalAdjustmentCount;
    const HitAttackId* attackId;
    const void* aim;
    uint32_t effectKind;
    uint32_t hitFlags;
    uint64_t hitTypeMask;
    const dc::tPickupReference* pickupPayload;
    uint64_t sourceHandle;
    uint8_t countsAsHit;
    uint8_t allowsReaction;
    const HitScreenEffect* screenEffects;
    uint32_t screenEffectCount;
};

constexpr int32_t kHitSurfaceTagCount = 6;

struct HitInfo {
    uint16_t sequence = 0;
    float pauseTime = 0.0f;
    float blockedPauseTime = 0.0f;
    float damage = 0.0f;
    float stunAmount = 0.0f;
    const HitMeterAdjustment* meterAdjustments = nullptr;
    uint32_t meterAdjustmentCount = 0;
    const HitConditionalAdjustment* conditionalAdjustments = nullptr;
    uint32_t conditionalAdjustmentCount = 0;
    const HitAttackId* attackId = nullptr;
    const void* aim = nullptr;
    uint32_t effectKind = 0;
    uint32_t hitFlags = 0;
    uint64_t hitTypeMask = 0;
    const dc::tPickupReference* pickupPayload = nullptr; // given on a hostile hit
    uint64_t sourceHandle = 0;
    uint8_t countsAsHit = 0;
    goSoldier* attacker = nullptr;
    goGameObject* attackerObject = nullptr;
    goGameObject* weaponObject = nullptr;
    uint8_t weaponThrown = 0;
    goSoldier* victim = nullptr;
    goGameObject* victimObject = nullptr;
    goGameObject* surfaceObject = nullptr;
    uint64_t attackerControllerHandle = 0;
    const void* surfaceSource[2] = {};
    uint32_t joint = 0;
    const DirectionalReactionEntry* directionalEntry = nullptr;
    const void* directionalData = nullptr;
    const dc::tHitModifier* modifier = nullptr;
    HitModifierSource* shield = nullptr; // a source with strength left
    const dc::tHitModifier* shieldResponse = nullptr;
    uint32_t modifierResult = 0;
    goBreakable* breakable = nullptr;
    const void* weaponBody = nullptr; // the weapon's CollisionClient, or null
    const void* victimBody = nullptr; // the struck CollisionClient, or null
    int32_t victimBodyJoint = -1;     // the joint the victim body's record names
    const void* surfaceRecord = nullptr;
    uint32_t surfaceId = 0; // the surface record's id (0: none)
    uint32_t aimParameter = 0;
    Vec4 position = Vec4_Zero();
    Vec4 direction = Vec4_Zero();
    const HitDefinition* definition = nullptr;
    HitPayload payload;                    // delivered when damage applies
    const uint16_t* surfaceTags = nullptr; // six tags, or null
    uint8_t noHitRecord = 0;
    uint8_t noReaction = 0;
    uint8_t queueReaction = 0;

    /// The pipeline (hit_process.cpp).
    static void Process(HitInfo* hit, struct HitResult* result);
    /// The modifier response that applies: none without victim; the shield's; else the
    /// modifier's normal response for results 0 and 1, its failed one for 2 and above.
    static const dc::tHitModifier* GetResponse(const HitInfo* hit);
    /// The material effect at the struck joint (hit_reactions.cpp).
    static void QueueMaterialEffect(HitInfo* hit, struct HitResult* result);
};

/// Zeroed by the caller.
struct HitResult {
    float damage;
    float shieldDamage;
    float newHealth;
    uint8_t allowReaction;
    uint8_t applyEffects;
    uint8_t alreadyHit;
    uint8_t shieldHit;
    uint8_t shieldBroken;
    uint8_t killed;
    uint8_t stunned;
    uint8_t absorbedByShield;
    uint8_t healthThresholdReached;
    uint8_t deathHookPending;
    uint8_t allowHitPause;
    uint8_t allowImpulse;
    uint8_t allowPickup;
    uint8_t blockAttempted;
    uint8_t blocked;
    uint8_t blockInRange;
};
