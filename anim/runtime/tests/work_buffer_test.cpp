/*
 * Drives the work buffer through short hand-worked cases and compares the returned offsets, both
 * ends and the record index with fixed numbers. Low blocks grow up from offset 0 and high blocks
 * down from the top, each size rounded up to 16 bytes. Plain allocations and frees run from a
 * table of steps; the other tests call the buffer directly for the record limit, placed blocks,
 * groups, merging and printing. State carries over from one call to the next on the same fixture,
 * so an added or removed allocation shifts the offsets expected after it.
 */
#include "anim/runtime/work_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CorvelAnim;

// One past the last byte, 0x20000 or 131072: two blocks of 0x10000 fill the buffer exactly.
constexpr uint64_t kWorkBufferTop = kWorkBufferBytes;
constexpr int64_t kWorkBufferFails = -1;

// The buffer works on the arrays beside it, so a copied Fixture would still point into the first
// one. The arrays are not cleared before the init call, so the tests do not rely on zeroed memory.
struct Fixture {
    alignas(16) uint8_t memory[kWorkBufferBytes];
    alignas(8) uint8_t records[kWorkBufferRecordAreaBytes];
    WorkBuffer wb;
    Fixture() { CorvelAnim_WorkBufferInit(&wb, memory, records); }
    // Null becomes -1 because offset 0 is a valid result.
    int64_t Offset(const void* p) const {
        return p == nullptr ? kWorkBufferFails : static_cast<const uint8_t*>(p) - memory;
    }
};

