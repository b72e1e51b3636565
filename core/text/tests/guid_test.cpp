/*
 * Checks GUIDs as text, as freshly created values and as hashes of names, then the fixed-capacity
 * lists built from them. The four constants serve as distinct entries, and Text and ListOf turn
 * them into the forms that the tests compare. Two rules recur: a failed single parse leaves its
 * target untouched, whereas a failed list parse keeps what it had read. Many checks look at
 * entries beyond count, because the list functions differ in whether they clear them.
 */
#include "core/text/guid.h"

#include "core/text/string_hash.h"
#include "shim/win32/uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const Guid kA{0x1B4E28BA, 0x2FA111D2, 0x883F0016, 0xD3CCA427};
const Guid kB{0x00000001, 0x00020003, 0x00040005, 0x00060007};
const Guid kC{0xFFFFFFFF, 0xABCDEF01, 0x23456789, 0x0A0B0C0D};
const Guid kD{0xDEADBEEF, 0, 0, 1};

std::string Text(const Guid& guid) {
    char buffer[kGuidTextSize];
    guid.ToString(buffer);
    return buffer;
}

GuidList ListOf(std::initializer_list<Guid> guids) {
    // Starts zeroed, so entries beyond count are all-zero GUIDs. The answer of GuidList_Append is
    // not looked at, so the input must stay within the capacity.
    GuidList list{};
    for (const Guid& g : guids) GuidList_Append(&list, g);
    return list;
}

TEST(Guid, TextLayoutAndRoundTrip) {
    // w1 and w2 each split into two groups of four digits, and the low half of w2 joins w3 in the
    // last group: 0016 and D3CCA427.
    EXPECT_EQ(Text(kA), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(Text(kC), "FFFFFFFF-ABCD-EF01-2345-67890A0B0C0D");
    std::mt19937 random(9);
    for (int i = 0; i < 200; ++i) {
        Guid guid{static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                  static_cast<uint32_t>(random()), static_cast<uint32_t>(random())};
        std::string text = Text(guid);
        Guid parsed{};
        ASSERT_TRUE(Guid_FromString(&parsed, text.c_str()));
        EXPECT_EQ(parsed, guid);
        for (char& c : text) c = static_cast<char>(std::tolower(c));
        Guid lower{};
        ASSERT_TRUE(Guid_FromString(&lower, text.c_str()));
        EXPECT_EQ(lower, guid);
    }
}

TEST(Guid, ParsingIsLenientButNeverReadsPastTheText) {
    Guid guid{};
    EXPECT_TRUE(Guid_FromString(&guid, "1234567g-0000-0000-0000-000000000000"));
    EXPECT_EQ(guid.w0, 0x12345670u); // a non-hex digit reads as 0
    // Only the positions of the separators matter (8, 13, 18 and 23), not which characters stand
    // there.
    EXPECT_TRUE(Guid_FromString(&guid, "00000001x0002y0003z0004w000500000006"));
    EXPECT_EQ(guid, (Guid{1, 0x00020003, 0x00040005, 0x00000006}));

    const Guid before = kB;
    guid = before;
    EXPECT_FALSE(Guid_FromString(&guid, ""));
    EXPECT_EQ(guid, before);
    // A short text at the very end of a buffer: nothing past its NUL is touched (ASan checks).
    std::vector<char> shortText(std::begin("1B4E28BA-2FA1"), std::end("1B4E28BA-2FA1"));
    EXPECT_FALSE(Guid_FromString(&guid, shortText.data()));
    EXPECT_EQ(guid, before);
}

TEST(Guid, CreationMapsTheUuidBytesToWords) {
    // Data1 = 0x1B4E28BA, Data2 = 0x2FA1, Data3 = 0x41D2 (version 4), Data4 = 88 3F 00 16 D3 CC A4 27.
    const uint8_t bytes[16] = {0xBA, 0x28, 0x4E, 0x1B, 0xA1, 0x2F, 0xD2, 0x41,
                               0x88, 0x3F, 0x00, 0x16, 0xD3, 0xCC, 0xA4, 0x27};
    win32::InjectUuidBytes(bytes);
    Guid guid = Guid_Create();
    EXPECT_EQ(Text(guid), "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");

    Guid first = Guid_Create();
    Guid second = Guid_Create();
    EXPECT_NE(first, second);
    // The version is the top digit of the low half of w1: in 0x2FA141D2 that half is 41D2, so it
    // is 4. The variant is the top two bits of w2: 0x883F0016 starts with binary 10, which is 2.
    EXPECT_EQ((first.w1 >> 12) & 0xF, 4u); // version 4
    EXPECT_EQ(first.w2 >> 30, 2u);         // RFC variant

    win32::InjectUuidBytes(nullptr); // the generator fails
    EXPECT_EQ(Guid_Create(), Guid{});
}

TEST(Guid, NameBasedAndHash) {
    // SHA-1("") and MD5("") read as big-endian words.
    Guid md5 = Guid_FromNameMd5("");
    EXPECT_EQ(md5, (Guid{0xd41d8cd9, 0x8f00b204, 0xe9800998, 0xecf8427e}));
    EXPECT_EQ(Guid_FromNameMd5("abc"), (Guid{0x90015098, 0x3cd24fb0, 0xd6963f7d, 0x28e17f72}));
    // SHA-1 over the 16 namespace bytes in memory order, then the name.
    const Guid nameSpace{0x64636261, 0, 0, 0}; // "abcd" followed by twelve zero bytes
    Guid a = Guid_FromNameSha1(nameSpace, "x");
    Guid b = Guid_FromNameSha1(nameSpace, "y");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, Guid_FromNameSha1(nameSpace, "x"));

    EXPECT_EQ(Guid_Hash(kA), BytesHash64(&kA, 16));
    uint8_t memoryOrder[16];
    std::memcpy(memoryOrder, &kA, 16);
    EXPECT_EQ(memoryOrder[0], 0xBA); // w0's least significant byte first
    EXPECT_EQ(Guid_Hash(kA), BytesHash64(memoryOrder, 16));
}

