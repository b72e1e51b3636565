/*
 * Measures how far a creature lies in front of a frame, tests lists of requirements or actions on
 * a creature's controller, and empties the weighted candidate list. Both list tests wrap their
 * array in a small local functor and share one loop, TestList, which asks HasEntry before it calls
 * the test.
 */
#include "lua/api/ai/ai_support.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"

namespace {

template <class Test> bool TestList(goSoldier* creature, bool any, int32_t count, Test&& passes) {
    if (count <= 0) return false;
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    // The answer when no entry decides: false for any, true for all.
    bool result = !any;
    for (int32_t i = 0; i < count; ++i) {
        // A null creature or entry is passed over: the any form finds nothing, the all form
        // keeps its true.
        if (creature == nullptr || !passes.HasEntry(i)) continue;
        // A creature without a controller fails its entries instead of skipping them, so the all
        // form turns false at the first non-null entry.
        const bool ok = controller != nullptr && passes(controller, i);
        if (any && ok) return true;
        if (!any && !ok) return false;
    }
    return result;
}

} // namespace

float Mat44_ForwardDistanceTo(const Mat44& frame, const goBase& creature) {
    Vec4 p;
    creature.GetWorldPosition(&p);
    const Vec4 d = Vec4_Sub(p, frame.r[3]), z = frame.r[2];
    // Negated because forward is -z: with an identity frame at the origin, a creature at (0, 0,
    // -5) gives 5, and one behind gives a negative distance.
    return -(Vec4_GetX(d) * Vec4_GetX(z) + Vec4_GetY(d) * Vec4_GetY(z) + Vec4_GetZ(d) * Vec4_GetZ(z));
}

bool RequirementList_TestCreature(goSoldier* creature, bool any, const void* const* list, int32_t count,
                                  AIRequirementTestFn meets) {
    struct {
        const void* const* list;
        AIRequirementTestFn meets;
        bool HasEntry(int32_t i) const { return list != nullptr && list[i] != nullptr; }
        bool operator()(goCreatureController* c, int32_t i) const {
            // A null test function fails the entry, whereas a null entry is skipped.
            return meets != nullptr && meets(c, list[i]);
        }
    } test{list, meets};
    return TestList(creature, any, count, test);
}

bool ActionList_TestCreature(goSoldier* creature, bool any, const goActionRequirement* const* list,
                             int32_t count) {
    struct {
        const goActionRequirement* const* list;
        bool HasEntry(int32_t i) const { return list != nullptr && list[i] != nullptr; }
        bool operator()(goCreatureController* c, int32_t i) const { return c->CanPerformAction(*list[i]); }
    } test{list};
    return TestList(creature, any, count, test);
}

void WeightedCandidateList_Clear(WeightedCandidateList* list) {
    // The clamp keeps the loop inside the array when count exceeds the capacity: a count of 40
    // clears 32 entries.
    const uint32_t n =
        list->count < uint32_t(kWeightedCandidates) ? list->count : uint32_t(kWeightedCandidates);
    for (uint32_t i = 0; i < n; ++i) list->entries[i] = {nullptr, 0};
    list->count = 0;
}