// One step of a sequence: 'L' low (bytes), 'H' high (bytes), 'F' free (offset); then the
// expected result (offset, or 1/0 for frees) and both ends afterwards.
struct Step {
    char op;
    uint64_t arg;
    int64_t expect;
    // Compared after refused steps too, where they must equal the values of the step before.
    uint64_t lowEnd, highStart;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

TEST(WorkBuffer, AllocationAndFreeSequences) {
    // In the first sequence 17 bytes take 32, so the block at 16 ends at 48. In the hole sequence
    // the 16 bytes allocated after the free go to 96, not into the hole at 32..64, because a plain
    // low allocation starts at the low end. Freeing 96 then gives 96, the end of the block at 64,
    // and freeing 64 falls past the hole to 32.
    const Sequence sequences[] = {
        {"one byte takes sixteen", {{'L', 1, 0, 16, kWorkBufferTop}, {'L', 17, 16, 48, kWorkBufferTop}}},
        {"the whole buffer from the top",
         {{'H', kWorkBufferTop, 0, 0, 0},
          {'L', 16, kWorkBufferFails, 0, 0},
          {'H', 1, kWorkBufferFails, 0, 0},
          {'F', 0, 1, 0, kWorkBufferTop}}},
        {"a freed middle block stays a hole until the top goes",
         {{'L', 32, 0, 32, kWorkBufferTop},
          {'L', 32, 32, 64, kWorkBufferTop},
          {'L', 32, 64, 96, kWorkBufferTop},
          {'F', 32, 1, 96, kWorkBufferTop},
          {'L', 16, 96, 112, kWorkBufferTop},
          {'F', 96, 1, 96, kWorkBufferTop},
          {'F', 64, 1, 32, kWorkBufferTop}, // back to the end of the highest remaining block, not the hole
          {'F', 0, 1, 0, kWorkBufferTop}}},
        {"high blocks free from the lowest",
         {{'H', 16, kWorkBufferTop - 16, 0, kWorkBufferTop - 16},
          {'H', 32, kWorkBufferTop - 48, 0, kWorkBufferTop - 48},
          {'H', 16, kWorkBufferTop - 64, 0, kWorkBufferTop - 64},
          {'F', kWorkBufferTop - 48, 1, 0, kWorkBufferTop - 64}, // a middle one: the start stays
          {'F', kWorkBufferTop - 64, 1, 0, kWorkBufferTop - 16}, // the lowest: up to the next one
          {'F', kWorkBufferTop - 16, 1, 0, kWorkBufferTop}}},
        {"frees that start no block change nothing",
         {{'L', 64, 0, 64, kWorkBufferTop},
          {'F', 16, 0, 64, kWorkBufferTop}, // inside the block
          {'F', 64, 0, 64, kWorkBufferTop}, // past it
          {'H', 32, kWorkBufferTop - 32, 64, kWorkBufferTop - 32},
          {'F', kWorkBufferTop - 16, 0, 64, kWorkBufferTop - 32},
          {'F', 0, 1, 0, kWorkBufferTop - 32},
          {'F', 0, 0, 0, kWorkBufferTop - 32}}}, // twice
        {"the two ends meet exactly",
         {{'L', 0x10000, 0, 0x10000, kWorkBufferTop},
          {'H', 0x10000, 0x10000, 0x10000, 0x10000},
          {'L', 1, kWorkBufferFails, 0x10000, 0x10000},
          {'H', 1, kWorkBufferFails, 0x10000, 0x10000}}},
        {"a zero-byte block shares its offset with the next; the first is found first",
         {{'L', 0, 0, 0, kWorkBufferTop},
          {'L', 16, 0, 16, kWorkBufferTop},
          {'F', 0, 1, 16, kWorkBufferTop},
          {'F', 0, 1, 0, kWorkBufferTop}}},
        {"sizes past the buffer",
         {{'L', kWorkBufferTop + 1, kWorkBufferFails, 0, kWorkBufferTop},
          {'H', ~uint64_t(0), kWorkBufferFails, 0, kWorkBufferTop}}},
    };
    for (const Sequence& s : sequences) {
        // A new buffer for each sequence, so the first step always starts from ends 0 and
        // kWorkBufferTop.
        Fixture f;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            int64_t got = 0;
            if (step.op == 'L')
                got = f.Offset(CorvelAnim_WorkBufferAllocLow(&f.wb, step.arg, kKindJointParams, 0, 1));
            if (step.op == 'H')
                got = f.Offset(CorvelAnim_WorkBufferAllocHigh(&f.wb, step.arg, kKindKeyCache, 1));
            if (step.op == 'F') got = CorvelAnim_WorkBufferFree(&f.wb, step.arg) ? 1 : 0;
            // These checks do not stop the run, so one wrong step may be followed by others that
            // fail only because of it; read the first one reported.
            EXPECT_EQ(got, step.expect) << s.name << ", step " << i;
            EXPECT_EQ(f.wb.lowEnd, step.lowEnd) << s.name << ", step " << i;
            EXPECT_EQ(f.wb.highStart, step.highStart) << s.name << ", step " << i;
        }
    }
}

TEST(WorkBuffer, SixtyFourRecordsAtMost) {
    Fixture f;
    // 32 low and 32 high blocks draw on one pool of 64 records. They use only 1024 bytes, so the
    // refusals below come from the record count and not from space.
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(CorvelAnim_WorkBufferAllocLow(&f.wb, 16, kKindScalar, 0, 1), nullptr);
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(CorvelAnim_WorkBufferAllocHigh(&f.wb, 16, kKindKeyCache, 1), nullptr);
    EXPECT_EQ(CorvelAnim_WorkBufferAllocLow(&f.wb, 16, kKindScalar, 0, 1), nullptr);
    EXPECT_EQ(CorvelAnim_WorkBufferAllocHigh(&f.wb, 16, kKindScalar, 1), nullptr);
    EXPECT_EQ(CorvelAnim_WorkBufferAllocLowAt(&f.wb, 0x8000, 16, 0, 1), nullptr);
    const WorkBufferGroupRequest one{0, 16, 0, 1, 0, kKindScalar};
    EXPECT_EQ(CorvelAnim_WorkBufferAllocLowGroup(&f.wb, &one, 1, 1), nullptr);
    EXPECT_EQ(CorvelAnim_WorkBufferTotalBytes(&f.wb), 64u * 16);
    // 31 * 16 = 496 is the last low block. Freeing it returns one record to the pool, which the
    // next allocation can take.
    ASSERT_TRUE(CorvelAnim_WorkBufferFree(&f.wb, 31 * 16));
    EXPECT_NE(CorvelAnim_WorkBufferAllocLow(&f.wb, 16, kKindScalar, 0, 1), nullptr);

    CorvelAnim_WorkBufferReset(&f.wb);
    EXPECT_EQ(f.wb.lowCount + f.wb.highCount, 0u);
    // Offset 0 shows that the reset moved the low end back as well as emptying the index.
    EXPECT_EQ(f.Offset(CorvelAnim_WorkBufferAllocLow(&f.wb, 16, kKindScalar, 0, 1)), 0);

    // Without a record area nothing can be allocated.
    CorvelAnim_WorkBufferInit(&f.wb, f.memory, nullptr);
    // Plenty of bytes are free here; it is the lack of records that must make each call fail
    // cleanly, the free included.
    EXPECT_EQ(CorvelAnim_WorkBufferAllocLow(&f.wb, 16, kKindScalar, 0, 1), nullptr);
    EXPECT_EQ(CorvelAnim_WorkBufferAllocHigh(&f.wb, 16, kKindScalar, 1), nullptr);
    EXPECT_FALSE(CorvelAnim_WorkBufferFree(&f.wb, 0));
}

