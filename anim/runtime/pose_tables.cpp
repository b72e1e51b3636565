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

bool CorvelAnim_FillChannelFactors(uint8_t* storage, uint64_t bytes, const uint32_t* counts,
                                   uint8_t** pointers, const HierarchyBatch* batches, uint32_t count,
                                   const BlendFactorEntry* joints, uint32_t jointCount,
                                   const BlendFactorEntry* floats, uint32_t floatCount, float scale) {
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
            last = {list[i].index - first, list[i].factor * scale};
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
