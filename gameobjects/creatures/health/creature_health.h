// A creature's health, its last hits and its hit-modifier sources (shields). Health is the value
// of the first of the creature's meters, kept within the meter definition's attribute-scaled
// limits; every change tells the controller and the default sound emitter. The records here are
// the creature's fields (go_creature.h); goCreature's health operations are defined in
// creature_health.cpp. Main thread.
//
//   creature->SetHealth(creature->GetHealth() - 10.0f, false);
//   creature->RecordHit(hit);              // the hit pipeline's copy of the hit
//   if (goSoldier_IsInvulnerable(creature)) ...
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/creatures/health/hit_modifiers.h"

#include <cstdint>

class goCreature;
class goSoldier;
namespace dc {
struct tHitModifierWithConditions;
} // namespace dc

/// The three hit records: the last hit, the last by a hostile creature, the last that took health
/// from above 0 to 0 or below.
constexpr int32_t kCreatureHitRecords = 3;
constexpr int32_t kHitRecordLast = 0;
constexpr int32_t kHitRecordHostile = 1;
constexpr int32_t kHitRecordLethal = 2;

/// One hit as the creature remembers it. The hit pipeline fills the copied words and values; the
/// creature stamps the frame, the event stamp, the attacker and its position.
struct CreatureHitRecord {
    uint64_t attacker = 0;      // GameObjectId
    uint64_t surfaceSource = 0; // the move (hash) or surface the hit came from
    uint64_t hitTypeMask = 0;
    uint64_t sourceHandle = 0;
    Vec4 attackerPosition = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f); // in the creature's space
    uint32_t effectKind = 0;                                   // 0 none, 1 collision, 3 a meter adjustment
    uint32_t joint = 0;
    uint32_t hitFlags = 0;
    uint32_t directionalData = 0;
    uint32_t spare = 0;
    uint32_t frame = 0;
    uint32_t stamp = 0;
    float healthBefore = 0.0f;
    float healthAfter = 0.0f;
};

/// The hit-modifier sources a creature keeps (its shields).
constexpr int32_t kHitModifierSources = 8;
struct HitModifierSource {
    uint8_t inUse = 0;
    const void* key = nullptr; // null: the default source
    float value = 0.0f;        // counts only while above 0
    HitModifierBlock modifiers{};
};
struct HitModifierSourceRequest {
    const void* key;
    float value;
    const dc::tHitModifierWithConditions* const* list;
    int32_t count;
};

// Combat flags: the move system's base flags ORed with those of every active move.
constexpr uint32_t kCmbtDoNotTarget = 0x200;
constexpr uint32_t kCmbtDoNotManualTarget = 0x400;
constexpr uint32_t kCmbtInvulnerable = 0x10000;
constexpr uint32_t kCmbtVulnerableToLastAttackerOnly = 0x20000;
constexpr uint32_t kCmbtKeepAggressive = 0x40000;
constexpr uint32_t kCmbtNotFreezable = 0x80000;
constexpr uint32_t kCmbtDoNotAimTowards = 0x800000;
constexpr uint32_t kCmbtAttackMove = 0x1000000;

/// The hit flag that takes no hit-modifier source.
constexpr uint32_t kHitFlagNoShield = 0x200000;
/// The player's flag word bit ModifyHealth sets.
constexpr uint32_t kPlayerFlagHealthModified = 1u << 3;
/// The stateWord bits a received hit writes: the hit of this frame and its flag.
constexpr uint32_t kCreatureStateHitThisFrame = 1u << 19;
constexpr uint32_t kCreatureStateHitFlag = 1u << 20;
/// The move request a non-player creature runs when hit.
constexpr int32_t kMoveSelectorHitReceived = 44;
/// How long a hurt soldier's marker shows.
constexpr float kSoldierHurtMarkerSeconds = 3.5f;
// The freeze kinds whose damage shatter raises a statistic.
constexpr int32_t kFreezeKindIceShatter = 10035;
constexpr int32_t kFreezeKindStoneShatter = 10040;

