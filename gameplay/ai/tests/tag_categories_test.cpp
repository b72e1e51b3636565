// Tag categories from the game data's lists and the masks over them: list positions are bits,
// a category without a list stays empty, positions past bit 63 and repeated tags are refused.
#include "gameplay/ai/tags/tag_categories.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace ai;

// Hands out pointers into the vectors held in the map, so a list must not grow or be cleared while
// a caller still reads what FindList gave it. An unknown name leaves both outputs untouched.
struct Lists : TagListSource {
    std::map<uint64_t, std::vector<uint64_t>> lists;
    bool FindList(uint64_t name, const uint64_t** tags, int32_t* count) override {
        auto it = lists.find(name);
        if (it == lists.end()) return false;
        *tags = it->second.data();
        *count = int32_t(it->second.size());
        return true;
    }
};

TEST(TagCategories, ListPositionsBecomeBitsAndAMissingListLeavesItsCategoryEmpty) {
    Lists lists;
    lists.lists[StringHash64NoCase("LOOT")] = {StringHash64NoCase("Common"), 0, StringHash64NoCase("Rare")};
    std::vector<uint64_t>& quest = lists.lists[StringHash64NoCase("Quest")];
    for (uint64_t i = 1; i <= 70; ++i) quest.push_back(i * 977);
    quest[5] = quest[4]; // listed twice
    TagCategories::Create(&lists);
    EXPECT_EQ(TagCategories::Loot()->BitOf(StringHash64NoCase("rare")), 2);
    EXPECT_EQ(TagCategories::Loot()->BitOf(0), 1) << "the zero tag keeps its position";
    EXPECT_EQ(TagCategories::Loot()->BitOf(StringHash64NoCase("Epic")), -1);
    EXPECT_EQ(TagCategories::Map()->Count(), 0u);
    EXPECT_EQ(TagCategories::Quest()->BitOf(quest[63]), 63);
    EXPECT_EQ(TagCategories::Quest()->BitOf(quest[64]), -1) << "no bit past 63";
    EXPECT_EQ(TagCategories::Quest()->BitOf(quest[4]), 4);
    // Of the 70 tags, positions 0 to 63 have a bit and 64 to 69 do not; position 5 repeats
    // position 4 and is refused too, so 64 - 1 = 63 remain.
    EXPECT_EQ(TagCategories::Quest()->Count(), 63u);
    // Refilling clears first.
    lists.lists.clear();
    TagCategories::Create(&lists);
    EXPECT_EQ(TagCategories::Loot()->Count(), 0u);

    TagMask map = TagMask::Map();
    TagMask::SetFromFlags(&map, 0b101);
    EXPECT_EQ(map.bits, 0b101u);
    TagMask::SetFromFlags(&map, 0b10);
    EXPECT_EQ(map.bits, 0b111u) << "bits already set stay";
    // The top bit of the 32-bit flags must arrive as bit 31 alone; widening through a signed type
    // would also set the bits above it.
    EXPECT_EQ(TagMask::QuestFromFlags(0x80000000u).bits, 0x80000000u);
    EXPECT_EQ(map.category, TagCategories::Map());
}

TEST(TagCategories, TheThirtyTwoBitNameHashAndTheClamps) {
    EXPECT_EQ(TagHash32NoCase(""), 0x811c9dc5u);
    EXPECT_EQ(TagHash32NoCase("loot"), TagHash32NoCase("LOOT"));
    // The order is multiply, then XOR, with the letter folded to upper case first; the product
    // wraps at 32 bits. The other order gives another value for the same letter.
    EXPECT_EQ(TagHash32NoCase("a"), (0x811c9dc5u * 16777619u) ^ 'A');
    EXPECT_EQ(ClampUnit(-3.0f), -1.0f);
    EXPECT_EQ(ClampUnit(0.25f), 0.25f);
    EXPECT_EQ(ClampUnit(2.0f), 1.0f);
}

} // namespace
