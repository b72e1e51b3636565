// Small operations the AI, the creature code, script nodes and pickups share: the effect
// filter of effect nodes and pickup features, the angular ranges of directional records, a
// creature's meter list and its meter conditions, and a colour byte's signed value. Main thread.
#pragma once

#include "framework/schema/schema_types.h"

#include <cstdint>

class goCreature;
class goSoldier;
namespace dc {
struct tMeterBase;
}
namespace ms {
struct CreatureMeter;
}

// Effect filter flags.
constexpr int32_t kEffectFilterOn = 0x01;
constexpr int32_t kEffectFilterByLinked = 0x04;
constexpr int32_t kEffectFilterHostileByLinked = 0x08;
constexpr int32_t kEffectFilterLinkedIsPlayer = 0x10;
constexpr int32_t kEffectFilterLinkedIsNotPlayer = 0x20;

/// Without flag 0x01 nothing matches. A creature hostile to the player's (by their teams)
/// matches unless 0x08 asks to judge it by its linked soldier; with 0x04 (or that case) the
/// linked soldier decides: the player with 0x10, another with 0x20. linked: the creature's
/// linked soldier (null: none).
bool goSoldier_MatchesEffectFilter(const goSoldier* creature, int32_t flags, const goSoldier* linked);

/// An angular range of a directional record, in radians: start ≤ angle ≤ end, or for a range
/// that wraps (end < start) angle ≥ start or angle ≤ end.
struct DirectionalRecord {
    float start;
    float end;
    const void* owner;
};
constexpr int32_t kDirectionalRecordsPerEntry = 8;
struct DirectionalEntry {
    DirectionalRecord records[kDirectionalRecordsPerEntry];
    int32_t count;
};
bool DirectionalRecord_Holds(const DirectionalRecord& record, float angle);
/// The first record of the entry whose range holds the angle (of that owner in the For form);
/// null when none does or without an entry. A count beyond 8 reads 8.
const DirectionalRecord* DirectionalTable_FindByAngle(const DirectionalEntry* entry, float angle);
const DirectionalRecord* DirectionalTable_FindByAngleFor(const DirectionalEntry* entry, float angle,
                                                         const void* owner);

/// A colour byte as a signed value: byte / 255 × 2 − 1 (0 → −1, 255 → 1).
float Color_ByteToSigned(uint8_t byte);

// A creature's meter list: the ring of its meter records from its first (goCreature::meters), in
// order. A null creature, definition or key finds nothing and changes nothing.
/// The meter whose definition has the definition's key; null (found false) without one.
ms::CreatureMeter* CreatureMeterList_Find(goCreature* creature, const dc::tMeterBase* definition,
                                          bool* found);
/// The first meter whose definition has the key; null without one (or for key 0).
ms::CreatureMeter* CreatureMeterList_FindByKey(goCreature* creature, uint64_t key);
/// Its value; 0 when absent.
float CreatureMeterList_GetValue(goCreature* creature, const dc::tMeterBase* definition);
/// The first meter of the key set to its value plus delta; false when there is none.
bool CreatureMeterList_AddValue(goCreature* creature, uint64_t key, float delta);
/// A signal (4 to 7, CreatureMeter::OnMeterEvent) to the matching meter; false when there is
/// none or the signal is another.
bool CreatureMeterList_Signal(goCreature* creature, const dc::tMeterBase* definition, int32_t signal);
/// The first meter of the key unlinked and zeroed; false when there is none.
bool CreatureMeterList_Remove(goCreature* creature, uint64_t key);
/// Every meter unlinked and zeroed.
void CreatureMeterList_Clear(goCreature* creature);
/// A meter of the key removed, then the creature's record for the key (goCreature::FindMeter)
/// linked at the end with its owner and definition and reset to the initial value; null when the
/// creature has no record left.
ms::CreatureMeter* CreatureMeterList_Add(goCreature* creature, const dc::tMeterBase* definition);
/// Each definition whose key is not in the list yet added; how many were.
int32_t CreatureMeterList_AddMissing(goCreature* creature, const dc::tMeterBase* const* definitions,
                                     int32_t count);
/// A range a meter's value must lie in, both bounds attribute-scaled for the creature asked.
struct MeterCondition {
    uint64_t meterId = 0;
    dc::tModFloat minimum{};
    dc::tModFloat maximum{};
};
/// True without a condition; false when the creature has no meter of the id; otherwise whether
/// minimum ≤ value ≤ maximum (so never when the minimum is above the maximum).
bool goSoldier_CheckMeterCondition(goSoldier* creature, const MeterCondition* condition);

/// Once a creature update: each meter with a definition clamped into its minimum and maximum
/// (the maximum winning when the minimum is above it), stored when that changed it, then its
/// frame (regeneration, shadow, bar).
void CreatureMeterList_Update(goCreature* creature);

// Sweeps over every registered AI controller. A controller's team (goCreatureController::GetTeam)
// is its kind; its bit is 1 << team (none for a team of 32 or more, so the unset team 10 only
// meets masks with bit 10).
/// The team kind no sweep touches.
constexpr uint8_t kAISweepSparedTeam = 7;
constexpr uint8_t kAISweepOnlyTeam = 5;
/// The two fixed kill masks: every team but 1, every team but 1 to 3.
constexpr uint32_t kAISweepMaskAllButTeam1 = 253;
constexpr uint32_t kAISweepMaskAllButTeams1To3 = 241;
/// The team bit the warp sweep takes (team 1).
constexpr uint32_t kAISweepWarpTeamBits = 2;
/// Each AI's creature other than the excluded one whose team is not 7, whose team bit is in the
/// mask and, with onlyTeamFive, whose team is 5: when it may die now (goSoldier::CanDieNow), its
/// death finished (goSoldier::FinishDeath). How many were finished.
int32_t AISweep_KillByTeamMask(const goSoldier* excluded, uint32_t teamMask, bool onlyTeamFive);
/// Each AI whose team bits are exactly 2: an interaction with a present object is aborted and
/// ended, then the creature is placed on the ground near the player (goAI::WarpNearPlayer). How
/// many were taken.
int32_t AISweep_WarpToPlayer();

/// A node of a circular list that carries its own flag word; a list is its head node.
struct goListNode {
    goListNode* next;
    goListNode* previous;
    void* data;
    uint32_t flags;
};
/// Flag bit 3 of a node: the node is flagged for ListNode_FindFlagged.
constexpr uint32_t kListNodeFlagged = 1u << 3;
/// Linked to itself, holding data, no flags.
void ListNode_Init(goListNode* node, void* data);
/// The first node after the head whose flags have bit 3; null when none (or no list). The walk
/// ends at the head or at a broken link.
goListNode* ListNode_FindFlagged(goListNode* list);
