/*
 * Turns lists that number joints and floats over the whole hierarchy into per-batch tables for
 * mirroring and for per-channel blend factors. The steps are to count the entries of each kind,
 * size the storage from the counts, and fill it with indices local to the batch; the same counts
 * must be used throughout. Per-kind arrays start at the first batch of the run, joints before
 * floats within a batch, and skip kinds a batch lacks. The functions that only set pointers walk
 * the storage with the same block sizes as the fillers, so a change of layout has to be made in
 * both.
 */
#include "anim/runtime/pose_tables.h"

#include <cstring>

using namespace CorvelAnim;

namespace {

// The range is half-open: with first 10 and n 4, 13 is inside and 14 is not, and n = 0 holds
// nothing.
bool Inside(uint32_t v, uint32_t first, uint32_t n) {
    return v >= first && v < first + n;
}
// 17 becomes 32, while 0 and 16 stay. Table blocks are sized with this, so they are 16-byte
// aligned when the storage is.
uint64_t RoundTo16(uint64_t v) {
    return (v + 15) & ~uint64_t(15);
}

// A batch record counts its joints and floats from its segment's start; the caller lists count
// them over the whole hierarchy.
struct RunBatch {
    const HierarchyBatch* hb;
    // Already in hierarchy numbering: a list entry minus one of these is its index inside the
    // batch.
    uint32_t firstJoint, firstFloat;
};
// Calls f(batch) for batches [first, first + count) of h; false when the run leaves the table.
template <class F> bool ForRun(const Hierarchy* h, uint32_t first, uint32_t count, F f) {
    // The sum is 64-bit, so a first near the 32-bit limit cannot wrap into range. On failure f is
    // not called at all.
    if (uint64_t(first) + count > CorvelAnim_HierarchyBatchTotal(h)) return false;
    for (uint32_t b = first; b < first + count; ++b) {
        // Looked up for each batch, because a run may cross segments and the first joint and float
        // change with the segment.
        const uint32_t segment = CorvelAnim_HierarchySegmentOfBatch(h, b);
        const HierarchyBatch* hb = CorvelAnim_HierarchyBatch(h, b);
        f(RunBatch{hb, CorvelAnim_HierarchyFirstAnimatedJoint(h, segment) + hb->firstJoint,
                   CorvelAnim_HierarchyFirstFloat(h, segment) + hb->firstFloat});
    }
    return true;
}
uint32_t RunKinds(const Hierarchy* h, uint32_t first, uint32_t count) {
    // An empty run may start at the end of the table, where there is no batch to look up.
    return count == 0 ? 0 : CorvelAnim_CountBatchKinds(CorvelAnim_HierarchyBatch(h, first), count);
}

} // namespace

// Gives the length a per-kind array needs: a batch with joints and floats adds 2, one with joints
// only adds 1.
uint32_t CorvelAnim_CountBatchKinds(const HierarchyBatch* batches, uint32_t count) {
    uint32_t kinds = 0;
    for (uint32_t b = 0; b < count; ++b) kinds += (batches[b].jointCount > 0) + (batches[b].floatCount > 0);
    return kinds;
}

// After a bad pair or an overflow the loop still runs on and fills out, so the words may be used
// only when the result is true.
bool CorvelAnim_FlipTableCounts(uint16_t* out, uint32_t outCount, const Hierarchy* h, uint32_t firstBatch,
                                uint32_t count, const uint16_t* singles, uint32_t singleCount,
                                const uint16_t* jointPairs, uint32_t jointPairCount,
                                const uint16_t* floatPairs, uint32_t floatPairCount) {
    if (uint64_t(firstBatch) + count > CorvelAnim_HierarchyBatchTotal(h)) return false;
    // Tested before the first write, so an out that is too short stays untouched.
    if (RunKinds(h, firstBatch, count) > outCount) return false;
    uint32_t k = 0;
    bool ok = true;
    ForRun(h, firstBatch, count, [&](const RunBatch& r) {
        if (r.hb->jointCount > 0) {
            uint32_t s = 0, p = 0;
            for (uint32_t i = 0; i < singleCount; ++i)
                s += Inside(singles[i], r.firstJoint, r.hb->jointCount);
            for (uint32_t i = 0; i < jointPairCount; ++i) {
                const bool a = Inside(jointPairs[2 * i], r.firstJoint, r.hb->jointCount);
                // A batch is mirrored on its own with local indices, so both joints of a pair must
                // lie in it. A pair split over two batches fails in either one, where one test is
                // true and the other false.
                ok = ok && a == Inside(jointPairs[2 * i + 1], r.firstJoint, r.hb->jointCount);
                p += a;
            }
            // Leaves room for the entry the filler adds to an odd list: 3 becomes 4.
            s = (s + 1) & ~1u;
            // Each number gets one byte of the word. Singles are even by now, so 254 is the most
            // that fit.
            ok = ok && s <= 255 && p <= 255;
            // 4 singles and 5 pairs give 4 << 8 | 5 = 1029.
            out[k++] = static_cast<uint16_t>(s << 8 | (p & 0xFF));
        }
        if (r.hb->floatCount > 0) {
            uint32_t p = 0;
            for (uint32_t i = 0; i < floatPairCount; ++i) {
                const bool a = Inside(floatPairs[2 * i], r.firstFloat, r.hb->floatCount);
                ok = ok && a == Inside(floatPairs[2 * i + 1], r.firstFloat, r.hb->floatCount);
                p += a;
            }
            // Floats have no singles, so pairs may use the whole word.
            ok = ok && p <= 0xFFFF;
            out[k++] = static_cast<uint16_t>(p);
        }
    });
    return ok;
}