TEST(GuidList, TextRoundTripWithAnySeparator) {
    GuidList list = ListOf({kA, kB});
    char text[kGuidListTextSize];
    ASSERT_TRUE(GuidList_ToString(list, text, sizeof text));
    // 36 + 1 + 36 characters; the NUL makes it 74, so the 73 bytes offered further down are too
    // few.
    EXPECT_EQ(std::strlen(text), 73u);
    EXPECT_EQ(text[36], '.');
    GuidList parsed;
    EXPECT_TRUE(GuidList_Parse(&parsed, text));
    EXPECT_TRUE(GuidList_Equals(parsed, list));
    text[36] = '/';
    EXPECT_TRUE(GuidList_Parse(&parsed, text));
    EXPECT_TRUE(GuidList_Equals(parsed, list));
    EXPECT_EQ(parsed.entries[2], Guid{}); // beyond count: zero

    EXPECT_TRUE(GuidList_ToString(GuidList{}, text, 1));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(GuidList_ToString(list, text, 73)); // needs 74
    EXPECT_STREQ(text, "");
}

TEST(GuidList, ParseStopsAtACutTextAndAtCapacity) {
    GuidList list;
    std::string text = Text(kA) + "." + Text(kB).substr(0, 20);
    EXPECT_FALSE(GuidList_Parse(&list, text.c_str()));
    // The GUIDs read before the cut are kept, so a false answer does not mean an empty list.
    EXPECT_EQ(list.count, 1u);
    EXPECT_FALSE(GuidList_Parse(&list, (Text(kA) + ".").c_str())); // ends right after a separator
    EXPECT_EQ(list.count, 1u);

    std::string many = Text(kA);
    // Makes 26 GUIDs in all, more than the list holds; parsing stops when it is full.
    for (int i = 0; i < 25; ++i) {
        many += '.';
        many += Text(kB);
    }
    EXPECT_FALSE(GuidList_Parse(&list, many.c_str()));
    EXPECT_EQ(list.count, kGuidListCapacity);
}

