// Clip data through forwarding chains (a cycle refused), animation ids and the owner group they
// report, the group check's fallback, and the frame-range, offset-record and page arithmetic.
#include "anim/anm_clip_data.h"
#include "core/text/string_hash.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tools::anim::BuildSet;
using tools::anim::BuiltSet;
using tools::anim::SetDesc;
using tools::anim::SetGroup;

// Clip blocks of 256 bytes each in one aligned buffer: block b forwards to `to`, or holds
// `count` descriptors whose data lies at byte 200 of the block.
struct Blocks {
    // 4 * 256 / 8 = 128 words, so 1024 zeroed bytes for blocks 0 to 3; no accessor checks b. The
    // 64-bit element type keeps each block on an 8-byte boundary, and the zero fill leaves a
    // block's forwarding flag clear until Forward sets it.
    std::vector<uint64_t> words = std::vector<uint64_t>(4 * 256 / 8);

    uint8_t* At(int b) { return reinterpret_cast<uint8_t*>(words.data()) + 256 * b; }
    const anmClipData* Clip(int b) { return anmClipData::Of(reinterpret_cast<const anmAnimEntry*>(At(b))); }
    // The link is a signed byte distance from the forwarding block itself, so 0 to 1 stores 256
    // and 1 back to 0 stores -256. It sits at byte 104, where Hold starts its descriptors, so a
    // block is meant to be given one role or the other.
    void Forward(int b, int to) {
        const uint32_t flags = kAnmClipForwarded;
        const int32_t offset = 256 * (to - b);
        std::memcpy(At(b) + 64, &flags, 4);
        std::memcpy(At(b) + 104, &offset, 4);
    }
    // Descriptors are 24 bytes apart from byte 104. Key count, duration and data offset all vary
    // with n, so a reader that picks the wrong descriptor gives a visibly wrong value: n = 1 has
    // 11 keys, duration + 1 and data at 200 - 16 = 184. The data bytes themselves stay zero, since
    // the tests compare addresses.
    void Hold(int b, uint16_t count, float duration) {
        std::memcpy(At(b) + 98, &count, 2);
        for (uint16_t n = 0; n < count; ++n) {
            uint8_t* entry = At(b) + 104 + 24 * n;
            const uint16_t keys = uint16_t(10 + n);
            const float d = duration + float(n);
            const uint64_t dataOffset = 200 - 16 * n;
            std::memcpy(entry + 4, &keys, 2);
            std::memcpy(entry + 12, &d, 4);
            std::memcpy(entry + 16, &dataOffset, 8);
        }
    }
};

TEST(AnimClipData, ForwardingIsFollowedToTheHoldingBlock) {
    Blocks blocks;
    blocks.Forward(0, 1);
    blocks.Forward(1, 2);
    blocks.Hold(2, 2, 0.5f);
    const anmClipData* clip = blocks.Clip(0);
    EXPECT_TRUE(clip->HasForward());
    EXPECT_FALSE(blocks.Clip(2)->HasForward());
    EXPECT_EQ(clip->Holder(), blocks.Clip(2)) << "two forwards reach the third block";
    EXPECT_EQ(clip->GetKeyCount(1), 11);
    // Descriptor 0 supplies the clip's duration; descriptor 1 would give 1.5.
    EXPECT_EQ(clip->GetDuration(), 0.5f);
    EXPECT_EQ(clip->GetEntryData(1), blocks.At(2) + 184) << "data offsets count from the holding block";
    // Elements are 16 bytes apart, so element 3 lies 48 bytes into the data of descriptor 1.
    EXPECT_EQ(clip->GetElement(1, 3), blocks.At(2) + 184 + 48);
    EXPECT_EQ(clip->GetEntry(2), nullptr) << "past the holder's entry count";
    EXPECT_EQ(clip->GetElement(2, 0), nullptr);
    EXPECT_EQ(clip->GetKeyCount(2), 0);
    EXPECT_EQ(reinterpret_cast<const anmAnimEntry*>(blocks.At(0))->DescriptorOwner(),
              blocks.Clip(2)->Entry());

    // Blocks 0 -> 1 -> 0 never end: refused, and the entry stands for itself.
    blocks.Forward(1, 0);
    // With no holder, the look-ups through the clip fall back to null or zero, while
    // DescriptorOwner answers the entry it was called on.
    EXPECT_EQ(clip->Holder(), nullptr);
    EXPECT_EQ(clip->GetEntry(0), nullptr);
    EXPECT_EQ(clip->GetDuration(), 0.0f);
    const auto* entry = reinterpret_cast<const anmAnimEntry*>(blocks.At(0));
    EXPECT_EQ(entry->DescriptorOwner(), entry);
}

