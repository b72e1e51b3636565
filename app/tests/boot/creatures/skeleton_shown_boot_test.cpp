// The off-screen indicators' skeletons in the running sample (the shared run "level",
// app/tests/sample_run.h): the hero's update hides all nine every frame, so with no creature in
// combat the first plain indicator's model root is not shown; showing it brings the root and its
// child back, and the next frame's update hides it again. Nothing else is changed.
#include "anim/anm_skeleton.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/targeting/player_indicators.h"

#include <gtest/gtest.h>

namespace skeleton_shown_boot {
namespace {

constexpr int kTurn = 103;
constexpr uint32_t kFramesOfTheTurn = 30;

struct SkeletonShownRun {
    bool done;
    bool found;         // the indicator and its skeleton
    int32_t root;       // its model root
    int32_t child;      // the root's first child (-1: none)
    bool hiddenAtFirst; // by the frame's update
    bool childHidden;   // with it, by propagation
    bool shown;         // goGameObject_ShowSkeleton
    bool childShown;    // with it
    bool hiddenAgain;   // by the next frame's update
};
SkeletonShownRun g_run{};
int g_phase = 0;
goGameObject* g_indicator = nullptr;

bool Shown(const anmSkeleton* s, int32_t joint) {
    return joint >= 0 && !anmSkeleton_IsHidden(s) &&
           (anmSkeleton_GetJointVisibility(s, joint) & kAnmJointShownBits) == kAnmJointShownBits;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goGameObject* o = OffscreenIndicator_Object(0, 0);
    const anmSkeleton* s = o != nullptr ? o->skeleton : nullptr;
    if (g_phase == 0) {
        if (s == nullptr) return;
        g_indicator = o;
        g_run.found = true;
        g_run.root = anmSkeleton_GetReferenceJoint(s);
        g_run.child = anmSkeleton_GetJointLinks(s, g_run.root).firstChild;
        g_run.hiddenAtFirst = !Shown(s, g_run.root);
        g_run.childHidden = g_run.child < 0 || !Shown(s, g_run.child);
        goGameObject_ShowSkeleton(o);
        g_run.shown = Shown(s, g_run.root);
        g_run.childShown = g_run.child < 0 || Shown(s, g_run.child);
        g_phase = 1;
        return;
    }
    // The same object a frame later: the hero's update took it back out of view.
    g_run.hiddenAgain = o == g_indicator && s != nullptr && !Shown(s, g_run.root);
    g_run.done = true;
}

// Also on timeout: the indicator is left as the hero's update keeps it, hidden.
void Restore() {
    if (g_phase == 1 && !g_run.done && OffscreenIndicator_Object(0, 0) == g_indicator &&
        g_indicator != nullptr)
        goGameObject_HideSkeleton(g_indicator);
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "skeleton shown", kTurn,
                            [] {
                                g_run = SkeletonShownRun{};
                                g_phase = 0;
                                g_indicator = nullptr;
                            },
                            &Observe,
                            [] {
                                const bool over =
                                    g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
                                if (over) Restore();
                                return over;
                            },
                            [](apptest::SampleRecord& record) { record.Put("skeleton shown.run", g_run); }});

TEST(SkeletonShownBoot, TheIndicatorsModelRootIsHiddenEachFrameAndShowingBringsItsSubtreeBack) {
    WYRM_SAMPLE_RUN(record, "level");
    const SkeletonShownRun run = record.Get<SkeletonShownRun>("skeleton shown.run");
    ASSERT_TRUE(run.found) << "no plain indicator with a skeleton at the turn";
    ASSERT_GE(run.root, 0) << "its model root";
    EXPECT_TRUE(run.hiddenAtFirst) << "the hero's update hides the indicators";
    EXPECT_TRUE(run.childHidden) << "the chain below the root";
    EXPECT_TRUE(run.shown);
    EXPECT_TRUE(run.childShown);
    EXPECT_TRUE(run.hiddenAgain) << "the next frame's update";
    EXPECT_TRUE(run.done);
}

} // namespace
} // namespace skeleton_shown_boot
