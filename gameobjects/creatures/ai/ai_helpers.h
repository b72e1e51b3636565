// Small operations the AI, the creature code, script nodes and pickups share: the effect
// filter of effect nodes and pickup features, and the angular ranges of directional records.
// Main thread.
#pragma once

#include <cstdint>

class goSoldier;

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