// Entries are named after their group, "B_0", "B_1" and so on, which the name look-ups further
// down depend on.
SetGroup Group(const std::string& name, int entries, uint32_t flags = 0) {
    SetGroup g{.name = name, .flags = flags};
    for (int i = 0; i < entries; ++i) g.entries.push_back({.name = name + "_" + std::to_string(i)});
    return g;
}

// Signed because the set reports "no animation" as -1.
int32_t Id(uint16_t group, uint16_t index) {
    return int32_t(anmAnimLocation{group, index}.Packed());
}

TEST(AnimSetAccess, IdsAndTheOwnerGroupTheyReport) {
    SetDesc desc;
    desc.groups = {Group("A", 2), Group("Solo", 1, kAnmGroupSingle), Group("B", 3)};
    BuiltSet built = BuildSet(desc);
    const anmAnimSet* set = built.Set();
    // Flat indices run through the groups in order: flat 5 passes the 2 entries of A and the 1 of
    // Solo, leaving index 2 in B, hence Id(2, 2). The set holds 6 entries, so 6 is the first index
    // with no id.
    struct Case {
        uint32_t flat;
        int32_t id;
    } cases[] = {{0, Id(0, 0)}, {1, Id(0, 1)}, {2, Id(1, 0)}, {3, Id(2, 0)},
                 {5, Id(2, 2)}, {6, -1},       {1000, -1}};
    for (const Case& c : cases) EXPECT_EQ(set->FlatToId(c.flat), c.id) << c.flat;

    // An address that is no group and is not null, so an untouched out pointer can be told from
    // one set to a group or cleared. It is compared, not dereferenced.
    const anmAnimGroup* sentinel = reinterpret_cast<const anmAnimGroup*>(&built);
    const anmAnimGroup* owner = sentinel;
    EXPECT_EQ(set->GetAnimation(2, &owner), built.Entry(1, 0));
    EXPECT_EQ(owner, set->Group(1)) << "a group with bit 5 records itself";
    owner = sentinel;
    EXPECT_EQ(set->GetAnimation(4, &owner), built.Entry(2, 1));
    EXPECT_EQ(owner, sentinel) << "without bit 5 the out pointer is not written";
    // Unlike FlatToId, which answers -1 for the same index.
    EXPECT_EQ(set->GetAnimation(6, &owner), built.Entry(0, 0)) << "the count itself wraps to the first";
    EXPECT_EQ(set->GetAnimation(2), built.Entry(1, 0)) << "no out pointer";

    EXPECT_EQ(set->GetAnimationById(Id(2, 2), nullptr, false), built.Entry(2, 2));
    EXPECT_EQ(set->GetAnimationById(Id(2, 3), nullptr, false), nullptr) << "index outside its group";
    EXPECT_EQ(set->GetAnimationById(Id(3, 0), nullptr, false), nullptr) << "group outside the set";
    EXPECT_EQ(set->GetAnimationById(-1, nullptr, true), nullptr);

    // A group that fails the chain check gives the set's first animation.
    anmAnimSet_InstallGroupCheck([](const anmAnimSet*, uint32_t g) { return g != 2; });
    EXPECT_EQ(set->GetAnimationById(Id(2, 1), nullptr, true), built.Entry(0, 0));
    EXPECT_EQ(set->GetAnimationById(Id(2, 1), nullptr, false), built.Entry(2, 1)) << "no check asked";
    owner = sentinel;
    EXPECT_EQ(set->GetAnimationById(Id(1, 0), &owner, true), built.Entry(1, 0));
    EXPECT_EQ(owner, set->Group(1));
    // The check is installed globally, not per set, so it has to be removed before other look-ups
    // run. It goes before the ASSERT lines below, which leave the test when they fail. With none
    // installed, group 2 is accepted again.
    anmAnimSet_InstallGroupCheck(nullptr);
    EXPECT_EQ(set->GetAnimationById(Id(2, 1), nullptr, true), built.Entry(2, 1));

    anmAnimLocation where;
    // The entry was built as "B_2"; finding it in lower case as well shows that the name's case is
    // ignored.
    ASSERT_TRUE(set->FindAnimLocationByName(&where, "b_2"));
    anmAnimLocation upper;
    ASSERT_TRUE(set->FindAnimLocationByName(&upper, "B_2"));
    EXPECT_EQ(where.Packed(), upper.Packed());
    EXPECT_EQ(set->GetAnimationById(int32_t(where.Packed()), nullptr, false), built.Entry(2, 2));
    EXPECT_FALSE(set->FindAnimLocationByName(&where, nullptr));
    EXPECT_FALSE(set->FindAnimLocationByName(&where, ""));
}

