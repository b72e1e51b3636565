// The play rules of data animators over built sets: default blend times, hard starts,
// cross-fade revival, toggles, exclusive toggles, layered clips, insertion before keep-last
// children, play by index, advancing and releasing, and plays whose node cannot be made.
#include "anim/tree/tests/tree_fixture.h"

#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using anim_test::TreeFixture;
using tools::anim::SetDesc;
using tools::anim::SetEntry;
using tools::anim::SetGroup;

// An entry that animates the test animator's one channel.
SetEntry Clip(const std::string& name, uint32_t flags = 0, float blend = 0.2f) {
    // One track with a single key at frame 0 is enough to count as animating the channel. A
    // descriptor without sections counts as animating nothing, which the clear test near the end
    // relies on.
    tools::anim::SetSection section;
    section.tracks = {{.firstFrame = 0, .keyCount = 1, .keys = tools::anim::KeyBytes<float>({1.0f})}};
    return {.name = name, .flags = flags, .blendTime = blend, .descriptors = {{.sections = {section}}}};
}

// Kind 1 with one 4-byte channel has to agree with the float keys of Clip and with the animators
// that a later test builds by hand for the same kind.
SetDesc Desc(std::vector<SetGroup> groups) {
    SetDesc desc;
    desc.animators = {{.kind = 1, .valueBytes = 4, .channelCount = 1}};
    desc.groups = std::move(groups);
    return desc;
}

// Tests address these entries by position: 0 is a with a default blend of 0.5 s, 1 is b, 2 the
// layered clip (0x100), 3 is base8 (0x8) and 4 is c. Append new entries at the end, or the
// f.Entry(0, n) calls pick other clips.
SetDesc ClipSet() {
    return Desc(
        {{.name = "Clips",
          .entries = {Clip("a", 0, 0.5f), Clip("b"), Clip("layer", 0x100), Clip("base8", 0x8), Clip("c")}}});
}

TEST(AnmDataAnimator, BlendTimesSelectCrossFadeOrHardStart) {
    TreeFixture f(ClipSet());
    // The layer is played first, so it is already a child when the cross-fade and the hard start
    // run and can be seen to survive both.
    anmNode* layer = f.animator->Play(nullptr, f.Entry(0, 2), false, false, 0.0f, kAnmCurveLinear);
    anmNode* a = f.animator->Play(nullptr, f.Entry(0, 0), true, false, 0.0f, kAnmCurveLinear);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fadedWeight, 1.0f) << "no fade at blend 0";
    // -1 takes the entry's default (0.2 s): the new player fades in over it, a fades out.
    anmNode* b = f.animator->Play(nullptr, f.Entry(0, 1), true, false, -1.0f, kAnmCurveLinear);
    ASSERT_NE(b, nullptr);
    // Fade speed is one over the blend time: 1 / 0.2 = 5 per second for b, and the same value
    // negated for a.
    EXPECT_FLOAT_EQ(b->fadeSpeed, 5.0f);
    EXPECT_EQ(b->fadedWeight, 0.0f);
    EXPECT_TRUE(a->HasFlags(kAnmNodeTimed));
    EXPECT_FLOAT_EQ(a->fadeSpeed, -5.0f);
    EXPECT_FALSE(layer->HasFlags(kAnmNodeTimed)) << "layered children are never faded by a cross-fade";
    // Blend 0 stops every non-layered child at once.
    anmNode* c = f.animator->Play(nullptr, f.Entry(0, 4), true, false, 0.0f, kAnmCurveLinear);
    EXPECT_EQ(f.Children(), (std::vector<anmNode*>{c, layer})) << "the layered clip stays last";
    EXPECT_EQ(c->fadedWeight, 1.0f);
}

