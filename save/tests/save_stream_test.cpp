// The byte stream's bounds and errors, and the spans of the shared save-state buffer.
#include "save/save_stream.h"

#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The stream is a single shared object, so it is reset before and after each test; a leftover
// error, counter or fill level would otherwise leak into the next one.
class SaveStreamTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        SaveData_ResetStream();
        ASSERT_NE(SaveData_Init(), nullptr);
    }
    void TearDown() override { SaveData_ResetStream(); }

    // Bound when the fixture is constructed, before SetUp runs, so the tests rely on reset and
    // init changing this object in place.
    SaveStream& stream = SaveData_Stream();
};

TEST_F(SaveStreamTest, SectionsCountWhatTheyMoveAndRefuseWhatDoesNotFit) {
    uint8_t buffer[8];
    // The limit takes exactly two 4-byte writes: 4 + 4 = 8 fills the section without an error, and
    // the ninth byte is the first to be refused.
    SaveData_OpenStream(kSaveSectionProgression, buffer, sizeof buffer);
    const uint32_t word = 0x11223344;
    SaveData_WriteBytes(&word, 4);
    SaveData_WriteBytes(&word, 4);
    EXPECT_EQ(stream.counter[1], 8u);
    EXPECT_EQ(stream.error, kSaveStreamOk);
    SaveData_WriteBytes(&word, 1);
    EXPECT_EQ(stream.error, kSaveStreamOverflow) << "one byte past the limit";
    EXPECT_EQ(stream.counter[1], 8u) << "a refused write moves nothing";
    SaveData_CloseStream();
    EXPECT_EQ(stream.cursor, nullptr);

    SaveData_ClearStreamError();
    // Reopens the bytes written above with a limit of 6: the first read takes 4 and leaves 2, so
    // the second 4-byte read cannot fit. Counters are kept per section, hence index 2 here and
    // index 1 above.
    SaveData_OpenStream(kSaveSectionWorldState, buffer, 6);
    uint32_t read = 0;
    SaveData_ReadBytes(&read, 4);
    EXPECT_EQ(read, word);
    uint32_t untouched = 0xCAFEF00D;
    SaveData_ReadBytes(&untouched, 4);
    EXPECT_EQ(stream.error, kSaveStreamUnderflow);
    EXPECT_EQ(untouched, 0xCAFEF00Du) << "a short read leaves the destination as it was";
    EXPECT_EQ(stream.counter[2], 4u);
}

TEST_F(SaveStreamTest, ASpanWritesOnlyWhileTheSharedBufferStaysBelowItsSize) {
    const uint8_t byte = 7;
    // The fill level must stay strictly below the size. From size - 2 one byte reaches size - 1
    // and is accepted; from size - 1 it would reach the size itself and is refused.
    for (const auto& [used, accepted] :
         {std::pair{kSaveSharedSize - 2, true}, std::pair{kSaveSharedSize - 1, false}}) {
        SaveData_ClearStreamError();
        SaveSpan_ResetBuffer();
        stream.sharedUsed = used;
        SaveSpan span{};
        SaveSpan_BeginWrite(&span);
        SaveData_WriteBytes(&byte, 1);
        EXPECT_EQ(span.count, accepted ? 1u : 0u) << used;
        EXPECT_EQ(stream.sharedUsed, accepted ? used + 1 : used) << used;
        EXPECT_EQ(stream.error, accepted ? kSaveStreamOk : kSaveStreamOverflow) << used;
        SaveSpan_Rewind(&span);
    }
}

struct ThreeSpans {
    SaveSpan spans[3];
};

// The walker gets no pointer to its spans, so it finds them here. Set this before the walker can
// run, because WalkThree dereferences it unconditionally.
ThreeSpans* g_three = nullptr;

void WalkThree(SaveSpanVisit visit, void* context) {
    for (SaveSpan& span : g_three->spans) visit(&span, context);
}

