// The branch records that code builds by itself, the half-float bound tests the branch
// selection runs on them, and the candidate table it chooses from by weight.
//
//   BranchLocomotion reference;                 // an unset condition is the default's value
//   if (!HalfBound_Below(speed, branch.TargetSpeedLessThan, reference.TargetSpeedLessThan)) ...
//   BranchCandidateTable table;
//   BranchCandidateTable_Init(&table);
//   BranchCandidateTable_Add(&table, branch, result, index, score);
//   if (table.count > 0) const BranchCandidate* chosen = table.PickWeighted(nullptr);
//
// The records are the schema's own layouts (dc::tBranch and its derived types); halves decode by
// HalfToFloatFast (0x7c00 is 65536.0, no infinities). Main thread: the choice draws from the
// program-wide generator.
#pragma once

#include "framework/schema/branch_type.h"
#include "framework/schema/schema_types.h"

#include <cstdint>

/// The move system's evaluation result of a branch.
struct BranchResult;

inline constexpr uint64_t kHitAll = 0x7FFFFFFFFFFFFFFFull;
inline constexpr uint16_t kIgnoreFlagsDefault = 0x3fff; // `kFDefault`
inline constexpr uint8_t kBranchSelectorAny = 254;      // locomotion selectors: any state
inline constexpr uint16_t kLSDInvalid = 0;              // `eLocomotionStrafeDirection`
inline constexpr uint16_t kLSDAny = 4096;

/// The defaults of `Branch`, written over any record of a branch type (its base fields too).
void Branch_InitDefaults(dc::tBranch* record);
void BranchLocomotion_InitDefaults(dc::tBranchLocomotion* record);
void BranchNavigation_InitDefaults(dc::tBranchNavigation* record);

/// Default-constructed records: what code builds, and the reference an unset bound equals.
struct Branch : dc::tBranch {
    Branch() { Branch_InitDefaults(this); }
};
struct BranchLocomotion : dc::tBranchLocomotion {
    BranchLocomotion() { BranchLocomotion_InitDefaults(this); }
};
struct BranchNavigation : dc::tBranchNavigation {
    BranchNavigation() { BranchNavigation_InitDefaults(this); }
};
/// A command built for one play: the defaults of `Branch` in a block of a command's 424 bytes,
/// those past the record left at the unwritten fill (0xAB), of the type and naming the move.
struct MoveCommandBlock {
    alignas(8) unsigned char bytes[424];
    dc::tBranch* Init(uint8_t type, const dc::tMove* move);
};

static_assert(sizeof(Branch) == 256 && sizeof(BranchLocomotion) == 360 && sizeof(BranchNavigation) == 408);

/// The branch rule of half decoding.
constexpr float BranchHalf(dc::Half half) {
    return HalfToFloatFast(half.bits);
}

/// True when the two halves decode to different values.
bool HalfBound_IsSet(dc::Half value, dc::Half reference);
/// True when the bound is unset (decodes like the reference) or x <, <=, >, >= the bound.
bool HalfBound_Below(float x, dc::Half bound, dc::Half reference);
bool HalfBound_AtMost(float x, dc::Half bound, dc::Half reference);
bool HalfBound_Above(float x, dc::Half bound, dc::Half reference);
bool HalfBound_AtLeast(float x, dc::Half bound, dc::Half reference);

/// A group `<Measure>LessThan`, `LessThanEqual`, `GreaterThan`, `GreaterThanEqual`: four
/// consecutive halves in every record that has one.
struct HalfBoundGroup {
    dc::Half lessThan;
    dc::Half lessThanEqual;
    dc::Half greaterThan;
    dc::Half greaterThanEqual;
};
static_assert(sizeof(HalfBoundGroup) == 8);
/// The group starting at the given field of a record.
inline const HalfBoundGroup& HalfBoundGroup_At(const dc::Half& lessThan) {
    return reinterpret_cast<const HalfBoundGroup&>(lessThan);
}
/// x passes each of the four bounds that differs from the reference group's.
bool HalfBoundGroup_Passes(float x, const HalfBoundGroup& bounds, const HalfBoundGroup& reference);

