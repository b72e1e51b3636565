/*
 * Follows a few names through take, free and retake. A name pairs a slot number with a generation,
 * and since retaking the slot changes the generation, the old name keeps finding nothing while the
 * new one finds a reset record.
 */
#include "framework/containers/generation_slots.h"

#include <gtest/gtest.h>

namespace {

struct Record {
    int value = 0;
};

TEST(GenerationSlots, AFreedNameFindsNothingAfterItsSlotIsReusedAndTheReuseStartsClean) {
    GenerationSlots<Record> slots;
    const SlotName a = slots.Take();
    const SlotName b = slots.Take();
    slots.Find(a)->value = 7;
    EXPECT_EQ(slots.Live(), 2u);

    slots.Free(a.slot);
    slots.Free(a.slot); // a second free of the same slot changes nothing
    EXPECT_EQ(slots.Find(a), nullptr);
    EXPECT_EQ(slots.Live(), 1u);

    const SlotName c = slots.Take();
    EXPECT_EQ(c.slot, a.slot) << "the last freed slot is taken first";
    EXPECT_NE(c.generation, a.generation);
    EXPECT_EQ(slots.Find(a), nullptr) << "the stale name stays stale";
    ASSERT_NE(slots.Find(c), nullptr);
    EXPECT_EQ(slots.Find(c)->value, 0) << "reset on taking";
    EXPECT_NE(slots.Find(b), nullptr);
    // A slot number far beyond the two taken must give null.
    EXPECT_EQ(slots.Find({99, 0}), nullptr);
}

} // namespace
