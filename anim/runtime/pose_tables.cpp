#include "anim/runtime/pose_tables.h"

#include <cstring>

using namespace CorvelAnim;

namespace {

bool Inside(uint32_t v, uint32_t first, uint32_t n) {
    return v >= first && v < first + n;
}
uint64_t RoundTo16(uint64_t v) {
    return (v + 15) & ~uint64_t(15);
}

} // namespace

uint32_t CorvelAnim_CountBatchKinds(const HierarchyBatch* batches, uint32_t count) {
    uint32_t kinds = 0;
    for (uint32_t b = 0; b < count; ++b) kinds += (batches[b].jointCount > 0) + (batches[b].floatCount > 0);
    return kinds;
}

bool CorvelAnim_FlipTableCounts(uint16_t* out, uint32_t outCount, const HierarchyBatch* batches,
                                uint32_t count, const uint16_t* singles, uint32_t singleCount,
                                const uint16_t* jointPairs, uint32_t jointPairCount,
                                const uint16_t* floatPairs, uint32_t floatPairCount) {
    if (CorvelAnim_CountBatchKinds(batches, count) > outCount) return false;
    uint32_t k = 0;
    for (uint32_t b = 0; b < count; ++b) {
        const HierarchyBatch& hb = batches[b];
        if (hb.jointCount > 0) {
            uint32_t s = 0, p = 0;
            for (uint32_t i = 0; i < singleCount; ++i) s += Inside(singles[i], hb.firstJoint, hb.jointCount);
            for (uint32_t i = 0; i < jointPairCount; ++i) {
                const bool a = Inside(jointPairs[2 * i], hb.firstJoint, hb.jointCount);
                if (a != Inside(jointPairs[2 * i + 1], hb.firstJoint, hb.jointCount)) return false;
                p += a;
            }
            s = (s + 1) & ~1u;
            if (s > 255 || p > 255) return false;
            out[k++] = static_cast<uint16_t>(s << 8 | p);
        }
        if (hb.floatCount > 0) {
            uint32_t p = 0;
            for (uint32_t i = 0; i < floatPairCount; ++i) {
                const bool a = Inside(floatPairs[2 * i], hb.firstFloat, hb.floatCount);
                if (a != Inside(floatPairs[2 * i + 1], hb.firstFloat, hb.floatCount)) return false;
                p += a;
            }
            if (p > 0xFFFF) return false;
            out[k++] = static_cast<uint16_t>(p);
        }
    }
    return true;
}

namespace {

struct FlipKind {
    bool joints;
    uint32_t singles, pairs;
    uint64_t indexBytes, specBytes;
};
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
        bytes += f.indexBytes + f.specBytes;
    });
    return bytes;
}

bool CorvelAnim_FlipTablePointers(uint8_t** indexTables, uint8_t** specTables, uint64_t bytes,
                                  const uint16_t* counts, uint8_t* storage, const HierarchyBatch* batches,
                                  uint32_t count) {
    if (storage != nullptr && CorvelAnim_FlipTableBytes(counts, batches, count) > bytes) return false;
    uint8_t* cursor = storage;
    ForKinds(batches, count, [&](uint32_t k, const HierarchyBatch&, bool joints) {
        const FlipKind f = FlipKindOf(joints, counts[k]);
        const bool used = storage != nullptr && counts[k] != 0;
        indexTables[k] = used ? cursor : nullptr;
        specTables[k] = used && joints ? cursor + f.indexBytes : nullptr;
        if (storage != nullptr) cursor += f.indexBytes + f.specBytes;
    });
    return true;
}

bool CorvelAnim_FillFlipTables(uint8_t* storage, uint64_t bytes, const uint16_t* counts,
                               const HierarchyBatch* batches, uint32_t count, const uint16_t* singles,
                               const uint32_t* singleSpecs, uint32_t singleCount, const uint16_t* jointPairs,
                               const uint32_t* pairSpecs, uint32_t jointPairCount, const uint16_t* floatPairs,
                               uint32_t floatPairCount) {
    if (CorvelAnim_FlipTableBytes(counts, batches, count) > bytes) return false;
    uint8_t* cursor = storage;
    bool ok = true;
    ForKinds(batches, count, [&](uint32_t k, const HierarchyBatch& hb, bool joints) {
        const FlipKind f = FlipKindOf(joints, counts[k]);
        uint8_t* index = cursor;
        uint8_t* spec = cursor + f.indexBytes;
        cursor += f.indexBytes + f.specBytes;
        if (!joints) {
            uint32_t written = 0;
            for (uint32_t i = 0; i < floatPairCount; ++i) {
                if (!Inside(floatPairs[2 * i], hb.firstFloat, hb.floatCount)) continue;
                if (written == f.pairs) return void(ok = false);
                index[2 * written] = static_cast<uint8_t>(floatPairs[2 * i] - hb.firstFloat);
                index[2 * written + 1] = static_cast<uint8_t>(floatPairs[2 * i + 1] - hb.firstFloat);
                ++written;
            }
            ok = ok && written == f.pairs;
            return;
        }
        uint32_t written = 0;
        for (uint32_t i = 0; i < singleCount; ++i) {
            if (!Inside(singles[i], hb.firstJoint, hb.jointCount)) continue;
            if (written == f.singles) return void(ok = false);
            index[written] = static_cast<uint8_t>(singles[i] - hb.firstJoint);
            std::memcpy(spec + 4 * written, &singleSpecs[i], 4);
            ++written;
        }
        // Singles go two a step: an odd list repeats its last one.
        if (written % 2 == 1 && written < f.singles) {
            index[written] = index[written - 1];
            std::memcpy(spec + 4 * written, spec + 4 * (written - 1), 4);
            ++written;
        }
        if (written != f.singles) return void(ok = false);
        uint32_t pairs = 0;
        for (uint32_t i = 0; i < jointPairCount; ++i) {
            if (!Inside(jointPairs[2 * i], hb.firstJoint, hb.jointCount)) continue;
            if (pairs == f.pairs) return void(ok = false);
            index[f.singles + 2 * pairs] = static_cast<uint8_t>(jointPairs[2 * i] - hb.firstJoint);
            index[f.singles + 2 * pairs + 1] = static_cast<uint8_t>(jointPairs[2 * i + 1] - hb.firstJoint);
            std::memcpy(spec + 4 * (f.singles + pairs), &pairSpecs[i], 4);
            ++pairs;
        }
        ok = ok && pairs == f.pairs;
    });
    return ok;
}

