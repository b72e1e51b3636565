// Animation-end records of a walker's client in an animation server's context: Lua commands'
// watches, and the records going back to the pool when the object is forgotten.
#include "anim/tests/anim_world_fixture.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/lifecycle_syncs.h"
#include "cinematics/script_anims.h"
#include "cinematics/script_references.h"
#include "core/text/string_hash.h"
#include "testsupport/small_memory.h"

#include <cmath>
#include <vector>

namespace {

int g_posted = 0;
struct PostedEvent {
    int32_t id;
    uint64_t a, frame;
    goGameObject* sender;
};
std::vector<PostedEvent> g_events;

struct ScriptAnimsWorld : testing::Test {
    void SetUp() override {
        testsupport::StartSmallMemory(); // the record pool comes from the current heap
        GameModule_Reset(true);
        AnimEnds_ClearAll();
        g_posted = 0;
        g_events.clear();
        CineNeighbourHooks hooks{};
        hooks.postEvent = [](int32_t id, uint64_t a, uint64_t frame, uint64_t, goGameObject* sender,
                             int32_t) {
            ++g_posted;
            g_events.push_back({id, a, frame, sender});
        };
        hooks.inGame = [] { return true; };
        hooks.loadedLevelCount = [] { return 1; };
        CineNeighbours_Install(&hooks);
    }
    void TearDown() override {
        AnimEnds_ClearAll();
        LifecycleSync_ClearAll();
        CineNeighbours_Install(nullptr);
        GameModule_Shutdown();
    }
};

TEST_F(ScriptAnimsWorld, AForgottenClientsRecordsGoBackToThePool) {
    anim_test::AnimWorld w;
    anmClient* walker = w.AddWalker();
    ASSERT_NE(walker, nullptr);
    anmPlayArgs a;
    a.client = walker;
    a.flags = kAnmPlayNotify;
    a.animationName = "!";
    a.eventName = "Done";
    a.listener[0] = 1;
    ASSERT_TRUE(anmPlayArgs::Play(a));
    ASSERT_NE(AnimEnd_FirstRecord(walker), nullptr);
    // A Lua command's watch: the object's name hash as its event.
    AnimEnd_PlayWithCallback(AnimEndListener{{0, 0}, 5}, walker, 0, true);
    AnimEndRecord* r = AnimEnd_FirstRecord(walker);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->eventHash, StringHash64NoCase(w.objects[0]->GetName()));
    EXPECT_EQ(r->listenerData, 5u);
    EXPECT_EQ(r->animationHash, 0u);
    EXPECT_NE(r->player->flags & kAnmPlayerNoLuaCallbacks, 0u);
    EXPECT_EQ(AnimEnd_RecordCount(), 1) << "the same player keeps its one record";

    // An end is pending when the object goes: forgetting it frees the record and its slot.
    AnimEnd_OnPlayerEvent(r->player, kPlayerEventTargetReached);
    EXPECT_EQ(AnimEnd_PendingCount(), 1);
    AnimEnd_ForgetClient(w.objects[0]);
    EXPECT_EQ(AnimEnd_FirstRecord(walker), nullptr);
    EXPECT_EQ(AnimEnd_RecordCount(), 0);
    GameModule_Update();
    EXPECT_EQ(g_posted, 0) << "nothing is delivered for it";
    EXPECT_EQ(AnimEnd_PendingCount(), 0);
}

TEST_F(ScriptAnimsWorld, ADestroyedClientTakesItsRecordsAndPendingEndsWithIt) {
    anim_test::AnimWorld w;
    auto watch = [](anmClient* c) {
        anmPlayArgs a;
        a.client = c;
        a.flags = kAnmPlayNotify;
        a.animationName = "!";
        a.eventName = "Done";
        a.listener[0] = 1;
        return anmPlayArgs::Play(a) && AnimEnd_FirstRecord(c) != nullptr;
    };
    anmClient* walker = w.AddWalker();
    ASSERT_NE(walker, nullptr);
    ASSERT_TRUE(watch(walker));
    anmClient* other = w.AddWalker(4.0f);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(watch(other));
    AnimEndRecord* r = AnimEnd_FirstRecord(walker);
    ASSERT_NE(r, nullptr);
    AnimEnd_OnPlayerEvent(r->player, kPlayerEventTargetReached);
    ASSERT_EQ(AnimEnd_PendingCount(), 1);
    ASSERT_EQ(AnimEnd_RecordCount(), 2);
    {
        svrImmediateScope immediate;
        w.RemoveClient(walker); // its players go first, then the client
    }
    w.clients[0] = nullptr;
    EXPECT_EQ(AnimEnd_RecordCount(), 1) << "the other client's record stays";
    EXPECT_NE(AnimEnd_FirstRecord(other), nullptr);
    GameModule_Update(); // its pending slot was cleared: nothing is delivered for it
    EXPECT_EQ(g_posted, 0);
    EXPECT_EQ(AnimEnd_PendingCount(), 0);
}

