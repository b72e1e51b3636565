// State ids and slots, the 128-state limit, and the entry pool's order and limit.
#include "render/fx/tests/blend_test_support.h"

#include "testsupport/log_capture.h"

#include <string>

namespace {

using namespace fxtest;

// 8195 is 1 << 13 | 3: serial 1, slot 0, view 0, channel 3. The first serial of a process is
// therefore 1, not 0, which keeps every id with a serial at 8192 or above.
TEST(BlendIdsDeathTest, TheFirstStateOfARunInSlotZeroOfChannelThreeIs8195) {
    // A process of its own, so that no earlier state has drawn a serial.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test again in a fresh process, which hands back its verdict
    // through the exit code. std::exit skips the destructors of the locals.
    EXPECT_EXIT(
        {
            testsupport::StartSmallMemory();
            TestKind kind(3, 0);
            dc::tEffectParm record = Record(3);
            TestState state(&kind, TargetOf(&record));
            std::exit(state.id == 8195 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

class BlendIds : public BlendTest {};

TEST_F(BlendIds, IdsCarryChannelViewSlotAndSerialAndSlotsAreReused) {
    TestKind* kind = Kind(5, 1);
    dc::tEffectParm record = Record(5);
    const fxBlenderTarget target = TargetOf(&record);
    // Reads the serial without using it up: a below still gets this one and b the next.
    const uint64_t serial = blender::State_NextSerial();
    TestState* a = kind->NewState<TestState>(kind, target);
    TestState* b = kind->NewState<TestState>(kind, target);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->id, fxBlendId_Make(5, 1, 0, serial));
    // The layout written out by hand: channel from bit 0, view in bit 5, slot from bit 6, serial
    // from bit 13. The part below the serial is 5 + 32 + 64 = 101.
    EXPECT_EQ(b->id, 5u | 1u << 5 | 1u << 6 | (serial + 1) << 13);
    EXPECT_EQ(kind->GetState(b->id), b);

    const fxBlendId old = a->id;
    kind->DestroyState(a);
    EXPECT_EQ(kind->GetState(old), nullptr);
    TestState* c = kind->NewState<TestState>(kind, target);
    EXPECT_EQ(fxBlendId_Slot(c->id), 0u) << "the freed slot is taken again";
    EXPECT_EQ(c->id >> 13, serial + 2) << "with a new serial";
    EXPECT_EQ(kind->GetState(old), nullptr) << "the old id names nothing in the reused slot";

    // A slot whose stored id is below 8192 counts as free.
    kind->stateIds[2] = 5000;
    // c and b hold slots 0 and 1, so slot 2 is next in line; 5000 >> 13 is 0, which means no
    // serial, and the leftover value does not block it.
    TestState* d = kind->NewState<TestState>(kind, target);
    EXPECT_EQ(fxBlendId_Slot(d->id), 2u);
    for (TestState* s : {b, c, d}) kind->DestroyState(s);
}

TEST_F(BlendIds, The129thStateIsRefusedWithoutAnEntryAndLoggedOnce) {
    testsupport::LogCapture log;
    TestKind* kind = Kind(2);
    dc::tEffectParm record = Record(2);
    const fxBlenderTarget target = TargetOf(&record);
    for (int32_t i = 0; i < kFxBlenderStateSlots; ++i) {
        fxBlendId id = 0;
        fxBlend_Start(&id, target, kHold_Forever, nullptr, 0, kFxTag_Code);
        ASSERT_NE(id, 0u) << i;
    }
    // Read after the 128 accepted starts, so the later comparison covers just the two refused
    // ones.
    const int32_t freeEntries = fxBlendEntryPool_FreeCount();
    for (int32_t i = 0; i < 2; ++i) {
        // Preset to 1 so that the 0 expected below must have been written by the refused start.
        fxBlendId id = 1;
        fxBlend_Start(&id, target, kHold_Forever, nullptr, 0, kFxTag_Code);
        EXPECT_EQ(id, 0u);
    }
    EXPECT_EQ(fxBlendEntryPool_FreeCount(), freeEntries) << "no entry taken";
    EXPECT_EQ(kind->StateCount(), kFxBlenderStateSlots);
    EXPECT_EQ(kind->ActiveCount(), kFxBlenderStateSlots);
    const std::string all = log.All();
    EXPECT_NE(all.find("all 128 states are in use"), std::string::npos) << all;
    // First and last match coincide, so two refusals left a single message.
    EXPECT_EQ(all.find("all 128 states"), all.rfind("all 128 states")) << "logged once";

    // A state made outside the pool while every slot is taken stays without an id, and its
    // destructor leaves the slots alone.
    {
        TestState extra(kind, target);
        EXPECT_EQ(extra.id, 0u);
    }
    EXPECT_EQ(kind->GetState(kind->stateIds[0]), kind->states[0]);
    fxBlender_ClearAll();
    EXPECT_EQ(kind->StateCount(), 0);
}

TEST_F(BlendIds, ThePoolTakesZeroThenFromTheTopAndReleasesOnTop) {
    fxBlendEntry* first = fxBlendEntry_Take();
    fxBlendEntry* second = fxBlendEntry_Take();
    fxBlendEntry* third = fxBlendEntry_Take();
    EXPECT_EQ(fxBlendEntryPool_IndexOf(first), 0);
    EXPECT_EQ(fxBlendEntryPool_IndexOf(second), 2047);
    EXPECT_EQ(fxBlendEntryPool_IndexOf(third), 2046);
    fxBlendEntry_Release(first);
    EXPECT_EQ(first->sourceTag, 0);
    // Stack now 2045, 1 .. 2044, 0: the bottom is taken, the top moves into its place.
    EXPECT_EQ(fxBlendEntryPool_IndexOf(fxBlendEntry_Take()), 2045);
    // Taking 2045 moved the released 0 from the top to the bottom, so it comes out now. A plain
    // stack would have returned it one take earlier.
    EXPECT_EQ(fxBlendEntryPool_IndexOf(fxBlendEntry_Take()), 0);
    // Four entries are still held here; the pool is set up again instead of releasing them one by
    // one.
    fxBlendEntryPool_Init();
}

TEST_F(BlendIds, The2049thEntryIsRefusedAndLoggedOnce) {
    testsupport::LogCapture log;
    std::vector<fxBlendEntry*> taken;
    while (fxBlendEntry* entry = fxBlendEntry_Take()) taken.push_back(entry);
    EXPECT_EQ(taken.size(), size_t(kFxBlendEntryCount));
    // The loop already ended on one refusal; this take, the start and the contribution below are
    // refused as well, yet the log must hold one message.
    EXPECT_EQ(fxBlendEntry_Take(), nullptr);

    // Requests refuse too: a start destroys the state it made, a contribution takes nothing.
    TestKind* kind = Kind(4);
    dc::tEffectParm record = Record(4);
    fxBlendId id = 1;
    fxBlend_Start(&id, TargetOf(&record), kHold_Forever, nullptr, 0, kFxTag_Code);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(kind->StateCount(), 0);
    EXPECT_FALSE(fxBlend_Contribute(&record, 1.0f, 0, kFxTag_Code, "FSE_Test", false));
    EXPECT_EQ(kind->PendingCount(), 0);

    const std::string all = log.All();
    EXPECT_NE(all.find("all 2048 blend entries are in use"), std::string::npos) << all;
    EXPECT_EQ(all.find("blend entries"), all.rfind("blend entries")) << "logged once";
    // With the pool exhausted, the released entry is the sole free one, so the next take has to
    // return it.
    fxBlendEntry_Release(taken[7]);
    EXPECT_EQ(fxBlendEntry_Take(), taken[7]);
    fxBlendEntryPool_Init();
}

} // namespace
