// Hierarchy and clip blobs from their descriptions.
#include "tools/anim_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tools::anim {

namespace {

// Opcodes the builder emits (numbers fixed by the stored format).
enum : uint8_t {
    kCopyUniform = 11,
    kCopyUniformFloats = 12,
    kFindKey = 13,
    kFindKeyFloats = 14,
    kUniformLerp = 15,
    kUniformSlerp = 16,
    kUniformLerpFloats = 17,
    kNonUniformLerp = 18,
    kNonUniformSlerp = 19,
    kNonUniformLerpFloats = 20,
    kConst3Vec = 21,
    kDecompress3VecFloat16 = 26,
    kDecompressQuatSmallestThree = 28,
    kParenting = 40,
};
constexpr uint16_t kPerChannel = 0x8000; // count word: one width or descriptor per channel
constexpr uint32_t kKeyCacheHeader = 3;  // location of the key-cache header: base 3, offset 0
constexpr uint32_t kBufferTable = 3;     // hierarchy runs: base 3 holds the four buffers

// The division drops the remainder, so exact multiples stay put: with m = 4, 5 gives 8 / 4 * 4 = 8
// and 8 gives 11 / 4 * 4 = 8. m need not be a power of two but must not be zero.
uint32_t RoundUp(uint32_t v, uint32_t m) {
    return (v + m - 1) / m * m;
}

// A 48-byte record: four ones, the identity rotation with w last, then the translation. Rotation
// at byte 16 and translation at byte 32 match the output offsets in BatchProgram, so the two
// layouts have to change together.
void PutJointParams(Blob& b, const std::array<float, 3>& t) {
    const float record[12] = {1, 1, 1, 1, 0, 0, 0, 1, t[0], t[1], t[2], 0};
    b.PutBytes(record, sizeof(record));
}

// Two words describe each joint. Parent slot 0 belongs to parent -1, hence the + 1: joint 2 with
// parent 1 gives 16 * 3 = 48 and 64 * 2 | 1 = 129. A 16-bit word holds parent + 1 up to 1023; the
// 1000-joint limit in BuildSampleSet keeps chains below that.
std::vector<uint8_t> SegmentProgram(const SegmentDesc& seg) {
    CommandAssembler a;
    const Label items = a.NewLabel();
    const uint32_t joints = static_cast<uint32_t>(seg.joints.size());
    const uint32_t groups = (joints + 3) / 4;
    std::vector<uint16_t> words;
    // Nine joints make three groups and twelve pairs, the last three repeating joint 8. With no
    // joints the loop does not run, so joints - 1 is never taken from zero.
    for (uint32_t i = 0; i < 4 * groups; ++i) {
        const uint32_t j = std::min(i, joints - 1); // the last group repeats its last joint
        const int32_t parent = seg.joints[j].parent;
        words.push_back(static_cast<uint16_t>(16 * (j + 1)));
        words.push_back(static_cast<uint16_t>(64 * (parent + 1) | 1)); // base 1: the transforms
    }
    a.Emit(kParenting, {Word(static_cast<uint16_t>(groups)), L32(kBufferTable, 0), L32(items)});
    a.End();
    a.Table16(items, words);
    std::string error;
    return a.Finish(&error);
}

} // namespace