namespace {

// A count word taken apart, with the sizes of its two storage blocks: indices first, codes right
// behind.
struct FlipKind {
    bool joints;
    uint32_t singles, pairs;
    uint64_t indexBytes, codeBytes;
};
// 4 singles and 5 pairs need 4 + 10 = 14 index bytes, rounded to 16, and 4 * 9 = 36 code bytes,
// rounded to 48. Five float pairs need 10, rounded to 16, and no codes.
FlipKind FlipKindOf(bool joints, uint16_t w) {
    if (!joints) return {false, 0, w, RoundTo16(2ull * w), 0};
    const uint32_t singles = w >> 8, pairs = w & 0xFF;
    return {true, singles, pairs, RoundTo16(singles + 2ull * pairs), RoundTo16(4ull * (singles + pairs))};
}
// Calls f(kind index, is joints) for every kind of the batches in order.
template <class F> void ForKinds(const HierarchyBatch* batches, uint32_t count, F f) {
    uint32_t k = 0;
    for (uint32_t b = 0; b < count; ++b) {
        if (batches[b].jointCount > 0) f(k++, batches[b], true);
        if (batches[b].floatCount > 0) f(k++, batches[b], false);
    }
}

} // namespace

uint64_t CorvelAnim_FlipTableBytes(const uint16_t* counts, const HierarchyBatch* batches, uint32_t count) {
    uint64_t bytes = 0;
    ForKinds(batches, count, [&](uint32_t k, const HierarchyBatch&, bool joints) {
        const FlipKind f = FlipKindOf(joints, counts[k]);
        bytes += f.indexBytes + f.codeBytes;
    });
    return bytes;
}

// Writes no table data. Null storage succeeds whatever bytes says and sets every pointer to null.
bool CorvelAnim_FlipTablePointers(uint8_t** indexTables, uint8_t** codeTables, uint64_t bytes,
                                  const uint16_t* counts, uint8_t* storage, const HierarchyBatch* batches,
                                  uint32_t count) {
    // Comes before the loop, so on failure both pointer arrays keep their contents.
    if (storage != nullptr && CorvelAnim_FlipTableBytes(counts, batches, count) > bytes) return false;
    uint8_t* cursor = storage;
    ForKinds(batches, count, [&](uint32_t k, const HierarchyBatch&, bool joints) {
        const FlipKind f = FlipKindOf(joints, counts[k]);
        // A kind with a zero count gets null pointers; CorvelAnim_FlipPoseSlot skips it by the
        // same count.
        const bool used = storage != nullptr && counts[k] != 0;
        indexTables[k] = used ? cursor : nullptr;
        codeTables[k] = used && joints ? cursor + f.indexBytes : nullptr;
        if (storage != nullptr) cursor += f.indexBytes + f.codeBytes;
    });
    return true;
}

