// The frame's update: phases and hold modes over frames, pending order, the pause rule, the
// layer weights, and the requests that route by channel and view.
#include "render/fx/tests/blend_test_support.h"

#include "render/fx/blend/fx_tween.h"
#include "render/fx/fx_seams.h"
#include "testsupport/log_capture.h"

#include <cmath>
#include <string>

namespace {

using namespace fxtest;

// Steps test blenders by hand through their frames and checks what requests leave on the active
// and pending lists. A started blend has an active entry and a state; an update moves the entry
// through its phases and, unless it is done, queues a pending copy with the current weight.
// Contributions go straight to the pending list for one frame. Evaluation and the layer weights
// read that list, which is then freed so that its entries don't count again in the next frame. The
// later tests cover the routing of requests and the helpers for tweens, overrides, the global fade
// and entry set-up.
class BlendUpdate : public BlendTest {};

// What a test does before the frame's update.
enum Action : uint8_t { kNothing, kFeed, kFeedTwice, kHeld, kNotHeld, kStop };

// One update: the action comes before it, and the phase and envelope are what it must leave
// behind.
struct Frame {
    Action action;
    int32_t phase; // after the update; kPhase_Done: the entry is gone
    float envelope;
};

// One request with its expected frames. Times are in seconds, and a duration of -1 stands for
// none.
struct HoldCase {
    const char* what;
    int32_t holdMode;
    float tweenIn, duration, tweenOut;
    std::vector<Frame> frames;
};

// Steps of 0.25 s; the default curve is the straight line, so a 0.5 s tween is at 0.5 after one.
const HoldCase kHoldCases[] = {
    {"no hold, zero tweens: done in the first update",
     kHold_None,
     0.0f,
     -1.0f,
     0.0f,
     {{kNothing, kPhase_Done, 0.0f}}},
    {"timed: fade in, hold for the duration, fade out",
     kHold_Timed,
     0.5f,
     0.75f,
     0.5f,
     {{kNothing, kPhase_FadeIn, 0.5f},
      {kNothing, kPhase_Hold, 1.0f},
      {kNothing, kPhase_Hold, 1.0f},
      {kNothing, kPhase_FadeOut, 0.5f},
      {kNothing, kPhase_Done, 0.0f}}},
    {"timed without a duration holds while the state is held; a state never held fades at once",
     kHold_Timed,
     0.0f,
     -1.0f,
     0.5f,
     {{kNothing, kPhase_FadeOut, 0.5f}, {kNothing, kPhase_Done, 0.0f}}},
    {"timed without a duration, the state held for two frames",
     kHold_Timed,
     0.0f,
     -1.0f,
     0.0f,
     {{kHeld, kPhase_Hold, 1.0f}, {kNothing, kPhase_Hold, 1.0f}, {kNotHeld, kPhase_Done, 0.0f}}},
    {"forever until stopped; a stop fades out from full strength",
     kHold_Forever,
     0.0f,
     -1.0f,
     0.5f,
     {{kNothing, kPhase_Hold, 1.0f},
      {kNothing, kPhase_Hold, 1.0f},
      {kStop, kPhase_FadeOut, 0.5f},
      {kNothing, kPhase_Done, 0.0f}}},
    {"a stop during the fade-in: the fade-in keeps rising under the fade-out",
     kHold_Forever,
     1.0f,
     -1.0f,
     0.5f,
     {{kNothing, kPhase_FadeIn, 0.25f}, {kStop, kPhase_FadeOut, 0.5f * 0.5f}, {kNothing, kPhase_Done, 0.0f}}},
    {"while fed: a frame without a feed starts the fade-out",
     kHold_WhileFed,
     0.0f,
     -1.0f,
     0.5f,
     {{kFeed, kPhase_Hold, 1.0f},
      {kFeedTwice, kPhase_Hold, 1.0f},
      {kNothing, kPhase_FadeOut, 0.5f},
      {kNothing, kPhase_Done, 0.0f}}},
};

// The blender is shared by the cases, so each has to run until its state is gone. The envelope is
// the product of both tweens: a stop before the second frame of a 1 s fade-in, with a 0.5 s
// fade-out, gives 0.5 for the rise times 0.5 for the fall, which is 0.25.
TEST_F(BlendUpdate, HoldModesAndPhasesOverFrames) {
    TestKind* kind = Kind(6);
    for (const HoldCase& c : kHoldCases) {
        SCOPED_TRACE(c.what);
        dc::tEffectParm record = Record(6);
        record.TweenIn.Time = c.tweenIn;
        record.Duration = c.duration;
        record.TweenOut.Time = c.tweenOut;
        fxBlendId id = 0;
        fxBlend_Start(&id, TargetOf(&record), c.holdMode, nullptr, 0, kFxTag_Code);
        ASSERT_NE(id, 0u);
        // The pointer is good as long as the blend lives; the frames that set the held flag come
        // before the purge that ends it.
        blender::State* state = kind->GetState(id);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            const Frame& frame = c.frames[f];
            SCOPED_TRACE("frame " + std::to_string(f));
            switch (frame.action) {
            case kFeed:
                fxBlend_AddWeight(id, 0.75f);
                break;
            case kFeedTwice:
                // Feeds of one frame add up before the update reads them: 0.75 + 0.75 = 1.5, which
                // is then cut to 1.
                fxBlend_AddWeight(id, 0.75f);
                fxBlend_AddWeight(id, 0.75f);
                break;
            case kHeld:
                state->held = 1;
                break;
            case kNotHeld:
                state->held = 0;
                break;
            case kStop:
                fxBlend_Stop(id, nullptr);
                break;
            case kNothing:
                break;
            }
            kind->UpdateBlends();
            fxBlendEntry* entry = ActiveEntryOf(kind, id);
            // An entry that finishes leaves the active list within the same update, so its last
            // phase can't be read back; a failed lookup is the sign of it.
            if (frame.phase == kPhase_Done) {
                EXPECT_EQ(entry, nullptr);
                EXPECT_EQ(kind->PendingCount(), 0) << "a done entry queues no copy";
            } else {
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(entry->phase, frame.phase);
                EXPECT_NEAR(entry->envelope, frame.envelope, 1e-5f);
                ASSERT_EQ(kind->PendingCount(), 1);
                // The copy takes the faded weight while the active entry keeps its own scale. A
                // feed of 0.75 at full envelope queues 0.75, and a scale of 1 halfway up the
                // fade-in queues 0.5.
                EXPECT_NEAR(kind->pendingHead->scale, entry->scale * entry->envelope, 1e-6f);
                if (frame.action == kFeed) EXPECT_EQ(entry->scale, 0.75f);
                if (frame.action == kFeedTwice) EXPECT_EQ(entry->scale, 1.0f) << "the frame's feeds, clamped";
            }
            // A state stays while an entry refers to it. In a done frame there is neither an
            // active entry nor a copy, so this pass takes the state; in earlier frames the state
            // has to survive for the next one.
            kind->PurgeStates();
            kind->FreePendingEntries();
        }
        EXPECT_EQ(kind->GetState(id), nullptr) << "the state goes with its last entry";
        fxBlend_AddWeight(id, 1.0f); // a stale id changes nothing
        fxBlend_Stop(id, nullptr);
    }
}

