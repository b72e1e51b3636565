// The command-block half of the load-time check: one pass over the commands, each operand
// layout checked as its handler and kernel will read it.
#include "anim/runtime/blend.h"
#include "anim/runtime/clip_format.h"
#include "anim/runtime/command_block.h"
#include "anim/runtime/decompress.h"
#include "anim/runtime/validate.h"
#include "core/system/byte_order.h"

#include <algorithm>

using namespace CorvelAnim;

namespace {

constexpr uint64_t kEntriesStart = 592; // key-cache entry pairs after the header
constexpr uint64_t kEntryBytes = 32;

// State of one block's check. CorvelAnim_ValidateBlock points operands at the words of the current
// command before it calls Command; the methods read them through W and W32, return false on the
// first fault and leave its text in reason.
struct Checker {
    const uint8_t* blob;
    uint64_t size;
    uint64_t block;
    BlockBuffers* buffers;
    uint64_t at = 0; // the command being checked
    const uint16_t* operands = nullptr;
    const char* reason = nullptr;

    // Returns false so that a test can end in || Fail(...). The first reason is kept because a
    // caller may add a more general one: KeyCacheHeader calls Fail after Location has already
    // recorded its own.
    bool Fail(const char* why) {
        if (reason == nullptr) reason = why;
        return false;
    }
    // Makes no range test of its own: Need has to confirm the operand count first, or the read
    // would run into the following command.
    uint16_t W(uint32_t k) const { return LoadLe16(reinterpret_cast<const uint8_t*>(operands) + 2 * k); }
    // Low word first: 0x0010 followed by 0x0001 reads as 0x00010010.
    uint32_t W32(uint32_t k) const { return uint32_t(W(k)) | uint32_t(W(k + 1)) << 16; }

    // One 48-byte slot more than the batch has joints, so 5 joints give 288 bytes.
    uint64_t JointBufferBytes() const { return 48 * (uint64_t(buffers->joints) + 1); }
    // Floats are padded to groups of four and followed by 48 more bytes: 5 channels give 32 + 48 =
    // 80.
    uint64_t FloatBufferBytes() const { return 4 * ((uint64_t(buffers->floats) + 3) & ~uint64_t(3)) + 48; }

    // A location word addressing `bytes`: inside the blob (base 0) or the named buffers.
    bool Location(uint32_t location, uint64_t bytes) {
        // The low two bits select the base and the rest is a byte offset, so 0x103 is offset 0x100
        // in base 3. The sums are 64-bit, which keeps a large 32-bit offset from wrapping round to
        // a small one.
        const uint64_t offset = location & ~3u;
        switch (location & 3) {
        case 0:
            return block + offset + bytes <= size || Fail("a location runs past the blob");
        case 1:
            return offset + bytes <= buffers->base1Bytes || Fail("a location runs past the work buffer");
        case 3:
            return offset + bytes <= buffers->base3Bytes || Fail("a location runs past its base-3 buffer");
        default:
            return Fail("a location names the null base");
        }
    }
    // A location a kernel writes `bytes` through. The blob is read-only and shared, and a write
    // there would rewrite commands already checked. The key-cache header starts with the
    // pointers later commands go through, and in a clip run the work buffer holds that header
    // and the pose slots wherever the evaluation placed them.
    bool Output(uint32_t location, uint64_t bytes) {
        if (!Location(location, bytes)) return false;
        if ((location & 3) == 0) return Fail("a command writes into its blob");
        if (buffers->hierarchyRun) return true;
        if ((location & 3) == 1) return Fail("a clip command writes into the work buffer");
        if ((location & ~3u) < kHeaderFactor) return Fail("a command writes over the key-cache pointers");
        return true;
    }
    // A table the kernel reads from the blob: base 0 only, so that its contents are checked.
    const uint8_t* Table(uint32_t location, uint64_t bytes) {
        if ((location & 3) != 0) {
            Fail("a table lies outside the blob");
            return nullptr;
        }
        // Charges one step per 16-bit word plus one, so a 100-byte table costs 51. The caller may
        // then read the returned bytes directly, up to the length it asked for.
        if (!Location(location, bytes) || !Spend(bytes / 2 + 1)) return nullptr;
        return blob + block + (location & ~3u);
    }
    bool KeyCacheHeader(uint32_t location) {
        // Location 3 is base 3 at offset 0, the start of the key cache. A hierarchy run has its
        // pointer table there instead, so key-cache commands are refused in it.
        if (buffers->hierarchyRun || location != 3) return Fail("a key-cache operand is not the key cache");
        return Location(location, kEntriesStart) || Fail("the key cache is too small");
    }
    bool Entries(uint32_t entryOffset, uint64_t entries) {
        // The entry offset is in bytes from the end of the header: 4 entries at offset 64 need 592
        // + 64 + 128 = 784 bytes of cache.
        return kEntriesStart + entryOffset + kEntryBytes * entries <= buffers->base3Bytes ||
               Fail("key-cache entries run past the key cache");
    }
    // Second-level location (hierarchy buffers): base w & 3, offset w & `mask`.
    bool Second(uint32_t word, uint32_t mask, uint64_t bytes) {
        // The low two bits pick one of the four buffers and the mask tells which bits form the
        // offset, 0xFFF0 for 16-byte steps and 0xFFFC for 4-byte ones. The word 0x0041 with mask
        // 0xFFF0 and 64 bytes means bytes 64 to 127 of buffer 1.
        const uint64_t offset = word & mask;
        return offset + bytes <= buffers->secondLevelBytes[word & 3] || Fail("an item runs past its buffer");
    }
    bool BufferTable(uint32_t location) {
        // Second measures against the sizes of the segment's buffers, which is meaningful only
        // when the command goes through that very pointer table.
        if (!buffers->hierarchyRun || location != 3)
            return Fail("a base-pointer array is not the segment's buffers");
        return true;
    }
    bool Need(uint32_t n, uint32_t words) {
        return n >= words || Fail("a command has too few operand words");
    }
    /// Takes `steps` from the check's budget.
    bool Spend(uint64_t steps) {
        if (buffers->budget == nullptr) return true;
        // Refused before subtracting, so the unsigned budget cannot wrap round to a huge value.
        if (*buffers->budget < steps) return Fail("a block too costly to check");
        *buffers->budget -= steps;
        return true;
    }