TEST(AnmDataAnimator, ASecondPlayRevivesUnlessAskedForANewPlayer) {
    TreeFixture f(ClipSet());
    auto* first =
        static_cast<anmPlayer*>(f.animator->Play(nullptr, f.Entry(0, 1), true, false, 0.0f, kAnmCurveLinear));
    f.animator->Play(nullptr, f.Entry(0, 0), true, false, 0.4f, kAnmCurveLinear); // first fades out
    first->fadedWeight = 0.5f;
    ASSERT_TRUE(first->HasFlags(kAnmNodeTimed));
    anmNode* again = f.animator->Play(nullptr, f.Entry(0, 1), true, false, 0.2f, kAnmCurveLinear);
    EXPECT_EQ(again, first) << "revived, not a second player";
    EXPECT_FLOAT_EQ(first->fadeSpeed, 5.0f);
    EXPECT_EQ(first->remainingLife, 0.0f);
    EXPECT_FALSE(first->HasFlags(kAnmNodeTimed | kAnmNodeFinished));
    // Both are still children: a now fades out, and no Advance has run that could release it.
    EXPECT_EQ(f.Children().size(), 2u);

    first->fadedWeight = 0.5f;
    // The old player stands at weight 0.5, so its fade to zero takes 0.4 x 0.5 = 0.2 s. It stays
    // beside a and the new player, which makes three children.
    anmNode* fresh = f.animator->Play(nullptr, f.Entry(0, 1), true, true, 0.4f, kAnmCurveLinear);
    EXPECT_NE(fresh, first) << "option asks for a new player";
    EXPECT_TRUE(first->HasFlags(kAnmNodeTimed));
    EXPECT_FLOAT_EQ(first->remainingLife, 0.2f) << "blend time x faded weight";
    EXPECT_EQ(f.Children().size(), 3u);
}

TEST(AnmDataAnimator, ARevivalInsideTheClipReportsReplayed) {
    TreeFixture f(ClipSet());
    // Records the finished flag at the moment of the event; once Play has returned, that state can
    // no longer be read from the player.
    struct Log : anmPlayerEndCallback {
        void OnPlayerEvent(anmPlayer* player, int32_t event) override {
            if (event == kPlayerEventReplayed)
                finishedWhenTold = player->HasFlags(kAnmNodeFinished), ++replays;
        }
        int replays = 0;
        bool finishedWhenTold = false;
    } log;
    FrameClock_Init();
    auto* p =
        static_cast<anmPlayer*>(f.animator->Play(nullptr, f.Entry(0, 1), true, false, 0.0f, kAnmCurveLinear));
    p->SetEndCallback(&log);
    p->time = 0.5f;
    f.animator->Play(nullptr, f.Entry(0, 0), true, false, 0.2f, kAnmCurveLinear);
    f.animator->Play(nullptr, f.Entry(0, 1), true, false, 0.2f, kAnmCurveLinear);
    EXPECT_EQ(log.replays, 1);
    EXPECT_TRUE(log.finishedWhenTold);
    EXPECT_FALSE(p->HasFlags(kAnmNodeFinished)) << "the revival clears it again";
    // log is declared after the fixture and so is destroyed before it; detaching keeps the player
    // from holding a dangling callback during teardown.
    p->SetEndCallback(nullptr);
}

TEST(AnmDataAnimator, LayeredClipsToggle) {
    TreeFixture f(ClipSet());
    anmNode* base = f.animator->Play(nullptr, f.Entry(0, 0), true, false, 0.0f, kAnmCurveLinear);
    anmNode* layer = f.animator->Play(nullptr, f.Entry(0, 2), false, false, 0.4f, kAnmCurveLinear);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(f.Children(), (std::vector<anmNode*>{base, layer}));
    EXPECT_EQ(layer->fadedWeight, 0.0f);
    // From half weight the toggle-off takes 0.4 x 0.5 = 0.2 s at -1 / 0.4 = -2.5 per second.
    // Turning the layer on again flips that speed and cancels the timed end.
    layer->fadedWeight = 0.5f;
    EXPECT_EQ(f.animator->Play(nullptr, f.Entry(0, 2), false, false, 0.4f, kAnmCurveLinear), nullptr)
        << "live: toggled off";
    EXPECT_TRUE(layer->HasFlags(kAnmNodeTimed));
    EXPECT_FLOAT_EQ(layer->remainingLife, 0.2f);
    EXPECT_FLOAT_EQ(layer->fadeSpeed, -2.5f);
    EXPECT_EQ(f.animator->Play(nullptr, f.Entry(0, 2), false, false, 0.4f, kAnmCurveLinear), layer)
        << "dying: revived";
    EXPECT_FALSE(layer->HasFlags(kAnmNodeTimed));
    EXPECT_FLOAT_EQ(layer->fadeSpeed, 2.5f);
    // A new non-layered player goes before the first child that keeps its place last.
    anmNode* c = f.animator->Play(nullptr, f.Entry(0, 4), false, false, 0.0f, kAnmCurveLinear);
    EXPECT_EQ(f.Children(), (std::vector<anmNode*>{c, layer}));
}