// The header is reserved as zeros and patched while sections are appended, since their offsets are
// known only then; a section left out keeps offset 0. Batch and mask numbers follow Batches, which
// BuildClip calls too, so a clip fits a hierarchy blob only when both come from the same
// description.
std::vector<uint8_t> BuildHierarchy(const HierarchyDesc& h) {
    const std::vector<BatchLayout> batches = Batches(h);
    // This counts animated joints wherever they stand in a segment, while Batches takes just the
    // leading run. The numbers agree only if a segment lists its animated joints before its fixed
    // ones.
    uint32_t joints = 0, animated = 0, floats = 0;
    for (const SegmentDesc& s : h.segments) {
        joints += static_cast<uint32_t>(s.joints.size());
        floats += s.floatCount;
        for (const JointDesc& j : s.joints) animated += j.animated ? 1 : 0;
    }
    Blob b;
    b.PutZeros(0x40);
    b.Patch32(0x04, h.id);
    b.Patch16(0x10, static_cast<uint16_t>(joints));
    b.Patch16(0x12, static_cast<uint16_t>(animated));
    b.Patch16(0x14, static_cast<uint16_t>(floats));
    // One byte holds the segment count, so 255 is the limit; the joint and float totals above have
    // 16 bits.
    b.Bytes()[0x16] = static_cast<uint8_t>(h.segments.size());
    b.Patch16(0x1A, h.userBufferBytes);

    if (animated != 0) {
        b.Patch32(0x20, b.Size());
        for (const SegmentDesc& s : h.segments) {
            for (const JointDesc& j : s.joints) {
                if (j.animated) PutJointParams(b, j.translation);
            }
        }
    }
    if (floats != 0) {
        b.Patch32(0x24, b.Size());
        for (uint32_t f = 0; f < floats; ++f) b.PutF32(0.0f);
        b.Align(16);
    }
    b.Patch32(0x28, b.Size()); // skinning table: identity inverse binds
    for (uint32_t j = 0; j < joints; ++j) {
        const float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        b.PutBytes(rows, sizeof(rows));
    }

    // Segment table, then each segment's copy lists.
    const uint32_t segmentTable = b.Size();
    b.Patch32(0x2C, segmentTable);
    // Reserving the whole table first keeps the 32-byte records contiguous while lists of varying
    // length are appended behind it. Records are addressed by offset because the bytes may move as
    // the blob grows.
    b.PutZeros(32 * static_cast<uint32_t>(h.segments.size()));
    // Totals over the segments already written. They advance at the end of the loop, after the
    // record is filled, so the walker's second segment gets firstJoint 9 and firstFloat 2.
    uint32_t firstJoint = 0, firstBatch = 0, firstMask = 0, firstFloat = 0;
    for (uint32_t s = 0; s < h.segments.size(); ++s) {
        const SegmentDesc& seg = h.segments[s];
        const uint32_t rec = segmentTable + 32 * s;
        uint32_t segAnimated = 0, batchCount = 0, masks = 0;
        for (const JointDesc& j : seg.joints) segAnimated += j.animated ? 1 : 0;
        for (const BatchLayout& bl : batches) {
            if (bl.segment != s) continue;
            ++batchCount;
            // One mask for each kind the batch holds, so a batch with joints and floats counts 2.
            // BuildClip writes its masks by the same rule and in the same order; the indices
            // stored here depend on that.
            masks += (bl.jointCount != 0) + (bl.floatCount != 0);
        }
        b.Align(16);
        // Measured from the segment table, not from the blob's start, and stored in 16 bits. In a
        // list entry the low half is the destination and the high half the source: float 1 is
        // copied in as 4 | 2 = 6 low and 4 high, 0x00040006.
        const uint32_t lists = b.Size() - segmentTable;
        // Joint copy-in lists are empty; the float copy-in list moves channel i into scalar i.
        for (uint32_t f = 0; f < seg.floatCount; ++f) b.Put32((4 * f | 2) | (4 * f) << 16);
        b.Align(16);
        // The copy-out list moves scalar i back to the output's channel of the whole hierarchy.
        if (h.copyOutFloats) {
            // firstFloat turns the segment's own index into one for the whole hierarchy. For the
            // walker's prop it is 2, so float 0 gets 4 * 2 | 1 = 9 low and 2 high, 0x00020009.
            for (uint32_t f = 0; f < seg.floatCount; ++f)
                b.Put32((4 * (firstFloat + f) | 1) | (4 * f | 2) << 16);
            b.Align(16);
            // Without copy-out this count keeps the zero from PutZeros, which marks the list as
            // empty.
            b.Patch16(rec + 0x0A, static_cast<uint16_t>(seg.floatCount));
        }
        b.Patch16(rec + 0x00, static_cast<uint16_t>(firstJoint));
        b.Patch16(rec + 0x02, static_cast<uint16_t>(firstBatch));
        b.Patch16(rec + 0x04, static_cast<uint16_t>(firstMask));
        b.Patch16(rec + 0x06, static_cast<uint16_t>(s));
        b.Patch16(rec + 0x0C, static_cast<uint16_t>(lists));
        b.Bytes()[rec + 0x0E] = static_cast<uint8_t>(batchCount);
        b.Bytes()[rec + 0x0F] = 1;
        b.Patch16(rec + 0x10, static_cast<uint16_t>(seg.joints.size()));
        b.Patch16(rec + 0x12, static_cast<uint16_t>(segAnimated));
        // The copy-in list writes one scalar per float, so the scalar count is raised to
        // floatCount where the description asks for fewer.
        b.Patch16(rec + 0x14, static_cast<uint16_t>(std::max(seg.scalarCount, seg.floatCount)));
        b.Patch16(rec + 0x16, static_cast<uint16_t>(seg.floatCount));
        firstJoint += static_cast<uint32_t>(seg.joints.size());
        firstBatch += batchCount;
        firstMask += masks;
        firstFloat += seg.floatCount;
    }

    b.Align(4);
    b.Patch32(0x30, b.Size());
    // ~0u matches no segment index, so the first batch also takes the reset. Mask offsets restart
    // at 0 in each segment because they are relative to the firstMask in its record. This relies
    // on Batches returning the batches grouped by segment.
    uint32_t segment = ~0u, maskOffset = 0;
    for (const BatchLayout& bl : batches) {
        if (bl.segment != segment) {
            segment = bl.segment;
            maskOffset = 0;
        }
        b.Put16(static_cast<uint16_t>(bl.jointCount));
        b.Put16(static_cast<uint16_t>(bl.floatCount));
        const uint32_t kinds = (bl.jointCount != 0) + (bl.floatCount != 0);
        b.Put8(static_cast<uint8_t>(kinds));
        b.Put8(static_cast<uint8_t>(maskOffset));
        b.Put16(static_cast<uint16_t>(bl.firstJoint));
        b.Put16(static_cast<uint16_t>(bl.firstFloat));
        maskOffset += kinds;
    }

    b.Align(4);
    const uint32_t blockTable = b.Size();
    b.Patch32(0x34, blockTable);
    // Eight bytes a segment: the second word receives the offset of the segment's program below,
    // the first stays zero.
    b.PutZeros(8 * static_cast<uint32_t>(h.segments.size()));
    b.Align(16);
    b.Patch32(0x38, b.Size());
    b.PutZeros(16);
    for (uint32_t s = 0; s < h.segments.size(); ++s) {
        // Align before taking the size, or the stored offset would point at padding instead of the
        // program.
        b.Align(16);
        b.Patch32(blockTable + 8 * s + 4, b.Size());
        const std::vector<uint8_t> program = SegmentProgram(h.segments[s]);
        b.PutBytes(program.data(), static_cast<uint32_t>(program.size()));
    }
    b.Align(16);
    return b.Bytes();
}