    bool KeyCopy(uint32_t n, bool floats, bool blocks);
    bool Interpolate(uint32_t n, bool floats);
    bool Constants(uint32_t n, uint8_t op);
    bool Decode(uint32_t n, uint8_t op);
    bool Curves(uint32_t n);
    bool Flip(uint32_t n, bool floats);
    bool Blend(uint32_t n);
    bool FillIn(uint32_t n, bool floats);
    bool Euler(uint32_t n, bool driven, bool anglesMayBeAbsent = false);
    bool Parenting(uint32_t n, bool pivots);
    bool Constraint(uint32_t n, uint8_t op);
    bool HierarchyCopy(uint32_t n, uint8_t op);
    bool Matrices(uint32_t n, uint32_t addresses, uint64_t bytesEach);
    bool DrivenCurves(uint32_t n);
    bool Command(uint8_t op, uint32_t n);
};

// Rounds v up to a multiple of m, which need not be a power of two: Round(5, 4) is 8 and 0 stays
// 0.
uint64_t Round(uint64_t v, uint64_t m) {
    return (v + m - 1) / m * m;
}

bool Checker::KeyCopy(uint32_t n, bool floats, bool blocks) {
    if (!Need(n, blocks ? 5 : 6) || !KeyCacheHeader(W(1))) return false;
    // The count shares its word with flags: 11 bits for joints, 13 for floats. Bit 15 selects a
    // width per channel; without it, one width byte serves the whole command.
    const uint32_t count = W(0) & (floats ? 0x1FFF : 0x7FF);
    const bool perChannel = (W(0) & 0x8000) != 0;
    const uint8_t* widths = Table(W(2), perChannel ? count : 1);
    if (widths == nullptr) return false;
    uint64_t bits = 0;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t width = widths[perChannel ? c : 0];
        // Widths are in bits. 128 fills one 16-byte column of a cache entry, and a float takes at
        // most 32.
        if (width > (floats ? 32u : 128u)) return Fail("a key width is too large");
        if (floats && width % 8 != 0) return Fail("a float key width is not whole bytes");
        bits += width;
    }
    // Floats are packed four to an entry, so 10 channels take 3 entries; joint channels take one
    // apiece.
    if (!Entries(W(3), floats ? (count + 3) / 4 : count)) return false;
    if (!blocks) {
        // The record size in the command must equal the batch's, since the key storage was
        // measured with the latter. Widths are summed in bits and rounded up once: three channels
        // of 13 bits are 39 bits, or 5 bytes from offset W(4).
        if (W(5) != buffers->bytesPerKey || W(4) + (bits + 7) / 8 > buffers->bytesPerKey) {
            return Fail("keys run past their key record");
        }
        return true;
    }
    // Every key block of the batch: the command's header, masks and keys inside the block.
    if (buffers->keyBlockTable == nullptr) return Fail("block keys in a clip without key blocks");
    // A batch without blocks is evaluated with no key data at all.
    if (buffers->keyBlockCount == 0) return Fail("block keys in a batch without key blocks");
    for (uint32_t b = 0; b < buffers->keyBlockCount; ++b) {
        // Charged per block, because the work grows with commands times blocks times channels and
        // can far exceed what the size of the command block suggests.
        if (!Spend(1 + count)) return false;
        const uint64_t start = LoadLe32(buffers->keyBlockTable + 4 * b);
        const uint64_t end = LoadLe32(buffers->keyBlockTable + 4 * b + 4);
        const uint64_t header = start + W(4);
        if (header + 4 > end) return Fail("a key-block header runs past its block");
        const uint16_t info = LoadLe16(blob + header);
        // The low two bits of info are the mask size less one, the others the masks' offset from
        // the block start; the second word is the distance from masks to keys. Info 0x0016 with 12
        // after it means 3-byte masks at start + 20 and keys at start + 32.
        const uint64_t maskBytes = (info & 3) + 1;
        const uint64_t masks = start + (info & ~3u);
        const uint64_t keys = masks + LoadLe16(blob + header + 2);
        if (masks + maskBytes * count > end || keys > end)
            return Fail("key-block masks run past their block");
        uint64_t keyBits = 0;
        for (uint32_t c = 0; c < count; ++c) {
            const uint32_t mask =
                LoadBigEndianTop(blob + masks + maskBytes * c, static_cast<uint32_t>(maskBytes));
            // A channel stores one key more than its mask has set bits, so three set bits and a
            // width of 48 give 4 keys, or 192 bits.
            keyBits += uint64_t(1 + PopCount32(mask)) * widths[perChannel ? c : 0];
        }
        if (keys + (keyBits + 7) / 8 > end) return Fail("block keys run past their block");
    }
    return true;
}