// The list runs from the lowest priority to the highest, and an entry goes behind those of equal
// priority that are already there. The expected order therefore depends on the order of the calls
// as well as on the priorities.
TEST_F(BlendUpdate, PendingEntriesKeepStablePriorityOrderAndTheLastOfTheTopNamesTheOutput) {
    TestKind* kind = Kind(7);
    dc::tEffectParm low = Record(7, 1, 1);
    dc::tEffectParm high = Record(7, 1, 5);
    // Long enough that one step of 0.25 s can't end the timed blends before their copies are
    // queued.
    low.Duration = high.Duration = 10.0f;
    fxBlendId id = 0;
    fxBlend_Start(&id, TargetOf(&high, "started high"), kHold_Timed, nullptr, 0, kFxTag_Code);
    fxBlend_Start(&id, TargetOf(&low, "started low"), kHold_Timed, nullptr, 0, kFxTag_Code);
    fxBlend_Contribute(&high, 1.0f, 5, kFxTag_Code, "contributed high a", false);
    fxBlend_Contribute(&low, 1.0f, 1, kFxTag_Code, "contributed low", false);
    // The priority passed here decides, not the record's: this one uses the high record with its 5
    // and still lands at 3, between the two groups.
    fxBlend_Contribute(&high, 1.0f, 3, kFxTag_Code, "contributed middle", false);
    fxBlend_Contribute(&high, 1.0f, 5, kFxTag_Code, "contributed high b", false);
    // The started blends join the pending list here, behind the contributions made earlier. Among
    // equals their copies come last, which puts "started high" at the tail.
    kind->UpdateBlends();
    std::vector<std::string> order;
    for (const fxBlendEntry* e = kind->pendingHead; e != nullptr; e = e->next) order.emplace_back(e->name);
    EXPECT_EQ(order, (std::vector<std::string>{"contributed low", "started low", "contributed middle",
                                               "contributed high a", "contributed high b", "started high"}));
    kind->Evaluate();
    EXPECT_STREQ(kind->topName, "started high");
    EXPECT_EQ(kind->pendingCount, 6);
    EXPECT_EQ(kind->active, 1);
    // The entries point at records on this test's stack, so they are dropped while those records
    // still exist.
    fxBlender_ClearAll();
}