// The track form on a walk whose "gate._lifecycle" float channel steps from state 0 to state 1
// halfway through the clip (at frame 16, 0.53 s, its keys rising after 0.4 s), beside a
// "zerojoint._lifecycle" fall-back: the run reads the object's own channel, posts the state 0.9 s ahead and
// turns on it, and ends the frame the channel leaves its start value, long before the end of the clip.
TEST_F(ScriptAnimsWorld, ALifecycleRunEndsWhenTheObjectsOwnChannelLeavesItsState) {
    tools::anim::Curve sway, fallback, state;
    sway.kind = tools::anim::Curve::kSine;
    sway.axis = {1, 0, 0};
    sway.amplitude = 1.0;
    fallback.base = {5, 0, 0, 0};
    state.kind = tools::anim::Curve::kStep;
    state.axis = {1, 0, 0};
    state.amplitude = 1.0;
    state.phase = 0.5;
    anim_test::AnimWorld w(0, {},
                           tools::anim::WalkerSetRecord({"sway", "zerojoint._lifecycle", "gate._lifecycle"},
                                                        {sway, fallback, state}));
    anmClient* gate = w.AddWalker(0.0f, 0.0f, "GOgate");
    anmClient* door = w.AddWalker(4.0f, 0.0f, "GOdoor");
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(door, nullptr);
    auto* array = dynamic_cast<anmMatrixArray*>(gate->FindDataAnimator(-1));
    ASSERT_NE(array, nullptr);
    const uint32_t* own = array->floatDictionary->Find(Fnv1Hash32("gate._lifecycle"));
    const uint32_t* zero = array->floatDictionary->Find(Fnv1Hash32("zerojoint._lifecycle"));
    ASSERT_TRUE(own != nullptr && zero != nullptr);
    EXPECT_EQ(LifecycleSync_FindTrack(gate), int32_t(*own));
    EXPECT_EQ(LifecycleSync_FindTrack(door), int32_t(*zero)) << "no \"door._lifecycle\" channel";
    door->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
    door->Tick();
    EXPECT_EQ(LifecycleSync_TrackValue(door, LifecycleSync_FindTrack(door)), 5.0f);

    gate->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
    for (int frame = 0; frame < 4; ++frame) w.Frame();
    const float g = anmNode_MaxPlayerTime(&gate->root);
    ASSERT_GT(g, 0.0f);
    bool reverse = true;
    LifecycleSync* run = LifecycleSync_Start(gate, &reverse);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->keyTimes, nullptr);
    EXPECT_EQ(run->trackJoint, int32_t(*own));
    EXPECT_EQ(run->startValue, 0.0f);
    EXPECT_FALSE(reverse) << "a forward run whose state changes ahead turns";
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].id, kLifecycleStartEvent);
    EXPECT_EQ(g_events[0].a, 1u) << "the state 0.9 s ahead";
    EXPECT_EQ(g_events[0].frame, uint64_t((g + 0.9f) * 30.0f + 0.5f));
    EXPECT_EQ(g_events[0].sender, w.objects[0]);
    EXPECT_EQ(anmNode_MaxPlayerTime(&gate->root), g) << "ticked back to where it was";
    EXPECT_EQ(gate->rate, 1.0f);

    float end = 0.0f;
    for (int frame = 0; frame < 120 && LifecycleSync_Count() != 0; ++frame) {
        end = anmNode_MaxPlayerTime(&gate->root);
        LifecycleSyncs_Update();
        if (LifecycleSync_Count() != 0) w.Frame();
    }
    EXPECT_EQ(LifecycleSync_Count(), 0);
    EXPECT_GT(end, 0.4f) << "not before the channel's keys rise";
    EXPECT_LE(end, 16.0f / 30.0f) << "by the time the step is done, half a second before the clip's end";
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].id, kLifecycleEndEvent);
    EXPECT_EQ(g_events[1].frame, uint64_t(end * 30.0f + 0.5f));
}

} // namespace
