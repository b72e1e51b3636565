// The small records creature update and traversal hand around: the move value slots (both write
// forms, the index check) and the traverse synchronisation copy.
#include "core/math/vec4.h"
#include "gameplay/movement/move_slot.h"
#include "gameplay/movement/traversal/traverse_sync_data.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using ms::MoveSlot;

// Both write forms must leave reserved at 0 and set the creature kind, so those two are checked
// here and not passed in.
void ExpectSlot(const MoveSlot& s, float a, float b, float c, int32_t i, int32_t j) {
    EXPECT_EQ(s.values[0], a);
    EXPECT_EQ(s.values[1], b);
    EXPECT_EQ(s.values[2], c);
    EXPECT_EQ(s.ints[0], i);
    EXPECT_EQ(s.ints[1], j);
    EXPECT_EQ(s.reserved, 0);
    EXPECT_EQ(s.kind, ms::kMoveSlotKindCreature);
}

// Every field starts at 9, a value the tests never write, so a field that a write form skips keeps
// its 9 and fails ExpectSlot.
MoveSlot Dirty() {
    MoveSlot s;
    s.values[0] = s.values[1] = s.values[2] = 9.0f;
    s.ints[0] = s.ints[1] = 9;
    s.reserved = 9;
    s.kind = 9;
    return s;
}

TEST(MoveSlot, BothFormsWriteTheWholeSlotAndSetRefusesAnIndexOutsideTheTable) {
    struct Case {
        int32_t index;
        bool written;
    };
    // Valid indices run from 0 to the count minus one. Index 4 is the telling one: it equals the
    // count, so a check that was off by one would write the fifth slot.
    const Case cases[] = {{0, true}, {3, true}, {-1, false}, {4, false}, {1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        MoveSlot table[5] = {Dirty(), Dirty(), Dirty(), Dirty(), Dirty()};
        // The table holds four slots; the fifth stands for whatever lies behind it.
        EXPECT_EQ(ms::MoveSlot_Set(table, 4, c.index, 1.5f, -2.0f, 7, -8), c.written);
        for (int32_t k = 0; k < 5; ++k) {
            if (c.written && k == c.index) {
                // Set takes two floats and two integers, so the third float is expected to be
                // cleared to 0 instead of keeping Dirty's 9.
                ExpectSlot(table[k], 1.5f, -2.0f, 0.0f, 7, -8);
            } else {
                EXPECT_EQ(table[k].kind, 9) << "slot " << k << " untouched";
            }
        }
    }
    EXPECT_FALSE(ms::MoveSlot_Set(nullptr, 4, 0, 1, 1, 1, 1));

    // Init over a slot Set wrote: the second integer does not survive; Set over Init: the third
    // float does not.
    MoveSlot slot = Dirty();
    // After this Set the integers are 3 and 4. Init takes three floats and one integer, so it must
    // zero the second integer, and the following Set must zero the 7 that Init put in the third
    // float.
    ASSERT_TRUE(ms::MoveSlot_Set(&slot, 1, 0, 1, 2, 3, 4));
    ms::MoveSlot_Init(&slot, 5.0f, 6.0f, 7.0f, 8);
    ExpectSlot(slot, 5.0f, 6.0f, 7.0f, 8, 0);
    ASSERT_TRUE(ms::MoveSlot_Set(&slot, 1, 0, 1, 2, 3, 4));
    ExpectSlot(slot, 1.0f, 2.0f, 0.0f, 3, 4);
}

TEST(TraverseSyncData, CopyCarriesEveryFieldOverAnEarlierRecord) {
    ms::TraverseSyncData source;
    // Source values differ from index to index, so an element that was swapped, repeated or left
    // out shows. The words use their upper halves as well, which would expose a copy cut to 32
    // bits.
    source.words[0] = 0x1111222233334444ull;
    source.words[1] = ~0ull;
    for (int32_t i = 0; i < ms::TraverseSyncData::kPoints; ++i)
        source.points[i] = Vec4_Set(float(i), float(-i), 0.5f * float(i), 1.0f);
    for (int32_t i = 0; i < ms::TraverseSyncData::kValues; ++i) source.values[i] = 0.25f + float(i);
    // The top bit is set beside the index, so flags must be copied as whole bytes and not reduced
    // to 0 or 1.
    for (int32_t i = 0; i < ms::TraverseSyncData::kFlags; ++i) source.flags[i] = uint8_t(0x80 | i);

    ms::TraverseSyncData destination;
    // The destination starts with other contents at a few places, the later ones well inside their
    // arrays, so a copy that stopped early would leave them visible.
    destination.words[0] = 5;
    destination.points[7] = Vec4_Splat(-3.0f);
    destination.flags[4] = 0x55;
    ms::TraverseSyncData_Copy(&destination, source);
    const ms::TraverseSyncData& d = destination;
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(d.words[i], source.words[i]) << "word " << i;
    for (int32_t i = 0; i < ms::TraverseSyncData::kPoints; ++i)
        EXPECT_TRUE(Vec4_AlmostEqual(d.points[i], source.points[i], 0.0f, 0))
            << "point " << i << ", all four lanes";
    for (int32_t i = 0; i < ms::TraverseSyncData::kValues; ++i) EXPECT_EQ(d.values[i], source.values[i]);
    for (int32_t i = 0; i < ms::TraverseSyncData::kFlags; ++i) EXPECT_EQ(d.flags[i], source.flags[i]);
}

} // namespace