// The update is skipped when four things meet: view 0, a paused world, no force, and output from
// before. Changing any one of them, as the other cases do, lets the blend advance. A frozen
// blender still reports true, because its earlier output stays in use.
TEST_F(BlendUpdate, APausedWorldFreezesAViewZeroBlenderWithOutputUnlessForced) {
    struct Case {
        int32_t view;
        bool paused, force, activeBefore;
        bool advances, result;
    };
    const Case cases[] = {
        {0, false, false, true, true, true}, {0, true, false, true, false, true},
        {0, true, true, true, true, true},   {1, true, false, true, true, true},
        {0, true, false, false, true, true}, // nothing shown yet: nothing to keep
    };
    // Static, so that the lambda can read it without a capture.
    static bool paused = false;
    fxBlender_SetWorldPausedQuery([] { return paused; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "view " << c.view << " paused " << c.paused << " force " << c.force);
        TestKind* kind = Kind(8, c.view);
        // The mask has one bit for each view, so 2 selects view 1 and 1 selects view 0.
        dc::tEffectParm record = Record(8, c.view == 1 ? 2u : 1u);
        record.TweenIn.Time = 1.0f;
        fxBlendId id = 0;
        fxBlend_Start(&id, TargetOf(&record), kHold_Forever, nullptr, 0, kFxTag_Code);
        // Set by hand, since nothing has been evaluated yet; it stands for the output of an
        // earlier frame, which the pause rule looks at.
        kind->active = c.activeBefore ? 1 : 0;
        fxBlend_Contribute(&record, 1.0f, 0, kFxTag_Code, "one frame", c.view == 1);
        paused = c.paused;
        EXPECT_EQ(kind->Update(c.force), c.result);
        paused = false;
        // One step of the 1 s fade-in, or no movement at all when frozen.
        EXPECT_EQ(ActiveEntryOf(kind, id)->tweenInElapsed, c.advances ? kStep : 0.0f);
        EXPECT_EQ(kind->evaluations, c.advances ? 1 : 0);
        EXPECT_EQ(kind->PendingCount(), 0) << "pending entries are freed either way";
        kind->Clear();
        // Frees the place in the table for the next case's blender on the same channel. The
        // fixture still owns the object and destroys it at tear-down.
        fxBlenderTable_Unregister(kind);
    }
    // Disabled, or evaluated without entries: no output.
    TestKind* kind = Kind(8);
    // Enabled but without an entry, the blender has nothing to show and reports false.
    EXPECT_FALSE(kind->Update(false));
    // Now there is an entry, so the false result comes from the switch alone.
    kind->enabled = 0;
    dc::tEffectParm record = Record(8);
    fxBlend_Contribute(&record, 1.0f, 0, kFxTag_Code, "one frame", false);
    EXPECT_FALSE(kind->Update(false));
}