/// What health needs of subsystems not built here; a null entry answers the neutral value beside
/// it. The app installs them (app/services/creature_health_services.cpp).
struct CreatureHealthHooks {
    /// The hurt sound: the emitter data's event looked up by name and posted; the parameter
    /// ("Health" by default) set to the fraction. Nothing.
    void (*soundHealthChanged)(goCreature* creature, float oldHealth, float newHealth, float fraction);
    /// The current difficulty's health-gain scale (1) and the player's own (1).
    float (*difficultyHealthGainScale)();
    float (*playerHealthGainScale)(goCreature* player);
    /// The global statistics of health gained and damage taken (whole amounts); nothing.
    void (*addHealthGained)(int32_t amount);
    void (*addDamageTaken)(int32_t amount);
    /// The soldier's world marker shown for seconds (goSoldier::ShowMarkerFor); nothing.
    void (*showMarkerFor)(goSoldier* soldier, float seconds);
    /// ms::MoveRequest::Execute (selector, no target); nothing.
    void (*executeMoveRequest)(goCreature* creature, int32_t selector);
    /// The hostility test of the attacker toward the victim (Creature_IsHostileTo); false.
    bool (*isHostileTo)(goCreature* attacker, goCreature* victim);
    /// AI_NotifyAttacked (attacker object id, victim object id); nothing.
    void (*notifyAttacked)(uint64_t attacker, uint64_t victim);
    /// The creature of an object id (GameObjectId::GetSoldier); null.
    goSoldier* (*soldierOf)(uint64_t objectId);
    /// The first partner of an AI attacker's synchronised move (goSoldier::GetSyncPartner); null.
    goSoldier* (*syncPartner)(goSoldier* attacker);
    /// The game clock's whole seconds ("TimeSinceGameStart"); 0.
    uint32_t (*gameSeconds)();
    /// The event stamp of the current hit; the engine frame number.
    uint32_t (*eventStamp)();
};
void CreatureHealthHooks_Install(const CreatureHealthHooks* hooks);
namespace health_detail {
/// Read on every hit: inline, not behind a call.
extern constinit CreatureHealthHooks g_healthHooks;
/// None of the hooks a hit's quiet record and store leave out (soldierOf, eventStamp,
/// notifyAttacked, showMarkerFor) is installed: one test for the four.
extern constinit bool g_healthHooksQuiet;
} // namespace health_detail
inline const CreatureHealthHooks& CreatureHealthHooks_Installed() {
    return health_detail::g_healthHooks;
}

/// The combat flags of a creature (0 without a move system).
uint32_t Creature_CombatFlags(const goCreature* creature);
/// The same for a creature known to be a soldier, without the cast.
uint32_t Soldier_CombatFlags(const goSoldier* soldier);
bool goSoldier_IsInvulnerable(goCreature* creature);
bool goSoldier_IsDoNotTarget(const goCreature* creature);
/// out = null; a hit with kHitFlagNoShield: null. Else the active source of the key; out the
/// default modifier when that source has no modifier set, else its best for the hit (null when
/// none matches). Returns the source.
const HitModifierSource* Creature_ResolveHitModifier(goCreature* creature, uint32_t hitFlags,
                                                     uint64_t hitTypeMask, uint64_t context,
                                                     uint64_t attacker, const void* key, uint32_t partMask,
                                                     const dc::tHitModifier** out);
/// The creature's default response to a hit: the best of its move system's modifier table for
/// the hit, else (no match, no move system) the default modifier.
const dc::tHitModifier* Creature_GetDefaultHitResponse(goCreature* creature, uint64_t hitTypeMask,
                                                       uint32_t partMask, uint64_t context,
                                                       uint64_t attacker);
/// A direction-dependent response's side of a hit: the incoming direction (the reversed
/// horizontal velocity, or the way from the creature to the attacker when that is 0) against
/// the creature's horizontal facing: 1 beyond the response's fail angle, else 2. 0 for a
/// response that does not depend on the direction (or none).
int32_t Creature_ClassifyHitDirection(const goCreature* creature, Vec4 velocity, Vec4 attackerPosition,
                                      const dc::tHitModifier* response);
/// The response that applies to a hit: the active source's (Creature_ResolveHitModifier), else
/// the default one; with a direction-dependent one, its failed form when the side is 2. `side`
/// (may be null) gets Creature_ClassifyHitDirection's answer.
const dc::tHitModifier* Creature_ApplicableHitResponse(goCreature* creature, uint32_t hitFlags,
                                                       uint64_t hitTypeMask, uint64_t context,
                                                       uint64_t attacker, const void* key, uint32_t partMask,
                                                       Vec4 velocity, Vec4 attackerPosition, int32_t* side);
/// A NaN as 0, then clamped into [low, high] before a float-to-integer conversion.
int32_t Health_ToInt(float value, float low = -2147483520.0f, float high = 2147483520.0f);
