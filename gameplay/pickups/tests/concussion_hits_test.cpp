// The hit candidates of a concussion over real objects and soldiers: who is eligible, the hit
// list, the hit event and which hook runs.
#include "gameplay/pickups/concussion.h"

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the host hooks observed. It is kept in a global because the lambdas capture nothing, and
// SetUp resets it for each test.
struct Calls {
    std::vector<std::string> hooks;
    int events = 0;
};
Calls g_calls;

// Sets up a sphere that grew from radius 2 to 3 within the current frame and feeds it candidates
// by hand, so the tests depend on eligibility and bookkeeping and not on a running simulation.
class ConcussionHitsTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        g_calls = Calls{};
        ConcussionHost host{};
        host.timeStep = [](int32_t) { return 0.1f; };
        host.callHitHook = [](goGameObject*, const char* hook, goSoldier*, uint64_t, uint64_t) {
            g_calls.hooks.push_back(hook);
        };
        host.queueHitEvent = [](const ConcussionHitEvent& e) {
            ++g_calls.events;
            // Candidates stand on the +X side of the centre, so the out direction is +X and its
            // negation has x = -1.
            EXPECT_NEAR(Vec4_GetX(e.normal), -1.0f, 1e-5f) << "the negated out direction";
        };
        // Part 1 alone carries an accepted surface flag, which gives the tests one part that
        // passes and one that is refused.
        host.partSurfaceFlags = [](CollisionClient*, int8_t part) { return part == 1 ? 0x200u : 0u; };
        ConcussionHost_Install(host);
        brain = std::make_unique<goAI>();
        record.DataType = kConcussionDTRadius;
        record.Type = kConcussionTSphere;
        c = ConcussionInstance_Construct(block);
        c->description = &record;
        c->totalDuration = 1.0f;
        c->loopCount = 1;
        // No warm-up and buffer index 1 make shapes[1] the current shape and shapes[0] that of the
        // previous frame. The radii are written directly, without an update.
        c->warmUp = 0;
        c->bufferIndex = 1;
        c->shapes[0].radius.radius = 2.0f;
        c->shapes[1].radius.radius = 3.0f;
    }
    // The instance is destructed while the host is still installed, and the soldiers go before the
    // controller they share.
    void TearDown() override {
        ConcussionInstance_Destruct(c);
        ConcussionHost_Install(ConcussionHost{});
        soldiers.clear();
        brain.reset();
        gotest::CreatureWorld::TearDown();
    }
    goSoldier* Soldier(const char* name) {
        blocks.push_back(std::make_unique<Block>());
        auto* soldier = new (blocks.back()->bytes) goSoldier(Make(name), nullptr);
        soldiers.push_back(
            std::unique_ptr<goSoldier, void (*)(goSoldier*)>(soldier, [](goSoldier* s) { s->~goSoldier(); }));
        soldier->SetController(brain.get());
        return soldier;
    }
    // A radius of 0.5 around x = 2.5 lies across the space swept from 2 to 3, so the candidate
    // hits unless a test moves it. Part -1 means that no part is named.
    ConcussionCandidate At(goGameObject* object, int8_t part = -1) const {
        return {Vec4_Set(2.5f, 0, 0, 1), nullptr, object, 0.5f, part};
    }

    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<std::unique_ptr<goSoldier, void (*)(goSoldier*)>> soldiers;
    std::unique_ptr<goAI> brain;
    dc::tConcussion record{};
    // Raw storage for the instance constructed in place, aligned to 16 for its vector members.
    alignas(16) unsigned char block[sizeof(ConcussionInstanceData)];
    ConcussionInstanceData* c = nullptr;
};

} // namespace

TEST_F(ConcussionHitsTest, AnObjectWithoutControllerGetsItsHookWithoutSendLuaHookAndNoEvent) {
    goGameObject* rock = Make("Rock");
    // The hook runs although SendLuaHook is 0 in the zeroed record, because that switch applies to
    // creatures.
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(rock)), kConcussionCandidateGoOn);
    EXPECT_EQ(g_calls.hooks, std::vector<std::string>{"OnHitByConcussion"});
    EXPECT_EQ(g_calls.events, 0);
    EXPECT_EQ(c->hitCount, 1) << "listed: once per window";
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(rock)), kConcussionCandidateReject);
    goGameObject* stone = Make("Stone");
    ConcussionCandidate far = At(stone);
    // The near edge is at 3.6 - 0.5 = 3.1, just outside radius 3. A miss must not enter the list,
    // so the object could still be hit later in the window.
    far.centre = Vec4_Set(3.6f, 0, 0, 1);
    EXPECT_EQ(Concussion_OnHitCandidate(c, far), kConcussionCandidateGoOn) << "a miss goes on";
    EXPECT_EQ(g_calls.hooks.size(), 1u);
    EXPECT_EQ(c->hitCount, 1);
}

TEST_F(ConcussionHitsTest, ACreatureIsHitOncePerWindowAndItsHookNeedsSendLuaHook) {
    goSoldier* wolf = Soldier("Wolf");
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(wolf->gameObject)), kConcussionCandidateGoOn);
    EXPECT_EQ(g_calls.events, 1);
    EXPECT_TRUE(g_calls.hooks.empty()) << "SendLuaHook off";
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(wolf->gameObject)), kConcussionCandidateReject)
        << "in the list";

    record.SendLuaHook = 1;
    // A new soldier for each setting, since one already in the hit list would be rejected before
    // its hook is considered.
    goSoldier* bear = Soldier("Bear");
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(bear->gameObject)), kConcussionCandidateGoOn);
    char hook[] = "OnSlam";
    record.LuaHookOverride = hook;
    goSoldier* boar = Soldier("Boar");
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(boar->gameObject)), kConcussionCandidateGoOn);
    EXPECT_EQ(g_calls.hooks, (std::vector<std::string>{"OnConcussionHit", "OnSlam"}));

    // A named part needs a surface flagged 0x1 or 0x200.
    goSoldier* stag = Soldier("Stag");
    // The refused part must leave the stag unlisted; otherwise the next call with part 1 would be
    // rejected as a repeat.
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(stag->gameObject, 0)), kConcussionCandidateReject);
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(stag->gameObject, 1)), kConcussionCandidateGoOn);
}

TEST_F(ConcussionHitsTest, AFullHitListStopsTheQuery) {
    goSoldier* wolf = Soldier("Wolf");
    goGameObject* filler = Make("Filler");
    // Writes the list directly, so repeating one object is no obstacle. The wolf itself is not in
    // it, which leaves the capacity as the reason for the stop.
    for (int i = 0; i < kConcussionHitListCapacity; ++i) c->hitList[c->hitCount++] = filler;
    EXPECT_EQ(Concussion_OnHitCandidate(c, At(wolf->gameObject)), kConcussionCandidateStop) << "the 41st";
    EXPECT_EQ(g_calls.events, 0);
}