SetDesc GroupSet(uint32_t groupFlags) {
    SetGroup group{.name = "G", .flags = groupFlags, .entries = {Clip("g0"), Clip("g1")}};
    // The positions run against the entry order, so the children are built as g1, g0 and ordering
    // by position can be told from ordering by index.
    group.entries[0].position = 2, group.entries[1].position = 1;
    return Desc({{.name = "Clips", .entries = {Clip("a")}}, group});
}

TEST(AnmDataAnimator, ToggleGroupsFadeOutThenBuildAnew) {
    TreeFixture f(GroupSet(0x108));
    const anmAnimGroup* g = f.Group(1);
    // Play returns the list's first player and not the list, so tests reach the list through
    // GetParent. The fade sits on the list: 1 / 0.5 = 2 per second.
    anmNode* first = f.animator->Play(g, g->Child(0), true, false, 0.5f, kAnmCurveLinear);
    ASSERT_NE(first, nullptr);
    anmNode* list = first->GetParent();
    ASSERT_TRUE(list->IsPlayList());
    EXPECT_EQ(static_cast<anmPlayer*>(first)->entry, g->Child(1)) << "children by their insertion position";
    EXPECT_FLOAT_EQ(list->fadeSpeed, 2.0f);
    EXPECT_EQ(f.animator->Play(g, g->Child(0), true, false, 0.5f, kAnmCurveLinear), nullptr);
    EXPECT_TRUE(list->HasFlags(kAnmNodeTimed));
    anmNode* second = f.animator->Play(g, g->Child(0), true, false, 0.5f, kAnmCurveLinear);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetParent(), list) << "a fading toggle is not revived";
    EXPECT_EQ(f.Children().size(), 2u);
}

TEST(AnmDataAnimator, ExclusiveToggleGroupsReviveWhileDying) {
    // Unlike 0x108 in the test above, 0x600 lets a play that finds the list dying bring back that
    // same list and not build a second one.
    TreeFixture f(GroupSet(0x600));
    const anmAnimGroup* g = f.Group(1);
    anmNode* list = f.animator->Play(g, g->Child(0), true, false, 0.5f, kAnmCurveLinear)->GetParent();
    EXPECT_EQ(list->priority, 1) << "inserted with priority 1";
    list->fadedWeight = 0.5f;
    EXPECT_EQ(f.animator->Play(g, g->Child(0), true, false, 0.5f, kAnmCurveLinear), nullptr)
        << "live: toggled off";
    EXPECT_TRUE(list->HasFlags(kAnmNodeTimed));
    EXPECT_FLOAT_EQ(list->remainingLife, 0.25f);
    anmNode* revived = f.animator->Play(g, g->Child(0), true, false, 0.0f, kAnmCurveLinear);
    ASSERT_NE(revived, nullptr);
    EXPECT_EQ(revived->GetParent(), list);
    EXPECT_EQ(list->fadedWeight, 1.0f) << "blend 0 revives at full weight";
    EXPECT_FALSE(list->HasFlags(kAnmNodeTimed | kAnmNodeFinished));
}

TEST(AnmDataAnimator, PlayByIndexPastTheEndPlaysTheFirstAnimation) {
    TreeFixture f(ClipSet());
    auto* p = static_cast<anmPlayer*>(f.animator->PlayByIndex(99, false));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->entry, f.Entry(0, 0));
    EXPECT_EQ(static_cast<anmPlayer*>(f.animator->PlayByIndex(1, false))->entry, f.Entry(0, 1));
    anmPlayer* found[4];
    int32_t count = 0;
    EXPECT_EQ(f.animator->FindPlayersByIndex(1, found, 4, &count), found[0]);
    EXPECT_EQ(count, 1);
    // The id has 1 in its upper 16 bits and 0 in the lower ones, and finds the same player as
    // index 1. With a capacity of 0 the array is left alone, so found[0] still holds the pointer
    // from the call above and serves as the expected value.
    EXPECT_EQ(f.animator->FindPlayersById(0 | 1u << 16, found, 0, &count), found[0]);
    EXPECT_EQ(count, 1) << "counts past the capacity without writing";
}

