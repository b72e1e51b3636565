#include "core/text/string_hash.h"

#include <gtest/gtest.h>

namespace {

TEST(StringHash, KnownValues) {
    struct Case {
        const char* text;
        uint32_t h32, h32NoCase;
        uint64_t h64, h64NoCase;
    };
    const Case cases[] = {
        {"", 0, 0, 0, 0},
        {"a", 0x18270, 0x10050, 0x18270, 0x10050},
        {"abc", 0x589993F5, 0x506FBDB4, 0x18389993F5, 0x10106FBDB4},
        {"ABC", 0x506FBDB4, 0x506FBDB4, 0x10106FBDB4, 0x10106FBDB4},
        {"\xE9", 0x3AA7A, 0x3AA7A, 0x3AA7A, 0x3AA7A}, // bytes from 0x80 are unsigned and never folded
        {"\xC9", 0x3285A, 0x3285A, 0x3285A, 0x3285A},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringHash32(c.text), c.h32) << c.text;
        EXPECT_EQ(StringHash32NoCase(c.text), c.h32NoCase) << c.text;
        EXPECT_EQ(StringHash64(c.text), c.h64) << c.text;
        EXPECT_EQ(StringHash64NoCase(c.text), c.h64NoCase) << c.text;
    }
}

TEST(StringHash, SeedsContinuationAndBounds) {
    EXPECT_EQ(StringHash32("abc", 1), 0x9B0AA6F8u);
    uint64_t state = StringHash64("ab");
    EXPECT_EQ(state, 0x614F9F9u);
    HashString(&state, "c");
    EXPECT_EQ(state, 0x18389993F5u);

    EXPECT_EQ(StringHash64NoCaseN("abc", 2), StringHash64NoCase("ab"));
    EXPECT_EQ(StringHash64NoCaseN("abc", 0, 77), 77u);
    EXPECT_EQ(StringHash64NoCaseN("ab", 10), StringHash64NoCase("ab")); // the NUL ends it first

    uint64_t untouched = 5;
    HashString(&untouched, nullptr);
    HashStringNoCase(&untouched, "");
    EXPECT_EQ(untouched, 5u);
    EXPECT_EQ(StringHash64(nullptr, 9), 9u);
    EXPECT_EQ(StringHashId64(nullptr).id, 0u);

    const char bytes[] = {'a', 0, 'b'};
    EXPECT_NE(BytesHash64(bytes, 3), StringHash64("a")); // zero bytes count
    uint64_t viaBytes = 0;
    HashBytes4(&viaBytes, 0x00636261); // "abc\0", least significant byte first
    const char abc0[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(viaBytes, BytesHash64(abc0, 4));
    EXPECT_EQ(HashBytes8(0x6261), detail::HashRaw<uint32_t>("ab\0\0\0\0\0\0", 8, 0));
}

} // namespace