TEST(WorkBuffer, PlacedAllocationsKeepAddressOrder) {
    Fixture f;
    // Covers 64..96 and leaves 0..64 as a gap, which the next placed block uses.
    ASSERT_NE(CorvelAnim_WorkBufferAllocLowAt(&f.wb, 64, 32, 5, 2), nullptr);
    EXPECT_EQ(f.wb.lowEnd, 96u);
    EXPECT_EQ(f.Offset(CorvelAnim_WorkBufferAllocLowAt(&f.wb, 16, 32, 0, 1)), 16); // below: inserted first
    EXPECT_EQ(f.wb.lowEnd, 96u);
    // 32..80 would cut into 16..48 and 64..96. The index checks that follow also show that the
    // refused call inserted nothing.
    EXPECT_EQ(CorvelAnim_WorkBufferAllocLowAt(&f.wb, 32, 48, 0, 1), nullptr); // overlaps both
    EXPECT_EQ(f.wb.index[0]->offset, 16u);
    EXPECT_EQ(f.wb.index[1]->offset, 64u);
    EXPECT_EQ(f.wb.index[1]->kind, uint64_t(kKindJointParams)); // placed low blocks record kind 0
    EXPECT_EQ(f.wb.index[1]->first, 5u);

    // Covers 0x1F000..0x1F100, with instance 3 so that the record can be told from the one placed
    // above it.
    ASSERT_NE(CorvelAnim_WorkBufferAllocHighAt(&f.wb, 0x1F000, 256, kKindKeyCache, 0, 1, 3), nullptr);
    EXPECT_EQ(f.wb.highStart, 0x1F000u);
    EXPECT_NE(CorvelAnim_WorkBufferAllocHighAt(&f.wb, 0x1FF00, 16, kKindScalar, 0, 1, 0),
              nullptr); // above it
    EXPECT_EQ(f.wb.highStart, 0x1F000u);
    EXPECT_EQ(CorvelAnim_WorkBufferAllocHighAt(&f.wb, 0x1F080, 16, kKindScalar, 0, 1, 0),
              nullptr); // overlaps
    EXPECT_EQ(CorvelAnim_WorkBufferAllocHighAt(&f.wb, 80, 16, kKindScalar, 0, 1, 0),
              nullptr); // below low end
    // Only 8 bytes remain from this offset, so 16 do not fit.
    EXPECT_EQ(CorvelAnim_WorkBufferAllocHighAt(&f.wb, kWorkBufferTop - 8, 16, kKindScalar, 0, 1, 0),
              nullptr); // past the end
    // High records sit at the back of the index in address order, so the lowest is furthest from
    // the end even though it was placed first.
    EXPECT_EQ(f.wb.index[f.wb.capacity - 2]->offset, 0x1F000u);
    EXPECT_EQ(f.wb.index[f.wb.capacity - 1]->offset, 0x1FF00u);
    EXPECT_EQ(f.wb.index[f.wb.capacity - 2]->instance, 3u);

    // Look-ups by start, by containment and by ordinal.
    EXPECT_EQ(CorvelAnim_WorkBufferFind(&f.wb, 64), 1u);
    EXPECT_EQ(CorvelAnim_WorkBufferFind(&f.wb, 70), kWorkBufferNotFound);
    EXPECT_EQ(CorvelAnim_WorkBufferFindContaining(&f.wb, 70), 1u);
    // 50 lies between the blocks 16..48 and 64..96.
    EXPECT_EQ(CorvelAnim_WorkBufferFindContaining(&f.wb, 50), kWorkBufferNotFound); // the gap
    // An ordinal counts live records, low ones first, and skips the empty middle of the index: two
    // low and one high come before this block, giving 3, while its index entry is capacity - 1.
    EXPECT_EQ(CorvelAnim_WorkBufferFindOrdinal(&f.wb, 0x1FF00), 3u);
    EXPECT_EQ(CorvelAnim_WorkBufferFindContainingOrdinal(&f.wb, 0x1F0F0), 2u);
    EXPECT_EQ(CorvelAnim_WorkBufferFindContainingRecord(&f.wb, 0x1F0F0)->offset, 0x1F000u);
    // The block ends at 0x1F100, so 0x1F100 - 0x1F0F0 leaves 16. An address in no block gives 0,
    // as the next line shows.
    EXPECT_EQ(CorvelAnim_WorkBufferBytesToEnd(&f.wb, f.memory + 0x1F0F0), 16u);
    EXPECT_EQ(CorvelAnim_WorkBufferBytesToEnd(&f.wb, f.memory + 0x8000), 0u);
}

