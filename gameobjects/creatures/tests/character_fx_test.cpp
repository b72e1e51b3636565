// Character-effect regions of joints through the "CharacterFX_JointMappings" record.
#include "gameobjects/creatures/go_character_fx.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The mapping record is shared state outside the test, so it is cleared first to reach the case
// with no record, and cleared again at the end because the record and its rows live on this
// function's stack.
TEST(CharacterFx, JointsFindTheRegionOfTheirQuarter) {
    CharacterFx_SetJointMappings(nullptr);
    EXPECT_FALSE(LoadCharacterFxJointMappings()) << "no package holds the record";
    EXPECT_EQ(CharacterFx_JointMappings(), nullptr);
    const uint64_t head = StringHash64NoCase("Head");
    EXPECT_EQ(CharacterFx_RegionOfJoint(head, true, true), RegionNone);

    // After the joint hash come the regions for front left, front right, back left and back right.
    // In the Bad row 23 and -1 both read back as RegionNone, yet its third region is still
    // returned.
    dc::tCharacterFxJointMapping rows[] = {
        {head, Head, Head, Head, Head},
        {StringHash64NoCase("Spine"), LeftChest, RightChest, LeftBack, RightBack},
        {StringHash64NoCase("Bad"), 23, -1, BackAbdomen, 0},
    };
    dc::tCharacterFxJointMappings record{};
    const dc::tCharacterFxJointMapping* data = rows;
    // The array's first word takes the address of the rows as raw bytes and word 2 takes their
    // count.
    std::memcpy(record.JointMappings.words, &data, sizeof data);
    record.JointMappings.words[2] = 3;
    CharacterFx_SetJointMappings(&record);
    struct Case {
        const char* joint;
        bool front;
        bool left;
        int32_t region;
    } cases[] = {
        {"head", true, false, Head},        {"Spine", true, true, LeftChest},
        {"Spine", true, false, RightChest}, {"Spine", false, true, LeftBack},
        {"Spine", false, false, RightBack}, {"Bad", true, true, RegionNone},
        {"Bad", true, false, RegionNone},   {"Bad", false, true, BackAbdomen},
        {"Tail", true, true, RegionNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharacterFx_RegionOfJoint(StringHash64NoCase(c.joint), c.front, c.left), c.region)
            << c.joint << " " << c.front << c.left;
    CharacterFx_SetJointMappings(nullptr);
}

} // namespace