// Expects the counts CorvelAnim_FlipTableCounts made from the same lists and run. More or fewer
// entries than counted give false, but the remaining kinds are still filled.
bool CorvelAnim_FillFlipTables(uint8_t* storage, uint64_t bytes, const uint16_t* counts, const Hierarchy* h,
                               uint32_t firstBatch, uint32_t count, const uint16_t* singles,
                               const uint32_t* singleCodes, uint32_t singleCount, const uint16_t* jointPairs,
                               const uint32_t* pairCodes, uint32_t jointPairCount, const uint16_t* floatPairs,
                               uint32_t floatPairCount) {
    if (uint64_t(firstBatch) + count > CorvelAnim_HierarchyBatchTotal(h)) return false;
    if (count > 0 &&
        CorvelAnim_FlipTableBytes(counts, CorvelAnim_HierarchyBatch(h, firstBatch), count) > bytes)
        return false;
    uint8_t* cursor = storage;
    bool ok = true;
    uint32_t k = 0;
    const auto fillKind = [&](const RunBatch& r, bool joints) {
        const FlipKind f = FlipKindOf(joints, counts[k++]);
        uint8_t* index = cursor;
        uint8_t* code = cursor + f.indexBytes;
        // Advanced before any early return, so a failing kind does not shift the blocks of those
        // after it.
        cursor += f.indexBytes + f.codeBytes;
        if (!joints) {
            uint32_t written = 0;
            for (uint32_t i = 0; i < floatPairCount; ++i) {
                // Only the first member picks the batch. The second is taken to be in it as well,
                // which is what CorvelAnim_FlipTableCounts tests.
                if (!Inside(floatPairs[2 * i], r.firstFloat, r.hb->floatCount)) continue;
                if (written == f.pairs) return void(ok = false);
                index[2 * written] = static_cast<uint8_t>(floatPairs[2 * i] - r.firstFloat);
                index[2 * written + 1] = static_cast<uint8_t>(floatPairs[2 * i + 1] - r.firstFloat);
                ++written;
            }
            ok = ok && written == f.pairs;
            return;
        }
        uint32_t written = 0;
        for (uint32_t i = 0; i < singleCount; ++i) {
            if (!Inside(singles[i], r.firstJoint, r.hb->jointCount)) continue;
            // The block has room for just f.singles entries, so a surplus one ends this kind
            // before it is written.
            if (written == f.singles) return void(ok = false);
            index[written] = static_cast<uint8_t>(singles[i] - r.firstJoint);
            std::memcpy(code + 4 * written, &singleCodes[i], 4);
            ++written;
        }
        // Singles go two a step: an odd list repeats its last one.
        if (written % 2 == 1 && written < f.singles) {
            // With 3 found and 4 counted, entry 3 becomes a copy of entry 2, index and code alike.
            index[written] = index[written - 1];
            std::memcpy(code + 4 * written, code + 4 * (written - 1), 4);
            ++written;
        }
        if (written != f.singles) return void(ok = false);
        uint32_t pairs = 0;
        for (uint32_t i = 0; i < jointPairCount; ++i) {
            if (!Inside(jointPairs[2 * i], r.firstJoint, r.hb->jointCount)) continue;
            if (pairs == f.pairs) return void(ok = false);
            // Pairs follow the singles in both blocks, with two index bytes but a single code
            // each: after 4 singles, pair 1 has its indices at bytes 6 and 7 and its code at 4 * 5
            // = 20.
            index[f.singles + 2 * pairs] = static_cast<uint8_t>(jointPairs[2 * i] - r.firstJoint);
            index[f.singles + 2 * pairs + 1] = static_cast<uint8_t>(jointPairs[2 * i + 1] - r.firstJoint);
            std::memcpy(code + 4 * (f.singles + pairs), &pairCodes[i], 4);
            ++pairs;
        }
        ok = ok && pairs == f.pairs;
    };
    ForRun(h, firstBatch, count, [&](const RunBatch& r) {
        if (r.hb->jointCount > 0) fillKind(r, true);
        if (r.hb->floatCount > 0) fillKind(r, false);
    });
    return ok;
}

// Counts entries as listed, duplicates included, without the padding. Entries outside the run's
// batches are passed over and do not fail the call.
bool CorvelAnim_ChannelFactorCounts(uint32_t* out, uint32_t outCount, const Hierarchy* h, uint32_t firstBatch,
                                    uint32_t count, const BlendFactorEntry* joints, uint32_t jointCount,
                                    const BlendFactorEntry* floats, uint32_t floatCount) {
    if (uint64_t(firstBatch) + count > CorvelAnim_HierarchyBatchTotal(h)) return false;
    if (RunKinds(h, firstBatch, count) > outCount) return false;
    uint32_t k = 0;
    return ForRun(h, firstBatch, count, [&](const RunBatch& r) {
        if (r.hb->jointCount > 0) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < jointCount; ++i)
                n += Inside(joints[i].index, r.firstJoint, r.hb->jointCount);
            out[k++] = n;
        }
        if (r.hb->floatCount > 0) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < floatCount; ++i)
                n += Inside(floats[i].index, r.firstFloat, r.hb->floatCount);
            out[k++] = n;
        }
    });
}

// An entry takes 8 bytes, so 3 entries need 24 and get 32.
uint64_t CorvelAnim_ChannelFactorBytes(const uint32_t* counts, uint32_t kinds) {
    uint64_t bytes = 0;
    for (uint32_t k = 0; k < kinds; ++k) bytes += RoundTo16(8 * uint64_t(counts[k]));
    return bytes;
}