TEST(AnmDataAnimator, AdvanceReleasesFinishedChildrenAndReportsPausedGames) {
    TreeFixture f(ClipSet());
    FrameClock_Init();
    f.animator->Play(nullptr, f.Entry(0, 0), true, false, 0.0f, kAnmCurveLinear);
    anmNode* b = f.animator->Play(nullptr, f.Entry(0, 1), true, false, 0.1f, kAnmCurveLinear);
    // With a blend of 0.1 s, a is still fading after 0.05 s; the three further steps bring the
    // total to 0.2 s, past the end of the fade.
    f.animator->Advance(0.05f, 0);
    EXPECT_EQ(f.Children().size(), 2u);
    for (int i = 0; i < 3; ++i) f.animator->Advance(0.05f, 0);
    EXPECT_EQ(f.Children(), (std::vector<anmNode*>{b})) << "the faded-out player is released";

    // GlobalTimeScale outlives the test, so it is saved here and put back at the end. The checks
    // in between are non-fatal, so the restoring line is reached.
    const float scale = GlobalTimeScale;
    GlobalTimeScale = 0.0f;
    static_cast<anmPlayer*>(b)->rate = 0.0f;
    f.animator->Advance(0.0f, 0);
    // Counted after one paused step. The two steps that follow must each evaluate although the
    // step, the rate and the child's weight are all 0.
    const int before = f.animator->evaluations;
    b->weight = 0.0f;
    f.animator->Advance(0.0f, 0);
    f.animator->Advance(0.0f, 0);
    EXPECT_EQ(f.animator->evaluations, before + 2) << "a paused game evaluates every frame";
    GlobalTimeScale = scale;
}

TEST(AnmDataAnimator, EvaluationSeesTheStepsSpanAndPreviousTimesFollow) {
    // An animator whose evaluation reads time spans sees them before they are synchronised.
    struct SpanReader : anim_test::TestAnimator {
        using TestAnimator::TestAnimator;
        // If the two times were made equal before Evaluate, the span read there would be 0 and not
        // the 0.25 of the step.
        bool EvaluateReadsTimes() override { return true; }
        void Evaluate(uint32_t) override {
            anmPlayer* p = GetCurrentPlayer();
            if (p != nullptr) span = p->time - p->previousTime;
        }
        float span = -1.0f;
    };
    for (bool readsTimes : {false, true}) {
        TreeFixture f(ClipSet());
        anmAnimatorDescriptor descriptor{};
        descriptor.channelCount = 1;
        anmDataAnimator* animator;
        // The object is placed in storage taken from the context, so it is given back through
        // Release and not through delete.
        if (readsTimes)
            animator =
                new (f.context.TakeAnimator(1)) SpanReader(f.built.Set(), f.client.get(), 0, descriptor);
        else
            animator = new (f.context.TakeAnimator(1))
                anim_test::TestAnimator(f.built.Set(), f.client.get(), 0, descriptor);
        animator->animatorKind = 1;
        f.client->root.AddChildBack(animator);
        auto* p = static_cast<anmPlayer*>(
            animator->Play(nullptr, f.Entry(0, 0), false, false, 0.0f, kAnmCurveLinear));
        animator->Advance(0.25f, 0);
        if (readsTimes) EXPECT_FLOAT_EQ(static_cast<SpanReader*>(animator)->span, 0.25f);
        EXPECT_EQ(p->previousTime, p->time) << readsTimes;
        EXPECT_FLOAT_EQ(p->time, 0.25f);
        animator->Release();
    }
}

