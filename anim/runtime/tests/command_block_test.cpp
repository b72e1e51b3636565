/*
 * Tests the command block interpreter from its parts up: opcode names, operand locations, the walk
 * through a block, one real copy command, the bit helpers and the dispatch table. A command word
 * carries the opcode in its low byte and the number of operand words in its high byte, which lets
 * the walk step over commands it has no handler for. Custom handlers report through the global
 * g_recorder, so it must point to a live Recorder before a block that calls them runs.
 */
#include "anim/runtime/command_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CorvelAnim;

// Test doubles: custom handlers that record what they were given.
struct Recorder {
    std::vector<std::pair<uint32_t, uint16_t>> calls; // (entry, first operand)
    // Holds the base table of the latest call only, copied so that it can be checked after the
    // interpreter returns.
    BaseTable bases{};
};
Recorder* g_recorder = nullptr;

// A handler is not told its opcode, so each table entry gets its own instantiation that knows its
// number. It reads operand 0, so a command that reaches it needs at least one operand.
template <uint32_t Entry> void Record(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    g_recorder->calls.emplace_back(Entry, Operand(operands, 0));
    g_recorder->bases = *bases;
}

// The context points into itself, so a copy would still refer to the table of the original.
// Entries are null until a test fills them.
struct RecordingContext : CommandContext {
    CustomOpTable table{};
    RecordingContext() { customOps = &table; }
};

TEST(CommandBlock, OperationNames) {
    struct Case {
        uint16_t op;
        const char* name;
    } cases[] = {
        {0, "CorvelAnim::End"},
        {1, "CorvelAnim::INVALID"},
        {3, "CorvelAnim::INVALID"},
        {10, "CorvelAnim::INVALID"},
        {8, "CorvelAnim::CopyQuadwords"},
        {11, "CorvelAnim::CopyUniformDataToKeyCache"},
        {24, "CorvelAnim::ConstDecompressQuat48SmallestThree"},
        {31, "CorvelAnim::DecompressSpline"},
        {42, "CorvelAnim::SdkDrivers"},
        {53, "CorvelAnim::HierarchyCopyQuadwords"},
        {59, "CorvelAnim::ConvertJointParamsToMatrices4x4"},
        {60, "CorvelAnim::HierarchyEval"},
        {69, "CorvelAnim::ExpandValidChannelFactors"},
        {70, "INVALID"},
        {0x85, "INVALID"},
        {0xFFFF, "INVALID"},
    };
    for (const Case& c : cases) EXPECT_STREQ(CorvelAnim_OpName(c.op), c.name) << c.op;
    // Every name of 0-69 is distinct apart from the reserved ones.
    std::vector<std::string> seen;
    for (uint16_t op = 0; op < kOpCount; ++op) {
        const std::string name = CorvelAnim_OpName(op);
        // rfind with position 0 matches only at the start, so this is a prefix test. Reserved
        // opcodes below 70 carry the prefix too, while 70 and above give a bare INVALID.
        ASSERT_EQ(name.rfind("CorvelAnim::", 0), 0u) << op;
        if (name != "CorvelAnim::INVALID") {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
            seen.push_back(name);
        }
    }
    EXPECT_EQ(seen.size(), 70u - 7u); // 1, 3-7 and 10 are reserved
}

TEST(CommandBlock, Locations) {
    uint8_t a[64], b[64], c[64];
    BaseTable bases = CorvelAnim_MakeBaseTable(a, b, nullptr, c);
    // A location keeps its base number in the low two bits and a multiple of four above them: 7 is
    // base 3 plus 4, and 0x21 is base 1 plus 0x20.
    EXPECT_EQ(ResolveLocation(&bases, 7), c + 4);
    EXPECT_EQ(ResolveLocation(&bases, 0x21), b + 0x20);
    const uint16_t words[] = {0x0002, 0x0001, 0xFFFF};
    std::vector<uint8_t> big(65540);
    bases.base[2] = big.data();
    // The words 0x0002 and 0x0001 join to 0x00010002, which is base 2 at offset 0x10000. This is
    // out of reach for a 16-bit location, hence the large buffer.
    EXPECT_EQ(ResolveL32(&bases, words, 0), big.data() + 65536); // low word first
    EXPECT_EQ(Operand32(words, 1), 0xFFFF0001u);
    EXPECT_EQ(ResolveL16(&bases, words, 0), big.data()); // 2 & ~3 = 0
    uint8_t* second[4] = {a, b, nullptr, c};
    // The aligned form clears four bits, not two: 0x37 names base 3 and offset 0x30, where the
    // plain form would give 0x34.
    EXPECT_EQ(ResolveLocationAligned16(second, 0x37), c + 0x30);
    const uint16_t floatWords[] = {0, 0, 0, 0x0000, 0x3F80};
    // The float is split over operands 3 and 4, low half first: 0x3F800000 is 1.0.
    EXPECT_EQ(OperandFloat34(floatWords), 1.0f);
}

