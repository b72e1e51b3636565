// tFightSystem, an attackable creature's fight book: which hostile AI creatures aim at it, which
// of them may press it at once (proximity reservations out of its proximity weight limit) and
// which attack slots are taken out of its fight and projectile weight limits. Refreshed once a
// frame (Update) before the creature's fight-knowledge job. What the book reads of creatures
// comes through tFightHooks (a null hook answers the neutral value beside it). Main thread.
//
//   book.Init(owner);
//   book.Update(knowledge, dt);               // every frame
//   int16_t free = book.FreeFightWeight();
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

class goSoldier;

constexpr int32_t kFightListCapacity = 48;

// Attacker flags.
constexpr uint8_t kFightAttackerAggressive = 1u << 0;
constexpr uint8_t kFightAttackerOnScreen = 1u << 1;
constexpr uint8_t kFightAttackerOwnerInvulnerable = 1u << 2;
constexpr uint8_t kFightAttackerReasonShift = 3;
constexpr uint8_t kFightAttackerReasonMask = 0x78;

enum eFightDropReason : uint8_t {
    kFightDropNone = 0,
    kFightDropOffscreen = 1,
    kFightDropNoIntent = 2,
    kFightDropNoKeepAggressive = 3,
    kFightDropMovedOutsideFirst = 4,
    kFightDropBetterCandidate = 5,
    kFightDropObstructedOrBetterCandidate = 6,
    kFightDropObstructedTooLong = 7,
};
/// The display name of a drop reason; "" for 0 and unknown codes.
const char* FightDropReason_Name(uint32_t code);

// Intent classes of the evaluation.
enum eFightIntentClass : uint8_t {
    kFightClassInRange = 1,
    kFightClassOutOfRange = 2,
    kFightClassMovedOrObstructed = 3,
    kFightClassNoIntent = 4,
    kFightClassNone = 5,
};

struct tFightAttacker {
    TypedHandle handle;
    float onScreenTime;
    float listedTime;
    uint8_t flags;
};
struct tFightSlot {
    TypedHandle key;
    float coolDown;
    int16_t fightWeight;
    int16_t projectileWeight;
    uint8_t flags; // bit 0 cooling down
};
struct tProximityReservation {
    TypedHandle handle;
    int32_t state; // 0 held, 1 recovering
    float recoveryLeft;
    int16_t proximityWeight;
};
static_assert(sizeof(tFightAttacker) == 24 && sizeof(tFightSlot) == 24 &&
              sizeof(tProximityReservation) == 24);

/// A candidate of one update (the attackers copied, evaluated, and written back).
struct tFightCandidate {
    TypedHandle handle;
    uint8_t aggressive;
    uint8_t onScreenConfirmed;
    uint8_t ownerInvulnerable;
    uint8_t reason;
    float onScreenTime;
    float listedTime;
    float distance;
    uint8_t aiClass;     // 4-bit class of the per-soldier AI table
    uint8_t intentClass; // eFightIntentClass
};

/// What the book reads of its owner.
struct tFightOwnerFacts {
    TypedHandle identity;   // the owner's typed creature handle (its UI controller's for kind 4)
    TypedHandle moveTarget; // the owner's own move target
    uint8_t invulnerable;   // CmbtInvulnerable in base flags or an active move
    uint8_t team;           // effective team (GetTeam)
    float onScreenConfirmTime;
    float obstructionLimit; // the first two floats of its obstruction tuning, summed
    int16_t baseFightWeightLimit;
    int16_t baseProjectileWeightLimit;
    float proximityWeightLimit; // attribute-scaled tuning value
    uint8_t fightLimitOverride, projectileLimitOverride, proximityLimitOverride;
    float fightLimitOverrideValue, projectileLimitOverrideValue;
    int16_t proximityLimitOverrideValue;
    float position[3];
};
/// What the book reads of an attacker creature (and its AI).
struct tFightAttackerFacts {
    TypedHandle identity;
    uint8_t excluded;       // state flag 0x200000
    uint8_t isAI;           // steered by a goAI
    TypedHandle moveTarget; // its move system's target handle
    uint8_t team;
    uint8_t aiClass;
    uint8_t onScreen;
    float position[3];
    // Its goAI's fight intent and wishes.
    float aggressiveRange;
    uint8_t desiredRadius;
    uint8_t keepAggressive; // CmbtKeepAggressive
    uint8_t wantsAggressive;
    uint8_t justFinishedAttack;
    float obstructionTime;      // fight knowledge; 0 without
    int16_t proximityWeight;    // override, else the scaled tuning value within its range
    uint8_t aggressivePriority; // 4-bit
    float recoveryTime;         // its combat settings'; <= 0: 1.5 s
};