TEST(AnmDataAnimator, StopAllKeepsLayeredChildren) {
    TreeFixture f(ClipSet());
    anmNode* base8 = f.animator->Play(nullptr, f.Entry(0, 3), false, false, 0.0f, kAnmCurveLinear);
    anmNode* grouped = f.animator->CreateNode(f.Group(0), nullptr, -1);
    grouped->AddFlags(kAnmNodeGroupPlay);
    // With true, the entry flagged 0x8 stays and the node marked as a group play goes; with false
    // nothing is kept.
    f.animator->StopAll(true);
    EXPECT_EQ(f.Children(), (std::vector<anmNode*>{base8}));
    f.animator->StopAll(false);
    EXPECT_TRUE(f.Children().empty());
}

TEST(AnmDataAnimator, APlayWhoseNodeCannotBeMadeChangesNothing) {
    TreeFixture f(GroupSet(0x600));
    anmNode* a = f.animator->Play(nullptr, f.Entry(0, 0), true, false, 0.0f, kAnmCurveLinear);
    // Takes from the context fail from here on, which makes node creation fail inside Play; the -1
    // at the end lifts this before teardown.
    f.context.FailTakesAfter(0);
    const anmAnimGroup* g = f.Group(1);
    // The three calls reach node creation by different routes. On each, the node must exist before
    // a is faded or stopped, or a failed play would silence what was playing.
    EXPECT_EQ(f.animator->Play(nullptr, g->Child(0), true, false, 0.3f, kAnmCurveLinear), nullptr)
        << "cross-fade";
    EXPECT_EQ(f.animator->Play(nullptr, g->Child(0), false, false, 0.0f, kAnmCurveLinear), nullptr)
        << "hard start";
    EXPECT_EQ(f.animator->Play(g, g->Child(0), true, false, 0.3f, kAnmCurveLinear), nullptr)
        << "exclusive group";
    EXPECT_EQ(f.Children(), (std::vector<anmNode*>{a}));
    EXPECT_FALSE(a->HasFlags(kAnmNodeTimed)) << "nothing faded";
    EXPECT_EQ(a->fadeSpeed, 0.0f);
    f.context.FailTakesAfter(-1);
}

TEST(AnmDataAnimator, EntriesAnimatingNothingClearTheOutputWhenAsked) {
    // Neither entry has sections; they differ in bit 0 of the descriptor's options, the clear bit.
    SetEntry silent{.name = "silent", .descriptors = {{.options = 1}}};
    SetEntry quiet{.name = "quiet", .descriptors = {{}}};
    TreeFixture f(Desc({{.name = "Clips", .entries = {Clip("a"), silent, quiet}}}));
    f.animator->Play(nullptr, f.Entry(0, 0), false, false, 0.0f, kAnmCurveLinear);
    // The blend time of 0.2 does not matter here: a is stopped at once, since there is no new
    // player to fade towards.
    EXPECT_EQ(f.animator->Play(nullptr, f.Entry(0, 1), false, false, 0.2f, kAnmCurveLinear), nullptr);
    EXPECT_EQ(f.animator->clears, 1);
    EXPECT_TRUE(f.Children().empty()) << "its non-layered children stopped";
    EXPECT_NE(f.animator->Play(nullptr, f.Entry(0, 2), false, false, 0.2f, kAnmCurveLinear), nullptr)
        << "without the clear bit it plays anyway";
}

TEST(AnmDataAnimator, OwnerSetTakesInsertsFromParallelTicks) {
    anmContextPoolSizes sizes;
    // Four threads insert 100 owners apiece, 400 in all, so 512 slots leave room and the table
    // never fills.
    sizes.ownerSlots = 512;
    anmContext context(sizes);
    std::vector<std::thread> ticks;
    for (uint64_t t = 0; t < 4; ++t)
        ticks.emplace_back([&, t] {
            // The keys of the threads are disjoint and never 0: the first round gives 8 to 11, the
            // last 800 to 803.
            for (uint64_t i = 1; i <= 100; ++i) context.RegisterOwner(i * 8 + t);
        });
    // The threads must have ended before the lookups, so a missing owner means a lost insert and
    // not one still to come.
    for (auto& t : ticks) t.join();
    for (uint64_t i = 1; i <= 100; ++i)
        for (uint64_t t = 0; t < 4; ++t) ASSERT_TRUE(context.HasOwner(i * 8 + t));
}

} // namespace