TEST(CommandBlock, EndsAtOpcodeZeroAndStepsOverUnhandledOpcodes) {
    Recorder recorder;
    g_recorder = &recorder;
    RecordingContext context;
    // Opcodes from 0x80 up index the custom table by opcode - 0x80, so 0x85 reaches entry 5 and
    // 0xFF entry 0x7F.
    context.table.entries[5] = &Record<5>;
    context.table.entries[0x7F] = &Record<0x7F>;
    uint8_t base1[16], base3[16];

    // Several operands below look like commands on purpose. 0x0201 is opcode 1 with two operands,
    // so the two 0x0185 words after it must be skipped as data; a wrong step length would show up
    // as extra calls.
    struct Case {
        const char* name;
        std::vector<uint16_t> block;
        std::vector<std::pair<uint32_t, uint16_t>> calls;
    } cases[] = {
        {"an empty block", {0x0000, 0x0185, 1}, {}},
        {"opcode 0 with operands still ends", {0x0300, 0x0185, 1, 0x0185, 2}, {}},
        {"custom 0x85 calls entry 5", {0x0185, 7, 0x0000}, {{5, 7}}},
        {"reserved and undispatched opcodes are stepped over by their length",
         {0x0201, 0x0185, 0x0185, 0x0103, 0x0185, 0x020A, 0,      0, 0x012A, 0x0185, 0x012B, 0,
          0x012D, 0,      0x012E, 0,      0x013C, 0,      0x0145, 0, 0x0046, 0x0185, 9,      0x0000},
         {{5, 9}}},
        {"opcodes 70-127 have no handler", {0x0146, 0x0185, 0x0250, 0, 0, 0x0185, 3, 0x0000}, {{5, 3}}},
        {"a null custom entry is stepped over", {0x0186, 1, 0x01FF, 4, 0x0000}, {{0x7F, 4}}},
    };
    for (const Case& c : cases) {
        recorder.calls.clear();
        // Base 3 is passed before base 1, and the block itself becomes base 0, so that operands
        // can address data stored inside it.
        CorvelAnim_ExecuteCommands(c.block.data(), base3, base1, &context);
        EXPECT_EQ(recorder.calls, c.calls) << c.name;
    }
    // The base table handed to handlers: block, base 1, null, base 3.
    const uint16_t block[] = {0x0185, 0, 0};
    CorvelAnim_ExecuteCommands(block, base3, base1, &context);
    EXPECT_EQ(recorder.bases.base[0], reinterpret_cast<const uint8_t*>(block));
    EXPECT_EQ(recorder.bases.base[1], base1);
    EXPECT_EQ(recorder.bases.base[2], nullptr);
    EXPECT_EQ(recorder.bases.base[3], base3);

    // No context (or a context without a table): custom opcodes are stepped over.
    recorder.calls.clear();
    CorvelAnim_ExecuteCommands(block, base3, base1, nullptr);
    CommandContext bare{nullptr};
    CorvelAnim_ExecuteCommands(block, base3, base1, &bare);
    EXPECT_TRUE(recorder.calls.empty());
    // An explicit table with another argument order.
    CorvelAnim_RunCommandList(&context.table, block, base3, base1, nullptr);
    // The table is given directly here, so the custom handler runs although the context is null.
    EXPECT_EQ(recorder.calls.size(), 1u);
    // The recorder is local to this test, and the global would dangle once it returns.
    g_recorder = nullptr;
}