bool Checker::Interpolate(uint32_t n, bool floats) {
    if (!Need(n, 4) || !KeyCacheHeader(W(1))) return false;
    const uint32_t count = W(0) & (floats ? 0x1FFF : 0x7FF);
    // The list is read up to the padded count: 6 channels need 8 valid offsets, and the two
    // padding ones are checked like the rest.
    const uint8_t* list = Table(W(2), 2 * Round(count, 4));
    if (list == nullptr) return false;
    const uint64_t limit = floats ? FloatBufferBytes() : JointBufferBytes();
    for (uint64_t i = 0; i < Round(count, 4); ++i) {
        if (LoadLe16(list + 2 * i) + uint64_t(floats ? 4 : 16) > limit)
            return Fail("an output offset is past its pose");
    }
    // Interpolation runs in whole groups of four entries (or rows of four channels). Per-channel
    // factors past the header's 136 land in the entry area, inside the checked cache.
    return Entries(W(3), floats ? (count + 3) / 4 : Round(count, 4));
}

bool Checker::Constants(uint32_t n, uint8_t op) {
    if (!Need(n, 3) || !KeyCacheHeader(W(1))) return false;
    // Indexed by the distance from the first constant opcode, so the five opcodes must stay
    // consecutive and in this order.
    static constexpr uint8_t kValueBytes[] = {12, 6, 16, 6, 4}; // ops 21-25
    // Offsets come first, then the values, both padded to eight. Five 6-byte constants take 16
    // bytes of offsets and 48 of values, and the three padding offsets must be in range too.
    const uint64_t padded = Round(W(0), 8);
    const uint8_t* table =
        Table(W(2), 2 * padded + kValueBytes[op - kOpConstDecompress3VecUncompressed] * padded);
    if (table == nullptr) return false;
    const bool floats = op == kOpConstDecompressFloatUncompressed;
    const uint64_t limit = floats ? FloatBufferBytes() : JointBufferBytes();
    for (uint64_t i = 0; i < padded; ++i) {
        if (LoadLe16(table + 2 * i) + uint64_t(floats ? 4 : 16) > limit)
            return Fail("a constant's offset is past its pose");
    }
    return true;
}

bool Checker::Decode(uint32_t n, uint8_t op) {
    if (!Need(n, 4) || !KeyCacheHeader(W(1))) return false;
    const uint32_t count = W(0) & 0x7FF;
    const bool perItem = (W(0) & 0x8000) != 0;
    const uint64_t descriptors = perItem ? count : 1;
    // The 16-bit float decode has no table and matches none of these cases; for it the cache
    // entries at the end are the whole test.
    if (op == kOpDecompress3VecRange) {
        // Sixteen bytes per item come first, then the 4-byte descriptors, so with 3 items the
        // descriptors start at byte 48. Bit 15 of the count word gives each item its own;
        // otherwise one is shared.
        const uint8_t* t = Table(W(2), 16 * uint64_t(count) + 4 * descriptors);
        if (t == nullptr) return false;
        for (uint64_t i = 0; i < descriptors; ++i) {
            const uint8_t* d = t + 16 * uint64_t(count) + 4 * i;
            // Bytes 0, 1 and 3 carry a width in their low six bits, while byte 2 is used whole and
            // must have its top two bits clear. Pairs are limited to 64 bits together: sz 32 with
            // wz 32 passes, sz 40 with wz 32 makes 72 and fails.
            const uint32_t wx = d[0] & 63, wy = d[1] & 63, sz = d[2], wz = d[3] & 63;
            if (wx > 32 || wy > 32 || wz > 32 || (sz & 0xC0) != 0 || wx + wy > 64 || sz + wz > 64) {
                return Fail("a range descriptor's widths are out of range");
            }
        }
    } else if (op == kOpDecompressQuatSmallestThree) {
        const uint8_t* t = Table(W(2), 4 * descriptors);
        if (t == nullptr) return false;
        for (uint64_t i = 0; i < descriptors; ++i) {
            const uint8_t* d = t + 4 * i;
            // Here the bytes are taken whole, and the second pair leaves room for two more bits:
            // 30 and 32 make 64 with them and pass, 31 and 32 do not.
            if (d[0] > 32 || d[1] > 32 || d[3] > 32 || d[0] + d[1] > 64 || d[2] + d[3] + 2 > 64) {
                return Fail("a smallest-three descriptor's widths are out of range");
            }
        }
    } else if (op == kOpPostDecompressQuatLog || op == kOpPostDecompressQuatLogPca) {
        // A log record serves two entries, a log-PCA record one. Five entries need 3 log records
        // (48 bytes) and, because of the pairing, 6 cache entries.
        const uint64_t records = op == kOpPostDecompressQuatLog ? (count + 1) / 2 : count;
        if (Table(W(2), 16 * records) == nullptr) return false;
    }
    // Log records serve entries in pairs: an odd count also rewrites the pair's second entry.
    return Entries(W(3), op == kOpPostDecompressQuatLog ? Round(count, 2) : count);
}

bool Checker::Curves(uint32_t n) {
    if (!Need(n, 3) || !KeyCacheHeader(W(1))) return false;
    const uint32_t count = W(0);
    const uint8_t* records = Table(W(2), 12 * uint64_t(count));
    if (records == nullptr) return false;
    // The records are read first to learn how many keys follow them; the whole table is then
    // checked again at its full length. Two curves with 3 and 5 keys take 24 + 8 * 24 = 216 bytes.
    uint64_t keys = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = records + 12 * i;
        // The low two bits of the output choose the pose buffer, 0 for joints and 2 for floats,
        // and so which limit applies.
        const uint16_t out = LoadLe16(r + 4);
        if (r[6] > 5 || r[7] > 5) return Fail("a curve's infinity mode is out of range");
        if ((out & 3) != 0 && (out & 3) != 2) return Fail("a curve's output names no pose buffer");
        if ((out & ~3u) + 4 > ((out & 3) == 0 ? JointBufferBytes() : FloatBufferBytes())) {
            return Fail("a curve's output is past its pose");
        }
        keys += LoadLe16(r + 8);
    }
    return Table(W(2), 12 * uint64_t(count) + 24 * keys) != nullptr;
}

