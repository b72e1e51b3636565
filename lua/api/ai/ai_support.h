// Small routines the AI conditions and the creatures' hit reactions share: the signed distance
// of a creature in front of a frame, any or all of a list of requirements or actions tested on
// a creature's controller, and the clean-up of the weighted candidate list. Game thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goBase;
class goSoldier;
class goCreatureController;
struct goActionRequirement;

/// (creature's world position - the frame's translation) · (-z axis of the frame), over x, y, z.
float Mat44_ForwardDistanceTo(const Mat44& frame, const goBase& creature);

/// Count 0: false. A null creature or entry is skipped. any: the first entry that passes gives
/// true; all: true until an entry fails (no entry after it is tested). The requirement test is
/// the AI's (null: nothing passes).
using AIRequirementTestFn = bool (*)(goCreatureController* controller, const void* requirement);
bool RequirementList_TestCreature(goSoldier* creature, bool any, const void* const* list, int32_t count,
                                  AIRequirementTestFn meets);
/// The same with goCreatureController::CanPerformAction.
bool ActionList_TestCreature(goSoldier* creature, bool any, const goActionRequirement* const* list,
                             int32_t count);

constexpr int32_t kWeightedCandidates = 32;
struct WeightedCandidateList {
    struct Entry {
        const void* candidate;
        int32_t value;
    };
    Entry entries[kWeightedCandidates];
    uint32_t count = 0;
};
/// Entries 0 .. count - 1 become {null, 0} and the count 0.
void WeightedCandidateList_Clear(WeightedCandidateList* list);