// Keys are ascending and end on the last frame: 10 frames with keyStep 4 give 0, 4, 8, 9, while 33
// frames give 0, 4 .. 32 with no duplicate. The step is at least 1 so the loop ends. Zero frames
// give an empty list, and the test on c.frames keeps back() off it.
std::vector<uint32_t> KeyFrames(const ClipDesc& c) {
    std::vector<uint32_t> frames;
    const uint32_t step = c.scheme == 0 ? 1 : std::max(1u, c.keyStep);
    for (uint32_t f = 0; f < c.frames; f += step) frames.push_back(f);
    if (c.frames != 0 && frames.back() != c.frames - 1) frames.push_back(c.frames - 1);
    return frames;
}

namespace {

// Borrowed pointers into the ClipDesc or to the static curves in BuildClip; the curves must
// outlive this and must not be moved by resizing their lists.
struct BatchChannels {
    std::vector<const ChannelCurves*> joints;
    std::vector<const Curve*> floats;
};

// One channel's key at frame f: rotations, translations and floats in their encodings.
void PutKey(BitWriter& w, uint32_t kind, const void* curve, double f, double duration) {
    if (kind == 0) {
        w.Put(EncodeRotation(EvaluateRotation(*static_cast<const Curve*>(curve), f, duration)),
              kRotationKeyBits);
    } else if (kind == 1) {
        const std::array<double, 4> v = EvaluateVector(*static_cast<const Curve*>(curve), f, duration);
        // z first: once a key is byte-reversed into its cache slot, x sits at slot byte 2.
        for (int i = 2; i >= 0; --i) w.Put(FloatToHalf(static_cast<float>(v[i])), 16);
    } else {
        const float v = static_cast<float>(EvaluateVector(*static_cast<const Curve*>(curve), f, duration)[0]);
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        w.Put(bits, kFloatKeyBits);
    }
}

// These widths must equal what PutKey writes, as width tables and record sizes are computed from
// them. A vector key, for example, is three 16-bit halves, 48 bits.
uint32_t KindBits(uint32_t kind) {
    return kind == 0 ? kRotationKeyBits : kind == 1 ? kVectorKeyBits : kFloatKeyBits;
}

// The three keyed groups of a batch: rotations, translations, floats.
struct Group {
    // 0 is rotation, 1 translation, 2 float; PutKey, KindBits and EntryOffset branch on the same
    // numbers.
    uint32_t kind;
    std::vector<const Curve*> curves;
};

// The order matters: key offsets and key-block headers are matched to groups by index. A batch
// without joints has its floats as group 0, so code must test kind and not the index.
std::vector<Group> Groups(const BatchChannels& ch) {
    std::vector<Group> groups;
    if (!ch.joints.empty()) {
        Group r{0, {}}, t{1, {}};
        for (const ChannelCurves* j : ch.joints) {
            r.curves.push_back(&j->rotation);
            t.curves.push_back(&j->translation);
        }
        groups.push_back(r);
        groups.push_back(t);
    }
    if (!ch.floats.empty()) groups.push_back({2, ch.floats});
    return groups;
}

// Entry offsets in the key cache: rotations, translations, scales, then four floats an entry.
uint32_t EntryOffset(uint32_t kind, uint32_t joints) {
    // The scales keep their 32 bytes a joint although no scale keys are stored. For nine joints
    // translations start at 288 and floats at 864.
    return kind == 0 ? 0 : kind == 1 ? 32 * joints : 96 * joints;
}

// One bit per frame, then a 6-byte record per 128 frames: how many set frames lie before the
// block, the last of them, and the first set frame after the block, with 0xFFFF for none. For
// frames 0, 50 and 130 out of 200 the records are (0, none, 130) and (2, 50, none). setFrames must
// be ascending, or last and next would not be the nearest ones.
std::vector<uint8_t> KeyFrameSet(const std::vector<uint32_t>& setFrames, uint32_t frames) {
    Blob b;
    BitWriter bits;
    for (uint32_t f = 0; f < frames; ++f) {
        bits.Put(std::find(setFrames.begin(), setFrames.end(), f) != setFrames.end() ? 1 : 0, 1);
    }
    std::vector<uint8_t> packed = bits.Finish();
    // Whole 32-bit words: 200 frames fill 25 bytes and are stored as 28.
    packed.resize(4 * ((frames + 31) / 32), 0);
    b.PutBytes(packed.data(), static_cast<uint32_t>(packed.size()));
    for (uint32_t block = 0; block < (frames + 127) / 128; ++block) {
        uint32_t before = 0;
        uint16_t last = 0xFFFF, next = 0xFFFF;
        for (uint32_t f : setFrames) {
            if (f < 128 * block) {
                ++before;
                last = static_cast<uint16_t>(f);
            } else if (f >= 128 * (block + 1) && next == 0xFFFF) {
                next = static_cast<uint16_t>(f);
            }
        }
        b.Put16(static_cast<uint16_t>(before));
        b.Put16(last);
        b.Put16(next);
    }
    b.Align(4);
    return b.Bytes();
}

// The batch's command block; keyOffsets are each group's byte offsets inside a key record
// (uniform schemes) or its block header inside every key block (key blocks).
std::vector<uint8_t> BatchProgram(const ClipDesc& c, const std::vector<Group>& groups, uint32_t joints,
                                  uint32_t floats, const std::vector<uint32_t>& keyOffsets,
                                  uint32_t bytesPerKey) {
    // The program runs in stages: fetch the keys of each group into the cache, decompress
    // rotations and translations there, interpolate into the output, then write the constant
    // scales. A later stage reads what an earlier one left in the cache, so the stages cannot be
    // reordered.
    CommandAssembler a;
    const bool blocks = c.scheme == 2;
    std::vector<Label> widths, outputs;
    for (size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const uint32_t n = static_cast<uint32_t>(group.curves.size());
        const bool isFloat = group.kind == 2;
        widths.push_back(a.NewLabel());
        std::vector<uint8_t> w(n, static_cast<uint8_t>(KindBits(group.kind)));
        a.Table(widths.back(), w.data(), n, 4);
        // Batches caps a batch at 128 channels of a kind, so the count never reaches the flag bit.
        const uint16_t count = static_cast<uint16_t>(n | kPerChannel);
        const uint16_t entry = static_cast<uint16_t>(EntryOffset(group.kind, joints));
        if (blocks) {
            a.Emit(isFloat ? kFindKeyFloats : kFindKey,
                   {Word(count), L16(0 + kKeyCacheHeader, 0), L16(widths.back()), Word(entry),
                    Word(static_cast<uint16_t>(keyOffsets[g]))});
        } else {
            // Uniform records have a fixed size, so this form carries the stride as well; the
            // key-block form above gets by with the position of the group's header.
            a.Emit(isFloat ? kCopyUniformFloats : kCopyUniform,
                   {Word(count), L16(kKeyCacheHeader, 0), L16(widths.back()), Word(entry),
                    Word(static_cast<uint16_t>(keyOffsets[g])), Word(static_cast<uint16_t>(bytesPerKey))});
        }
    }
    if (joints != 0) {
        const Label descriptor = a.NewLabel();
        const uint8_t d[4] = {kRotationFieldBits, kRotationFieldBits, 2 * kRotationFieldBits,
                              kRotationFieldBits};
        a.Table(descriptor, d, 4, 4);
        a.Emit(kDecompressQuatSmallestThree,
               {Word(static_cast<uint16_t>(joints)), L16(kKeyCacheHeader, 0), L16(descriptor), Word(0)});
        // The last operand is EntryOffset(1, joints) written out, so a change to the cache layout
        // must be made here too.
        a.Emit(kDecompress3VecFloat16, {Word(static_cast<uint16_t>(joints)), L16(kKeyCacheHeader, 0), Word(0),
                                        Word(static_cast<uint16_t>(32 * joints))});
    }
    for (const Group& group : groups) {
        const uint32_t n = static_cast<uint32_t>(group.curves.size());
        const Label out = a.NewLabel();
        std::vector<uint16_t> offsets;
        // The table is filled up to a multiple of four, with the extra lanes aimed past the real
        // channels so they don't overwrite one. Two floats give offsets 0, 4, 16, 16; nine joints
        // give three extra rotation entries of 48 * 9 + 16 = 448.
        for (uint32_t i = 0; i < RoundUp(n, 4); ++i) {
            if (group.kind == 2)
                offsets.push_back(static_cast<uint16_t>(i < n ? 4 * i : 4 * RoundUp(floats, 4)));
            else
                offsets.push_back(
                    static_cast<uint16_t>(48 * (i < n ? i : joints) + (group.kind == 0 ? 16 : 32)));
        }
        a.Table16(out, offsets, 4);
        const uint8_t op = group.kind == 0   ? (blocks ? kNonUniformSlerp : kUniformSlerp)
                           : group.kind == 1 ? (blocks ? kNonUniformLerp : kUniformLerp)
                                             : (blocks ? kNonUniformLerpFloats : kUniformLerpFloats);
        a.Emit(op, {Word(static_cast<uint16_t>(n)), L16(kKeyCacheHeader, 0), L16(out),
                    Word(static_cast<uint16_t>(EntryOffset(group.kind, joints)))});
    }
    if (joints != 0) { // scales are constant 1
        const Label table = a.NewLabel();
        Blob t;
        // Padding to eight makes the 16-bit offsets a multiple of 16 bytes, so the floats behind
        // them start aligned. Nine joints give 16 offsets (32 bytes) and then 16 triples of ones
        // (192 bytes).
        const uint32_t padded = RoundUp(joints, 8);
        for (uint32_t i = 0; i < padded; ++i) t.Put16(static_cast<uint16_t>(48 * (i < joints ? i : joints)));
        for (uint32_t i = 0; i < padded; ++i) {
            for (int k = 0; k < 3; ++k) t.PutF32(1.0f);
        }
        a.Table(table, t.Bytes().data(), t.Size(), 16);
        a.Emit(kConst3Vec, {Word(static_cast<uint16_t>(joints)), L16(kKeyCacheHeader, 0), L16(table)});
    }
    a.End();
    std::string error;
    return a.Finish(&error);
}

// One key block of a batch: the frames [start, end] of every channel of every group.
std::vector<uint8_t> KeyBlock(const std::vector<Group>& groups, uint32_t start, uint32_t end,
                              double duration) {
    Blob b;
    const uint32_t span = end - start; // mask bits used: frames start + 1 .. end
    // The mask has 32 bits, so span must not exceed 32; BuildClip clamps it. An empty span still
    // gets one byte, since the header stores maskBytes - 1.
    const uint32_t maskBytes = std::clamp((span + 7) / 8, 1u, 4u);
    b.PutZeros(4 * static_cast<uint32_t>(groups.size()));
    for (size_t g = 0; g < groups.size(); ++g) {
        b.Align(4);
        const uint32_t masksAt = b.Size();
        std::vector<std::vector<uint32_t>> keyed;
        uint32_t channel = 0;
        for (const Curve* curve : groups[g].curves) {
            (void)curve;
            // Channels differ in how densely they are keyed; the block's last frame always is.
            const uint32_t step = 1 + (channel++ % 3);
            // The top bit stands for frame start + 1. The second channel has step 2, so a span of
            // 5 keys frames 2, 4 and 5 after start: mask 0x58000000, stored as the single byte
            // 0x58.
            std::vector<uint32_t> frames;
            uint32_t mask = 0;
            for (uint32_t j = 1; j <= span; ++j) {
                if (j % step == 0 || j == span) {
                    mask |= 1u << (32 - j);
                    frames.push_back(start + j);
                }
            }
            // High byte first, so the bytes cut off at the end are those beyond span, which hold
            // no set bits.
            for (uint32_t k = 0; k < maskBytes; ++k) b.Put8(static_cast<uint8_t>(mask >> (24 - 8 * k)));
            keyed.push_back(frames);
        }
        const uint32_t keysAt = b.Size();
        // masksAt is a multiple of 4, which leaves its low two bits free for maskBytes - 1. With
        // two groups, nine channels and a span of 10, the first header is 8 | 1 = 9 and then 2 * 9
        // = 18 bytes of masks.
        b.Patch16(static_cast<uint32_t>(4 * g), static_cast<uint16_t>(masksAt | (maskBytes - 1)));
        b.Patch16(static_cast<uint32_t>(4 * g + 2), static_cast<uint16_t>(keysAt - masksAt));
        // One writer serves the whole group, so channels follow each other without byte padding. A
        // channel stores its start key first, which has no mask bit, and then one key per set bit;
        // finding a channel therefore means counting the keys of those before it.
        BitWriter w;
        for (size_t i = 0; i < groups[g].curves.size(); ++i) {
            PutKey(w, groups[g].kind, groups[g].curves[i], start, duration);
            for (uint32_t f : keyed[i]) PutKey(w, groups[g].kind, groups[g].curves[i], f, duration);
        }
        const std::vector<uint8_t> keys = w.Finish();
        b.PutBytes(keys.data(), static_cast<uint32_t>(keys.size()));
    }
    b.Align(4);
    return b.Bytes();
}

} // namespace

