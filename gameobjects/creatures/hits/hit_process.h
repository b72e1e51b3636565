// The hit pipeline: the two builders (a MeterAdjust request, a hit-volume contact), HitInfo::
// Process and its damage side, and the attack-id memory, hit-state flags and listener counters
// kept in the victim's move system. Main thread.
//
//   HitResult result = {};
//   HitInfo::Process(&hit, &result);
#pragma once

#include "gameobjects/creatures/hits/hit_types.h"

/// A scripted or pickup damage request.
struct MeterAdjust {
    const HitDefinition* definition = nullptr;
    float damage = 0.0f; // without definition
    float stunAmount = 0.0f;
    uint8_t friendly[2] = {}; // kFHitFriendly, kFHitFriendlyForceDamage without definition
    uint64_t hitTypeMask = 0;
    goSoldier* attacker = nullptr;
    goGameObject* source = nullptr; // without attacker creature
    goSoldier* target = nullptr;
    goBreakable* targetBreakable = nullptr;
    uint32_t joint = 0;
    uint8_t noReaction = 0;

    /// Builds the hit, processes it and answers the damage taken. A simple hit takes ApplySimple.
    float Apply() const;
    /// The whole pipeline, never the simple hit's path; result (zeroed by the caller) may be null.
    float ApplyGeneral(HitResult* result = nullptr) const;
    /// The simple hit (a victim that is not the player and holds no freeze, no attacking
    /// creature, no shield, no neighbour installed but the reaction ones, no reaction to select
    /// while those are installed, no stun or meter adjustment to apply, no death to allow: health
    /// from 0 or above does not reach 0): the pipeline's reads and writes
    /// for it without the steps that do nothing there, into result (zeroed by the caller). False,
    /// with nothing done, for any other hit.
    bool ApplySimple(HitResult* result) const;
    static float Apply(const MeterAdjust& request) { return request.Apply(); }
};

namespace ms {
/// A meter event of `amount` on `creature` from `source` (null: none), every other field cleared;
/// its hit flags and option bytes are the caller's.
void MeterEvent_Init(MeterAdjust* event, goSoldier* creature, goSoldier* source, float amount);
} // namespace ms

/// A hit-volume contact of the combat collision pass.
struct CombatContactInfo {
    goSoldier* creature = nullptr;
    goGameObject* object = nullptr;
    goGameObject* weaponObject = nullptr;
    uint64_t controllerHandle = 0;
};
struct CombatContact {
    const HitDefinition* definition = nullptr;
    uint32_t joint = 0;
    Vec4 point = Vec4_Zero();
    Vec4 direction = Vec4_Zero();
    const void* grab = nullptr; // a grab record with a current move, or null
    uint32_t contactValue = 0;
    uint8_t weaponThrown = 0;
    // The bodies and the struck surface, when the caller knows them (a thrown weapon's hit).
    const void* weaponBody = nullptr;    // the weapon's CollisionClient
    const void* victimBody = nullptr;    // the struck CollisionClient
    const void* surfaceRecord = nullptr; // the struck shape's surface record
    // The material effect of the contact: the attack's six tags (null: none) and the struck
    // surface's id (0: none).
    const uint16_t* surfaceTags = nullptr;
    uint32_t surfaceId = 0;
};
void CombatContact_ApplyHit(const CombatContactInfo& attacker, const CombatContactInfo& victim,
                            const CombatContact& contact, HitResult* result);

/// With kFPropagateLastAttacker the attacker's own last attacker when it resolves, else the
/// attacker.
goSoldier* HitInfo_CreditedAttacker(goSoldier* attacker, const HitInfo* hit);
/// One entry of a creature's health-threshold table.
struct HealthThreshold {
    float health;
    float value;
    uint32_t flags; // kHealthThreshold*
};
constexpr uint32_t kHealthThresholdSetHealth = 0x1;
constexpr uint32_t kHealthThresholdStoreValue = 0x2;
constexpr uint32_t kHealthThresholdIgnoreSkip = 0x4;
/// The entry at the creature's threshold index: above the tested health (the result's newHealth,
/// else the health) it clears the move system's no-threshold flag; else, unless that flag is set
/// (and the entry lacks kHealthThresholdIgnoreSkip) or a freeze state holds, it may set the health
/// (into the result when given) and store its value, and `reached` is set.
void goSoldier_CheckHealthThreshold(goSoldier* creature, uint8_t* reached, HitResult* result);

/// The global 16-bit hit counter's next value.
uint16_t Hit_NextSequence();

/// Bit 0 of a creature's hit-contact flags: its contacts are ignored.
constexpr uint8_t kHitContactIgnore = 0x1;

// Hit-state flags of a victim's move system.
constexpr uint32_t kHitStateNoHealthThreshold = 0x20;
constexpr uint32_t kHitStateLanded = 0x80;
constexpr uint32_t kHitStateBlockBroken = 0x100;
constexpr uint32_t kHitStateHitSomething = 0x2000;
constexpr uint32_t kHitStateReactionStarted = 0x4000;
constexpr uint32_t kHitStateReactionActive = 0x8000;
/// The creature's recently-hurt timer after a hit.
constexpr float kRecentlyHurtSeconds = 3.5f;