TEST(WorkBuffer, GroupsAndRuns) {
    Fixture f;
    // The sizes round to 112, 16 and 64, so one instance takes 192 bytes and two take 384. Within
    // an instance the blocks start at 0, 112 and 128; the offsets below are built from these.
    const WorkBufferGroupRequest slot[] = {{0, 100, 0, 2, 0, kKindJointParams},
                                           {0, 8, 0, 2, 0, kKindFloatChannel},
                                           {0, 64, 0, 0, 0, kKindBlendState}};
    uint8_t* low = static_cast<uint8_t*>(CorvelAnim_WorkBufferAllocLowGroup(&f.wb, slot, 3, 2));
    ASSERT_EQ(low, f.memory);
    EXPECT_EQ(f.wb.lowCount, 6u);
    EXPECT_EQ(f.wb.lowEnd, 2u * (112 + 16 + 64));
    // Records are laid out instance by instance: entries 0 to 2 are instance 0, and entry 3 opens
    // instance 1 at 192.
    EXPECT_EQ(f.wb.index[3]->offset, 192u);
    EXPECT_EQ(f.wb.index[3]->instance, 1u);
    EXPECT_EQ(f.wb.index[4]->kind, uint64_t(kKindFloatChannel));

    // A high group is also laid out upward from its lowest address, so the first request of
    // instance 0 lies at the new highStart and instance 1 ends at the top.
    uint8_t* high = static_cast<uint8_t*>(CorvelAnim_WorkBufferAllocHighGroup(&f.wb, slot, 3, 2));
    ASSERT_EQ(high, f.memory + kWorkBufferTop - 384);
    EXPECT_EQ(f.wb.highStart, kWorkBufferTop - 384);
    EXPECT_EQ(f.wb.index[f.wb.capacity - 6]->offset, kWorkBufferTop - 384);
    EXPECT_EQ(f.wb.index[f.wb.capacity - 1]->instance, 1u);

    // By kind: downward meets the high copy first, upward the low one; bounds skip.
    EXPECT_EQ(CorvelAnim_WorkBufferFindOffsetByKindDown(&f.wb, kKindBlendState, 0, kWorkBufferNoBound),
              kWorkBufferTop - 384 + 128);
    // The bound rules out the high copy, whose block lies at the bound + 128, so the search goes
    // on down to the low copy at 128.
    EXPECT_EQ(CorvelAnim_WorkBufferFindOffsetByKindDown(&f.wb, kKindBlendState, 0, kWorkBufferTop - 384),
              128u);
    // Instance 1 starts at 192 and its third block 128 further on, at 320. Passing 320 as the
    // bound skips that block itself, and the search moves on to the high copy at 384 - 320 = 64
    // bytes below the top.
    EXPECT_EQ(CorvelAnim_WorkBufferFindOffsetByKindUp(&f.wb, kKindBlendState, 1, kWorkBufferNoBound), 320u);
    EXPECT_EQ(CorvelAnim_WorkBufferFindOffsetByKindUp(&f.wb, kKindBlendState, 1, 320), kWorkBufferTop - 64);
    EXPECT_EQ(CorvelAnim_WorkBufferFindByKindUp(&f.wb, kKindScalar, 0, kWorkBufferNoBound), nullptr);

    // A run must lie in one half; the low run ending at the top moves the end back.
    EXPECT_FALSE(CorvelAnim_WorkBufferFreeRun(&f.wb, 192, 4));
    // From 192 on the low half has three records, at 192, 304 and 320. The request for four above
    // had to fail without freeing any, or this one could not succeed.
    EXPECT_TRUE(CorvelAnim_WorkBufferFreeRun(&f.wb, 192, 3));
    EXPECT_EQ(f.wb.lowEnd, 192u);
    // Frees instance 0 of the high group, its lowest three blocks, so the start moves up by 192.
    EXPECT_TRUE(CorvelAnim_WorkBufferFreeRun(&f.wb, kWorkBufferTop - 384, 3));
    EXPECT_EQ(f.wb.highStart, kWorkBufferTop - 192);
    EXPECT_EQ(CorvelAnim_WorkBufferTotalBytes(&f.wb), 2u * 192);

    // More records than remain: refused whole.
    EXPECT_EQ(CorvelAnim_WorkBufferAllocLowGroup(&f.wb, slot, 3, 20), nullptr);
    // Twenty instances need 60 records and 6 are in use, which passes 64, although the 3840 bytes
    // would fit. The count shows that no part of the group was placed.
    EXPECT_EQ(f.wb.lowCount, 3u);
}

