// The alignment's timing rules: weight growth, object clips against the leader's move (equal,
// reversed, whole multiples near cycle ends), role clip fallbacks, variants, whole-frame starts
// and the completion calls held until the walk is over.
#include "gameplay/movement/sync_timing.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Frames are counted until the weight reaches 1, so the growth rate and the cap are checked
// together. The blend factor scales with the time step: 0.5 over one 60 Hz frame leaves half the
// gap, and a 1/30 s step leaves half of that again, 1 - 0.5 * 0.5 = 0.75.
TEST(SyncTiming, FromAWeightOf01FullWeightTakes25FramesAt60Hz) {
    float weight = 0.1f;
    int frames = 0;
    // The limit of 100 keeps a weight that stops growing from hanging the run; the count check
    // then fails instead.
    while (weight < 1.0f && frames < 100) {
        weight = ms::SyncAlign_NextWeight(weight, 1.0f / 60.0f);
        ++frames;
    }
    EXPECT_EQ(frames, 25);
    EXPECT_EQ(weight, 1.0f) << "capped";
    EXPECT_NEAR(ms::SyncAlign_BlendFactor(0.5f, 1.0f / 30.0f), 0.75f, 1e-6f) << "two frames' worth";
}

TEST(SyncTiming, AnObjectClipFollowsTheLeadersMove) {
    struct Case {
        const char* what;
        float clipDuration, clipTime;
        ms::SyncMoveClock move;
        bool changed;
        float expected;
    };
    // The move's values are its length, time, phase (time over length) and whether it runs
    // reversed. For a clip of whole multiples the result is the leader's time in whichever cycle
    // lies nearest the clip's own time. At 0.97 with the leader at 0.02 that is 1.02, not 0.02; at
    // 1.97 it would be 2.02, which wraps to 0.02.
    const Case cases[] = {
        {"equal lengths copy the move's time", 2.0f, 0.3f, {2.0f, 1.25f, 0.625f, false}, true, 1.25f},
        {"a reversed move gives H - T", 2.0f, 0.3f, {2.0f, 0.5f, 0.25f, true}, true, 1.5f},
        {"double length, mid phase: its current cycle", 2.0f, 1.4f, {1.0f, 0.5f, 0.5f, false}, true, 1.5f},
        {"double length, the leader wrapped: the next cycle", 2.0f, 0.97f, {1.0f, 0.02f, 0.02f, false}, true,
         1.02f},
        {"double length, the clip wrapped: its last cycle", 2.0f, 0.03f, {1.0f, 0.98f, 0.98f, false}, true,
         1.98f},
        {"double length at its end: back to the start", 2.0f, 1.97f, {1.0f, 0.02f, 0.02f, false}, true, 0.02f},
        {"within 5 % of a multiple", 2.04f, 1.4f, {1.0f, 0.5f, 0.5f, false}, true, 1.5f},
        {"1.5 times: left alone", 1.5f, 0.7f, {1.0f, 0.5f, 0.5f, false}, false, 0.0f},
        {"no move length", 1.0f, 0.7f, {0.0f, 0.0f, 0.0f, false}, false, 0.0f},
    };
    for (const Case& k : cases) {
        // No case expects -99, so a call that reports a change without writing the time is caught.
        float time = -99.0f;
        EXPECT_EQ(ms::SyncObject_ClipTime(k.clipDuration, k.clipTime, k.move, &time), k.changed) << k.what;
        if (k.changed) EXPECT_NEAR(time, k.expected, 1e-5f) << k.what;
    }
}

std::map<uint64_t, float> g_clips;
// The lookup's context argument is ignored and the test passes null for it, so the clips live in a
// global map. A missing clip answers -1, which is also the duration expected when no clip is
// chosen.
float ClipDuration(void*, uint64_t hash) {
    const auto found = g_clips.find(hash);
    return found != g_clips.end() ? found->second : -1.0f;
}

