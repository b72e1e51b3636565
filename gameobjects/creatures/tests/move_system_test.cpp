// Meters and the small parts of the move system: clamps and the stun drain, destruction of the
// move systems and running moves into their pools, frame stamps, the looping timer and the
// procedural animation clip helpers.
#include "gameobjects/creatures/moves/ms_move_system.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/mem_pool.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <cmath>
#include <cstring>
#include <set>

namespace {

using namespace gotest;

// The steps run on one meter, each from the value the last one left: 0 + 30 = 30, then down to 0,
// up to 100 and 100 - 0.5 = 99.5. The final NaN ends at 0, so it does not stay in the meter and
// spoil later sums.
TEST(Meters, AdjustClampsToZeroAndTheMaximum) {
    ms::tMeter meter(nullptr);
    EXPECT_EQ(meter.value, 0.0f);
    EXPECT_EQ(meter.max, 100.0f);
    struct Step {
        float delta, value;
    };
    for (const Step s : {Step{30.0f, 30.0f}, Step{-1e9f, 0.0f}, Step{1e9f, 100.0f}, Step{-0.5f, 99.5f},
                         Step{std::nanf(""), 0.0f}}) {
        meter.Adjust(s.delta);
        EXPECT_EQ(meter.value, s.value) << s.delta;
    }
    // A new maximum also empties the meter, which stood at 0 already; the next step shows the new
    // limit of 50.
    meter.Init(50.0f);
    EXPECT_EQ(meter.value, 0.0f);
    meter.Adjust(80.0f);
    EXPECT_EQ(meter.value, 50.0f);
}

TEST(Meters, AStunMeterDrainsOnlyOnceItsDelayHasRunOut) {
    ms::tStunMeter stun(nullptr);
    EXPECT_EQ(stun.drainRate, 1.0f);
    EXPECT_EQ(stun.drainDelay, 1.0f);
    EXPECT_EQ(stun.initialMax, 100.0f);
    EXPECT_EQ(stun.delayTimer, 0.0f);
    // Drains 20 per second after a delay of 1.5 s, so a step of 0.5 s takes 10.
    stun.Init(20.0f, 1.5f, 80.0f);
    EXPECT_EQ(stun.max, 80.0f);
    EXPECT_EQ(stun.initialMax, 80.0f);

    ms::tMeter* meter = &stun; // Adjust is the meter's virtual operation
    meter->Adjust(50.0f);
    // Ten steps of 0.5 s are far more than the delay, yet nothing drains, because even an
    // adjustment by 0 starts the delay again.
    for (int frame = 0; frame < 10; ++frame) {
        stun.Drain(0.5f);
        meter->Adjust(0.0f); // filled every frame: the delay starts again each time
    }
    EXPECT_EQ(stun.value, 50.0f);

    // The delay of 1.5 s takes three steps. The third one brings it to 0 and already drains its
    // full 10, so the value falls to 40 there and not one step later. At 0 it stays.
    const float expected[] = {50.0f, 50.0f, 40.0f, 30.0f, 20.0f, 10.0f, 0.0f, 0.0f};
    for (float value : expected) {
        stun.Drain(0.5f);
        EXPECT_EQ(stun.value, value);
    }
    meter->Adjust(5.0f);
    EXPECT_EQ(stun.delayTimer, 1.5f);
}

TEST(LoopTimer, StepsWrapByWholePeriodsAndAZeroPeriodResets) {
    struct Case {
        float time, period;
        uint8_t looping;
        float delta;
        float a, b;
        float expectedTime, expectedRatio;
    };
    // The time advances by delta and the ratio is a / b held between 0 and 1. In the second row 0
    // + 4.5 loses two periods of 2 and leaves 0.5, while 5 / 4 is cut to 1. With b = 0 the ratio
    // is 1. A period of 0 or less sets the time to 0, but the ratio is still computed.
    const Case cases[] = {
        {1.5f, 2.0f, 1, 1.0f, 1.0f, 4.0f, 0.5f, 0.25f},
        {0.0f, 2.0f, 1, 4.5f, 5.0f, 4.0f, 0.5f, 1.0f},  // two whole periods; the ratio clamps
        {1.0f, 2.0f, 1, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},  // reaching the period wraps to 0; b = 0
        {1.5f, 2.0f, 0, 2.0f, -1.0f, 2.0f, 3.5f, 0.0f}, // not looping
        {0.0f, 0.0f, 1, 0.25f, 1.0f, 2.0f, 0.0f, 0.5f}, // period 0
        {0.0f, -1.0f, 1, 0.25f, 1.0f, 2.0f, 0.0f, 0.5f},
        {0.5f, 2.0f, 1, -0.25f, 1.0f, 2.0f, 0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        ms::LoopTimer timer{c.time, 0.0f, c.period, c.looping};
        ms::LoopTimer_Step(&timer, c.a, c.b, c.delta);
        EXPECT_EQ(timer.time, c.expectedTime) << c.time << " + " << c.delta << " over " << c.period;
        EXPECT_EQ(timer.ratio, c.expectedRatio);
    }
}

TEST(MoveSystemParts, FrameStampsMarkersAndClipSamples) {
    const uint32_t frame = FrameRegion_FrameNumber();
    EXPECT_TRUE(ms::IsStampedThisFrame(frame));
    EXPECT_FALSE(ms::IsStampedLastFrame(frame));
    EXPECT_TRUE(ms::IsStampedLastFrame(frame - 1));
    EXPECT_FALSE(ms::IsStampedThisFrame(frame - 1));
    // A stamp ahead of the present frame counts as neither this frame nor the last.
    EXPECT_FALSE(ms::IsStampedLastFrame(frame + 1));

    ms::DebugMarker marker{};
    ms::DebugMarker_Fill(&marker);
    EXPECT_EQ(marker.words[0], 0xf0e1d2c3b4a59687ull);
    EXPECT_EQ(marker.words[1], 0xf0e1d2c3b4a59687ull);

    const float samples[] = {0.0f, 1.0f, 3.0f};
    // The samples lie 0.5 s apart, so the last one is reached at 1.0 s although the length is 2.0.
    const ProcAnimClip clip{2.0f, 0.5f, samples, 3};
    struct Sample {
        float time, value;
    };
    // Between samples the value is interpolated: 0.75 s is half way from 1.0 to 3.0 and gives 2.0.
    // Times before the first or after the last sample take that sample's value.
    for (const Sample s : {Sample{0.0f, 0.0f}, Sample{0.25f, 0.5f}, Sample{0.75f, 2.0f}, Sample{1.0f, 3.0f},
                           Sample{9.0f, 3.0f}, Sample{-1.0f, 0.0f}})
        EXPECT_EQ(ProcAnimClip_Sample(&clip, s.time), s.value) << s.time;
    EXPECT_EQ(ProcAnimClip_Sample(nullptr, 1.0f), 0.0f);
    const ProcAnimClip empty{1.0f, 0.5f, samples, 0};
    EXPECT_EQ(ProcAnimClip_Sample(&empty, 1.0f), 0.0f);
    const ProcAnimClip noLength{0.0f, 0.5f, samples, 3};
    EXPECT_EQ(ProcAnimClip_InverseLength(&clip), 0.5f);
    // A length of 0 gives 0 instead of a division by zero, the same answer as for no clip.
    EXPECT_EQ(ProcAnimClip_InverseLength(&noLength), 0.0f);
    EXPECT_EQ(ProcAnimClip_InverseLength(nullptr), 0.0f);
}

class MoveSystemTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // The list is static, because the hook captures nothing, and so it keeps its contents from
        // one test to the next unless cleared.
        cleanUps.clear();
        goSupportSeamHooks hooks{};
        // The events it sees tell whether it ran before the move system's own teardown.
        hooks.mutableCleanUp = [](ms::MoveSystemMutable* system) {
            cleanUps.push_back(PtrList_Count(&system->pendingEvents));
        };
        goSupportSeams_Install(&hooks);
        // Both classes must be registered before the registry is built, and the pools for them are
        // made after that.
        ASSERT_TRUE(NamedPool_Register(&ms::MoveSystemMutable::s_kind, "ms::MoveSystem", 16,
                                       sizeof(ms::MoveSystemMutable)));
        ASSERT_TRUE(
            NamedPool_Register(&ms::move::tMove::s_kind, "ms::move::tMove", 16, sizeof(ms::move::tMove)));
        NamedPoolRegistry_Build();
        Pools({"ms::MoveSystem", "ms::move::tMove"}, 2);
    }
    void TearDown() override {
        goSupportSeams_Install(nullptr);
        CreatureWorld::TearDown();
    }
    static inline std::vector<int32_t> cleanUps;
};