bool Checker::Flip(uint32_t n, bool floats) {
    if (!floats) {
        if (!Need(n, 5)) return false;
        // The high byte counts in-place flips, padded to an even number, and the low byte swaps of
        // two joints. 0x0305 gives 4 + 2 * 5 = 14 index bytes and a second table of 4 * (4 + 5) =
        // 36 bytes. A padding index must name a joint too.
        const uint64_t inPlace = Round(W(0) >> 8, 2), swaps = W(0) & 0xFF;
        const uint8_t* pairs = Table(W(1), inPlace + 2 * swaps);
        if (pairs == nullptr || Table(W(2), 4 * (inPlace + swaps)) == nullptr) return false;
        for (uint64_t i = 0; i < inPlace + 2 * swaps; ++i) {
            if (pairs[i] >= buffers->joints) return Fail("a flip names a joint past the batch");
        }
        // Two outputs: 48 bytes per joint, and a bitmap with one bit per joint in 64-bit words.
        // For 70 joints that is 3360 and 16 bytes.
        return Output(W(3), 48 * uint64_t(buffers->joints)) &&
               Output(W(4), 8 * ((buffers->joints + 63) / 64));
    }
    if (!Need(n, 4)) return false;
    const uint8_t* pairs = Table(W(1), 2 * uint64_t(W(0)));
    if (pairs == nullptr) return false;
    for (uint64_t i = 0; i < 2 * uint64_t(W(0)); ++i) {
        if (pairs[i] >= buffers->floats) return Fail("a flip names a channel past the batch");
    }
    return Output(W(2), 4 * uint64_t(buffers->floats)) && Output(W(3), 8 * ((buffers->floats + 63) / 64));
}

bool Checker::Blend(uint32_t n) {
    if (!Need(n, 8)) return false;
    const uint64_t channels = W(0) >> 8;
    // Channel data, 48 more bytes and a bitmap in 64-bit words: 20 channels take 960 + 48 + 8 =
    // 1016 bytes.
    const uint64_t setBytes = 48 * channels + 48 + 8 * ((channels + 63) / 64);
    // The result goes to one set; the seeded additive mode also writes identities into set A.
    const uint32_t flags = W(0) & 0xFF;
    const bool toB = (flags & kBlendToB) != 0, seeded = (flags >> 2 & 7) == kBlendModeAdditiveSeeded;
    // A set that is written goes through Output, which refuses the blob and, in a clip, the work
    // buffer; a set that is merely read may lie there.
    const auto set = [&](uint32_t location, bool written) {
        return written ? Output(location, setBytes) : Location(location, setBytes);
    };
    if (!set(W(1), !toB || seeded) || !set(W(2), toB)) return false;
    const uint8_t* entries = Table(W(7), 8 * uint64_t(W(6)));
    if (entries == nullptr) return false;
    for (uint32_t i = 0; i < W(6); ++i) {
        if (LoadLe32(entries + 8 * i) >= 64 * ((channels + 63) / 64))
            return Fail("a blend entry is past its set");
    }
    return true;
}

bool Checker::FillIn(uint32_t n, bool floats) {
    if (!Need(n, 3)) return false;
    const uint64_t first = W(0) >> 8, count = W(0) & 0xFF;
    // Also keeps count - first from wrapping in the source size below.
    if (first > count) return Fail("a fill-in starts past its channels");
    const uint64_t each = floats ? 4 : 48;
    // Float sets pad their channels to 16-byte groups before the scratch bytes.
    const uint64_t data = floats ? Round(4 * count, 16) : each * count;
    // The source holds the channels from first on, the destination the whole set. Floats with
    // first 2 and count 10 read 32 bytes and may write 48 + 48 + 8 = 104.
    return Location(W(1), each * (count - first)) && Output(W(2), data + 48 + 8 * ((count + 63) / 64));
}

// Euler items: in a clip their locations address the joint buffer through base 0 alone; the
// set-driven rotations of a hierarchy address the segment's four buffers.
bool Checker::Euler(uint32_t n, bool driven, bool anglesMayBeAbsent) {
    // The clip form has a 16-bit table location at word 2. The driven form has 32-bit locations,
    // the buffer table at words 1-2 and the items at words 3-4.
    if (!driven && (!Need(n, 3) || !KeyCacheHeader(W(1)))) return false;
    if (driven && (!Need(n, 5) || !BufferTable(W32(1)))) return false;
    const uint32_t tableLocation = driven ? W32(3) : W(2);
    const uint64_t items = Round(W(0), 4);
    const uint8_t* t = Table(tableLocation, 16 * items);
    if (t == nullptr) return false;
    // Constants follow the item list as padded to four: with 5 items they start 8 * 16 = 128 bytes
    // in, and the offsets in the items count from there.
    const uint64_t constants = block + (tableLocation & ~3u) + 16 * items;
    for (uint64_t i = 0; i < W(0); ++i) {
        const uint8_t* item = t + 16 * i;
        if (LoadLe16(item) > 5) return Fail("a rotation order is out of range");
        if (constants + LoadLe16(item + 4) + 16 > size || constants + LoadLe16(item + 6) + 16 > size) {
            return Fail("an Euler constant is past the blob");
        }
        for (int k = 0; k < 4; ++k) {
            const uint16_t loc = LoadLe16(item + 8 + 2 * k);
            const uint64_t bytes = k == 0 ? 16 : 4;
            if (driven) {
                // The marker has to be tested before Second, which would take 0xFFFF as offset
                // 0xFFFC in buffer 3.
                if (k > 0 && anglesMayBeAbsent && loc == 0xFFFF) continue; // that angle is not written
                if (!Second(loc, 0xFFFC, bytes)) return false;
            } else if ((loc & 3) != 0 || (loc & ~3u) + bytes > JointBufferBytes()) {
                return Fail("an Euler location is past the joint buffer");
            }
        }
    }
    return true;
}