/// The measures the locomotion branch tests (gathered by the move system).
struct LocomotionMeasures {
    float targetSpeed;
    float nextSpeed;
    float pathLength;
    float pathStraightDistance;
    float pathAngleDegrees;
    bool pathAngleValid; // without it a set path-angle bound fails
    float leftFootPhase;
    float rightFootPhase;
    uint8_t isPathingEnabled;
    uint8_t isTraversalApproachEnabled;
    uint8_t isStartingApproach;
    uint8_t isStrafe;
    uint8_t plantOnApproachStart;
    float focusAngleDifferenceDegrees; // 0 when the creature has no focus
    uint8_t closeRangeApproach;
    float pathfindStopTargetXDistance;
    float positionToFocusAngleDegrees;
    bool hasStrafeDirection;
    uint16_t strafeDirection;
};
/// Every group and selector of a locomotion branch against the measures; bounds equal to the
/// default record's are skipped.
bool BranchLocomotion_Passes(const dc::tBranchLocomotion& branch, const LocomotionMeasures& measures);

inline constexpr int32_t kBranchCandidateCapacity = 64;

struct BranchCandidate {
    const dc::tBranch* branch;
    const BranchResult* result; // the branch's evaluation result
    float off;                  // the branch's `Off`
    int32_t score;              // evaluation score
    int32_t index;              // branch index
};

/// Built on the stack for one choice; all entries share the table's priority.
struct BranchCandidateTable {
    int32_t count;
    float totalChance;
    int32_t priority;
    BranchCandidate entries[kBranchCandidateCapacity];

    /// One draw of the program-wide generator, then the walk by `Chance`; count must be > 0.
    /// Writes the table's priority to outPriority when given.
    const BranchCandidate* PickWeighted(int32_t* outPriority) const;
    /// The walk for a given draw u in [0, 1).
    const BranchCandidate* PickWeightedAt(float u) const;
};

/// Count 0, total 0.0, priority INT32_MIN, every entry cleared (index -1).
void BranchCandidateTable_Init(BranchCandidateTable* table);
/// `Priority` + 2000 when positive, itself when negative, the score when 0.
inline int32_t Branch_EffectivePriority(const dc::tBranch& branch, int32_t score) {
    if (branch.Priority > 0) return branch.Priority + 2000;
    if (branch.Priority < 0) return branch.Priority;
    return score;
}
/// The add rule: a lower effective priority is ignored, a higher one empties the table and
/// becomes its priority; appended while fewer than 64 are held. True when appended. Inline: the
/// selection adds once for every branch that passes its tests.
inline bool BranchCandidateTable_Add(BranchCandidateTable* table, const dc::tBranch* branch,
                                     const BranchResult* result, int32_t index, int32_t score) {
    const int32_t priority = Branch_EffectivePriority(*branch, score);
    if (priority < table->priority) return false;
    if (priority > table->priority) {
        table->count = 0;
        table->totalChance = 0.0f;
        table->priority = priority;
    }
    if (table->count >= kBranchCandidateCapacity) return false;
    table->entries[table->count++] = BranchCandidate{branch, result, BranchHalf(branch->Off), score, index};
    table->totalChance += BranchHalf(branch->Chance);
    return true;
}

namespace ms {
/// The move system's names for the candidate table.
struct BranchCandidates : BranchCandidateTable {
    void Init() { BranchCandidateTable_Init(this); }
    bool Add(const dc::tBranch* branch, const BranchResult* result, int32_t index, int32_t score) {
        return BranchCandidateTable_Add(this, branch, result, index, score);
    }
    const BranchCandidate* Choose(int32_t* outPriority = nullptr) const { return PickWeighted(outPriority); }
};
} // namespace ms