TEST(WorkBuffer, CoalesceMergesOneKindAndInstanceOnly) {
    Fixture f;
    void* a = CorvelAnim_WorkBufferAllocLow(&f.wb, 480, kKindJointParams, 0, 10);
    CorvelAnim_WorkBufferAllocLow(&f.wb, 480, kKindJointParams, 10, 10);
    // Its first value of 20 follows on and it touches the block before, so the kind alone must
    // stop the merge.
    CorvelAnim_WorkBufferAllocLow(&f.wb, 480, kKindFloatChannel, 20, 10); // another kind
    EXPECT_EQ(CorvelAnim_WorkBufferCoalesce(&f.wb, a), 960u);
    EXPECT_EQ(f.wb.lowCount, 2u);
    EXPECT_EQ(f.wb.index[0]->count, 20u);
    // Merging changes records, not space: three blocks of 480 still end at 1440.
    EXPECT_EQ(f.wb.lowEnd, 1440u);
    EXPECT_EQ(CorvelAnim_WorkBufferCoalesce(&f.wb, f.memory + 16), 0u); // starts no block

    // Not across a gap, nor across instances, nor with channels that do not follow on.
    Fixture g;
    // This block ends at 48 and the next starts at 64. Their kind, instance and first values would
    // allow a merge, so the gap is the only obstacle.
    void* b = CorvelAnim_WorkBufferAllocLowAt(&g.wb, 0, 48, 0, 1);
    CorvelAnim_WorkBufferAllocLowAt(&g.wb, 64, 48, 1, 1);
    EXPECT_EQ(CorvelAnim_WorkBufferCoalesce(&g.wb, b), 48u);
    // The two copies touch, but the second has instance 1 and starts again at first 0; either
    // would prevent the merge.
    const WorkBufferGroupRequest r{0, 48, 0, 1, 0, kKindJointParams};
    void* c = CorvelAnim_WorkBufferAllocLowGroup(&g.wb, &r, 1, 2);
    EXPECT_EQ(CorvelAnim_WorkBufferCoalesce(&g.wb, c), 48u);
    void* d = CorvelAnim_WorkBufferAllocLow(&g.wb, 48, kKindJointParams, 0, 1);
    // Follows d directly in memory, but a merge would need first 1 and not 5.
    CorvelAnim_WorkBufferAllocLow(&g.wb, 48, kKindJointParams, 5, 1);
    EXPECT_EQ(CorvelAnim_WorkBufferCoalesce(&g.wb, d), 48u);

    // The high half merges too, and the merged block frees as one.
    Fixture h;
    // Merging runs towards higher addresses, so the call is given the lower block; first 0 and
    // count 4 lead on to first 4 in the upper one.
    void* lowest = CorvelAnim_WorkBufferAllocHighAt(&h.wb, kWorkBufferTop - 96, 48, kKindKeyCache, 0, 4, 0);
    CorvelAnim_WorkBufferAllocHighAt(&h.wb, kWorkBufferTop - 48, 48, kKindKeyCache, 4, 4, 0);
    EXPECT_EQ(CorvelAnim_WorkBufferCoalesce(&h.wb, lowest), 96u);
    EXPECT_EQ(h.wb.highCount, 1u);
    EXPECT_EQ(h.wb.index[h.wb.capacity - 1]->count, 8u);
    EXPECT_TRUE(CorvelAnim_WorkBufferFreePointer(&h.wb, lowest));
    // Back at the top in one free: no second record was left behind for the upper 48 bytes.
    EXPECT_EQ(h.wb.highStart, kWorkBufferTop);
}

