/*
 * Checks the validator that decides whether a clip or hierarchy blob may be used. Intact builder
 * blobs must pass; then one field of a fresh set is damaged at a time and the refusal must name
 * the expected reason. Small command blocks, put together by hand, are checked directly against
 * described buffer sizes, often with an accepted block next to a nearly identical refused one. The
 * last tests cover the work budget of a check and the accept functions, which return the blob or
 * null and log each refusal. Matching on the reason matters, because damaged data could also be
 * refused by some other check.
 */
#include "anim/runtime/validate.h"

#include "anim/runtime/blend.h"
#include "anim/runtime/tests/anim_test_blobs.h"
#include "core/system/debug_output.h"
#include "shim/win32/process_allocator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace CorvelAnim;
using namespace anim_test;
namespace build = tools::anim;

// A complete, valid set built anew for each instance, so damage done to one cannot leak into
// another test row. The members are initialised in order, and the later ones read desc. The index
// into clips is the key scheme, which Corruption::target relies on.
struct Blobs {
    build::HierarchyDesc desc = build::WalkerHierarchy(0x5A17);
    std::vector<uint8_t> hierarchy = build::BuildHierarchy(desc);
    std::vector<uint8_t> clips[3] = {build::BuildClip(desc, build::WalkCycleClip(desc, 0)),
                                     build::BuildClip(desc, build::WalkCycleClip(desc, 1)),
                                     build::BuildClip(desc, build::WalkCycleClip(desc, 2))};
};

// Follows two offsets: the header gives the batch table, and the first word of the batch's 16-byte
// record gives its command block. With the table at 0x80, batch 1 has its record at 0x90. Nothing
// is range-checked, so call it before damaging the fields it reads.
uint64_t ClipBlock(const std::vector<uint8_t>& clip, uint32_t batch) {
    return LoadLe32(&clip[LoadLe32(&clip[kClipBatchTable]) + 16 * batch]);
}
// Position of the record itself. The rows below patch its block offset at +0, its key-frame set
// offset at +8 and its stored key count at +12.
uint64_t ClipBatchRecord(const std::vector<uint8_t>& clip, uint32_t batch) {
    return LoadLe32(&clip[kClipBatchTable]) + 16 * batch;
}
// Entries of the block table are 8 bytes with the offset in their second word, so block 1 is read
// from table + 12.
uint64_t HierarchyBlock(const std::vector<uint8_t>& h, uint32_t block) {
    return LoadLe32(&h[LoadLe32(&h[kHierarchyBlockTable]) + 8 * block + 4]);
}

TEST(Validate, BuilderBlobsPass) {
    Blobs b;
    EXPECT_TRUE(CorvelAnim_ValidateHierarchy(b.hierarchy.data(), b.hierarchy.size()).ok);
    for (const auto& clip : b.clips) {
        const ValidateResult r =
            CorvelAnim_ValidateClip(clip.data(), clip.size(), b.hierarchy.data(), b.hierarchy.size());
        EXPECT_TRUE(r.ok) << r.reason << " at " << r.offset;
    }
    // A batch of 129 joints is refused further down, so 300 joints have to be spread over several
    // batches. This covers clips with more batches than the walker's.
    const build::HierarchyDesc chain = build::ChainHierarchy(9, 300, 140);
    const std::vector<uint8_t> h = build::BuildHierarchy(chain);
    EXPECT_TRUE(CorvelAnim_ValidateHierarchy(h.data(), h.size()).ok);
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        const std::vector<uint8_t> clip = build::BuildClip(chain, build::SineClip(chain, scheme, 200));
        const ValidateResult r = CorvelAnim_ValidateClip(clip.data(), clip.size(), h.data(), h.size());
        EXPECT_TRUE(r.ok) << scheme << ": " << r.reason << " at " << r.offset;
    }
}

// One corruption of a builder blob and the refusal it must meet.
struct Corruption {
    const char* name;
    int target; // -1 the hierarchy, 0-2 the clip of that scheme
    // Takes the vector by reference because some rows shorten the blob as well as patch it.
    std::function<void(std::vector<uint8_t>&)> damage;
    // A fragment to be found in the reported reason, not the whole text.
    const char* reason;
};