TEST(AnimSetAccess, AnEmptySetGivesNoAnimation) {
    SetDesc desc;
    desc.groups = {Group("Empty", 0)};
    BuiltSet built = BuildSet(desc);
    const anmAnimGroup* owner = nullptr;
    EXPECT_EQ(built.Set()->FlatToId(0), -1);
    EXPECT_EQ(built.Set()->GetAnimation(0, &owner), nullptr);
    EXPECT_EQ(built.Set()->GetAnimation(5), nullptr);
    // Rejecting every group forces the fallback to the set's first animation, which does not exist
    // here, so the answer is null and the owner stays unwritten.
    anmAnimSet_InstallGroupCheck([](const anmAnimSet*, uint32_t) { return false; });
    EXPECT_EQ(built.Set()->GetAnimationById(Id(0, 0), &owner, true), nullptr);
    anmAnimSet_InstallGroupCheck(nullptr);
    EXPECT_EQ(owner, nullptr);
}

TEST(AnimClipData, FrameRanges) {
    const float d = 0.5f;
    struct Case {
        anmFrameRange range;
        // End time is (x + first + low 14 bits of z - 1) * d. For {2, 1, 0xC004} that is (2 + 1 +
        // 4 - 1) * 0.5 = 3.0; the empty range gives frame -1, hence -0.5.
        float end;
    } ends[] = {
        {{1, 0, 0}, 0.0f},          // one inline key at frame 0
        {{3, 2, 0}, 2.0f},          // frames 2..4
        {{0, 10, 5}, 7.0f},         // frames 10..14 through the count
        {{2, 1, 0xC000 | 4}, 3.0f}, // the top bits of z are not frames
        {{0, 0, 0}, -0.5f},         // an empty range ends before it starts
    };
    for (const Case& c : ends) {
        EXPECT_EQ(c.range.EndTime(d), c.end) << c.range.x << " " << c.range.first << " " << c.range.z;
        EXPECT_EQ(c.range.StartTime(d), float(c.range.first) * d);
    }
    // Three little-endian 16-bit words: x = 3, first = 2, z = 0xC001, whose low 14 bits are 1. The
    // last frame is therefore 5.
    const uint8_t stored[6] = {3, 0, 2, 0, 1, 0xC0};
    const anmFrameRange read = anmFrameRange::Read(stored);
    EXPECT_EQ(read.LastFrame(), 3 + 1 + 2 - 1);

    // Frames 2..4 span times 1.0 to 2.0; e = 1/4096.
    const anmFrameRange range{3, 2, 0};
    // A power of two, so 1 - e and 2 - 2e are exact floats and no case below turns on rounding.
    // Cases meant to fall outside the tolerance use 2e.
    const float e = kAnmFrameRangeEpsilon;
    struct Overlap {
        float from, to;
        bool touched;
        const char* what;
    } overlaps[] = {
        {0.0f, 0.5f, false, "before the start"},
        {0.0f, 1.0f, true, "reaches the start"},
        {0.0f, 1.0f - e, true, "within e of it"},
        {0.0f, 1.0f - 2 * e, false, "short of it by more than e"},
        {1.5f, 3.0f, true, "from inside"},
        {2.0f, 3.0f, false, "leaves from the end"},
        {2.0f - 2 * e, 3.0f, true, "leaves just before the end"},
        {3.0f, 2.0f, true, "wrapped: from past the start, back to the end"},
        {3.0f, 2.0f + 2 * e, false, "wrapped, not back to the end"},
        {1.0f, 0.0f, false, "wrapped, from the start itself"},
        {1.0f + 2 * e, 0.0f, true, "wrapped, from just past the start"},
    };
    for (const Overlap& o : overlaps) EXPECT_EQ(range.Overlaps(o.from, o.to, d), o.touched) << o.what;

    EXPECT_EQ(anmFrameTime(7, d), 3.5f);
    // 1.99 * 30 = 59.7 is cut to frame 59, then the last argument, 10, is subtracted.
    EXPECT_EQ(anmFrameOfTime(1.99f, 30.0f, 10), 49);
    // The product is -1.5; rounding down would give -2.
    EXPECT_EQ(anmFrameOfTime(-0.5f, 3.0f, 0), -1) << "toward zero";
    // Converting an out-of-range or NaN float to an integer is undefined in C++, so these inputs
    // need handling before the cast. The large value clamps to INT32_MAX before 1 is taken off,
    // the subtraction from INT32_MIN clamps instead of wrapping, and NaN counts as frame 0, giving
    // 0 - 2.
    EXPECT_EQ(anmFrameOfTime(1e30f, 1.0f, 1), INT32_MAX - 1);
    EXPECT_EQ(anmFrameOfTime(-1e30f, 1.0f, 5), INT32_MIN);
    EXPECT_EQ(anmFrameOfTime(std::nanf(""), 1.0f, 2), -2);
}

