// A creature's own speed and state values: its seven time-scale factors and the hit pause, the
// three freeze states (stone, ice, life cycle) with the choice of the one that drives the
// creature, the attribute values read by name hash, and the debug name. The freeze states are
// the quests' FreezeMeter records; this code only sets them up, picks the driving one each frame
// and answers the questions about them. Main thread.
//
//   creature->SetTimeScale(kCreatureHitPauseFactor, 0.5f, 1.0f);  // pushed to its objects
//   float dt = creature->GetScaledDeltaTime();
//   FreezeStates_Update(&creature->freeze);                         // once a frame
#pragma once

#include "gameplay/quests/creature_services/freeze_meter.h"

#include <cstddef>
#include <cstdint>

class goCreature;
class goGameObject;
class goSoldier;

constexpr int32_t kCreatureTimeScaleCount = 7;
/// The factor the hit pause owns.
constexpr int32_t kCreatureHitPauseFactor = 3;
constexpr float kHitPauseScale = 0.01f;
/// Frames a new hit pause waits before its time starts to run out.
constexpr int32_t kHitPauseFrameDelay = 2;

struct CreatureHitPause {
    float total = 0.0f;
    float remaining = 0.0f;
    float scale = 1.0f;
    uint8_t holdFirstFrame = 0;
    uint8_t active = 0;
    int32_t frameDelay = 0;
};

/// The speed window of a speed-override move: factors whose window point lies strictly inside
/// (start, end) are released once the move has run t = (w - start) x numerator / denominator.
struct CreatureSpeedWindow {
    float start;
    float end;
    float numerator;
    float denominator;
};

// Placement blends: a progress and a rate; finished at progress 1.
struct CreatureBlend {
    float progress = 1.0f;
    float rate = 1.0f;
};
constexpr uint8_t kBlendKeepHeight = 0x01;
constexpr uint8_t kBlendRotationStarted = 0x02;
constexpr uint8_t kBlendPositionStarted = 0x04;
constexpr uint8_t kBlendSnap = 0x08;
constexpr uint8_t kBlendUprightLock = 0x10;
constexpr uint8_t kBlendLocked = 0x20;
constexpr float kPositionBlendStart = 0.001f;
constexpr float kPositionBlendRate = 1.111f;
/// Done: progress 1 or more, or not a number.
inline bool CreatureBlend_Done(const CreatureBlend& blend) {
    return !(blend.progress < 1.0f);
}
/// The step weight 1 - (1 - p)^n with n = dt x 60.
float CreatureBlend_Weight(const CreatureBlend& blend, float dt);
/// p x (2 - (2 - r)^n), the rate clamped to [0, 2]; true (and progress and rate 1) once done.
bool CreatureBlend_Advance(CreatureBlend* blend, float dt);

// The placement modes of goSoldier::SetTransformFromParts.
constexpr uint32_t kPlacementKeepBits = 0x33;
inline bool PlacementMode_WantsObjectWorld(uint32_t mode) {
    return mode == 0 || (mode & 0x02) != 0;
}
inline bool PlacementMode_UsesCreatureWorld(uint32_t mode) {
    return mode == 0 || (mode & kPlacementKeepBits) == 0;
}
inline bool PlacementMode_IsPlain(uint32_t mode) {
    return (mode & 0x20) != 0 || mode == 0 || (mode & kPlacementKeepBits) == 0;
}
inline bool PlacementMode_IsDirect(uint32_t mode) {
    return (mode & 0x10) != 0;
}
inline uint32_t PlacementMode_SetDirect(uint32_t mode) {
    return (mode | 0x10) & ~0x20u;
}
inline uint32_t PlacementMode_SetWorld(uint32_t mode) {
    return (mode | 0x20) & ~0x10u;
}

// The freeze states.
constexpr int32_t kFreezeStateCount = 3;
constexpr int32_t kFreezeStone = 0;
constexpr int32_t kFreezeIce = 1;
constexpr int32_t kFreezeLifeCycle = 2;
/// The reaction kinds the three states carry.
constexpr int32_t kEStoneReaction = 47;
constexpr int32_t kEIceReaction = 48;
constexpr int32_t kELifeCycleReaction = 45;
/// The creature state bit of a frost hit this frame (cleared with the first state's pending amount).
constexpr uint32_t kCreatureStateFrostHit = 0x80000;
/// The creature-kind data flag that keeps a kind from freezing.
constexpr uint32_t kCreatureDataNotFreezable = 0x200;
/// The global freeze tuning list's entries the set-up takes: stone, ice (player, others), life cycle.
constexpr int32_t kFreezeTuningStonePlayer = 1;
constexpr int32_t kFreezeTuningStone = 0;
constexpr int32_t kFreezeTuningIcePlayer = 3;
constexpr int32_t kFreezeTuningIce = 2;
constexpr int32_t kFreezeTuningLifeCycle = 4;
constexpr int32_t kFreezeTuningCount = 5;