namespace {

bool FillFactors(uint8_t* storage, uint64_t bytes, const uint32_t* counts, uint8_t** pointers,
                 const Hierarchy* h, uint32_t firstBatch, uint32_t count, const BlendFactorEntry* joints,
                 uint32_t jointCount, const BlendFactorEntry* floats, uint32_t floatCount,
                 const float* scale) {
    if (uint64_t(firstBatch) + count > CorvelAnim_HierarchyBatchTotal(h)) return false;
    const uint32_t kinds = RunKinds(h, firstBatch, count);
    if (CorvelAnim_ChannelFactorBytes(counts, kinds) > bytes) return false;
    // CorvelAnim_BlendPoseSlots ignores tables off a 16-byte boundary, so such storage is refused
    // here.
    if ((reinterpret_cast<uintptr_t>(storage) & 15) != 0) return false;
    uint8_t* cursor = storage;
    uint32_t k = 0;
    const auto fill = [&](const BlendFactorEntry* list, uint32_t n, uint32_t first, uint32_t channels) {
        // Zero entries make an empty block: the pointer is null and the cursor stays where it is.
        const uint64_t block = RoundTo16(8 * uint64_t(counts[k]));
        pointers[k] = counts[k] == 0 ? nullptr : cursor;
        uint64_t written = 0;
        BlendFactorEntry last{};
        // Matches beyond the counted number are dropped without failing, which keeps the writes
        // inside the block.
        for (uint32_t i = 0; i < n && written < counts[k]; ++i) {
            if (!Inside(list[i].index, first, channels)) continue;
            last = {list[i].index - first, list[i].factor};
            if (scale != nullptr) last.factor *= *scale; // else the 32 bits travel unchanged
            std::memcpy(cursor + 8 * written++, &last, sizeof(last));
        }
        // Repeats the last entry to the end of the block: with 3 entries the fourth place gets a
        // copy of the third. If nothing matched there is nothing to repeat, and the block is not
        // written.
        for (; written > 0 && 8 * written < block; ++written)
            std::memcpy(cursor + 8 * written, &last, sizeof(last));
        cursor += block;
        ++k;
    };
    return ForRun(h, firstBatch, count, [&](const RunBatch& r) {
        if (r.hb->jointCount > 0) fill(joints, jointCount, r.firstJoint, r.hb->jointCount);
        if (r.hb->floatCount > 0) fill(floats, floatCount, r.firstFloat, r.hb->floatCount);
    });
}

} // namespace

// Multiplies each factor by scale while copying; the caller's lists are not changed.
bool CorvelAnim_FillChannelFactors(uint8_t* storage, uint64_t bytes, const uint32_t* counts,
                                   uint8_t** pointers, const Hierarchy* h, uint32_t firstBatch,
                                   uint32_t count, const BlendFactorEntry* joints, uint32_t jointCount,
                                   const BlendFactorEntry* floats, uint32_t floatCount, float scale) {
    return FillFactors(storage, bytes, counts, pointers, h, firstBatch, count, joints, jointCount, floats,
                       floatCount, &scale);
}

// Passes no scale, so the factor field is not multiplied. Even a scale of 1 would be arithmetic
// and need not keep every bit pattern, for instance that of a signaling NaN.
bool CorvelAnim_FillChannelWords(uint8_t* storage, uint64_t bytes, const uint32_t* counts, uint8_t** pointers,
                                 const Hierarchy* h, uint32_t firstBatch, uint32_t count,
                                 const BlendFactorEntry* joints, uint32_t jointCount,
                                 const BlendFactorEntry* floats, uint32_t floatCount) {
    return FillFactors(storage, bytes, counts, pointers, h, firstBatch, count, joints, jointCount, floats,
                       floatCount, nullptr);
}

// Finds the blocks of the fill functions again from the counts alone, without the lists and
// without writing to storage.
bool CorvelAnim_ChannelFactorPointers(uint8_t** pointers, uint64_t bytes, const uint32_t* counts,
                                      uint8_t* storage, const HierarchyBatch* batches, uint32_t count) {
    const uint32_t kinds = CorvelAnim_CountBatchKinds(batches, count);
    // Null storage skips both tests and yields null pointers with a true result. A failed test
    // returns before any pointer is written.
    if (storage != nullptr && (CorvelAnim_ChannelFactorBytes(counts, kinds) > bytes ||
                               (reinterpret_cast<uintptr_t>(storage) & 15) != 0)) {
        return false;
    }
    uint8_t* cursor = storage;
    for (uint32_t k = 0; k < kinds; ++k) {
        pointers[k] = storage != nullptr && counts[k] != 0 ? cursor : nullptr;
        // Must step by the same rounded size as FillFactors, or each later pointer would miss its
        // block.
        if (storage != nullptr) cursor += RoundTo16(8 * uint64_t(counts[k]));
    }
    return true;
}