TEST(WorkBuffer, PrintAllocsStaysInsideItsBuffer) {
    Fixture f;
    char text[512];
    char* cursor = text;
    text[0] = '\0';
    // The cursor is passed by address and moves past the text written, so later calls append; the
    // last argument is the end of the buffer, one past its last byte.
    CorvelAnim_WorkBufferPrintAllocs(&f.wb, &cursor, text + sizeof(text));
    EXPECT_EQ(cursor, text); // nothing when empty

    CorvelAnim_WorkBufferAllocLow(&f.wb, 480, kKindJointParams, 3, 10);
    CorvelAnim_WorkBufferAllocHigh(&f.wb, 100, kKindKeyCache, 1);
    CorvelAnim_WorkBufferAllocHigh(&f.wb, 16, kKindScalar, 1);
    CorvelAnim_WorkBufferPrintAllocs(&f.wb, &cursor, text + sizeof(text));
    // The high half is listed from the top down. The 100-byte block shows its rounded size of 112
    // and starts at 131072 - 112 = 130960; the 16-byte one lies just below, at 130944.
    const std::string expected = "\tLow allocs:\n"
                                 "\t\t0x00000000    Joint Params inst: 0 first:   3 bytes:     480\n"
                                 "\tHigh allocs:\n"
                                 "\t\t0x00130960        KeyCache inst: 0 first:   0 bytes:     112\n"
                                 "\t\t0x00130944          Scalar inst: 0 first:   0 bytes:      16\n";
    EXPECT_EQ(std::string(text, cursor), expected);

    // A short buffer is cut, terminated, and never written past.
    char small[40];
    // The fill makes a write past the limit visible: the array has 40 bytes but the call is told
    // of 32, leaving 8 as a guard.
    std::memset(small, 'x', sizeof(small));
    cursor = small;
    CorvelAnim_WorkBufferPrintAllocs(&f.wb, &cursor, small + 32);
    // 31 characters fit, and the last of the 32 bytes holds the terminator, where the cursor
    // stays.
    EXPECT_EQ(cursor, small + 31);
    EXPECT_EQ(small[31], '\0');
    EXPECT_EQ(small[32], 'x');
    CorvelAnim_WorkBufferPrintAllocs(&f.wb, &cursor, small + 32); // full: nothing more
    EXPECT_EQ(cursor, small + 31);
}

} // namespace
