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

// Ids of constant names are compile-time constants.
constexpr StringHashId32 kFxTag("fxtag");
static_assert(kFxTag.id == 0x61973C7Cu);
static_assert(StringHashId64NoCase("abc") == StringHashId64("ABC"));

TEST(StringHash, AnimationTagIdsAndWidths) {
    const std::pair<const char*, uint32_t> tags[] = {
        {"fxtag", 0x61973C7C},     {"notransitiontag", 0xB88A96A7}, {"ignoreikfxtag", 0x671E6C65},
        {"grab left", 0x6D49038A}, {"grab right", 0x17D711B8},      {"allow branch", 0x6F6BF1A7},
    };
    for (const auto& [name, id] : tags) EXPECT_EQ(StringHashId32(name).id, id) << name;
    // The 32-bit form is not the low half of the 64-bit form.
    EXPECT_EQ(StringHash64("fxtag"), 0x019C7ED4FD9D7C7Cull);
    EXPECT_NE(static_cast<uint32_t>(StringHash64("fxtag")), StringHash32("fxtag"));
}

TEST(StringHash, IdForms) {
    EXPECT_EQ(StringHashId32("abc", 1).id, 0x9B0AA6F8u);
    EXPECT_EQ(StringHashId32NoCase("abc").id, 0x506FBDB4u);
    EXPECT_EQ(StringHashId32NoCase(nullptr, 7).id, 7u);
    EXPECT_EQ(StringHashId64NoCase("abc").id, 0x10106FBDB4u);
    EXPECT_EQ(StringHashId64NoCase("", 9).id, 9u);
    EXPECT_EQ(StringHashId64NoCaseN("abcdef", 2).id, StringHash64NoCase("ab"));
    EXPECT_EQ(StringHashId64NoCaseN("abc", 0).id, 0u);
    EXPECT_EQ(StringHashId64("abc").id, 0x18389993F5u);
    EXPECT_EQ(StringHashId64("").id, 0u);
    const char bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(StringHashId64(static_cast<const void*>(bytes), 3).id, 0x18389993F5u);
    uint32_t state = StringHash32NoCase("a");
    HashString32NoCase(&state, "BC");
    EXPECT_EQ(state, 0x506FBDB4u);
    uint64_t wide = 0;
    HashStringNoCaseN(&wide, "abcdef", 3);
    EXPECT_EQ(wide, 0x10106FBDB4u);
    uint64_t viaBytes = 0;
    HashBytes1(&viaBytes, 'a');
    HashBytes2(&viaBytes, 0x6362); // "bc"
    EXPECT_EQ(viaBytes, 0x18389993F5u);
}

} // namespace