TEST(Validate, CorruptionsAreRefused) {
    const Corruption rows[] = {
        {"clip of another hierarchy", 0, [](auto& c) { StoreLe32(&c[kClipHierarchyId], 0x5A18); },
         "another hierarchy"},
        {"both sparse-key flags", 1, [](auto& c) { c[kClipFlags] |= 0x30; }, "both sparse-key flags"},
        {"more batches than the hierarchy", 0, [](auto& c) { StoreLe16(&c[kClipBatchCount], 3); },
         "more batches"},
        {"batch table past the end", 0,
         [](auto& c) { StoreLe32(&c[kClipBatchTable], uint32_t(c.size() - 8)); }, "batch table"},
        {"batch table off its 8-byte boundary", 0,
         [](auto& c) { StoreLe32(&c[kClipBatchTable], LoadLe32(&c[kClipBatchTable]) + 4); }, "batch table"},
        {"header cut short", 0, [](auto& c) { c.resize(0x20); }, "shorter than its header"},
        {"NaN duration", 0, [](auto& c) { StoreLe32(&c[kClipDurationFrames], 0x7FC00000u); }, "duration"},
        {"kinds differ", 0, [](auto& c) { c[ClipBatchRecord(c, 1) + 7] = 0; }, "kinds differ"},
        {"valid mask past its batch's channels", 0,
         [](auto& c) {
             // The valid masks start straight after the batch records, so their position depends
             // on the count: two records put them 32 bytes into the table.
             const uint64_t masks = LoadLe32(&c[kClipBatchTable]) + 16ull * LoadLe16(&c[kClipBatchCount]);
             c[masks + 8] |= 1; // channel 127
         },
         "past its batch"},
        {"block that never ends", 0,
         [](auto& c) {
             // The last two bytes become the whole block: one command that is not End, after which
             // the next command word would lie outside the blob.
             StoreLe32(&c[ClipBatchRecord(c, 0)], uint32_t(c.size() - 2));
             StoreLe16(&c[c.size() - 2], 0x0001);
         },
         "runs past its blob"},
        {"operands past the blob", 0,
         [](auto& c) {
             // Starts the block four bytes before the end, leaving two bytes after the command
             // word, less than the operands it announces.
             StoreLe32(&c[ClipBatchRecord(c, 0)], uint32_t(c.size() - 4));
             StoreLe16(&c[c.size() - 4], 0x0801);
         },
         "operands run past"},
        {"odd block offset", 0, [](auto& c) { StoreLe32(&c[ClipBatchRecord(c, 0)], 0x31); }, "aligned"},
        {"joint key width 129", 0,
         [](auto& c) {
             // An operand that names a location keeps its base in the low two bits and a byte
             // offset in the rest, so & ~3u leaves the offset. An operand of 0x42 means base 2,
             // offset 0x40. Here the base is the block itself, and the result is added to the
             // block's start to reach the width table.
             const uint64_t cmd = FindCommand(c, ClipBlock(c, 0), kOpCopyUniformDataToKeyCache);
             c[ClipBlock(c, 0) + (OperandAt(c, cmd, 2) & ~3u)] = 129;
         },
         "key width"},
        {"float key width 33", 2,
         [](auto& c) {
             // The + 1 on the next line damages the second width, so the validator has to look
             // beyond the first entry of the table.
             const uint64_t cmd = FindCommand(c, ClipBlock(c, 0), kOpFindKeyAndFillKeyCacheFloats);
             c[ClipBlock(c, 0) + (OperandAt(c, cmd, 2) & ~3u) + 1] = 33;
         },
         "key width"},
        {"key cache named through the work buffer", 0,
         [](auto& c) { SetOperand(c, FindCommand(c, ClipBlock(c, 0), kOpKeyCacheUniformLerp), 1, 1); },
         "not the key cache"},
        {"entries past the key cache", 0,
         [](auto& c) { SetOperand(c, FindCommand(c, ClipBlock(c, 0), kOpDecompress3VecFloat16), 3, 0xFF00); },
         "entries run past"},
        {"record stride differs from the batch", 1,
         [](auto& c) { SetOperand(c, FindCommand(c, ClipBlock(c, 1), kOpCopyUniformDataToKeyCache), 5, 2); },
         "key record"},
        {"output offset past the pose", 0,
         [](auto& c) {
             const uint64_t cmd = FindCommand(c, ClipBlock(c, 0), kOpKeyCacheUniformSlerp);
             // Changes the second entry of the output list. A joint's parameters take 48 bytes, so
             // 48 * 10 is the start of an eleventh joint.
             StoreLe16(&c[ClipBlock(c, 0) + (OperandAt(c, cmd, 2) & ~3u) + 2], 48 * 10);
         },
         "past its pose"},
        {"output list outside the blob", 0,
         [](auto& c) {
             // 0x11 is base 1 with offset 0x10, which is the work buffer, while output lists have
             // to be in the blob.
             SetOperand(c, FindCommand(c, ClipBlock(c, 0), kOpKeyCacheUniformLerpFloats), 2, 0x11);
         },
         "outside the blob"},
        {"constant offset past the pose", 0,
         [](auto& c) {
             const uint64_t cmd = FindCommand(c, ClipBlock(c, 0), kOpConstDecompress3VecUncompressed);
             StoreLe16(&c[ClipBlock(c, 0) + (OperandAt(c, cmd, 2) & ~3u)], 0xFFF0);
         },
         "past its pose"},
        {"smallest-three width 40", 0,
         [](auto& c) {
             const uint64_t cmd = FindCommand(c, ClipBlock(c, 0), kOpDecompressQuatSmallestThree);
             c[ClipBlock(c, 0) + (OperandAt(c, cmd, 2) & ~3u) + 3] = 40;
         },
         "smallest-three"},
        {"one key record where an evaluation reads two", 0,
         [](auto& c) { StoreLe16(&c[kClipStoredKeyCount], 1); }, "fewer than two records"},
        {"key records past the end", 0, [](auto& c) { StoreLe16(&c[kClipStoredKeyCount], 900); },
         "key records"},
        {"shared key-frame bit flipped", 1, [](auto& c) { c[LoadLe32(&c[kClipSharedKeyFrameSet])] ^= 0x40; },
         "shared key-frame set"},
        {"block start bit flipped", 2, [](auto& c) { c[LoadLe32(&c[ClipBatchRecord(c, 0) + 8])] ^= 0x01; },
         "batch key-frame set"},
        {"block offsets out of order", 2,
         [](auto& c) {
             // Replaces the first block offset with one beyond the end of the blob, which puts it
             // after the offset that follows it.
             StoreLe32(&c[LoadLe32(&c[ClipBatchRecord(c, 0) + 8]) + 16], uint32_t(c.size() + 64));
         },
         "out of order"},
        {"stored key count is not the blocks'", 2, [](auto& c) { StoreLe16(&c[kClipStoredKeyCount], 3); },
         "stored key count"},
        {"block masks past their block", 2,
         [](auto& c) {
             // The path to a key block goes from the batch record to its key-frame set, and from
             // there to the first block offset, 16 bytes into the set. The block's first word
             // locates its masks and the second, patched in the next row, its keys.
             const uint32_t block = LoadLe32(&c[LoadLe32(&c[ClipBatchRecord(c, 0) + 8]) + 16]);
             StoreLe16(&c[block], 0x0FFC);
         },
         "past their block"},
        {"block keys past their block", 2,
         [](auto& c) {
             const uint32_t block = LoadLe32(&c[LoadLe32(&c[ClipBatchRecord(c, 0) + 8]) + 16]);
             StoreLe16(&c[block + 2], 0x7FF0);
         },
         "run past their block"},
        // Kernels write into the blob through base 0: the block rewrites its own checked commands.
        {"a fill-in writing into its own block", 0,
         [](auto& c) {
             // Reuses the place of an existing command. Keeping its operand count leaves the
             // commands after it where the walk expects them, so the refusal comes from the
             // fill-in and not from a misread stream.
             const uint64_t cmd = FindCommand(c, ClipBlock(c, 0), kOpConstDecompress3VecUncompressed);
             StoreLe16(&c[cmd],
                       CommandWord(kOpFillInUndefinedFloats, CommandOperandCount(LoadLe16(&c[cmd]))));
             SetOperand(c, cmd, 0, 4); // channels 0-3 from the block's first bytes into the block
             // Zero in operands 1 and 2 means base 0, offset 0, so both source and destination are
             // the start of the block.
             SetOperand(c, cmd, 1, 0);
             SetOperand(c, cmd, 2, 0);
         },
         "writes into its blob"},
        // The evaluation runs a batch without key blocks with no key data.
        {"block keys in a batch without key blocks", 2,
         [](auto& c) {
             // Removes the batch's key blocks consistently: the frame bits, the summaries and both
             // key counts. If one of them still disagreed, an earlier check would refuse the clip
             // before reaching the commands that still ask for block keys.
             const uint64_t record = ClipBatchRecord(c, 0);
             const uint32_t set = LoadLe32(&c[record + 8]), frames = LoadLe16(&c[kClipFrameCount]);
             std::fill_n(&c[set], KeyFrameBitsBytes(frames), 0);
             for (uint32_t k = 0; k < KeyFrameSummaryCount(frames); ++k) {
                 // The summaries follow the frame bits, 6 bytes each, so the second one starts 6
                 // bytes after the first. Each gets the values that go with a set without keys.
                 const uint64_t at = set + KeyFrameBitsBytes(frames) + 6 * k;
                 StoreLe16(&c[at], 0);
                 StoreLe16(&c[at + 2], 0xFFFF);
                 StoreLe16(&c[at + 4], 0xFFFF);
             }
             // Takes this batch's keys off the clip's total. It has to run before the batch's own
             // count is cleared below, because it reads that count.
             StoreLe16(&c[kClipStoredKeyCount],
                       LoadLe16(&c[kClipStoredKeyCount]) - LoadLe16(&c[record + 12]));
             StoreLe16(&c[record + 12], 0);
         },
         "batch without key blocks"},
        {"hierarchy command in a clip", 0,
         [](auto& c) { StoreLe16(&c[ClipBlock(c, 0)], CommandWord(kOpHierarchyCopyWords, 5)); },
         "hierarchy command"},

        {"hierarchy cut short", -1, [](auto& h) { h.resize(0x30); }, "shorter than its header"},
        {"second segment's first mask off", -1,
         [](auto& h) { StoreLe16(&h[LoadLe32(&h[kHierarchySegmentTable]) + 32 + 4], 40); }, "first mask"},
        {"segment table past the end", -1,
         [](auto& h) { StoreLe32(&h[kHierarchySegmentTable], uint32_t(h.size())); }, "segment table"},
        {"joint counts do not add up", -1, [](auto& h) { StoreLe16(&h[kHierarchyJointCount], 12); },
         "add up"},
        {"segments overlap", -1, [](auto& h) { StoreLe16(&h[LoadLe32(&h[kHierarchySegmentTable]) + 32], 3); },
         "contiguous"},
        {"a batch of 129 joints", -1, [](auto& h) { StoreLe16(&h[LoadLe32(&h[kHierarchyBatchTable])], 129); },
         "counts are out of range"},
        {"a batch past its segment", -1,
         [](auto& h) { StoreLe16(&h[LoadLe32(&h[kHierarchyBatchTable]) + 6], 4); }, "outside its segment"},
        {"copy lists past the end", -1,
         [](auto& h) { StoreLe16(&h[LoadLe32(&h[kHierarchySegmentTable]) + 0x0C], 0xFFF0); }, "copy lists"},
        {"a parent after its child", -1,
         [](auto& h) {
             // Items are pairs of 16-bit words, the joint and then its parent. Skipping 4 bytes
             // passes the first item, and 2 more reach the parent of the second.
             const uint64_t cmd = FindCommand(h, HierarchyBlock(h, 0), kOpParenting);
             const uint64_t items = HierarchyBlock(h, 0) + (OperandAt(h, cmd, 3) & ~3u);
             // Transform slots are 64 bytes and slot 0 comes before the first joint, so slot 6 is
             // joint 5, and the low bits select base 1.
             StoreLe16(&h[items + 4 + 2], 64 * 6 | 1); // spine's parent: the left shin, written later
         },
         "before its parent"},
        {"an item past the segment", -1,
         [](auto& h) {
             const uint64_t cmd = FindCommand(h, HierarchyBlock(h, 0), kOpParenting);
             // The joint word is 16 * (joint + 1), so 16 * 10 names joint 9, which this segment
             // does not have.
             StoreLe16(&h[HierarchyBlock(h, 0) + (OperandAt(h, cmd, 3) & ~3u)], 16 * 10);
         },
         "names no joint"},
        {"a parent past the transforms", -1,
         [](auto& h) {
             const uint64_t cmd = FindCommand(h, HierarchyBlock(h, 1), kOpParenting);
             // 0xFFF1 is base 1 with offset 0xFFF0, far beyond the transforms of the second
             // segment.
             StoreLe16(&h[HierarchyBlock(h, 1) + (OperandAt(h, cmd, 3) & ~3u) + 2], 0xFFF1);
         },
         "past its buffer"},
        {"a parenting table in the work buffer", -1,
         [](auto& h) { SetOperand(h, FindCommand(h, HierarchyBlock(h, 0), kOpParenting), 1, 1); },
         "segment's buffers"},
    };
    for (const Corruption& row : rows) {
        // Built inside the loop so that each row damages an intact set. When a clip is the target,
        // the hierarchy passed along with it is still valid.
        Blobs b;
        std::vector<uint8_t>& target = row.target < 0 ? b.hierarchy : b.clips[row.target];
        row.damage(target);
        const ValidateResult r = row.target < 0
                                     ? CorvelAnim_ValidateHierarchy(target.data(), target.size())
                                     : CorvelAnim_ValidateClip(target.data(), target.size(),
                                                               b.hierarchy.data(), b.hierarchy.size());
        EXPECT_FALSE(r.ok) << row.name;
        // Shows that the intended check fired; a refusal for a different reason fails the row.
        EXPECT_NE(std::string(r.reason).find(row.reason), std::string::npos) << row.name << ": " << r.reason;
    }
}