// Shares are handed out from the tail of the pending list, one priority group at a time, and each
// group can take what the groups above it left. In the third case the top takes 0.25, the lower
// entry a third of the remaining 0.75, also 0.25; together they cover 0.5, and multiplying by that
// gives 0.125 each.
TEST_F(BlendUpdate, LayerSharesFallFromTheHighestPriorityGroup) {
    TestKind* kind = Kind(9);
    dc::tEffectParm record = Record(9);
    struct Case {
        std::vector<std::pair<int64_t, float>> entries; // priority, weight, in insertion order
        std::vector<float> shares;                      // in pending order
    };
    const Case cases[] = {
        // Top group 0.75 covers three quarters; the group below fills what is left.
        {{{10, 0.5f}, {10, 0.25f}, {0, 1.0f}}, {0.25f, 0.5f, 0.25f}},
        // A group above 1 is normalised; nothing is left for the group below.
        {{{10, 1.5f}, {10, 0.5f}, {0, 1.0f}}, {0.0f, 0.75f, 0.25f}},
        // Weights that cover half in all scale every share by the coverage.
        {{{10, 0.25f}, {0, 1.0f / 3.0f}}, {0.125f, 0.125f}},
    };
    for (const Case& c : cases) {
        // The top group is inserted first but read last: the expected shares follow the sorted
        // list, so the one for priority 0 comes at the front.
        for (const auto& [priority, weight] : c.entries)
            kind->CreateEntryFor(&record, weight, priority, kFxTag_Code, "share");
        kind->Evaluate();
        kind->DistributeLayerWeights();
        std::vector<float> shares;
        for (const fxBlendEntry* e = kind->pendingHead; e != nullptr; e = e->next)
            shares.push_back(e->layerShare);
        ASSERT_EQ(shares.size(), c.shares.size());
        for (size_t i = 0; i < shares.size(); ++i) EXPECT_NEAR(shares[i], c.shares[i], 1e-6f) << i;
        // Without this the next case would share its weight with the entries of this one.
        kind->FreePendingEntries();
    }
    // A state's accumulated weight takes its entries' shares; the next pass moves it to last.
    fxBlendId id = 0;
    fxBlend_Start(&id, TargetOf(&record), kHold_Forever, nullptr, 0, kFxTag_Code);
    blender::State* state = kind->GetState(id);
    // The state's scale halves the weight of the blend to 0.5. Being alone, it also covers just
    // half, and the coverage halves it once more, to 0.25.
    state->scale = 0.5f;
    kind->UpdateBlends();
    kind->Evaluate();
    kind->DistributeLayerWeights();
    EXPECT_FLOAT_EQ(state->accumulatedWeight, 0.5f * 0.5f);
    // The pending entry is still queued, so the second pass starts from the same list and no
    // update is needed between them.
    kind->DistributeLayerWeights();
    EXPECT_FLOAT_EQ(state->lastWeight, 0.25f);
    fxBlender_ClearAll();
}

