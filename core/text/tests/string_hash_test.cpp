/*
 * Fixes the exact values of the string hashes in 32 and 64 bits, with and without case folding,
 * and of the id types built on them. Known values anchor the functions, static_asserts cover
 * evaluation by the compiler, and a large comparison holds the run-time path to the reference
 * path. A hash is also its own running state, so text may be hashed in pieces and a seed is simply
 * a starting state.
 */
#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(StringHash, KnownValues) {
    struct Case {
        const char* text;
        uint32_t h32, h32NoCase;
        uint64_t h64, h64NoCase;
    };
    // One-byte rows can be checked by hand: multiply by 0x401, then XOR with the result shifted
    // right by 6. For 'a', 0x61 * 0x401 = 0x18461, and 0x18461 ^ 0x611 = 0x18270. Folding goes to
    // upper case, which is why "ABC" has the same value in both columns.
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
    // Hashing "ab" and then "c" from that state equals hashing "abc" at once, since no closing
    // step is applied.
    uint64_t state = StringHash64("ab");
    EXPECT_EQ(state, 0x614F9F9u);
    HashString(&state, "c");
    EXPECT_EQ(state, 0x18389993F5u);

    EXPECT_EQ(StringHash64NoCaseN("abc", 2), StringHash64NoCase("ab"));
    // A bound of 0 reads nothing and gives back the seed.
    EXPECT_EQ(StringHash64NoCaseN("abc", 0, 77), 77u);
    EXPECT_EQ(StringHash64NoCaseN("ab", 10), StringHash64NoCase("ab")); // the NUL ends it first

    uint64_t untouched = 5;
    // Null and empty text both leave the state alone, so optional parts can be added without a
    // check.
    HashString(&untouched, nullptr);
    HashStringNoCase(&untouched, "");
    EXPECT_EQ(untouched, 5u);
    EXPECT_EQ(StringHash64(nullptr, 9), 9u);
    EXPECT_EQ(StringHashId64(nullptr).id, 0u);

    const char bytes[] = {'a', 0, 'b'};
    // The byte form goes by length, whereas the text form would stop at the zero after 'a'.
    EXPECT_NE(BytesHash64(bytes, 3), StringHash64("a")); // zero bytes count
    uint64_t viaBytes = 0;
    HashBytes4(&viaBytes, 0x00636261); // "abc\0", least significant byte first
    const char abc0[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(viaBytes, BytesHash64(abc0, 4));
    // Eight bytes, 0x61 and 0x62 followed by six zeros, hashed into a 32-bit result.
    EXPECT_EQ(HashBytes8(0x6261), detail::HashRaw<uint32_t>("ab\0\0\0\0\0\0", 8, 0));
}

// Ids of constant names are compile-time constants.
constexpr StringHashId32 kFxTag("fxtag");
// Fails the build, not a test run, if the function changes or can no longer be evaluated at
// compile time.
static_assert(kFxTag.id == 0x61973C7Cu);
// Holds because folding gives upper case; the plain hash of "abc" would not match.
static_assert(StringHashId64NoCase("abc") == StringHashId64("ABC"));

TEST(StringHash, AnimationTagIdsAndWidths) {
    // Ids as plain numbers, so a change to the hash shows up here even if all its forms change
    // together.
    const std::pair<const char*, uint32_t> tags[] = {
        {"fxtag", 0x61973C7C},     {"notransitiontag", 0xB88A96A7}, {"ignoreikfxtag", 0x671E6C65},
        {"grab left", 0x6D49038A}, {"grab right", 0x17D711B8},      {"allow branch", 0x6F6BF1A7},
    };
    for (const auto& [name, id] : tags) EXPECT_EQ(StringHashId32(name).id, id) << name;
    // The 32-bit form is not the low half of the 64-bit form.
    EXPECT_EQ(StringHash64("fxtag"), 0x019C7ED4FD9D7C7Cull);
    // The 64-bit state keeps the bits above 32 and shifts them back down, so the low halves part:
    // 0xFD9D7C7C here against 0x61973C7C.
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
    // The cast selects the form that takes raw bytes and a length.
    EXPECT_EQ(StringHashId64(static_cast<const void*>(bytes), 3).id, 0x18389993F5u);
    uint32_t state = StringHash32NoCase("a");
    // Continuing in the other case gives the hash of "abc" folded as a whole.
    HashString32NoCase(&state, "BC");
    EXPECT_EQ(state, 0x506FBDB4u);
    uint64_t wide = 0;
    HashStringNoCaseN(&wide, "abcdef", 3);
    EXPECT_EQ(wide, 0x10106FBDB4u);
    uint64_t viaBytes = 0;
    HashBytes1(&viaBytes, 'a');
    // The low byte goes first, so 0x6362 adds 'b' and then 'c'.
    HashBytes2(&viaBytes, 0x6362); // "bc"
    EXPECT_EQ(viaBytes, 0x18389993F5u);
}