std::vector<uint8_t> BuildClip(const HierarchyDesc& h, const ClipDesc& c) {
    const std::vector<BatchLayout> layout = Batches(h);
    // Length in frame intervals, so 33 frames give 32. Clips of one or zero frames use 1, which
    // keeps the division for the inverse below finite.
    const double duration = c.frames > 1 ? c.frames - 1.0 : 1.0;
    const std::vector<uint32_t> keyFrames = KeyFrames(c);

    // Channels of each batch, from the clip's per-joint and per-float curve lists.
    std::vector<uint32_t> jointBase, floatBase;
    uint32_t jb = 0, fb = 0;
    for (const SegmentDesc& s : h.segments) {
        jointBase.push_back(jb);
        floatBase.push_back(fb);
        for (const JointDesc& j : s.joints) jb += j.animated ? 1 : 0;
        fb += s.floatCount;
    }
    // Used for channels beyond the end of the clip's curve lists. They are static so that pointers
    // to them stay valid.
    static const ChannelCurves kRest{};
    static const Curve kZero{};
    std::vector<BatchChannels> channels;
    for (const BatchLayout& bl : layout) {
        BatchChannels ch;
        for (uint32_t i = 0; i < bl.jointCount; ++i) {
            // The clip's list holds animated joints only, while bl.firstJoint counts joints of the
            // segment. Adding them works because animated joints lead their segment.
            const uint32_t g = jointBase[bl.segment] + bl.firstJoint + i;
            ch.joints.push_back(g < c.joints.size() ? &c.joints[g] : &kRest);
        }
        for (uint32_t i = 0; i < bl.floatCount; ++i) {
            const uint32_t g = floatBase[bl.segment] + bl.firstFloat + i;
            ch.floats.push_back(g < c.floats.size() ? &c.floats[g] : &kZero);
        }
        channels.push_back(ch);
    }

    Blob b;
    b.PutZeros(0x30);
    b.Patch32(0x04, h.id);
    b.Patch16(0x0C, static_cast<uint16_t>(layout.size()));
    // Scheme 0 sets neither scheme bit.
    const uint16_t flags = static_cast<uint16_t>((c.looping ? 0x01 : 0) | (c.scheme == 1 ? 0x10 : 0) |
                                                 (c.scheme == 2 ? 0x20 : 0));
    b.Patch16(0x20, flags);
    b.Patch16(0x22, static_cast<uint16_t>(c.frames));
    const float inverse = static_cast<float>(30.0 / duration); // 30 frames a second
    const float frames = static_cast<float>(duration);
    std::memcpy(&b.Bytes()[0x24], &inverse, 4);
    std::memcpy(&b.Bytes()[0x28], &frames, 4);

    b.Align(16);
    const uint32_t batchTable = b.Size();
    b.Patch32(0x14, batchTable);
    b.PutZeros(16 * static_cast<uint32_t>(layout.size()));
    for (const BatchLayout& bl : layout) { // valid masks: every channel of the batch
        for (uint32_t n : {bl.jointCount, bl.floatCount}) {
            if (n == 0) continue;
            uint64_t words[2] = {0, 0};
            // Channel 0 is the top bit of the first word: three channels give 0xE000000000000000.
            // Two words are enough because a batch has at most 128 channels of a kind.
            for (uint32_t i = 0; i < n; ++i) words[i >> 6] |= uint64_t(1) << (63 - (i & 63));
            b.PutBytes(words, 16);
        }
    }
    // One set of key frames serves all batches. Scheme 0 has a key on every frame and needs no
    // set; scheme 2 writes one for each batch below.
    if (c.scheme == 1) {
        b.Align(16);
        b.Patch32(0x10, b.Size());
        const std::vector<uint8_t> set = KeyFrameSet(keyFrames, c.frames);
        b.PutBytes(set.data(), static_cast<uint32_t>(set.size()));
    }

    uint32_t storedKeys = c.scheme == 2 ? 0 : static_cast<uint32_t>(keyFrames.size());
    for (size_t bi = 0; bi < layout.size(); ++bi) {
        const BatchLayout& bl = layout[bi];
        const std::vector<Group> groups = Groups(channels[bi]);
        const uint32_t rec = batchTable + 16 * static_cast<uint32_t>(bi);
        b.Bytes()[rec + 6] = bl.jointCount != 0;
        b.Bytes()[rec + 7] = bl.floatCount != 0;
        std::vector<uint32_t> keyOffsets;
        uint32_t bytesPerKey = 0;
        if (c.scheme == 2) {
            // The headers at the front of a key block are 4 bytes a group, in group order, as
            // KeyBlock reserves them.
            for (size_t g = 0; g < groups.size(); ++g) keyOffsets.push_back(4 * static_cast<uint32_t>(g));
        } else {
            for (const Group& g : groups) {
                keyOffsets.push_back(bytesPerKey);
                // Each group is rounded up to whole bytes because the key loop below finishes a
                // separate BitWriter for each group. Nine translations take 9 * 48 = 432 bits, 54
                // bytes.
                bytesPerKey += (KindBits(g.kind) * static_cast<uint32_t>(g.curves.size()) + 7) / 8;
            }
        }
        b.Align(16);
        b.Patch32(rec + 0, b.Size());
        const std::vector<uint8_t> program =
            BatchProgram(c, groups, bl.jointCount, bl.floatCount, keyOffsets, bytesPerKey);
        b.PutBytes(program.data(), static_cast<uint32_t>(program.size()));
        b.Align(16);
        if (c.scheme != 2) {
            b.Patch32(rec + 8, b.Size());
            // For uniform schemes this field is the stride: key k of the batch starts k *
            // bytesPerKey after the data offset. With key blocks the same field holds the number
            // of blocks.
            b.Patch16(rec + 12, static_cast<uint16_t>(groups.empty() ? 0 : bytesPerKey));
            for (uint32_t f : keyFrames) {
                for (const Group& g : groups) {
                    BitWriter w;
                    for (const Curve* curve : g.curves) PutKey(w, g.kind, curve, f, duration);
                    const std::vector<uint8_t> bytes = w.Finish();
                    b.PutBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
                }
            }
            continue;
        }
        // Key blocks: a set bit at each block's first frame; the offsets table ends with the
        // end of the last block.
        std::vector<uint32_t> starts;
        // At least 1 so the loop below advances, at most 32 to fit KeyBlock's mask.
        const uint32_t span = std::clamp(c.blockFrames, 1u, 32u);
        // A block starts only where another frame follows it. With 33 frames and a span of 16 the
        // starts are 0 and 16, not 32. Fewer than two frames count as two, so there is always one
        // block.
        for (uint32_t f = 0; f + 1 < std::max(c.frames, 2u); f += span) starts.push_back(f);
        b.Patch32(rec + 8, b.Size());
        b.Patch16(rec + 12, static_cast<uint16_t>(starts.size()));
        const std::vector<uint8_t> set = KeyFrameSet(starts, c.frames);
        b.PutBytes(set.data(), static_cast<uint32_t>(set.size()));
        const uint32_t table = b.PutZeros(4 * static_cast<uint32_t>(starts.size() + 1));
        for (size_t i = 0; i < starts.size(); ++i) {
            // The end is inclusive, so neighbours share a frame: blocks 0..16 and 16..32 both
            // store frame 16, and interpolation never needs a second block.
            const uint32_t end = std::min(starts[i] + span, std::max(c.frames, 2u) - 1);
            b.Patch32(table + 4 * static_cast<uint32_t>(i), b.Size());
            const std::vector<uint8_t> block = KeyBlock(groups, starts[i], end, duration);
            b.PutBytes(block.data(), static_cast<uint32_t>(block.size()));
        }
        b.Patch32(table + 4 * static_cast<uint32_t>(starts.size()), b.Size());
        storedKeys += static_cast<uint32_t>(starts.size());
    }
    // Patched last because with key blocks the total, summed over all batches, is known only here.
    b.Patch16(0x0E, static_cast<uint16_t>(storedKeys));
    b.Align(16);
    return b.Bytes();
}

} // namespace tools::anim