/// A creature's freeze block.
struct FreezeStates {
    FreezeMeter states[kFreezeStateCount]; // stone, ice, life cycle
    FreezeMeter* order[kFreezeStateCount] = {};
    goSoldier* freezeOwner = nullptr;
    int32_t mode = 0; // 2 after set-up
    goSoldier* secondCreature = nullptr;
    uint64_t trailing = 0;
    /// Last: every hit asks it, and the creature's controller follows the block.
    FreezeMeter* activeFreeze = nullptr;
};

/// The set-up of a creature's three states from its kind's three freeze definitions (stone, ice,
/// life cycle; null leaves that state empty) and the global tuning list (at least
/// kFreezeTuningCount entries, or null: every state without its rates).
void FreezeStates_Init(FreezeStates* block, goSoldier* creature,
                       const dc::tCreatureFX_tFreezable* const definitions[kFreezeStateCount],
                       const dc::tGlobal_tFreezeSpeeds* tuning, int32_t tuningCount, bool player,
                       ShatterList* pieces);
/// The frame's choice of the driving state, which then advances by the frame's amount.
void FreezeStates_Update(FreezeStates* block);
void FreezeStates_StopActive(FreezeStates* block);
FreezeMeter* FreezeStates_FindHolding(FreezeStates* block);
bool FreezeStates_AnyFull(const FreezeStates* block);
bool FreezeStates_AnyActive(const FreezeStates* block);
bool FreezeStates_ActiveHolds(const FreezeStates* block);
/// While some state holds: the damage reaches the active state's freeze health.
bool FreezeStates_BreaksHold(const FreezeStates* block, float damage);
/// 1 without an active state; else the active state's time-scale curve, which answers 0 while
/// it holds and its start scale for a capacity of 0 or less.
float FreezeStates_TimeScale(const FreezeStates* block);
/// The damage of a held creature (active, saturated, holding, hold timer over) taken off the
/// freeze health; at 0 the creature dies and the freeze breaks (FreezeMeter::OnFrozenDamage).
void FreezeStates_DamageHeld(FreezeStates* block, float damage);
/// False for a kind with kCreatureDataNotFreezable or while a move carries CmbtNotFreezable.
bool Creature_IsFreezable(goSoldier* creature, uint32_t kindFlags);

// Attribute values, indexed like the tuning data's attribute catalogue (128 entries of 16 bytes,
// the name hash first; the used entries end at the first zero hash), which the pickups' database
// keeps and installs here with the rebuild of the base values.
struct CreatureAttributeCatalogue {
    /// The used entries (the position of the first zero hash).
    int32_t (*usedCount)();
    /// The entry of the hash, -1 for 0 or none.
    int32_t (*find)(uint64_t nameHash);
    /// The base values rebuilt from equipment, perks and difficulty.
    void (*recompute)(goSoldier* creature);
};
static_assert(sizeof(dc::tAttributeType) == 16, "the attribute catalogue's entries are 16 bytes");
/// Null: no catalogue (no attribute is known, nothing is rebuilt).
void CreatureAttributes_InstallCatalogue(const CreatureAttributeCatalogue* catalogue);
/// Zero base and bonus of every used attribute, then the base values rebuilt from equipment and
/// perks.
void CreatureAttributes_Reset(goSoldier* creature);
void CreatureAttributes_ClearBonus(goSoldier* creature);
int32_t CreatureAttributes_AddBonus(goSoldier* creature, int32_t index, float amount);
int32_t CreatureAttributes_AddBase(goSoldier* creature, int32_t index, float amount);
float CreatureAttributes_GetBonus(const goSoldier* creature, int32_t index);
/// Base + bonus of the attribute with the hash; 1.0 for hash 0 or one not in the table.
float CreatureAttributes_GetByHash(const goSoldier* creature, uint64_t nameHash);

/// The debug name: "Player" for the player's creature, else "<name> (<id & 0x7FFFFFF>)",
/// cut to fit kCreatureDebugNameSize with its terminator.
constexpr size_t kCreatureDebugNameSize = 56;
void FormatDebugName(char (&out)[kCreatureDebugNameSize], const char* name, uint32_t id, bool player);