// Run-time hashing takes its own path; it must give the constant evaluator's values bit for
// bit, in every form, for every byte value, seed and bound.
template <class T, bool kFold>
void ExpectSameAsReference(const std::string& text, T seed, ptrdiff_t maxLength) {
    T fast = detail::HashText<T, kFold>(text.c_str(), seed, maxLength);
    T reference = detail::HashTextReference<T, kFold>(text.c_str(), seed, maxLength);
    // ASSERT leaves just this helper, so the caller goes on to the other forms.
    ASSERT_EQ(fast, reference) << "fold " << kFold << ", " << text.size() << " bytes, seed " << seed
                               << ", bound " << maxLength;
}

void ExpectAllFormsSameAsReference(const std::string& text, uint64_t seed, ptrdiff_t maxLength) {
    // The 32-bit forms take the low half of the seed.
    ExpectSameAsReference<uint32_t, false>(text, static_cast<uint32_t>(seed), maxLength);
    ExpectSameAsReference<uint32_t, true>(text, static_cast<uint32_t>(seed), maxLength);
    ExpectSameAsReference<uint64_t, false>(text, seed, maxLength);
    ExpectSameAsReference<uint64_t, true>(text, seed, maxLength);
}

TEST(StringHash, RunTimePathMatchesConstantPath) {
    // Every byte alone, and every ordered pair, so each table entry and each neighbour meets.
    for (int a = 1; a < 256; ++a) {
        ExpectAllFormsSameAsReference(std::string(1, static_cast<char>(a)), 0, -1);
        for (int b = 1; b < 256; ++b) {
            std::string pair = {static_cast<char>(a), static_cast<char>(b)};
            // A seed of all ones makes the arithmetic overflow from the first byte; -1 stands for
            // no bound.
            ExpectAllFormsSameAsReference(pair, 0xFFFFFFFFFFFFFFFFull, -1);
        }
    }
    ExpectAllFormsSameAsReference("", 0, -1);
    ExpectAllFormsSameAsReference("", 123, 5);

    // Random texts over all non-zero bytes, up to long ones, with random seeds and bounds.
    std::mt19937_64 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) {
        // 1900 short texts of up to 63 bytes and 100 that may reach 4999.
        size_t length = i < 1900 ? random() % 64 : random() % 5000;
        std::string text(length, ' ');
        // Gives 1 to 255, so no text is cut short by a zero byte.
        for (char& c : text) c = static_cast<char>(1 + random() % 255);
        texts.push_back(std::move(text));
    }
    for (const std::string& text : texts) {
        uint64_t seed = (random() & 1) != 0 ? random() : 0;
        // No bound, nothing, one byte, exactly the length, past the terminator, and somewhere
        // within the text. The + 1 in the last also keeps the remainder defined for an empty text.
        const ptrdiff_t bounds[] = {-1,
                                    0,
                                    1,
                                    static_cast<ptrdiff_t>(text.size()),
                                    static_cast<ptrdiff_t>(text.size() + 3),
                                    static_cast<ptrdiff_t>(random() % (text.size() + 1))};
        for (ptrdiff_t bound : bounds) ExpectAllFormsSameAsReference(text, seed, bound);
    }

    // The public forms at run time against the values the compiler computed.
    constexpr uint64_t kMixed = StringHash64NoCase("R_System_PlayerCamera_grab_left_\x80\xff");
    constexpr uint32_t kMixed32 = StringHash32NoCase("R_System_PlayerCamera_grab_left_\x80\xff");
    // The letters have their case swapped, but the last two bytes stay the same, since bytes from
    // 0x80 are not folded.
    std::string mixed = "r_system_playercamera_GRAB_LEFT_\x80\xff";
    EXPECT_EQ(StringHash64NoCase(mixed.c_str()), kMixed);
    EXPECT_EQ(StringHash32NoCase(mixed.c_str()), kMixed32);
    EXPECT_EQ(StringHash64NoCaseN(mixed.c_str(), 1000), kMixed);
    EXPECT_EQ(StringHash64NoCase(static_cast<const char*>(nullptr), 3), 3u);
}

TEST(StringHash, BoundedFormsReadNothingPastTheBound) {
    // No terminator: the bound alone ends the text.
    auto buffer = std::make_unique<char[]>(3);
    std::memcpy(buffer.get(), "abc", 3);
    EXPECT_EQ(StringHash64NoCaseN(buffer.get(), 3), StringHash64NoCase("ABC"));
    // The reference path has to respect the bound too, because the comparisons above run it with
    // the same bounds.
    EXPECT_EQ((detail::HashTextReference<uint64_t, true>(buffer.get(), 0, 3)), StringHash64NoCase("ABC"));
    uint64_t state = 0;
    HashStringNoCaseN(&state, buffer.get(), 3);
    EXPECT_EQ(state, StringHash64NoCase("abc"));
}

} // namespace
