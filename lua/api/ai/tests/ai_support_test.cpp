// The AI support routines: a creature's distance in front of a frame and its negated x axis, the
// list tests' count-0 and null-creature answers in both forms, and the candidate list's clear.
#include "lua/api/ai/ai_support.h"

#include "gameobjects/creatures/go_creature_transform.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Checks the AI helpers directly in C++, with no script involved. The first test builds a game
// object from a hand-filled instance record, wraps it in a goBase and overwrites the body's local
// transform to get known axes and positions. The second calls the list tests with a null creature
// and then clears a filled candidate list. The tests share no state.
TEST(AISupport, ACreaturesForwardDistanceIsAlongTheFramesNegatedZAndItsSideAxisIsNegatedX) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(record.name, sizeof record.name, "GO_Walker");
    // Elements 0, 4 and 8 are the diagonal of a 3x3 block, so the record starts with an unrotated,
    // unscaled placement.
    record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
    auto object =
        std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    // The body keeps using the object, so the object is declared first and destroyed last.
    goBase body(object.get());
    // The x axis is (0, 0, -1), so its negation has z = 1.
    body.localTransform.r[0] = Vec4_Set(0, 0, -1, 0); // turned a quarter about y
    body.localTransform.r[2] = Vec4_Set(1, 0, 0, 0);
    body.localTransform.r[3] = Vec4_Set(3, 0, -5, 1);
    Vec4 side;
    body.GetNegatedWorldXAxis(&side);
    EXPECT_EQ(Vec4_GetZ(side), 1.0f);
    EXPECT_EQ(Vec4_GetW(side), -0.0f);
    Mat44 frame = Mat44_Identity();
    frame.r[3] = Vec4_Set(3, 0, 1, 1);
    // Body z -5 minus frame z 1 is -6, which is 6 along -z. With the frame at z -9 the difference
    // is +4, hence -4.
    EXPECT_FLOAT_EQ(Mat44_ForwardDistanceTo(frame, body), 6.0f) << "6 m along -z";
    frame.r[3] = Vec4_Set(3, 0, -9, 1);
    EXPECT_FLOAT_EQ(Mat44_ForwardDistanceTo(frame, body), -4.0f) << "behind";
}

// Accepts everything, so a false result below can't come from the requirement itself.
bool Passes(goCreatureController*, const void*) {
    return true;
}

TEST(AISupport, EmptyListsAreFalseAndANullCreaturePassesOnlyTheAllForm) {
    int requirement = 0;
    const void* list[] = {&requirement, nullptr};
    for (bool any : {true, false}) {
        EXPECT_FALSE(RequirementList_TestCreature(nullptr, any, list, 0, &Passes)) << any;
        EXPECT_FALSE(ActionList_TestCreature(nullptr, any, nullptr, 0)) << any;
    }
    // The list is not empty and Passes would accept, yet the any form is false: a null creature is
    // answered without regard to the predicate.
    EXPECT_FALSE(RequirementList_TestCreature(nullptr, true, list, 2, &Passes));
    EXPECT_TRUE(RequirementList_TestCreature(nullptr, false, list, 2, &Passes));
    const goActionRequirement* actions[] = {nullptr};
    EXPECT_FALSE(ActionList_TestCreature(nullptr, true, actions, 1));
    EXPECT_TRUE(ActionList_TestCreature(nullptr, false, actions, 1));

    WeightedCandidateList candidates;
    candidates.entries[0] = {&requirement, 5};
    // The second entry is filled so that the checks can tell wiping the slots from merely
    // resetting the count.
    candidates.entries[1] = {&requirement, 7};
    candidates.count = 2;
    WeightedCandidateList_Clear(&candidates);
    EXPECT_EQ(candidates.count, 0u);
    EXPECT_EQ(candidates.entries[1].candidate, nullptr);
    EXPECT_EQ(candidates.entries[1].value, 0);
}

} // namespace