bool Checker::Parenting(uint32_t n, bool pivots) {
    if (!Need(n, pivots ? 7 : 5)) return false;
    const uint64_t groups = W(0);
    const uint64_t pivotCount = pivots ? W(1) : 0;
    if (!BufferTable(W32(pivots ? 3 : 1))) return false;
    // The pivot form has two more words in front, the first of them the pivot count, which moves
    // both 32-bit locations on by two.
    const uint32_t itemsLoc = W32(pivots ? 5 : 3);
    const uint64_t itemBytes = 16 * groups;
    // In the pivot form the items are followed by 16-byte pivots and then 24 bytes of pivot
    // offsets per group. Two groups with 3 pivots take 32 + 48 + 48 = 128 bytes.
    const uint8_t* items = Table(itemsLoc, itemBytes + (pivots ? 16 * pivotCount + 24 * groups : 0));
    if (items == nullptr) return false;
    uint64_t* written = buffers->writtenJoints;
    if (written == nullptr) return Fail("a parenting program without its joint list");
    for (uint64_t g = 0; g < groups; ++g) {
        uint32_t joints[4];
        for (int k = 0; k < 4; ++k) {
            const uint32_t b = LoadLe16(items + 16 * g + 4 * k);
            // Joint j is stored as 16 * (j + 1), so 48 is joint 2. Testing b < 16 first keeps b /
            // 16 - 1 from wrapping when b is 0.
            if (b < 16 || b % 16 != 0 || b / 16 - 1 >= buffers->segmentJoints)
                return Fail("an item names no joint");
            joints[k] = b / 16 - 1;
        }
        for (int k = 0; k < 4; ++k) {
            const uint32_t parent = LoadLe16(items + 16 * g + 4 * k + 2);
            if (!Second(parent, 0xFFF0, 64)) return false;
            if ((parent & 3) == 1) { // a transform of this segment: written already, roots first
                const uint32_t offset = parent & 0xFFF0;
                if (offset % 64 != 0) return Fail("a parent location is not a transform");
                // Slot 0 belongs to no joint of the segment and needs no earlier write; slot s is
                // joint s - 1. The word 0x00C1 is offset 192 in buffer 1, slot 3, hence joint 2,
                // whose bit must already be set.
                const uint32_t slot = offset / 64;
                if (pivots && slot != 0) { // a group's four parents are read before any is written
                    for (int m = 0; m < 4; ++m) {
                        if (joints[m] == slot - 1) return Fail("a pivot group holds a joint and its parent");
                    }
                }
                if (slot != 0 && (written[(slot - 1) / 64] >> ((slot - 1) % 64) & 1) == 0) {
                    return Fail("a joint comes before its parent");
                }
            }
            // Without pivots a joint counts as written straight away, so a later item of the same
            // group may name it as its parent.
            if (!pivots) written[joints[k] / 64] |= uint64_t(1) << (joints[k] % 64);
        }
        if (pivots) {
            const uint8_t* lists = items + itemBytes + 16 * pivotCount + 24 * g;
            for (int k = 0; k < 12; ++k) {
                // The twelve words per group are byte offsets into the pivots; with 3 pivots, 32
                // is the highest that still leaves 16 bytes.
                if (uint64_t(LoadLe16(lists + 2 * k)) + 16 > 16 * pivotCount)
                    return Fail("a pivot index is past the pivots");
            }
            // With pivots the four bits are set after the whole group has passed, so a group
            // cannot supply its own parents.
            for (int k = 0; k < 4; ++k) written[joints[k] / 64] |= uint64_t(1) << (joints[k] % 64);
        }
    }
    return true;
}