TEST(CommandBlock, CopyQuadwordsLoadsAGroupBeforeStoring) {
    // Two buffers behind a table of second-level bases; the list rotates four slots of buffer A
    // (each destination is another pair's source) and copies one slot into buffer B.
    alignas(16) float bufferA[4][4], bufferB[4][4] = {};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) bufferA[i][k] = float(10 * i + k);
    }
    uint8_t* second[4] = {reinterpret_cast<uint8_t*>(bufferA), reinterpret_cast<uint8_t*>(bufferB), nullptr,
                          nullptr};
    // The words are pairs of destination and source, with the second-level base in the low bits.
    // Copying one pair at a time would spread slot 0 over all of A, so the rotation works only if
    // the group's four sources are loaded first. The copy into B is repeated to fill a second
    // group of four.
    const uint16_t list[] = {0x0010, 0x0000, 0x0020, 0x0010, 0x0030, 0x0020, 0x0000, 0x0030,  // rotate A
                             0x0011, 0x0030, 0x0011, 0x0030, 0x0011, 0x0030, 0x0011, 0x0030}; // A3 into B1
    alignas(8) uint8_t table[sizeof(second)];
    std::memcpy(table, second, sizeof(second));
    // Bases: 1 = the second-level table, 3 = the list.
    std::vector<uint16_t> block = {CommandWord(kOpHierarchyCopyQuadwords, 5), 8, 1, 0, 3, 0, 0};
    // The operands are the pair count, 8, and two 32-bit locations, low word first: base 1 for the
    // table and base 3 for the list, both at offset 0.
    CorvelAnim_ExecuteCommands(block.data(), const_cast<uint16_t*>(list), table, nullptr);
    for (int i = 0; i < 4; ++i) {
        const int from = (i + 3) % 4; // slot i received slot i - 1's old value
        EXPECT_EQ(bufferA[i][0], float(10 * from)) << i;
        EXPECT_EQ(bufferA[i][3], float(10 * from + 3)) << i;
    }
    // Groups run in order: the second reads A3 after the rotation, the old A2.
    EXPECT_EQ(bufferB[1][2], 22.0f);
}

TEST(CommandBlock, BitHelpers) {
    EXPECT_EQ(PopCount32(0), 0u);
    EXPECT_EQ(PopCount64(~uint64_t(0)), 64u);
    // For zero the scans return the width of the type, one more than any real bit position, so
    // callers can tell it from a found bit.
    EXPECT_EQ(HighestBit32(0), 32u);
    EXPECT_EQ(HighestBit32(0x80000000u), 31u);
    EXPECT_EQ(HighestBit64(0), 64u);
    EXPECT_EQ(HighestBit64(1), 0u);
    EXPECT_EQ(TrailingZeros64(0), 64u);
    EXPECT_EQ(TrailingZeros64(uint64_t(1) << 40), 40u);
    EXPECT_EQ(LeadingZeros8(0), 8u);
    EXPECT_EQ(LeadingZeros8(1), 7u);
    EXPECT_EQ(LeadingZeros16(0), 16u);
    EXPECT_EQ(LeadingZeros16(0x0100), 7u);
    const uint8_t bytes[] = {0xAB, 0xCD, 0xEF, 0x12};
    EXPECT_EQ(LoadBigEndianTop(bytes, 1), 0xAB000000u);
    // Bytes fill the word from the top and the rest stays zero, so the fourth byte, 0x12, does not
    // leak into a three-byte load.
    EXPECT_EQ(LoadBigEndianTop(bytes, 3), 0xABCDEF00u);
    EXPECT_EQ(LoadBigEndianTop(bytes, 4), 0xABCDEF12u);
    EXPECT_TRUE(IsFatal(kStatusOutOfWorkBuffer));
    EXPECT_FALSE(IsFatal(kStatusBadArgument));
    EXPECT_EQ(Clamp<int32_t>(-5, 0, 3), 0);
    EXPECT_EQ(Clamp<uint16_t>(9, 0, 3), 3);
}

TEST(CommandBlock, DispatchedOpcodes) {
    int dispatched = 0;
    // The loop runs over all 256 values so that a reserved or custom opcode wrongly marked as
    // dispatched would also change the total.
    for (uint32_t op = 0; op < 256; ++op)
        dispatched += CorvelAnim_OpIsDispatched(static_cast<uint8_t>(op)) ? 1 : 0;
    EXPECT_EQ(dispatched, 31 + 1 + 13); // 11-41, 44, 47-59
    // Opcode 42 has a name but no dispatch, so a valid name does not mean that a command is
    // executed.
    EXPECT_FALSE(CorvelAnim_OpIsDispatched(42));
    EXPECT_TRUE(CorvelAnim_OpIsDispatched(44));
    EXPECT_NE(CorvelAnim_OpHandler(kOpHierarchyCopyQuadwords), nullptr);
    // Custom opcodes have no built-in handler; theirs come from the custom table.
    EXPECT_EQ(CorvelAnim_OpHandler(0x90), nullptr);
}

} // namespace