// Blocks no builder writes, checked directly against the buffers they would run with.
TEST(Validate, HandAssembledBlocks) {
    // One joint filled in from the block into the key cache at `offset`.
    const auto fillInto = [](uint32_t offset) {
        // Captures offset by value, because the returned lambda runs in the case loop, long after
        // the call to fillInto has ended.
        return [offset](build::CommandAssembler& a) {
            const build::Label defaults = a.NewLabel();
            // The label is used here before its table is supplied on the next line; the assembler
            // fills in the reference when the block is finished.
            a.Emit(kOpFillInUndefined, {build::Word(1), build::L16(defaults), build::L16(3, offset)});
            a.Table(defaults, std::vector<uint8_t>(48).data(), 48);
        };
    };
    // Two joints blended between set A in the block and set B in the key cache.
    const auto blendWithSetAInBlob = [](uint16_t flags) {
        // The command's first word carries the joint count in the high byte and the flags in the
        // low byte, so 2 << 8 with flags 0 is 0x0200. The flags decide which of the two sets is
        // written, and so whether the blob is an output.
        return [flags](build::CommandAssembler& a) {
            const build::Label set = a.NewLabel();
            a.Emit(kOpExecuteBlend,
                   {build::Word(static_cast<uint16_t>(2 << 8 | flags)), build::L16(set), build::L16(3, 592),
                    build::Float(0.5f), build::Word(0), build::Word(0), build::Word(0)});
            a.Table(set, std::vector<uint8_t>(152).data(), 152);
        };
    };
    struct Case {
        const char* name;
        // Chooses the set of buffers the loop below describes, and with it which commands and
        // destinations are allowed.
        bool hierarchy;
        std::function<void(build::CommandAssembler&)> assemble;
        const char* reason; // null: passes
    } cases[] = {
        {"matrices through the null base", false,
         [](auto& a) {
             a.Emit(kOpFinalize4x4, {build::Word(2), build::L32(2, 0), build::L32(1, 0), build::L32(1, 256)});
         },
         "null base"},
        {"matrices past the work buffer", false,
         [](auto& a) {
             // Four matrices of 64 bytes starting at 0x1FFC0 would end at 0x200C0. The first
             // operands are in range on their own, so the count has to enter the check.
             a.Emit(kOpFinalize4x4,
                    {build::Word(4), build::L32(1, 0x1FFC0), build::L32(1, 0), build::L32(1, 0)});
         },
         "work buffer"},
        {"too few operands", false, [](auto& a) { a.Emit(kOpKeyCacheUniformLerp, {build::Word(1)}); },
         "too few"},
        // Its data location would be read past the blob's end.
        {"a constraint with too few operands", true,
         [](auto& a) { a.Emit(kOpConstraintPoint, {build::Word(4)}); }, "too few"},
        {"a float key of 12 bits", false,
         [](auto& a) {
             const build::Label widths = a.NewLabel();
             a.Emit(kOpCopyUniformDataToKeyCacheFloats, {build::Word(1), build::L16(3, 0), build::L16(widths),
                                                         build::Word(0), build::Word(0), build::Word(0)});
             a.Table16(widths, {12});
         },
         "whole bytes"},
        {"interpolation whose padded group runs past the cache", false,
         [](auto& a) {
             // The offset table holds four entries for a count of one because the kernel works in
             // groups of four, and the validator has to check the whole group.
             const build::Label offsets = a.NewLabel();
             // The cache holds 45 pairs: entry 44 fits, its group of four does not.
             a.Emit(kOpKeyCacheUniformLerp,
                    {build::Word(1), build::L16(3, 0), build::L16(offsets), build::Word(44 * 32)});
             a.Table16(offsets, {0, 0, 0, 0});
         },
         "past the key cache"},
        {"rotation order 6", false,
         [](auto& a) {
             const build::Label items = a.NewLabel();
             a.Emit(kOpDecompressEulerToQuat, {build::Word(1), build::L16(3, 0), build::L16(items)});
             // Four items of eight words, since the count is padded to a group of four, and then
             // 16 words for the two constant rotations. Word 0 of an item is its rotation order,
             // so the rest can stay zero.
             std::vector<uint16_t> item(4 * 8 + 16, 0);
             item[0] = 6;
             a.Table16(items, item);
         },
         "rotation order"},
        {"rotation order 5 passes", false,
         [](auto& a) {
             const build::Label items = a.NewLabel();
             a.Emit(kOpDecompressEulerToQuat, {build::Word(1), build::L16(3, 0), build::L16(items)});
             std::vector<uint16_t> item(4 * 8 + 16, 0);
             // Orders run from 0 to 5, so this is the last accepted value and the pair to the
             // refused 6 above.
             item[0] = 5;
             a.Table16(items, item);
         },
         nullptr},
        {"a point constraint averaging into a scalar past its buffer", true,
         [](auto& a) {
             const build::Label data = a.NewLabel();
             a.Emit(kOpConstraintPoint, {build::Word(4), build::L32(3, 0), build::L32(data)});
             // Four pairs (one target, pads), eight weights, header {a = 1, b = 24, c = 0}, one
             // accumulator at scalar byte 0x400 and its three offsets.
             std::vector<uint16_t> words(8 + 8 + 8 + 4, 0);
             words[0] = 64 | 1 | 8;
             words[1] = 2;
             words[8] = 2;
             words[16] = 1;
             words[18] = 24;
             // 0x400 | 2 is base 2, the scalars, at byte 1024, while the loop below gives them 4 *
             // 16 = 64 bytes.
             words[24] = 0x400 | 2;
             a.Table16(data, words);
         },
         "past its buffer"},
        {"a point constraint inside the segment's buffers passes", true,
         [](auto& a) {
             const build::Label data = a.NewLabel();
             a.Emit(kOpConstraintPoint, {build::Word(4), build::L32(3, 0), build::L32(data)});
             std::vector<uint16_t> words(8 + 8 + 8 + 4, 0);
             words[0] = 64 | 1 | 8;
             // The same layout as in the refused case, but with the references set to 1, which is
             // base 1 at offset 0, inside the 576 bytes of transforms.
             words[1] = 1;
             words[8] = 1;
             words[16] = 1;
             words[18] = 24;
             words[24] = 1;
             a.Table16(data, words);
         },
         nullptr},
        {"a driven rotation of order 7", true,
         [](auto& a) {
             const build::Label items = a.NewLabel();
             a.Emit(kOpSdkDrivenRot, {build::Word(1), build::L32(3, 0), build::L32(items)});
             std::vector<uint16_t> item(4 * 8 + 16, 0);
             item[0] = 7;
             a.Table16(items, item);
         },
         "rotation order"},
        {"a driven rotation writing past the transforms", true,
         [](auto& a) {
             const build::Label items = a.NewLabel();
             a.Emit(kOpSdkDriversRot, {build::Word(1), build::L32(3, 0), build::L32(items)});
             std::vector<uint16_t> item(4 * 8 + 16, 0);
             // The transforms hold nine slots of 64 bytes, so byte 576 is the first one outside
             // them.
             item[4] = 64 * 9 | 1; // output: one past the segment's transforms
             a.Table16(items, item);
         },
         "past its buffer"},
        {"constants copied from past the blob", true,
         [](auto& a) {
             // The table is 64 bytes. Its four pairs of destination and source take 16, which
             // leaves 48 for the constants: sources 0, 16 and 32 fit, and 48 starts where they
             // end.
             const build::Label list = a.NewLabel();
             a.Emit(kOpHierarchyCopyInConstants,
                    {build::Word(1), build::Word(0), build::Word(0), build::L32(3, 0), build::L32(list)});
             // Four 16-byte copies into the transforms; the last reads 16 bytes past the data.
             a.Table16(list, {1, 0, 17, 16, 33, 32, 49, 48, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0});
         },
         "constant is past"},
        // Writes: never into the blob, nor over the key-cache header's pointers, nor (in a clip)
        // into the work buffer, where the evaluation keeps that header and the pose slots.
        {"a fill-in over the key-cache pointers", false, fillInto(0), "key-cache pointers"},
        {"a fill-in into the key-cache entries passes", false, fillInto(592), nullptr},
        {"a clip's local matrices into the work buffer", false,
         [](auto& a) {
             // The destination is the last operand, base 1 at 0x1F000. The next case writes to the
             // same place and passes, since it is checked as a hierarchy's block.
             a.Emit(kOpConvertJointParamsToMatrices4x4,
                    {build::Word(1), build::Word(0xFFFF), build::L32(3, 592), build::L32(1, 0x1F000)});
         },
         "into the work buffer"},
        {"a hierarchy's local matrices into the work buffer pass", true,
         [](auto& a) {
             a.Emit(kOpConvertJointParamsToMatrices4x4,
                    {build::Word(1), build::Word(0xFFFF), build::L32(1, 0), build::L32(1, 0x1F000)});
         },
         nullptr},
        // Only the set a blend writes is an output.
        {"a blend from a set in its blob passes", false, blendWithSetAInBlob(kBlendToB), nullptr},
        {"a blend into a set in its blob", false, blendWithSetAInBlob(0), "writes into its blob"},
        {"custom and reserved opcodes are not looked into", false,
         [](auto& a) {
             // The operands are values that would be refused if read as counts or locations, so
             // passing shows that they are stepped over on the way to End.
             a.Emit(0x85, {build::Word(0xFFFF)});
             a.Emit(3, {build::Word(0xFFFF), build::Word(7)});
         },
         nullptr},
        {"a pivot group with a joint and its parent", true,
         [](auto& a) {
             const build::Label t = a.NewLabel();
             a.Emit(kOpPivotParenting,
                    {build::Word(1), build::Word(1), build::Word(0), build::L32(3, 0), build::L32(t)});
             // Joints 0-3; joint 2's parent is joint 1 of the same group.
             std::vector<uint16_t> table(28, 0); // items, one pivot vector, the group's index lists
             // Pairs of joint and parent: 48 is 16 * (2 + 1), joint 2, and 64 * 2 | 1 is transform
             // slot 2, which belongs to joint 1. A group is handled together, so a parent computed
             // in the same group would not be ready.
             const uint16_t items[] = {16, 1, 32, 1, 48, 64 * 2 | 1, 64, 1};
             std::copy(std::begin(items), std::end(items), table.begin());
             a.Table16(t, table);
         },
         "pivot group"},
        {"a pivot group of siblings passes", true,
         [](auto& a) {
             const build::Label t = a.NewLabel();
             a.Emit(kOpPivotParenting,
                    {build::Word(1), build::Word(1), build::Word(0), build::L32(3, 0), build::L32(t)});
             std::vector<uint16_t> table(28, 0);
             // The same four joints, but each parent is slot 0 of the transforms, which no joint
             // of the group writes.
             const uint16_t items[] = {16, 1, 32, 1, 48, 1, 64, 1};
             std::copy(std::begin(items), std::end(items), table.begin());
             a.Table16(t, table);
         },
         nullptr},
        {"driven curves within the scalars", true,
         [](auto& a) {
             const build::Label t = a.NewLabel();
             a.Emit(kOpSdkRunSegs, {build::Word(4), build::L32(3, 0), build::L32(t), build::Word(2)});
             // Four (input, output) references into the scalars (base 2), then bounds, one segment
             // start and 2 x 4 coefficient registers.
             std::vector<uint16_t> block(8 + 2 * 4 * 4 + 2 * 4 + 2 * 2 * 4 * 8, 0);
             // The references are 4-byte scalars in base 2: i = 0 and 1 give bytes 0 and 4, the
             // first curve's input and output. The last output, i = 7, is byte 28, well within the
             // 64 bytes available.
             for (int i = 0; i < 8; ++i) block[i] = static_cast<uint16_t>(4 * i | 2);
             a.Table16(t, block);
         },
         nullptr},
        {"a driven curve writing past the scalars", true,
         [](auto& a) {
             const build::Label t = a.NewLabel();
             a.Emit(kOpSdkRunSegs, {build::Word(4), build::L32(3, 0), build::L32(t), build::Word(2)});
             std::vector<uint16_t> block(8 + 2 * 4 * 4 + 2 * 4 + 2 * 2 * 4 * 8, 0);
             for (int i = 0; i < 8; ++i) block[i] = static_cast<uint16_t>(4 * i | 2);
             // Entry 7 is the output of the fourth curve. Byte 64 is the first one past the 16
             // scalars, so the reference is off by a single element.
             block[7] = 4 * 16 | 2; // the 17th scalar of 16
             a.Table16(t, block);
         },
         "past its buffer"},
        {"a pivot index past the pivots", true,
         [](auto& a) {
             const build::Label t = a.NewLabel();
             a.Emit(kOpPivotParenting,
                    {build::Word(1), build::Word(1), build::Word(0), build::L32(3, 0), build::L32(t)});
             std::vector<uint16_t> table(28, 0);
             const uint16_t items[] = {16, 1, 32, 1, 48, 1, 64, 1};
             std::copy(std::begin(items), std::end(items), table.begin());
             // Words 0-7 are the items and 8-15 the one pivot vector, so the index lists start at
             // word 16. An index is a byte offset, and 16 would be the start of a second vector.
             table[16] = 16; // the first index list names a second pivot vector
             a.Table16(t, table);
         },
         "pivot index"},
    };
    for (const Case& c : cases) {
        build::CommandAssembler a;
        c.assemble(a);
        a.End();
        std::string error;
        const std::vector<uint8_t> built = a.Finish(&error);
        // Assembly itself has to succeed, or the case would test the assembler and not the
        // validator.
        ASSERT_TRUE(error.empty()) << c.name << ": " << error;
        // An exact-size copy from the C heap (the engine's operator new rounds blocks up), so
        // that a read past the block's end is an overread under the sanitizers.
        const std::vector<uint8_t, win32::ProcessAllocator<uint8_t>> blob(built.begin(), built.end());
        BlockBuffers buffers;
        // Declared outside the branch because buffers keeps a pointer to its storage until the
        // block has been checked.
        std::vector<uint64_t> written(64);
        if (c.hierarchy) {
            buffers.hierarchyRun = true;
            buffers.base3Bytes = 32;
            buffers.segmentJoints = 8;
            // Eight joints need nine slots of parameters and transforms, slot 0 being the one in
            // front of joint 0. These sizes are what the out-of-range cases above are measured
            // against.
            buffers.secondLevelBytes[0] = 48 * 9;
            buffers.secondLevelBytes[1] = 64 * 9;
            buffers.secondLevelBytes[2] = 4 * 16;
            buffers.writtenJoints = written.data();
        } else {
            buffers.joints = 2;
            buffers.floats = 0;
            // Sized for exactly two joints and no floats, so that a group padded beyond the last
            // entry falls outside it.
            buffers.base3Bytes = KeyCacheBytes(2, 0);
        }
        const ValidateResult r = CorvelAnim_ValidateBlock(blob.data(), blob.size(), 0, &buffers);
        if (c.reason == nullptr) {
            EXPECT_TRUE(r.ok) << c.name << ": " << r.reason;
        } else {
            EXPECT_FALSE(r.ok) << c.name;
            EXPECT_NE(std::string(r.reason).find(c.reason), std::string::npos) << c.name << ": " << r.reason;
        }
    }
}