bool Checker::Constraint(uint32_t n, uint8_t op) {
    if (!Need(n, 5)) return false;
    const uint32_t d = W32(3);
    const uint64_t count = W(0);
    // Drops the base bits of d. The Table call in each branch confirms base 0 before data is read
    // from here.
    const uint64_t start = block + (d & ~3u);
    const auto inBlob = [&](uint64_t from, uint64_t bytes) {
        return from + bytes <= size || Fail("a constraint block runs past the blob");
    };
    // The point and parent-position constraints run: every location they read or write lies in
    // the segment's buffers (transforms 64 bytes, accumulators 16, floats 4).
    const auto word16 = [&](uint64_t offset) { return LoadLe16(blob + offset); };
    // Checks a list of 16-bit buffer words: first that the list lies in the blob, then that the
    // bytes each word addresses lie in its buffer.
    const auto locations = [&](uint64_t from, uint64_t count16, uint32_t mask, uint64_t bytes) {
        if (!inBlob(from, 2 * count16)) return false;
        for (uint64_t i = 0; i < count16; ++i) {
            if (!Second(word16(from + 2 * i), mask, bytes)) return false;
        }
        return true;
    };
    // A target is a pair of source transform and 16-byte accumulator, with its weights in a
    // separate list. The stride is in bytes, so 2 means one weight location per target and 8 means
    // four.
    const auto targets = [&](uint64_t weightsAt, uint64_t weightStride) {
        for (uint64_t i = 0; i < count; ++i) {
            const uint16_t source = word16(start + 4 * i);
            if (source == 0) continue; // a pad entry, skipped
            if (!Second(source, 0xFFF0, 64) || !Second(word16(start + 4 * i + 2), 0xFFF0, 16)) return false;
            if (!locations(weightsAt + weightStride * i, weightStride / 2, 0xFFFC, 4)) return false;
        }
        return true;
    };
    if (op == kOpConstraintPoint || op == kOpConstraintParentPos) {
        if (!Need(n, 5) || !BufferTable(W32(1)) || Table(d, 4 * count) == nullptr) return false;
        if (op == kOpConstraintPoint) {
            // The pairs (4 bytes) and the weight locations (2 bytes, padded to eight) come before
            // the second header: with 5 targets it starts at 20 + 16 = 36.
            const uint64_t h = start + 4 * count + 2 * Round(count, 8);
            if (!inBlob(h, 16) || !inBlob(start + 4 * count, 2 * count) || !targets(start + 4 * count, 2))
                return false;
            // Two lists hang off this header. Right after it come a 16-byte locations, then three
            // float locations for each; at h + b come c pairs of a transform and a 16-byte
            // location, again with three float locations for each.
            const uint32_t a = LoadLe32(blob + h), b = LoadLe32(blob + h + 4), c = LoadLe32(blob + h + 8);
            if (!locations(h + 16, a, 0xFFF0, 16) || !locations(h + 16 + 2ull * a, 3ull * a, 0xFFFC, 4))
                return false;
            for (uint64_t j = 0; j < c; ++j) {
                if (!locations(h + b + 4 * j, 1, 0xFFF0, 64) || !locations(h + b + 4 * j + 2, 1, 0xFFF0, 16))
                    return false;
            }
            return locations(h + b + 4ull * c, 3ull * c, 0xFFFC, 4);
        }
        // Four weight locations per target add 8 bytes to the 4-byte pair, hence 12 per target
        // without padding.
        const uint64_t h = start + 12 * count;
        if (!inBlob(h, 16) || !inBlob(start + 4 * count, 8 * count) || !targets(start + 4 * count, 8))
            return false;
        const uint32_t c = LoadLe32(blob + h), dd = LoadLe32(blob + h + 4), e = LoadLe32(blob + h + 8);
        if (!locations(h + 16, c, 0xFFF0, 16)) return false;
        for (uint64_t j = 0; j < e; ++j) {
            if (!locations(h + dd + 4 * j, 1, 0xFFF0, 64) || !locations(h + dd + 4 * j + 2, 1, 0xFFF0, 16))
                return false;
        }
        return true;
    }
    if (op == kOpConstraintAim) {
        // Targets as the point constraint's; per group four (accumulator with the local
        // translation after it, parent) pairs and the offsets; per joint a flag word choosing
        // an up object and up-vector floats from their lists.
        if (!Need(n, 5) || !BufferTable(W32(1)) || Table(d, 4 * count) == nullptr) return false;
        const uint64_t h = start + 4 * count + 2 * Round(count, 8);
        if (!inBlob(h, 16) || !inBlob(start + 4 * count, 2 * count) || !targets(start + 4 * count, 2))
            return false;
        const uint64_t groups = LoadLe32(blob + h), objects = h + LoadLe32(blob + h + 4),
                       vectors = h + LoadLe32(blob + h + 8), flags = h + LoadLe32(blob + h + 12);
        // Per group, four 4-byte pairs and 64 bytes of offsets make 80, and four 16-bit flag words
        // make 8.
        if (!inBlob(h + 16, 80 * groups) || !inBlob(flags, 8 * groups)) return false;
        uint64_t objectCount = 0, vectorCount = 0;
        for (uint64_t j = 0; j < 4 * groups; ++j) {
            const uint64_t at2 = h + 16 + 4 * j;
            if (!Second(word16(at2), 0xFFF0, 32) || !Second(word16(at2 + 2), 0xFFF0, 64)) return false;
            const uint16_t flag = word16(flags + 2 * j);
            // The two lists carry no counts, so their lengths are taken from the flags. Flag words
            // 3, 1, 2 and 0 call for two objects (4 bytes) and two vectors (12 bytes).
            objectCount += (flag & 2) != 0;
            vectorCount += (flag & 1) != 0;
        }
        return locations(objects, objectCount, 0xFFF0, 64) && locations(vectors, 3 * vectorCount, 0xFFFC, 4);
    }
    if (op == kOpConstraintRot) {
        // Joints in groups of four: their locations, offset quaternions, 32-bit weight locations;
        // then c entries of four accumulators with a 64-byte block of constants each.
        if (!Need(n, 5) || !BufferTable(W32(1)) || Table(d, 28 * count) == nullptr) return false;
        if (count % 4 != 0) return Fail("rotation constraints come in groups of four");
        // Per joint, 8 bytes of locations, a 16-byte quaternion and a 4-byte weight location make
        // the 28 above. They are stored as separate arrays, so the weight locations start at 24 *
        // count.
        for (uint64_t j = 0; j < count; ++j) {
            const uint64_t item = start + 8 * j;
            if (!Second(word16(item), 0xFFF0, 64) || !Second(word16(item + 2), 0xFFF0, 64) ||
                !Second(word16(item + 4), 0xFFF0, 16) || !Second(word16(item + 6), 0xFFF0, 16) ||
                !Second(LoadLe32(blob + start + 24 * count + 4 * j), 0xFFFFFFFCu, 4)) {
                return false;
            }
        }
        const uint64_t h = start + 28 * count;
        if (!inBlob(h, 16)) return false;
        const uint64_t c = LoadLe32(blob + h);
        // The accumulator lists are padded to an even number of entries ahead of the constants: 3
        // entries take 32 bytes of locations, then 192 of constants.
        return locations(h + 16, 4 * c, 0xFFF0, 16) && inBlob(h + 16 + 8 * Round(c, 2), 64 * c);
    }
    if (!Need(n, 5) || !Location(W32(1), 16)) return false;
    const uint8_t* data = Table(d, 4 * count);
    if (data == nullptr) return false;
    switch (op) {
    case kOpConstraintPoint:
    case kOpConstraintAim: {
        const uint64_t h = start + 4 * count + 2 * Round(count, 8);
        if (!inBlob(h, 16)) return false;
        const uint32_t c1 = LoadLe32(blob + h), o1 = LoadLe32(blob + h + 4), c2 = LoadLe32(blob + h + 8);
        if (op == kOpConstraintPoint)
            return inBlob(h + 16, 2 * uint64_t(c1)) && inBlob(h + o1, 4 * uint64_t(c2));
        const uint32_t oC = LoadLe32(blob + h + 12);
        return inBlob(h + 16, 16 * uint64_t(c1)) && inBlob(h + oC, 16) && inBlob(h + o1, 16) &&
               inBlob(h + c2, 16);
    }
    case kOpConstraintParentPos: {
        const uint64_t h = start + 12 * count;
        if (!inBlob(h, 16)) return false;
        return inBlob(h + LoadLe32(blob + h + 4), 4 * uint64_t(LoadLe32(blob + h + 8)));
    }
    default: { // rotation
        const uint64_t h = start + 28 * count;
        if (!inBlob(h, 16)) return false;
        const uint64_t c = LoadLe32(blob + h);
        return inBlob(h + 16, 8 * Round(c, 2) + 16 * c);
    }
    }
}