TEST(SyncTiming, ARoleClipFallsBackToThePlainNameThenDefault) {
    EXPECT_EQ(ms::MakeIndexedNameHash(StringHash64NoCase("open"), "_", 2), StringHash64NoCase("OPEN_02"));
    EXPECT_EQ(ms::MakeIndexedNameHash(StringHash64NoCase("Open"), "", 7), StringHash64NoCase("open07"));
    struct Case {
        const char* what;
        std::vector<const char*> clips;
        const char* expected; // null: none
    };
    const Case cases[] = {
        {"the role's own clip", {"Open_01", "Open", "Default"}, "Open_01"},
        {"the plain name", {"Open", "Default"}, "Open"},
        {"Default", {"Default", "Open_02"}, "Default"},
        {"nothing", {"Close"}, nullptr},
    };
    for (const Case& k : cases) {
        g_clips.clear();
        float d = 1.0f;
        // Each clip gets its place in the list as its duration (1, 2, 3), so the returned duration
        // shows which clip was measured as well as which hash came back.
        for (const char* clip : k.clips) g_clips[StringHash64NoCase(clip)] = d++;
        float duration = 0.0f;
        const uint64_t chosen = ms::SyncObject_RoleClip(nullptr, &ClipDuration, StringHash64NoCase("open"), 1, &duration);
        EXPECT_EQ(chosen, k.expected != nullptr ? StringHash64NoCase(k.expected) : 0) << k.what;
        EXPECT_EQ(duration, k.expected != nullptr ? g_clips[chosen] : -1.0f) << k.what;
    }
}

TEST(SyncTiming, VariantsAndWholeFrameStarts) {
    // The index is the fraction times the count, rounded and wrapped: 0.3 * 4 = 1.2 gives 1, while
    // 0.9 * 4 = 3.6 rounds to 4, one past the last variant, and becomes 0. A count of zero also
    // gives 0.
    EXPECT_EQ(ms::SyncObject_VariantIndex(0.0f, 4), 0);
    EXPECT_EQ(ms::SyncObject_VariantIndex(0.3f, 4), 1);
    EXPECT_EQ(ms::SyncObject_VariantIndex(0.9f, 4), 0) << "rounds to n";
    EXPECT_EQ(ms::SyncObject_VariantIndex(0.5f, 0), 0);
    EXPECT_NEAR(ms::SyncObject_StartTime(0.5f, 1.0f / 3.0f), 5.0f / 30.0f, 1e-6f) << "0.1667 s is frame 5";
    EXPECT_EQ(ms::SyncObject_StartTime(-0.5f, 2.0f), 0.0f);
}

struct Told {
    std::vector<uint64_t> objects;
    bool collectingWhileTold = false;
    ms::SyncCompletions* list = nullptr;
};

TEST(SyncTiming, CompletionsAreToldAfterTheWalkInOrder) {
    ms::SyncCompletions completions;
    Told told;
    told.list = &completions;
    // Two objects more than the list holds are offered; both are refused and must not turn up in
    // the flush.
    for (uint64_t object = 1; object <= ms::SyncCompletions::kCapacity + 2; ++object) {
        const bool kept = completions.Add(object);
        EXPECT_EQ(kept, object <= ms::SyncCompletions::kCapacity);
    }
    EXPECT_TRUE(told.objects.empty()) << "nothing told during the walk";
    completions.Flush(
        [](uint64_t object, void* context) {
            auto* t = static_cast<Told*>(context);
            t->objects.push_back(object);
            // The list was full when the flush began, so this Add can succeed only if Flush makes
            // room before its first call. Object 99 must then stay in the list and not be told in
            // the same flush.
            if (object == 1) t->collectingWhileTold = t->list->Add(99); // a script starting another walk
        },
        &told);
    ASSERT_EQ(told.objects.size(), size_t(ms::SyncCompletions::kCapacity));
    for (size_t i = 0; i < told.objects.size(); ++i) EXPECT_EQ(told.objects[i], i + 1);
    EXPECT_TRUE(told.collectingWhileTold);
    EXPECT_EQ(completions.Count(), 1) << "the new walk's object waits for its own flush";
}

} // namespace
