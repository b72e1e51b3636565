#include "gameplay/ai/encounter/target_picker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TargetCreature At(uint64_t handle, float x, float y, float z) {
    TargetCreature c;
    c.handle = handle;
    c.position[0] = c.objectPosition[0] = x;
    c.position[1] = c.objectPosition[1] = y;
    c.position[2] = c.objectPosition[2] = z;
    c.health = 50.0f;
    c.maxHealth = 100.0f;
    return c;
}

struct Picker {
    TargetCreature player = At(1, 0, 0, -10);
    std::vector<TargetCreature> ais;
    TargetSearcher searcher;
    TargetPickerWorld world{};
    Picker() {
        searcher.handle = 9;
        searcher.capsuleHeight = 2.0f;
        world.player = &player;
    }
    uint64_t Find(const std::vector<tTargetTest>& tests, float radius = 80.0f,
                  float halfAngle = 3.14159265f) {
        world.ais = ais.data();
        world.aiCount = static_cast<int32_t>(ais.size());
        uint64_t best = 99;
        uint64_t results[2] = {7, 7};
        TargetPicker_FindTarget(&best, world, searcher, {radius, halfAngle},
                                static_cast<int32_t>(tests.size()), tests.data(), 2, results);
        EXPECT_EQ(results[0], best);
        EXPECT_EQ(results[1], 0u);
        return best;
    }
};

} // namespace

TEST(TargetPicker, ScoresTestsAndPicksTheHighest) {
    Picker p;
    p.ais = {At(9, 0, 0, -1) /* the searcher itself */, At(2, 0, 0, -30), At(3, 5, 0, 15)};
    // Farthest wins with a distance test; the searcher is never a candidate.
    EXPECT_EQ(p.Find({tTargetTest{kTDistance, 1.0f}}), 2u);
    // Closest wins with a negative multiplier; the player counts without being in the AI list.
    EXPECT_EQ(p.Find({tTargetTest{kTDistance, -1.0f}}), 1u);
    // kTHate adds nothing: all equal, the first considered (the player) stays.
    EXPECT_EQ(p.Find({tTargetTest{kTHate, 100.0f}}), 1u);
    // Health fraction; a maximum of 0 gives 0 rather than a division by zero.
    p.ais[1].health = 90.0f;
    p.player.maxHealth = 0.0f;
    EXPECT_EQ(p.Find({tTargetTest{kTTargetHealth, 1.0f}}), 2u);
    // Behind the searcher (facing -z): outside a 90 degree cone.
    EXPECT_EQ(p.Find({tTargetTest{kTDistance, 1.0f}}, 80.0f, 0.7f), 2u);
    p.ais[1].position[2] = p.ais[1].objectPosition[2] = 30.0f;
    EXPECT_EQ(p.Find({tTargetTest{kTDistance, 1.0f}}, 80.0f, 0.7f), 1u);
    // Beyond the radius nothing is picked.
    EXPECT_EQ(p.Find({tTargetTest{kTDistance, 1.0f}}, 5.0f), 0u);
}

TEST(TargetPicker, StraightAboveAndEligibility) {
    Picker p;
    p.player = At(1, 0, 0.5f, 0); // lifted by 1: exactly at the chest point (0, 1.5, 0)
    p.ais = {At(2, 0, 0, -5)};
    EXPECT_EQ(p.Find({tTargetTest{kTDistance, -1.0f}}), 2u);
    // A brain refuses a disabled candidate, and its current target unless bit 14 is set.
    p.searcher.hasBrain = true;
    p.searcher.brainTarget = 2;
    EXPECT_EQ(p.Find({}), 0u);
    p.searcher.brainTargetFlags = 1u << 14;
    EXPECT_EQ(p.Find({}), 2u);
    p.ais[0].targetable = false;
    EXPECT_EQ(p.Find({}), 0u);
}

TEST(TargetPicker, DecisionTestsVeto) {
    Picker p;
    p.ais = {At(2, 0, 0, -20)};
    static int passMark = 0, failMark = 0;
    const void* passFirst[] = {&passMark, &failMark};
    const void* failFirst[] = {&failMark, &passMark};
    p.world.evalCondition = [](const void* instruction, const TargetSearcher&, const TargetCreature&, void*) {
        return instruction == &passMark;
    };
    // Must fail: the first instruction passes, so every candidate is vetoed.
    EXPECT_EQ(p.Find({tTargetTest{kTDecision, 1.0f, kFMustFail, passFirst, 2}}), 0u);
    // Must pass: the first fails: vetoed.
    EXPECT_EQ(p.Find({tTargetTest{kTDecision, 1.0f, kFMustPass, failFirst, 2}}), 0u);
    // Default: value 0 at the first failure, 1 when all pass; no instructions count as passing.
    const void* allPass[] = {&passMark};
    p.world.evalCondition = [](const void* instruction, const TargetSearcher&, const TargetCreature& c,
                               void*) { return instruction == &passMark && c.handle == 2; };
    EXPECT_EQ(p.Find({tTargetTest{kTDecision, 1.0f, kFDefault, allPass, 1}}), 2u);
    EXPECT_EQ(p.Find({tTargetTest{kTDecision, 1.0f, kFDefault, nullptr, 0}}), 1u);
}