bool CorvelAnim_ChannelFactorCounts(uint32_t* out, uint32_t outCount, const HierarchyBatch* batches,
                                    uint32_t count, const BlendFactorEntry* joints, uint32_t jointCount,
                                    const BlendFactorEntry* floats, uint32_t floatCount) {
    if (CorvelAnim_CountBatchKinds(batches, count) > outCount) return false;
    uint32_t k = 0;
    for (uint32_t b = 0; b < count; ++b) {
        const HierarchyBatch& hb = batches[b];
        if (hb.jointCount > 0) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < jointCount; ++i)
                n += Inside(joints[i].index, hb.firstJoint, hb.jointCount);
            out[k++] = n;
        }
        if (hb.floatCount > 0) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < floatCount; ++i)
                n += Inside(floats[i].index, hb.firstFloat, hb.floatCount);
            out[k++] = n;
        }
    }
    return true;
}

uint64_t CorvelAnim_ChannelFactorBytes(const uint32_t* counts, uint32_t kinds) {
    uint64_t bytes = 0;
    for (uint32_t k = 0; k < kinds; ++k) bytes += RoundTo16(8 * uint64_t(counts[k]));
    return bytes;
}

namespace {

bool FillFactors(uint8_t* storage, uint64_t bytes, const uint32_t* counts, uint8_t** pointers,
                 const HierarchyBatch* batches, uint32_t count, const BlendFactorEntry* joints,
                 uint32_t jointCount, const BlendFactorEntry* floats, uint32_t floatCount,
                 const float* scale) {
    const uint32_t kinds = CorvelAnim_CountBatchKinds(batches, count);
    if (CorvelAnim_ChannelFactorBytes(counts, kinds) > bytes) return false;
    if ((reinterpret_cast<uintptr_t>(storage) & 15) != 0) return false;
    uint8_t* cursor = storage;
    uint32_t k = 0;
    const auto fill = [&](const BlendFactorEntry* list, uint32_t n, uint32_t first, uint32_t channels) {
        const uint64_t block = RoundTo16(8 * uint64_t(counts[k]));
        pointers[k] = counts[k] == 0 ? nullptr : cursor;
        uint64_t written = 0;
        BlendFactorEntry last{};
        for (uint32_t i = 0; i < n && written < counts[k]; ++i) {
            if (!Inside(list[i].index, first, channels)) continue;
            last = {list[i].index - first, list[i].factor};
            if (scale != nullptr) last.factor *= *scale; // else the 32 bits travel unchanged
            std::memcpy(cursor + 8 * written++, &last, sizeof(last));
        }
        for (; written > 0 && 8 * written < block; ++written)
            std::memcpy(cursor + 8 * written, &last, sizeof(last));
        cursor += block;
        ++k;
    };
    for (uint32_t b = 0; b < count; ++b) {
        const HierarchyBatch& hb = batches[b];
        if (hb.jointCount > 0) fill(joints, jointCount, hb.firstJoint, hb.jointCount);
        if (hb.floatCount > 0) fill(floats, floatCount, hb.firstFloat, hb.floatCount);
    }
    return true;
}

} // namespace

bool CorvelAnim_FillChannelFactors(uint8_t* storage, uint64_t bytes, const uint32_t* counts,
                                   uint8_t** pointers, const HierarchyBatch* batches, uint32_t count,
                                   const BlendFactorEntry* joints, uint32_t jointCount,
                                   const BlendFactorEntry* floats, uint32_t floatCount, float scale) {
    return FillFactors(storage, bytes, counts, pointers, batches, count, joints, jointCount, floats,
                       floatCount, &scale);
}

bool CorvelAnim_FillChannelWords(uint8_t* storage, uint64_t bytes, const uint32_t* counts, uint8_t** pointers,
                                 const HierarchyBatch* batches, uint32_t count,
                                 const BlendFactorEntry* joints, uint32_t jointCount,
                                 const BlendFactorEntry* floats, uint32_t floatCount) {
    return FillFactors(storage, bytes, counts, pointers, batches, count, joints, jointCount, floats,
                       floatCount, nullptr);
}

bool CorvelAnim_ChannelFactorPointers(uint8_t** pointers, uint64_t bytes, const uint32_t* counts,
                                      uint8_t* storage, const HierarchyBatch* batches, uint32_t count) {
    const uint32_t kinds = CorvelAnim_CountBatchKinds(batches, count);
    if (storage != nullptr && (CorvelAnim_ChannelFactorBytes(counts, kinds) > bytes ||
                               (reinterpret_cast<uintptr_t>(storage) & 15) != 0)) {
        return false;
    }
    uint8_t* cursor = storage;
    for (uint32_t k = 0; k < kinds; ++k) {
        pointers[k] = storage != nullptr && counts[k] != 0 ? cursor : nullptr;
        if (storage != nullptr) cursor += RoundTo16(8 * uint64_t(counts[k]));
    }
    return true;
}