TEST_F(MoveSystemTest, MoveSystemsGiveTheirListsBackAndFreeWhereTheyCameFrom) {
    // The lists store plain addresses, so any object serves as an entry; only the nodes matter
    // here.
    int event = 0;
    auto* plain = new ms::MoveSystem(nullptr);
    ASSERT_TRUE(PtrList_PushBack(&plain->pendingEvents, &event));
    ASSERT_TRUE(PtrList_PushBack(&plain->moveInstances, &event));
    // The node addresses are noted before the destroy, as the lists cannot be read after it. A set
    // is used because the order in which the pool hands them out again is not part of the check.
    const std::set<PooledListNode*> nodes{plain->pendingEvents.head.next, plain->moveInstances.head.next};
    ms::MoveSystem_Destroy(plain, kGoDestroyFree);
    const std::set<PooledListNode*> reused{PtrList_AllocNode(), PtrList_AllocNode()};
    EXPECT_EQ(reused, nodes) << "the lists' nodes went back to the pool";
    for (PooledListNode* n : reused) PtrList_FreeNode(n);

    Current current(wad);
    auto* mutableSystem = new ms::MoveSystemMutable(nullptr);
    ASSERT_NE(mutableSystem, nullptr);
    EXPECT_TRUE(Mem_PoolOwns(PoolOf(ms::MoveSystemMutable::s_kind), mutableSystem));
    ASSERT_TRUE(PtrList_PushBack(&mutableSystem->pendingEvents, &event));
    mutableSystem->stunMeter.Adjust(20.0f);
    EXPECT_EQ(mutableSystem->stunMeter.delayTimer, 1.0f);
    ms::MoveSystem_Destroy(mutableSystem, kGoDestroyFree);
    // The hook saw one pending event, so it ran once, and before the system emptied its lists. The
    // plain system above did not call it.
    EXPECT_EQ(cleanUps, std::vector<int32_t>{1});
    // Getting the same address again shows that the block was returned. The new system stays in it
    // for the in-place case below.
    EXPECT_EQ(new ms::MoveSystemMutable(nullptr), mutableSystem) << "its block went back to its class pool";
    ms::MoveSystem_Destroy(mutableSystem, kGoDestroyInPlace);
    auto* another = new ms::MoveSystemMutable(nullptr);
    EXPECT_NE(another, mutableSystem) << "in place: the block stays taken";
    ms::MoveSystem_Destroy(another, kGoDestroyFree);
}