bool Checker::HierarchyCopy(uint32_t n, uint8_t op) {
    if (op == kOpHierarchyCopyInConstants) {
        // nQ entries of four 16-byte copies, nW of four 4-byte copies, then the constant data.
        if (!Need(n, 7) || !BufferTable(W32(3))) return false;
        // Pairs of the first W(0) entries copy 16 bytes, the rest 4. With W(0) = 2 and W(1) = 1
        // the list has 3 entries: pairs 0-7 are quadwords, 8-11 words, and the constants start 48
        // bytes in.
        const uint64_t quads = W(0), entries = quads + W(1);
        const uint8_t* list = Table(W32(5), 16 * entries);
        if (list == nullptr) return false;
        const uint64_t constants = block + (W32(5) & ~3u) + 16 * entries;
        for (uint64_t i = 0; i < 4 * entries; ++i) {
            const uint64_t bytes = i < 4 * quads ? 16 : 4;
            if (!Second(LoadLe16(list + 4 * i), bytes == 16 ? 0xFFF0 : 0xFFFC, bytes)) return false;
            if (constants + LoadLe16(list + 4 * i + 2) + bytes > size)
                return Fail("a constant is past the blob");
        }
        return true;
    }
    if (!Need(n, 5) || !BufferTable(W32(1))) return false;
    const bool quadwords = op == kOpHierarchyCopyQuadwords;
    // Pairs go four at a time: the quadword copy takes whole groups, the word copy's list is
    // padded to a whole group.
    const uint64_t pairs = quadwords ? W(0) / 4 * 4 : Round(W(0), 4);
    // For W(0) = 7, pairs is 4 in the quadword copy and 8 in the word copy.
    const uint8_t* list = Table(W32(3), 4 * pairs);
    if (list == nullptr) return false;
    // Both words of a pair are checked alike, since they address the segment's buffers with the
    // same size.
    for (uint64_t i = 0; i < 2 * pairs; ++i) {
        const uint16_t w = LoadLe16(list + 2 * i);
        if (!(quadwords ? Second(w, 0xFFF0, 16) : Second(w, 0xFFFC, 4))) return false;
    }
    return true;
}

bool Checker::Matrices(uint32_t n, uint32_t addresses, uint64_t bytesEach) {
    if (!Need(n, 1 + 2 * addresses)) return false;
    // The last address is the output.
    for (uint32_t a = 0; a + 1 < addresses; ++a) {
        if (!Location(W32(1 + 2 * a), bytesEach * W(0))) return false;
    }
    // Addresses take two words apiece after the count, which puts the last one at word 2 *
    // addresses - 1: word 5 of 7 for three addresses.
    return Output(W32(2 * addresses - 1), bytesEach * W(0));
}

// Driven curves: entries in groups of four, each reading one channel and adding to another through
// the segment's buffers; k segments of cubic coefficients.
bool Checker::DrivenCurves(uint32_t n) {
    if (!Need(n, 6)) return false;
    if (!BufferTable(W32(1))) return false;
    const uint64_t entries = W(0), segments = W(5);
    if (entries % 4 != 0) return Fail("driven curves come in groups of four");
    if (segments == 0) return Fail("driven curves without segments");
    // An entry has two 16-bit channel references, segments + 1 floats and 16 bytes of coefficients
    // per segment. Four entries with 2 segments take 16 + 48 + 128 = 192 bytes.
    const uint64_t bytes = 4 * entries + 4 * entries * (segments + 1) + 16 * segments * entries;
    const uint8_t* curves = Table(W32(3), bytes);
    if (curves == nullptr) return false;
    for (uint64_t i = 0; i < 2 * entries; ++i) {
        // Same word layout as in Second: 0x0013 is the float at byte offset 16 of buffer 3.
        const uint16_t reference = LoadLe16(curves + 2 * i);
        if (4 * uint64_t(reference >> 2) + 4 > buffers->secondLevelBytes[reference & 3]) {
            return Fail("a driven-curve channel is past its buffer");
        }
    }
    return true;
}