TEST_F(SaveStreamTest, ReleasingTheFirstOfThreeSpansMovesAndRewindsTheOthers) {
    ThreeSpans three{};
    g_three = &three;
    SaveSpan_SetWalker(&WalkThree);
    // Different lengths and fill bytes make a misplaced span visible. The spans start at offsets
    // 0, 5 and 8 and use 12 bytes in all.
    const std::vector<uint8_t> bytes[3] = {std::vector<uint8_t>(5, 0xA1), std::vector<uint8_t>(3, 0xB2),
                                           std::vector<uint8_t>(4, 0xC3)};
    for (int i = 0; i < 3; ++i) {
        SaveSpan_BeginWrite(&three.spans[i]);
        SaveData_WriteBytes(bytes[i].data(), static_cast<uint32_t>(bytes[i].size()));
    }
    SaveSpan_Rewind(&three.spans[2]);
    uint8_t partial;
    SaveSpan_SetCurrent(&three.spans[1]);
    SaveData_ReadBytes(&partial, 1); // a cursor away from its start
    SaveSpan_Rewind(&three.spans[1]);
    // Pushes the cursor off its start by hand; otherwise the rewind check below would pass even if
    // the release left cursors alone.
    three.spans[1].cursor += 1;

    // Dropping the first 5 bytes leaves 3 + 4 = 7, with the second span at offset 0 and the third
    // at offset 3.
    SaveSpan_Release(&three.spans[0]);
    EXPECT_EQ(stream.sharedUsed, 7u);
    EXPECT_EQ(three.spans[0].count, 0u);
    EXPECT_EQ(three.spans[1].start, stream.shared);
    EXPECT_EQ(three.spans[1].cursor, three.spans[1].start) << "moved spans are rewound";
    EXPECT_EQ(three.spans[2].start, stream.shared + 3);
    EXPECT_EQ(three.spans[2].cursor, three.spans[2].start);
    EXPECT_EQ(std::memcmp(three.spans[1].start, bytes[1].data(), 3), 0);
    EXPECT_EQ(std::memcmp(three.spans[2].start, bytes[2].data(), 4), 0);
    g_three = nullptr;
}

TEST_F(SaveStreamTest, AReadPastASpansBytesFailsAndLeavesTheDestination) {
    SaveSpan span{};
    const uint16_t two = 0x0102;
    // Two bytes against a 4-byte read: no partial copy is made and the cursor does not advance.
    SaveSpan_Assign(&span, sizeof two, &two);
    SaveSpan_SetCurrent(&span);
    uint32_t destination = 0xDDDDDDDD;
    SaveData_ReadBytes(&destination, 4);
    EXPECT_EQ(stream.error, kSaveStreamUnderflow);
    EXPECT_EQ(destination, 0xDDDDDDDDu);
    EXPECT_EQ(span.cursor, span.start);
}

TEST_F(SaveStreamTest, SpansTravelThroughASectionAndBack) {
    SaveSpan written{};
    // sizeof counts the terminating zero, so 12 bytes travel and the string comparison below finds
    // its end.
    const char text[] = "level block";
    SaveSpan_Assign(&written, sizeof text, text);
    uint8_t section[64];
    SaveData_OpenStream(kSaveSectionMain, section, sizeof section);
    SaveSpan_WriteToSave(&written);
    EXPECT_EQ(stream.counter[0], sizeof text);
    SaveData_CloseStream();

    SaveSpan_ResetBuffer();
    // The limit equals the block's size, so the first read uses up the section and one more byte
    // underflows.
    SaveData_OpenStream(kSaveSectionMain, section, sizeof text);
    SaveSpan read{};
    SaveSpan_ReadFromSave(&read, sizeof text);
    ASSERT_EQ(stream.error, kSaveStreamOk);
    EXPECT_EQ(read.count, sizeof text);
    EXPECT_STREQ(reinterpret_cast<const char*>(read.start), text);
    SaveSpan past{};
    SaveSpan_ReadFromSave(&past, 1);
    EXPECT_EQ(stream.error, kSaveStreamUnderflow);
    EXPECT_EQ(past.start, nullptr) << "nothing is kept for bytes the section did not have";
    EXPECT_EQ(stream.sharedUsed, sizeof text);
}

} // namespace