TEST(GuidList, OperationsAndCapacity) {
    GuidList list = GuidList_FromGuid(kA);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(GuidList_Last(list), kA);
    GuidList two = GuidList_Concat(list, kB);
    EXPECT_EQ(two.count, 2u);
    EXPECT_EQ(GuidList_Last(two), kB);
    GuidList four = GuidList_Concat(two, two);
    EXPECT_EQ(four.count, 4u);
    // Source and target share one count here: the number to add has to be fixed before the first
    // append, or the copy would chase its own growth until the list is full.
    EXPECT_TRUE(GuidList_AppendList(&four, four)); // appending a list to itself
    EXPECT_EQ(four.count, 8u);

    EXPECT_FALSE(GuidList_Equals(GuidList_FromGuid(kA), two)); // same first entry, other count
    EXPECT_EQ(GuidList_Hash(GuidList{}), 0u);
    // Two entries of 16 bytes: unused entries do not enter the hash, so lists with different
    // leftovers can still hash alike.
    EXPECT_EQ(GuidList_Hash(two), BytesHash64(two.entries, 32));

    GuidList assigned = ListOf({kC, kC, kC});
    // GuidList_Assign writes only the used entries, while GuidList_Copy further down replaces the
    // rest too, here with zeros. Code that reads entries beyond count therefore depends on which
    // one was called.
    GuidList_Assign(&assigned, GuidList_FromGuid(kD));
    EXPECT_EQ(assigned.count, 1u);
    EXPECT_EQ(assigned.entries[1], kC); // the rest stays as it was
    GuidList copied = ListOf({kC, kC, kC});
    GuidList_Copy(&copied, GuidList_FromGuid(kD));
    EXPECT_EQ(copied.entries[1], Guid{});

    GuidList full{};
    for (uint32_t i = 0; i < kGuidListCapacity; ++i) EXPECT_TRUE(GuidList_Append(&full, kA));
    EXPECT_FALSE(GuidList_Append(&full, kB));
    EXPECT_EQ(full.count, kGuidListCapacity);
}

TEST(GuidList, PackedArraysAreCheckedAgainstTheirSize) {
    uint8_t packed[4 + 3 * 16 + 1]; // unaligned GUIDs after the count, as in package data
    uint32_t count = 3;
    std::memcpy(packed, &count, 4);
    std::memcpy(packed + 4, &kA, 16);
    std::memcpy(packed + 20, &kB, 16);
    std::memcpy(packed + 36, &kC, 16);
    // 4 + 3 * 16 = 52 bytes is the exact need, so 51 must be refused whole rather than give two
    // entries.
    GuidList list = GuidList_FromArray(packed, 52);
    EXPECT_TRUE(GuidList_Equals(list, ListOf({kA, kB, kC})));
    EXPECT_EQ(GuidList_FromArray(packed, 51).count, 0u); // the count runs past the data
    count = 0;
    std::memcpy(packed, &count, 4);
    EXPECT_EQ(GuidList_FromArray(packed, 52).count, 0u);
    count = 0xFFFFFFFF;
    std::memcpy(packed, &count, 4);
    GuidList unchanged = GuidList_FromGuid(kD);
    EXPECT_FALSE(GuidList_AppendArray(&unchanged, packed, 52));
    EXPECT_EQ(unchanged.count, 1u);
}

TEST(GuidList, CollapseRepeats) {
    struct Case {
        std::initializer_list<Guid> input, output;
    };
    // A run goes only when it directly repeats the run before it: B, C, B, C shrinks to B, C,
    // while A, B, A, C stays because the two A entries are not adjacent. Longer chains shrink
    // fully, as three times A, B leaves one.
    const Case cases[] = {
        {{kA, kB, kC, kB, kC, kD}, {kA, kB, kC, kD}},
        {{kA, kB, kB}, {kA, kB}},
        {{kA, kB, kA, kC}, {kA, kB, kA, kC}},
        {{kA, kB, kA, kB, kA, kB}, {kA, kB}},
        {{kA, kA, kA}, {kA}},
        {{}, {}},
        {{kA}, {kA}},
    };
    for (const Case& c : cases) {
        GuidList result = GuidList_CollapseRepeats(ListOf(c.input));
        EXPECT_TRUE(GuidList_Equals(result, ListOf(c.output))) << result.count;
        // Entries freed by the shrinking must be cleared, not just left beyond count.
        for (uint32_t i = result.count; i < kGuidListCapacity; ++i) EXPECT_EQ(result.entries[i], Guid{});
    }
}

} // namespace