TEST(Validate, ACheckHasABudget) {
    // A thousand commands that all read one shared table: fine with the full budget, refused
    // with a small one, so crafted data cannot make a load slow.
    build::CommandAssembler a;
    const build::Label widths = a.NewLabel();
    for (int i = 0; i < 1000; ++i) {
        a.Emit(kOpCopyUniformDataToKeyCacheFloats,
               {build::Word(0x8000 | 100), build::L16(3, 0), build::L16(widths), build::Word(0),
                build::Word(0), build::Word(400)});
    }
    a.End();
    // One hundred widths of 32 bits make a key record of 400 bytes, which is the stride the
    // commands pass and the bytesPerKey set below.
    const std::vector<uint8_t> table(100, 32);
    // All the commands refer to this one table, so the block stays small while checking it means
    // reading 100,000 widths.
    a.Table(widths, table.data(), 100);
    std::string error;
    const std::vector<uint8_t> blob = a.Finish(&error);
    BlockBuffers buffers;
    buffers.joints = 0;
    buffers.floats = 100;
    buffers.base3Bytes = KeyCacheBytes(0, 100);
    buffers.bytesPerKey = 400;
    uint64_t budget = kValidateBudget;
    buffers.budget = &budget;
    EXPECT_TRUE(CorvelAnim_ValidateBlock(blob.data(), blob.size(), 0, &buffers).ok);
    // buffers holds the address of budget, so the second check sees the new amount. The block and
    // the other limits are the same, so the budget alone causes the refusal.
    budget = 20000;
    const ValidateResult r = CorvelAnim_ValidateBlock(blob.data(), blob.size(), 0, &buffers);
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.reason, "a block too costly to check");
}