TEST(AnimClipData, OffsetRecordsAndPages) {
    alignas(8) uint8_t block[32] = {};
    const uint32_t page = 2;
    // The first word packs two fields: its low 14 bits are the count, its top two bits are bits 16
    // and 17 of the offset. 0x8005 thus gives count 5 and 0x20000, joined with 0x1234 to 0x21234.
    // The pair sits 4 bytes into its record, so the records start at bytes 8 and 16.
    const uint16_t own[2] = {0x8000 | 5, 0x1234};   // count 5, offset bits 17 and low 0x1234
    const uint16_t other[2] = {0x4000 | 0x3FFF, 7}; // count 16383, offset 0x10007
    std::memcpy(block + 4, &page, 4);
    std::memcpy(block + 12, own, 4);
    std::memcpy(block + 20, other, 4);
    EXPECT_EQ(anmOffsetRecord_Count(block + 8), 5u);
    EXPECT_EQ(anmOffsetRecord_Offset(block + 8), 0x21234u);
    EXPECT_EQ(anmOffsetRecord_Count(block + 16), 0x3FFFu);
    EXPECT_EQ(anmOffsetRecord_Offset(block + 16), 0x10007u);
    // Addresses compared as integers: the pages lie past this small block.
    const auto at = [&](const uint8_t* p) {
        return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(block);
    };
    // Page 2 contributes 2 * 65536 = 131072 bytes and the block's own record at byte 8 adds
    // 135732, together 266804 from the block's start.
    EXPECT_EQ(at(anmPagedBlock_Data(block)), 2u * 65536 + 0x21234);
    // The same page base with another record's offset, plus 3 extra bytes: 131072 + 65543 + 3 =
    // 196618.
    EXPECT_EQ(at(anmPagedBlock_Address(block, block + 16, 3)), 2u * 65536 + 0x10007 + 3);
    // 48 + 2 = 50: the first argument is scaled by both fours, the second is added unscaled.
    EXPECT_EQ(anmLayout_Offset(3, 2, 4, 4), 4u * 3 * 4 + 2);
}

} // namespace