TEST_F(MoveSystemTest, ReleasedRunningMovesFillTheirRequestAndDropTheSharedRecord) {
    MemPool* records = Mem_CreatePool(heap, sizeof(ms::SharedMoveRecord), 4, 0, 8, 0, 0);
    ASSERT_NE(records, nullptr);
    // The count of 2 stands for the two moves below, each of which gives up one.
    auto* shared = new (Mem_PoolAlloc(records)) ms::SharedMoveRecord{2, records};

    // Not in any pool: everything but the free happens.
    alignas(ms::move::tMove) unsigned char block[sizeof(ms::move::tMove)];
    // Built in a local block, so the request can still be read after the release.
    auto* loose = new (block) ms::move::tMove;
    loose->shared = shared;
    int event = 0;
    ASSERT_TRUE(PtrList_PushBack(&loose->events, &event));
    ASSERT_TRUE(PtrList_PushBack(&loose->children, &event));
    ms::move::tMove_Release(loose);
    uint8_t filled[ms::kMoveRequestPayloadBytes];
    // The release fills the request with this byte, so old contents are not mistaken for a live
    // request.
    std::memset(filled, 0xAB, sizeof filled);
    EXPECT_EQ(std::memcmp(loose->request, filled, sizeof filled), 0);
    EXPECT_EQ(shared->refCount, 1);

    Current current(wad);
    auto* move = new ms::move::tMove;
    ASSERT_NE(move, nullptr);
    move->shared = shared;
    ms::move::tMove_Release(move);
    // The pool hands out the same address again, which it could not do while the record was still
    // taken.
    EXPECT_EQ(Mem_PoolAlloc(records), shared) << "the last count freed the shared record";
    EXPECT_EQ(new ms::move::tMove, move) << "the move went back to its pool";
    ms::move::tMove_Release(move);
    Mem_DestroyPool(records);
}

} // namespace
