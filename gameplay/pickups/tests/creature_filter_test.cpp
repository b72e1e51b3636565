/*
 * Runs a table of creature filters through the matcher, each row giving the three lists by pointer
 * and count, the values to test and the full 64-bit answer. The answer carries the verdict in bit
 * 0 and the value's group in the bits above the low byte, on a match and on a refusal alike. A
 * last check passes a null creature.
 */
#include "gameplay/pickups/creature_filter.h"

#include <gtest/gtest.h>

namespace {

TEST(CreatureFilter, EachListThatIsNotEmptyMustHoldTheValueAndTheAnswerKeepsTheGroupBits) {
    const int dummy[2] = {};
    const void* types[] = {&dummy[0]};
    const int64_t markersWithNone[] = {42, -1};
    const int64_t markers[] = {42};
    const uint64_t groups[] = {0x1200, 0x3400};
    struct Case {
        const char* what;
        CreatureFilter filter;
        CreatureFilterValues values;
        uint64_t answer;
    };
    // In the first row the group 0x56FF loses its low byte and gains the verdict: 0x5600 | 1 =
    // 0x5601.
    const Case cases[] = {
        {"empty lists accept", {}, {&dummy[1], -1, 0x56FF}, 0x5601},
        {"the type list holds it", {types, 1, nullptr, 0, nullptr, 0}, {&dummy[0], 7, 0x1200}, 0x1201},
        {"the type list does not", {types, 1, nullptr, 0, nullptr, 0}, {&dummy[1], 7, 0x1200}, 0x1200},
        {"a creature without a marker matches a list holding -1",
         {nullptr, 0, markersWithNone, 2, nullptr, 0},
         {nullptr, -1, 0},
         1},
        {"but not one without it", {nullptr, 0, markers, 1, nullptr, 0}, {nullptr, -1, 0}, 0},
        {"the group list", {nullptr, 0, nullptr, 0, groups, 2}, {nullptr, -1, 0x3400}, 0x3401},
        {"all three, the group failing", {types, 1, markers, 1, groups, 2}, {&dummy[0], 42, 0x5600}, 0x5600},
    };
    for (const Case& c : cases) EXPECT_EQ(CreatureFilter_MatchValues(c.filter, c.values), c.answer) << c.what;
}

TEST(CreatureFilter, NoCreatureHasNoMarkerAndGroupZero) {
    const int64_t markersWithNone[] = {-1};
    EXPECT_EQ(CreatureFilter_Matches(nullptr, {nullptr, 0, markersWithNone, 1, nullptr, 0}), 1u);
}

} // namespace
