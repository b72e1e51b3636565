/*
 * Replaces the hooks of the two late steps with recorders that append their own call value to one
 * shared list, then compares that list with the expected order. A separate table checks which
 * package names count as listed. The hooks must be set before a step runs and the list cleared
 * between steps, or the calls of one step would show up in the next.
 */
#include "app/frame/late_steps.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<eLateCall> g_calls;

template <eLateCall C> void Record() {
    g_calls.push_back(C);
}

template <size_t... I> LateStepHooks Recorders(std::index_sequence<I...>) {
    LateStepHooks hooks;
    ((hooks.calls[I] = &Record<eLateCall(I)>), ...);
    return hooks;
}

TEST(LateSteps, EachStepRunsItsSequenceInOrder) {
    const LateStepHooks hooks = Recorders(std::make_index_sequence<size_t(eLateCall::kCount)>());
    LateSteps_SetHooks(&hooks);
    g_calls.clear();
    GameFlow_LateStepA();
    using C = eLateCall;
    const std::vector<C> a = {C::kWaitAim,     C::kFlushCollision, C::kFlushPhysics,    C::kUI,
                              C::kMove,        C::kResources,      C::kCreatureTargets, C::kAI,
                              C::kPushPackage, C::kThrowable,      C::kGameFlow,        C::kCinematics,
                              C::kAIList,      C::kSaveData,       C::kTwoStateRequest, C::kFrameCounter,
                              C::kAutoUpgrade, C::kPopPackage};
    // Whole-list equality also catches a repeated, extra or left-out call.
    EXPECT_EQ(g_calls, a);
    g_calls.clear();
    GameFlow_LateStepB();
    const std::vector<C> b = {C::kFlushGameObjects, C::kWorldMapPendingOp, C::kListedPackage,
                              C::kLevelStreaming, C::kAnimationRefresh};
    EXPECT_EQ(g_calls, b);
    LateSteps_SetHooks(nullptr);
}

TEST(LateSteps, ListedPackagePrefixRule) {
    const char* included[] = {"zez", "son"};
    // "zez900" matches both lists, so the exclusion has to win.
    const char* excluded[] = {"zez9"};
    struct Case {
        const char* name;
        bool listed;
    } cases[] = {
        {"WAD_Zez100_Uzazi", true}, // the four-character prefix goes, then "Zez" matches
        {"WAD_zez900", false},      // excluded
        {"Zez100", false},          // "Zez1" is taken as the prefix: "00" matches nothing
        {"Son", true},              // 4 characters or fewer keep their prefix
        {"XXXXSONG", true},         // case-insensitive
        {"XXXXtrees", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LateSteps_IsListedPackage(c.name, included, 2, excluded, 1), c.listed) << c.name;
    EXPECT_FALSE(LateSteps_IsListedPackage(nullptr, included, 2, excluded, 1));
}

} // namespace
