/*
 * Adds piecewise cubics of some channels into others, copies the entries a bit mask leaves clear,
 * and does word-wise mask arithmetic for pose blocks. The driven-curve entry points share one
 * template whose segment count is fixed at compile time, because that count sets the block's
 * layout. The two copies likewise share one routine and differ in entry size. The block-mask
 * functions work out from the entry count where a block's mask lies.
 */
#include "anim/runtime/curve_kernels.h"

#include <algorithm>
#include <cstring>

namespace CorvelAnim {
namespace {

float LoadF(const uint8_t* p, uint32_t index) {
    float f;
    std::memcpy(&f, p + 4 * index, sizeof(f));
    return f;
}

// The block holds n input/output reference pairs, n lower bounds, n upper bounds, K - 1 columns of
// n segment starts, then coefficients in groups of four lanes, the last group padded. A later
// group reads what earlier groups have added.
template <uint32_t K> void DrivenCurves(uint16_t n, float* const tables[4], const uint8_t* block) {
    const uint8_t* refs = block;
    const uint8_t* lower = refs + 4 * n;
    const uint8_t* upper = lower + 4 * n;
    const uint8_t* starts = upper + 4 * n;
    const uint8_t* coefficients = starts + 4 * n * (K - 1);
    for (uint32_t group = 0; group * 4 < n; ++group) {
        const uint32_t lanes = std::min<uint32_t>(4, n - group * 4);
        const uint8_t* c = coefficients + group * 16 * K * 4;
        float value[4];
        uint16_t out[4];
        // Gather the whole group first so an output that is another lane's input reads old data.
        for (uint32_t lane = 0; lane < lanes; ++lane) {
            const uint32_t e = group * 4 + lane;
            uint16_t pair[2];
            std::memcpy(pair, refs + 4 * e, sizeof(pair));
            out[lane] = pair[1];
            const float x = tables[pair[0] & 3][pair[0] >> 2];
            const float t = std::min(std::max(x, LoadF(lower, e)), LoadF(upper, e));
            uint32_t segment = 0;
            float start = LoadF(lower, e);
            for (uint32_t j = 1; j < K; ++j) {
                const float s = LoadF(starts, (j - 1) * n + e);
                // Each start is tested and the last one below t wins. With starts 1 and 2, t = 2
                // gives segment 1 and u = 1, as 2 is not strictly below 2.
                if (s < t) {
                    segment = j;
                    start = s;
                }
            }
            const float u = t - start;
            // For K = 2, order 1, segment 1 and lane 2 this is float (1·2 + 1)·4 + 2 = 14 of the
            // group.
            const auto coef = [&](uint32_t order) { return LoadF(c, (order * K + segment) * 4 + lane); };
            value[lane] = ((coef(0) * u + coef(1)) * u + coef(2)) * u + coef(3);
        }
        // Adding lane by lane lets two lanes with the same output both count.
        for (uint32_t lane = 0; lane < lanes; ++lane) tables[out[lane] & 3][out[lane] >> 2] += value[lane];
    }
}

void CopyUnmasked(uint16_t n, const uint64_t* mask, const uint8_t* src, uint8_t* dst, uint32_t entryBytes) {
    for (uint32_t word = 0; word * 64 < n; ++word) {
        const uint32_t valid = std::min<uint32_t>(64, n - word * 64);
        // Keeps the top `valid` bits. A full word is a case of its own, because a shift by 64 is
        // undefined. For n = 70, word 1 has 6 valid bits.
        const uint64_t keep = valid == 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> valid);
        uint64_t clear = ~mask[word] & keep;
        // The test for zero also guards the bit scan below, which is undefined for 0.
        while (clear != 0) {
            const uint32_t fromTop = static_cast<uint32_t>(__builtin_clzll(clear));
            const uint32_t entry = word * 64 + fromTop;
            std::memcpy(dst + size_t(entry) * entryBytes, src + size_t(entry) * entryBytes, entryBytes);
            clear &= ~(uint64_t(1) << (63 - fromTop));
        }
    }
}

} // namespace

// Counts whole words, so bits set past the last entry count too.
uint32_t MaskPopCount(const uint64_t* mask, uint32_t words) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < words; ++i) count += static_cast<uint32_t>(__builtin_popcountll(mask[i]));
    return count;
}
void MaskCopy(uint64_t* dst, const uint64_t* src, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) dst[i] = src[i];
}
void MaskAnd(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) dst[i] = a[i] & b[i];
}
void MaskOr(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) dst[i] = a[i] | b[i];
}
void MaskAndInPlace(uint64_t* dst, const uint64_t* a, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) dst[i] &= a[i];
}
bool AllPresent(const void* const* pointers, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (pointers[i] == nullptr) return false;
    return true;
}
MaskSpan JointBlockMask(uint8_t* base, uint32_t joints) {
    // 70 joints put the mask at byte 48 + 48·70 = 3408, with 2 words.
    return {reinterpret_cast<uint64_t*>(base + kBlockHeaderBytes + kJointEntryBytes * size_t(joints)),
            (joints + 63) / 64};
}
MaskSpan ChannelBlockMask(uint8_t* base, uint32_t channels) {
    // 5 channels fill 2 groups, so the mask starts at byte 48 + 32 = 80 and has 1 word.
    return {reinterpret_cast<uint64_t*>(base + kBlockHeaderBytes + 16 * size_t((channels + 3) / 4)),
            (channels + 63) / 64};
}

} // namespace CorvelAnim

void CorvelAnim_DrivenCurves1(uint16_t n, float* const tables[4], const uint8_t* block) {
    CorvelAnim::DrivenCurves<1>(n, tables, block);
}
void CorvelAnim_DrivenCurves2(uint16_t n, float* const tables[4], const uint8_t* block) {
    CorvelAnim::DrivenCurves<2>(n, tables, block);
}
void CorvelAnim_DrivenCurves3(uint16_t n, float* const tables[4], const uint8_t* block) {
    CorvelAnim::DrivenCurves<3>(n, tables, block);
}
void CorvelAnim_DrivenCurves4(uint16_t n, float* const tables[4], const uint8_t* block) {
    CorvelAnim::DrivenCurves<4>(n, tables, block);
}
void CorvelAnim_CopyUnmaskedJoints(uint16_t n, const uint64_t* mask, const uint8_t* src, uint8_t* dst) {
    CorvelAnim::CopyUnmasked(n, mask, src, dst, CorvelAnim::kJointEntryBytes);
}
void CorvelAnim_CopyUnmaskedChannels(uint16_t n, const uint64_t* mask, const uint8_t* src, uint8_t* dst) {
    CorvelAnim::CopyUnmasked(n, mask, src, dst, CorvelAnim::kChannelEntryBytes);
}