struct tFightHooks {
    /// The live soldier of a typed handle; null.
    goSoldier* (*resolve)(TypedHandle handle);
    bool (*ownerFacts)(goSoldier* owner, tFightOwnerFacts* out);
    bool (*attackerFacts)(goSoldier* attacker, tFightAttackerFacts* out);
    /// Every creature steered by a goAI, in the AI list's order; how many written.
    int32_t (*collectAICreatures)(goSoldier** out, int32_t capacity);
    bool (*hostile)(uint8_t teamA, uint8_t teamB);
    /// Any AI-idle request of the game flow is set; false.
    bool (*aiIdle)();
    /// The attacker's obstruction time in the fight knowledge Update was given; null: the facts'.
    float (*obstructionTime)(const void* fightKnowledge, goSoldier* attacker);
};
void tFightHooks_Install(const tFightHooks* hooks);
const tFightHooks& tFightHooks_Installed();

/// The difficulty row's factors the fight code uses (all 1 and level 0 until installed).
struct AIFightDifficulty {
    int32_t level;
    float attackIntervalFactor;
    float cooldownFactor;
    float fightFactor;
    float projectileFactor;
    float proximityFactor;
};
void AIFightDifficulty_Set(const AIFightDifficulty& row);
const AIFightDifficulty& AIFightDifficulty_Current();

struct alignas(16) tFightSystem {
    tFightAttacker attackers[kFightListCapacity];
    tFightSlot fightSlots[kFightListCapacity];
    tProximityReservation proximityReservations[kFightListCapacity];
    goSoldier* owner;
    uint8_t attackerCount;
    uint8_t fightSlotCount;
    uint8_t reservationCount;
    int16_t projectileWeightLimit;
    int16_t fightWeightLimit;

    tFightSystem();
    void Init(goSoldier* ownerCreature);
    void Reset();
    /// The frame's refresh; dt already scaled by the owner's object time scale.
    void Update(const void* fightKnowledge, float dt);
    /// The evaluation of the candidates and working reservations (intent classes, the proximity
    /// budget, priorities, recovery timers).
    void EvaluateAttackers(const void* fightKnowledge, float dt, tFightCandidate* candidates,
                           int32_t candidateCount, tProximityReservation* working, int32_t* workingCount);
    void RefreshWeightLimits();

    bool HasAttacker(goSoldier* attacker) const;
    bool IsNonAggressiveAttacker(goSoldier* attacker) const;
    bool IsAttackerAgainstInvulnerable(goSoldier* attacker) const;

    void AddFightSlot(TypedHandle key, int16_t fightWeight, int16_t projectileWeight);
    void SetFightSlotCoolDown(TypedHandle key, int16_t fightWeight, int16_t projectileWeight, float time);
    int32_t FindFightSlot(TypedHandle key) const;
    void RemoveFightSlotAt(int32_t index);
    int16_t GetUsedFightWeight() const;
    int16_t GetUsedProjectileWeight() const;
    int16_t FreeFightWeight() const;
    int16_t FreeProjectileWeight() const;
    /// The proximity weight limit (override or tuning, times the difficulty factor).
    int16_t ProximityWeightLimit() const;
    int16_t FreeProximityWeight() const;

private:
    int32_t FindAttacker(goSoldier* attacker) const;
};
static_assert(sizeof(tFightSystem) == 3472);

/// The identity of a creature in any book (hooks' attacker facts); 0 without.
TypedHandle tFight_IdentityOf(goSoldier* creature);