// The sink is a plain function and cannot carry state, so it finds the test's string through this
// pointer. Capture does not test it for null, so it has to be set for as long as the sink is
// installed.
std::string* g_log = nullptr;
void Capture(const char* text) {
    *g_log += text;
}

TEST(Validate, RefusedClipsAreLoggedOnceAndAbsent) {
    Blobs b;
    std::string log;
    g_log = &log;
    const tb::DebugSink previous = tb::SetDebugSink(&Capture);
    // An accepted clip comes back as the very pointer passed in, and the log stays empty.
    EXPECT_EQ(CorvelAnim_AcceptClip(b.clips[0].data(), b.clips[0].size(), b.hierarchy.data(),
                                    b.hierarchy.size(), "walk"),
              b.clips[0].data());
    EXPECT_TRUE(log.empty());
    b.clips[1][kClipFlags] |= 0x30;
    EXPECT_EQ(CorvelAnim_AcceptClip(b.clips[1].data(), b.clips[1].size(), b.hierarchy.data(),
                                    b.hierarchy.size(), "walk_shared"),
              nullptr);
    // Done after the clip checks above, which need the hierarchy whole.
    b.hierarchy.resize(8);
    EXPECT_EQ(CorvelAnim_AcceptHierarchy(b.hierarchy.data(), b.hierarchy.size(), "walker"), nullptr);
    // The previous sink goes back before the pointer is cleared, so Capture can no longer be
    // called with a null g_log. The checks above are EXPECTs, which do not leave the test early,
    // so this line is reached when one of them fails.
    tb::SetDebugSink(previous);
    g_log = nullptr;
    // Compares the whole log, so each refusal has to produce exactly one line, with the name, the
    // reason and the byte offset, and nothing else may be written.
    EXPECT_EQ(log,
              "Animation clip \"walk_shared\" refused: a clip with both sparse-key flags (at byte 32)\n"
              "Animation hierarchy \"walker\" refused: a hierarchy shorter than its header (at byte 0)\n");
}

} // namespace