// A tween takes the elapsed time, not a fraction, hence the factor 2 for the 2 s length. With full
// ease a quarter of the way gives 0.0625 * 2.5 = 0.15625 where the straight line gives 0.25. Times
// before the start or past the end stay at 0 and 1.
TEST_F(BlendUpdate, TweensRunTheStraightLineByDefaultSmoothstepWithFullEaseAndStepAtZeroTime) {
    const dc::tTween defaults{2.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    const dc::tTween eased{2.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (float s : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        EXPECT_NEAR(fxTween_Evaluate(2.0f * s, defaults), s, 1e-5f) << s;
        EXPECT_NEAR(fxTween_Evaluate(2.0f * s, eased), s * s * (3.0f - 2.0f * s), 1e-5f) << s;
    }
    EXPECT_EQ(fxTween_Evaluate(5.0f, defaults), 1.0f);
    EXPECT_EQ(fxTween_Evaluate(-1.0f, defaults), 0.0f);
    // A length of zero must not lead to a division: the value is already 1 at time 0 and is 0
    // before it.
    const dc::tTween step{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(fxTween_Evaluate(0.0f, step), 1.0f);
    EXPECT_EQ(fxTween_Evaluate(-0.1f, step), 0.0f);
}

// Requests need the same memory, pool and blender table as the updates, so the fixture is used as
// it stands.
class BlendRequests : public BlendTest {};

// A mask of 3 names views 0 and 1. A start makes one blend, in view 1, while a contribution adds
// an entry in both views; its last argument limits it to view 1.
TEST_F(BlendRequests, ChannelAndViewMaskChooseTheBlenders) {
    testsupport::LogCapture log;
    TestKind* view0 = Kind(10, 0);
    TestKind* view1 = Kind(10, 1);
    dc::tEffectParm both = Record(10, 3);
    fxBlendId id = 0;
    fxBlend_Start(&id, TargetOf(&both), kHold_Forever, nullptr, 0, kFxTag_Code);
    EXPECT_EQ(fxBlendId_View(id), 1u) << "a record of both views starts in view 1 only";
    EXPECT_EQ(view0->ActiveCount(), 0);
    EXPECT_EQ(view1->ActiveCount(), 1);
    EXPECT_TRUE(fxBlend_Contribute(&both, 1.0f, 0, kFxTag_Code, "both", false));
    EXPECT_EQ(view0->PendingCount(), 1);
    EXPECT_EQ(view1->PendingCount(), 1);
    EXPECT_TRUE(fxBlend_Contribute(&both, 1.0f, 0, kFxTag_Code, "second only", true));
    EXPECT_EQ(view0->PendingCount(), 1);
    EXPECT_EQ(view1->PendingCount(), 2);

    // The mask 4 names neither of the two registered views, so there is no blender to take the
    // entry and the call reports false.
    dc::tEffectParm none = Record(10, 4);
    EXPECT_FALSE(fxBlend_Contribute(&none, 1.0f, 0, kFxTag_Code, "no view", false));
    EXPECT_FALSE(fxBlend_Contribute(nullptr, 1.0f, 0, kFxTag_Code, "no record", false));
    // The channel is within range here but has no registered blender, which is a different refusal
    // from the bad channels below.
    dc::tEffectParm absent = Record(11);
    EXPECT_FALSE(fxBlend_Contribute(&absent, 1.0f, 0, kFxTag_Code, "no blender", false));

    // Channels from data outside 0..22 index nothing.
    for (uint32_t type : {23u, 31u, uint32_t(-1)}) {
        dc::tEffectParm bad = Record(type);
        EXPECT_FALSE(fxBlend_Contribute(&bad, 1.0f, 0, kFxTag_Code, "bad", false));
        // Begins at 1 so that the 0 afterwards proves that a refused start writes the id and
        // doesn't leave the old one standing.
        fxBlendId badId = 1;
        fxBlend_Start(&badId, TargetOf(&bad), kHold_Forever, nullptr, 0, kFxTag_Code);
        EXPECT_EQ(badId, 0u);
        EXPECT_EQ(fxBlend_StartUnique(&bad), 0u);
    }
    EXPECT_TRUE(log.Contains("has no channel"));
    // Without a view argument the lookup means view 0. A view or channel that has no blender gives
    // null.
    EXPECT_EQ(fxBlender_Find(10), view0);
    EXPECT_EQ(fxBlender_Find(10, 1), view1);
    EXPECT_EQ(fxBlender_Find(10, 2), nullptr);
    EXPECT_EQ(fxBlender_Find(-1), nullptr);
    fxBlender_ClearAll();
}

// A unique start looks for a live blend of the same record and returns its id, so the second call
// adds no entry.
TEST_F(BlendRequests, UniqueAndRepeatedStartsReuseALiveBlend) {
    TestKind* kind = Kind(12);
    dc::tEffectParm record = Record(12);
    record.Duration = 5.0f;
    const fxBlendId unique = fxBlend_StartUnique(&record);
    ASSERT_NE(unique, 0u);
    EXPECT_EQ(fxBlend_StartUnique(&record), unique);
    EXPECT_EQ(kind->ActiveCount(), 1);
    EXPECT_EQ(ActiveEntryOf(kind, unique)->sourceTag, kFxTag_Code);
    EXPECT_EQ(ActiveEntryOf(kind, unique)->holdMode, kHold_Timed);

    dc::tActionEffect action{};
    action.IgnoreRepeats = 1;
    fxBlendId reused = 0;
    // The running blend is found although this request carries another tag than the one it was
    // started with.
    fxBlend_StartOrReuse(&reused, TargetOf(&record), &action, kFxTag_Damage);
    EXPECT_EQ(reused, unique);
    action.IgnoreRepeats = 0;
    fxBlendId fresh = 0;
    // With the flag off the same record gets a second blend next to the first, with an id of its
    // own.
    fxBlend_StartOrReuse(&fresh, TargetOf(&record), &action, kFxTag_Damage);
    EXPECT_NE(fresh, 0u);
    EXPECT_NE(fresh, unique);
    EXPECT_EQ(kind->ActiveCount(), 2);

    // A name no scope or package holds starts nothing.
    EXPECT_EQ(fxBlend_StartByName("FSE_Unknown"), 0u);
    // Clearing removes the states along with the entries; no separate purge is needed before both
    // counts are 0.
    fxBlender_ClearAll();
    EXPECT_EQ(kind->ActiveCount(), 0);
    EXPECT_EQ(kind->StateCount(), 0);
}

// Works on the record alone, so no blender is registered for its channel. The return value says
// whether anything was changed.
TEST_F(BlendRequests, ActionOverridesApplyOnlyWhenSet) {
    dc::tEffectParm local = Record(2);
    dc::tActionEffect action{};
    action.TweenIn.Time = -1.0f;
    action.TweenOut.Time = -1.0f;
    action.Duration = -1.0f;
    // The highest priority that still counts as not set; one more, as used below, is a real value
    // and is applied. A negative time or duration likewise leaves the record's value alone.
    action.Priority = INT32_MIN + 1;
    EXPECT_FALSE(fxActionEffect_ApplyOverrides(action, &local));
    action.TweenIn = {0.5f, 0.0f, 0.0f, 2.0f, 2.0f};
    // Zero is a valid override, distinct from -1: it replaces the record's duration of -1.
    action.Duration = 0.0f;
    action.Priority = INT32_MIN + 2;
    EXPECT_TRUE(fxActionEffect_ApplyOverrides(action, &local));
    // The tween is taken over as a whole, its shape together with its time. The fade-out, whose
    // time is still -1 in the action, keeps the record's 0.
    EXPECT_EQ(local.TweenIn.LengthIn, 2.0f);
    EXPECT_EQ(local.TweenOut.Time, 0.0f);
    EXPECT_EQ(local.Duration, 0.0f);
    EXPECT_EQ(local.Priority, INT32_MIN + 2);
}

// The factor rises by 2 per second and falls by 1 per second, between 0 and 1. From 0.4 a step of
// 0.5 s would reach 1.4 and stops at 1; falling for 0.25 s then gives 0.75.
TEST_F(BlendRequests, TheGlobalFadeRisesWhileRequestedAndFallsAfter) {
    // The factor follows the requester's flag; a change of flag starts from where it was.
    struct Step {
        bool flag;
        float delta, factor;
    };
    const Step steps[] = {{false, 0.1f, 0.0f},   {true, 0.1f, 0.2f},   {true, 0.1f, 0.4f}, {true, 0.5f, 1.0f},
                          {false, 0.25f, 0.75f}, {false, 0.5f, 0.25f}, {false, 1.0f, 0.0f}};
    for (const Step& s : steps) {
        // Set again in each step, as a requester would. Repeating the same value must not restart
        // the fade: the second true goes on from 0.2 to 0.4.
        fxGlobalFade_SetFlag(s.flag);
        // The result is the flag and not whether a fade is visible: it is already false at 0.75 on
        // the way down.
        EXPECT_EQ(fxGlobalFade_Update(s.delta), s.flag);
        EXPECT_NEAR(fxGlobalFade_Get(), s.factor, 1e-6f);
    }
    // The table's field is separate from the factor above, which has just ended at 0.
    EXPECT_EQ(fxBlenderTable.globalFade, 1.0f) << "at rest behind the table";
}

// The entries live on the stack and join no list, so nothing has to be given back to the pool.
TEST_F(BlendRequests, TimedAndCopiedEntriesTakeTheirSource) {
    dc::tEffectParm record = Record(2);
    record.TweenOut = {3.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    fxBlenderTarget target = TargetOf(&record, "a name of sixty characters, far longer than fifty-five ..");
    fxBlendEntry entry;
    // A fade-in of zero length starts at full strength, and a fade-out time of -1 asks for the
    // record's own tween, here 3 s.
    fxBlendEntry_InitTimed(&entry, target, 4, 0.5f, {0.0f, 0, 0, 1, 1}, {-1.0f, 0, 0, 1, 1}, false);
    // An entry's name holds 55 characters; the rest is cut off, not refused.
    EXPECT_EQ(std::string(entry.name), std::string(target.name).substr(0, 55));
    EXPECT_EQ(entry.sourceTag, kFxTag_Timed);
    EXPECT_EQ(entry.envelope, 1.0f) << "no fade-in";
    EXPECT_EQ(entry.tweenOut.Time, 3.0f) << "the record's fade-out";
    EXPECT_EQ(entry.flags[kFxEntryFlagStarted], 1);
    EXPECT_EQ(entry.flags[kFxEntryFlagKeep], 0);
    // With a real fade-in the envelope starts at 0, and the last argument sets the keep flag.
    fxBlendEntry_InitTimed(&entry, target, 4, 0.5f, {1.0f, 0, 0, 1, 1}, {-1.0f, 0, 0, 1, 1}, true);
    EXPECT_EQ(entry.envelope, 0.0f);
    EXPECT_EQ(entry.flags[kFxEntryFlagKeep], 1);

    fxBlendEntry copy;
    // A mark in a flag that must not be copied, to tell copying one flag from copying the whole
    // array.
    entry.flags[3] = 9;
    fxBlendEntry_InitCopy(&copy, entry, 0.25f);
    // The scale passed to the copy replaces the source's 0.5 and is not multiplied with it.
    EXPECT_EQ(copy.scale, 0.25f);
    EXPECT_EQ(copy.sortPriority, 4);
    EXPECT_EQ(copy.flags[kFxEntryFlagKeep], 1);
    EXPECT_EQ(copy.flags[3], 0) << "only the keep flag travels";
    EXPECT_EQ(copy.refs.record, &record);
    EXPECT_EQ(copy.reserved, 4);
    fxBlendEntrySnapshot snapshot;
    copy.Snapshot(&snapshot);
    EXPECT_STREQ(snapshot.name, copy.name);
    EXPECT_EQ(snapshot.gameObject, 0u);
    EXPECT_EQ(snapshot.requestedPriority, 4);
}

} // namespace