// Sends a command to the check for its operand layout; opcodes that share a layout share a method
// and differ by a flag or a size.
bool Checker::Command(uint8_t op, uint32_t n) {
    switch (op) {
    case kOpCopyUniformDataToKeyCache:
    case kOpCopyUniformDataToKeyCacheFloats:
        return KeyCopy(n, op == kOpCopyUniformDataToKeyCacheFloats, false);
    case kOpFindKeyAndFillKeyCache:
    case kOpFindKeyAndFillKeyCacheFloats:
        return KeyCopy(n, op == kOpFindKeyAndFillKeyCacheFloats, true);
    case kOpKeyCacheUniformLerp:
    case kOpKeyCacheUniformSlerp:
    case kOpKeyCacheNonUniformLerp:
    case kOpKeyCacheNonUniformSlerp:
        return Interpolate(n, false);
    case kOpKeyCacheUniformLerpFloats:
    case kOpKeyCacheNonUniformLerpFloats:
        return Interpolate(n, true);
    case kOpConstDecompress3VecUncompressed:
    case kOpConstDecompress3VecFloat16:
    case kOpConstDecompressQuatUncompressed:
    case kOpConstDecompressQuat48SmallestThree:
    case kOpConstDecompressFloatUncompressed:
        return Constants(n, op);
    case kOpDecompress3VecFloat16:
    case kOpDecompress3VecRange:
    case kOpDecompressQuatSmallestThree:
    case kOpPostDecompressQuatLog:
    case kOpPostDecompressQuatLogPca:
        return Decode(n, op);
    case kOpDecompressSpline:
        return Curves(n);
    case kOpFlip:
    case kOpFlipFloats:
        return Flip(n, op == kOpFlipFloats);
    case kOpExecuteBlend:
    case kOpExecuteBlendFloats:
        return Blend(n);
    case kOpFillInUndefined:
    case kOpFillInUndefinedFloats:
        return FillIn(n, op == kOpFillInUndefinedFloats);
    case kOpDecompressEulerToQuat:
        return Euler(n, false);
    case kOpPivotParenting:
    case kOpParenting:
        if (!buffers->hierarchyRun) return Fail("a hierarchy command in a clip");
        return Parenting(n, op == kOpPivotParenting);
    case kOpSdkDriversRot:
    case kOpSdkDrivenRot:
        if (!buffers->hierarchyRun) return Fail("a hierarchy command in a clip");
        return Euler(n, true, op == kOpSdkDriversRot);
    // Driven curves and the constraints below need no separate test for a hierarchy run:
    // BufferTable refuses them in a clip.
    case kOpSdkRunSegs:
        return DrivenCurves(n);
    case kOpConstraintPoint:
    case kOpConstraintParentPos:
    case kOpConstraintRot:
    case kOpConstraintAim:
        return Constraint(n, op);
    case kOpHierarchyCopyInConstants:
    case kOpHierarchyCopyQuadwords:
    case kOpHierarchyCopyWords:
        if (!buffers->hierarchyRun) return Fail("a hierarchy command in a clip");
        return HierarchyCopy(n, op);
    case kOpFinalize4x4:
    case kOpPrepareForSkinning4x4:
        return Matrices(n, 3, 64);
    case kOpFinalizeForSkinning4x4:
    case kOpFinalizeForSkinning3x4:
        return Matrices(n, 4, 64);
    case kOpConvertJointParamsToMatrices4x4:
        if (!Need(n, 6)) return false;
        {
            // Listed joints may lie anywhere in the parameters: the highest one bounds the read.
            uint64_t joints = W(0);
            // 0xFFFF stands for no list, so the first W(0) joints are read. With a list of 0, 7
            // and 3 the read covers 8 joints (384 bytes), while the output holds one matrix per
            // listed joint (192 bytes).
            if (W(1) != 0xFFFF) {
                const uint8_t* list = Table(W(1), 2 * uint64_t(W(0)));
                if (list == nullptr) return false;
                joints = 0;
                for (uint64_t i = 0; i < W(0); ++i)
                    joints = std::max<uint64_t>(joints, LoadLe16(list + 2 * i) + 1ull);
            }
            return Location(W32(2), 48 * joints) && Output(W32(4), 64 * uint64_t(W(0)));
        }
    default:
        return true; // stepped over by the interpreter, or a custom operation
    }
}

} // namespace

// Steps from command to command by the operand count in the command word until End, the one
// successful way out. A step moves on by at least 2 bytes, so the walk cannot loop and stops at
// the blob's end at the latest.
ValidateResult CorvelAnim_ValidateBlock(const uint8_t* blob, uint64_t blobSize, uint64_t blockOffset,
                                        BlockBuffers* buffers) {
    Checker c{blob, blobSize, blockOffset, buffers};
    if (blockOffset % 2 != 0) return {false, "a command block is not 2-byte aligned", blockOffset};
    uint64_t at = blockOffset;
    for (;;) {
        if (at + 2 > blobSize) return {false, "a command block runs past its blob", at};
        const uint16_t word = LoadLe16(blob + at);
        const uint8_t op = CommandOpcode(word);
        if (op == kOpEnd) return {true, "", at};
        const uint32_t n = CommandOperandCount(word);
        // Must come before Command: the checks compare their needs with n alone, so the n words
        // have to lie in the blob.
        if (at + 2 + 2 * uint64_t(n) > blobSize) return {false, "a command's operands run past its blob", at};
        // The command itself costs steps too, which also limits long runs of opcodes that have no
        // check of their own.
        if (!c.Spend(1 + n)) return {false, c.reason, at};
        c.at = at;
        c.operands = reinterpret_cast<const uint16_t*>(blob + at + 2);
        if (!c.Command(op, n)) return {false, c.reason, at};
        at += 2 + 2 * uint64_t(n);
    }
}
