/*
 * Copies bit-packed clip keys into two parallel columns, A and B, and later blends each A/B pair
 * into the pose buffers. A fill either takes both keys from fixed positions in the stream or
 * searches per-channel masks for the keys around the current time, in which case it also writes
 * one blend factor per channel. Interpolation then reads the columns, so it has to run after the
 * fill and after the raw key bits have been decoded in place. Both handlers find the columns and
 * factors from the same entry offset operand, which ties each interpolation to its fill.
 */
#include "anim/runtime/key_cache.h"

#include "anim/runtime/decompress.h"
#include "core/math/vec4_soa.h"

#include <emmintrin.h>

#include <cmath>

using namespace CorvelAnim;

namespace {

constexpr uint32_t kColumnBytes = 16;

// The first `used` (at most 8) bytes at p as the top bytes of a big-endian word, read by two
// loads that may overlap but never leave those bytes.
inline uint64_t TopBytes(const uint8_t* p, uint32_t used) {
    // With 5 bytes, the first load covers bytes 0-3 and the second bytes 1-4 shifted left by 24;
    // the shared bytes land on the same bits, so the OR leaves them unchanged.
    if (used >= 4) return uint64_t(LoadBe32(p)) << 32 | uint64_t(LoadBe32(p + used - 4)) << (64 - 8 * used);
    if (used >= 2) return uint64_t(LoadBe16(p)) << 48 | uint64_t(LoadBe16(p + used - 2)) << (64 - 8 * used);
    return used == 0 ? 0 : uint64_t(p[0]) << 56;
}

uint32_t ReversedBytes(uint32_t width) {
    // Widths 64 to 95 still give 8 bytes, so only the first 64 bits of such a key are kept;
    // likewise 97 to 127 keep 96.
    return width < 96 ? 8 : width < 128 ? 12 : 16;
}

/// The big-endian word of `width` (8-32) bits at a whole byte, its low bytes zero.
uint32_t LoadFloatKey(const uint8_t* stream, uint64_t bit, uint32_t width) {
    return LoadBigEndianTop(stream + bit / 8, (width + 7) / 8);
}

void StoreLane(uint8_t* row, uint32_t lane, uint32_t bits) {
    std::memcpy(row + 4 * lane, &bits, 4);
}

// A fill over two key columns: entry i of a column at column + stride i (rows of four float
// channels likewise); a null column is not written.
struct Fill {
    uint32_t count;
    // When false, widths[0] applies to every channel and the rest of the width list is not used.
    bool perChannel;
    const uint8_t* widths;
    uint8_t* header;
    uint8_t* columnA;
    uint8_t* columnB;
    uint32_t stride;
    // Written by the mask search only; uniform fills leave it alone because their blend uses the
    // single factor in the header.
    float* factors;
};

uint8_t* At(uint8_t* column, uint32_t stride, uint32_t i) {
    return column != nullptr ? column + uint64_t(stride) * i : nullptr;
}
void StoreFloatKey(uint8_t* row, uint32_t lane, uint32_t bits) {
    if (row != nullptr) StoreLane(row, lane, bits);
}

// The 8 key bytes then 8 zero bytes, in one store.
inline void StoreKey(uint8_t* dst, uint64_t v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_cvtsi64_si128(static_cast<int64_t>(v)));
}

// A key under 96 bits as its 8 reversed bytes, from one big-endian load of the 8 bytes at its
// first byte (the caller knows they lie inside the fill's keys); a ninth byte only when the key
// reaches into it. Same bytes as CorvelAnim_CopyKeyBits.
inline void CopyShortKey(const uint8_t* stream, uint64_t bit, uint32_t width, uint8_t* dst) {
    const uint8_t* p = stream + bit / 8;
    const uint32_t s = bit % 8, kept = width < 64 ? width : 64;
    uint64_t v = LoadBe64(p) << s;
    // This can only happen with s of at least 1, since kept is at most 64, so the right shift
    // stays between 1 and 7.
    if (s + kept > 64) v |= uint64_t(p[8]) >> (8 - s);
    // Clears the bits of the following key. The width must not be 0 here, as a shift by 64 is
    // undefined; the caller filters those out. A 10-bit key ends up with its first 8 bits in
    // dst[7] and its last 2 at the top of dst[6].
    v &= ~uint64_t(0) << (64 - kept);
    StoreKey(dst, v);
}

// Both columns, one width of 1-57 bits for every key (a key then never reaches a ninth byte):
// the keys whose 8 bytes end inside the fill's `bytes`; returns how many.
uint32_t CopyEqualShortKeys(uint32_t count, uint32_t w, uint64_t bytes, const uint8_t* keyA,
                            const uint8_t* keyB, uint8_t* columnA, uint8_t* columnB, uint32_t stride) {
    // The limit of 57 comes from the worst start, 7 bits into a byte: 7 + 57 = 64, exactly one
    // load.
    const uint64_t mask = ~uint64_t(0) << (64 - w);
    uint32_t i = 0;
    // Ten 16-bit keys occupy 20 bytes, so keys 0 to 6 pass (12 + 8 = 20) and key 7 at byte 14
    // stops the loop; the caller finishes the last three.
    for (uint64_t p = 0; i < count && p / 8 + 8 <= bytes; ++i, p += w) {
        const uint32_t s = p % 8;
        StoreKey(columnA + uint64_t(stride) * i, LoadBe64(keyA + p / 8) << s & mask);
        StoreKey(columnB + uint64_t(stride) * i, LoadBe64(keyB + p / 8) << s & mask);
    }
    return i;
}

void CopyUniform(const Fill& f, const uint8_t* keyA, const uint8_t* keyB, bool floats) {
    uint64_t p = 0;
    if (!floats) {
        // Keys whose first 8 bytes end inside the fill's own bytes take the one-load form.
        uint64_t bits = uint64_t(f.widths[0]) * f.count;
        if (f.perChannel) {
            bits = 0;
            for (uint32_t i = 0; i < f.count; ++i) bits += f.widths[i];
        }
        // The bound holds for either stream, because A and B share one bit layout and differ only
        // in their start address.
        const uint64_t bytes = (bits + 7) / 8;
        uint32_t i = 0;
        const uint32_t w0 = f.widths[0];
        if (f.columnA != nullptr && f.columnB != nullptr && w0 > 0 && w0 <= 57) {
            bool equal = true;
            for (uint32_t k = 1; f.perChannel && k < f.count; ++k) equal = equal && f.widths[k] == w0;
            if (equal) {
                i = CopyEqualShortKeys(f.count, w0, bytes, keyA, keyB, f.columnA, f.columnB, f.stride);
                // Resumes at the first key not yet copied, so the general loop below handles just
                // the tail.
                p = uint64_t(w0) * i;
            }
        }
        for (; i < f.count; ++i) {
            const uint32_t w = f.widths[f.perChannel ? i : 0];
            uint8_t* a = At(f.columnA, f.stride, i);
            uint8_t* b = At(f.columnB, f.stride, i);
            if (w > 0 && w < 96 && p / 8 + 8 <= bytes) {
                if (a != nullptr) CopyShortKey(keyA, p, w, a);
                if (b != nullptr) CopyShortKey(keyB, p, w, b);
            } else if (w > 0) {
                // Near the end of the keys, or from 96 bits up, the general copy is used, which
                // reads no byte beyond the key itself. A width of 0 reaches neither branch and
                // leaves the entry as it was.
                CorvelAnim_CopyKeyPair(keyA, keyB, a, b, p, p, w);
            }
            p += w;
        }
        return;
    }
    for (uint32_t i = 0; i < f.count; ++i) {
        const uint32_t w = f.widths[f.perChannel ? i : 0];
        if (w > 0) {
            // Four float channels share a row: channel 6 goes to row 1, lane 2. Keys must start on
            // whole bytes, because the load drops the position within a byte.
            StoreFloatKey(At(f.columnA, f.stride, i / 4), i % 4, LoadFloatKey(keyA, p, w));
            StoreFloatKey(At(f.columnB, f.stride, i / 4), i % 4, LoadFloatKey(keyB, p, w));
        }
        p += w;
    }
}

// Scheme 2: each channel's mask bits mark the block frames 1..32 that hold keys; frame 0
// holds an implicit key 0.
void FindAndCopy(const Fill& f, uint32_t blockHeaderOffset, bool floats) {
    // For this scheme the header factor is a position in frames within the block, not a blend
    // weight from 0 to 1.
    const float c = LoadFloat(f.header + kHeaderFactor);
    const uint8_t* block = HeaderPointer(f.header, kHeaderKeyData);
    const uint16_t info = LoadLe16(block + blockHeaderOffset);
    // The low two bits of the info word give the mask size, 1 to 4 bytes per channel; the
    // remaining bits are the offset from the block to the masks, and the next word is the offset
    // from the masks to the keys.
    const uint32_t g = (info & 3u) + 1;
    const uint8_t* masks = block + (info & ~3u);
    const uint8_t* data = masks + LoadLe16(block + blockHeaderOffset + 2);
    const float whole = std::floor(c);
    // The range is checked before the cast, since converting a negative, huge or NaN float to an
    // unsigned integer is undefined.
    const uint32_t frames = !(whole > 0.0f)  ? 0u
                            : whole >= 32.0f ? 32u
                                             : static_cast<uint32_t>(whole); // NaN: 0
    // Bit 31 stands for frame 1 and bit 0 for frame 32, so this selects the frames after the
    // current one. A shift by 32 would be undefined, hence the separate case.
    const uint32_t later = frames >= 32 ? 0u : 0xFFFFFFFFu >> frames;
    uint64_t p = 0;
    for (uint32_t i = 0; i < f.count; ++i) {
        const uint32_t w = f.widths[f.perChannel ? i : 0];
        if (w == 0) {
            // A channel without bits has no mask and no keys, so neither cursor moves. Its columns
            // are not written, and a factor of 0 makes a linear blend return what column A already
            // holds.
            f.factors[i] = 0.0f;
            continue;
        }
        // Example: a one-byte mask 0x48 marks frames 2 and 5. At c = 3.5, frames is 3, before
        // holds frame 2 and after holds frame 5, so u = 1, v = 4, ka = 1, kb = 2, and the factor
        // is (3.5 - 1 - 1) / (4 - 1) = 0.5.
        const uint32_t m = LoadBigEndianTop(masks, g);
        const uint32_t before = m & ~later, after = m & later;
        // u and v are frame numbers minus 1, so -1 is the implicit key at frame 0 and 32 means no
        // later key exists.
        const int32_t u = before == 0 ? -1 : 31 - static_cast<int32_t>(__builtin_ctz(before));
        const int32_t v = after == 0 ? 32 : static_cast<int32_t>(__builtin_clz(after));
        const uint32_t total = PopCount32(m);
        const uint32_t ka = PopCount32(before);
        // Past the last key both columns receive that same key, so the blend has nothing to move
        // towards.
        const uint32_t kb = ka == total ? ka : ka + 1;
        if (floats) {
            StoreFloatKey(At(f.columnA, f.stride, i / 4), i % 4, LoadFloatKey(data, p + uint64_t(w) * ka, w));
            StoreFloatKey(At(f.columnB, f.stride, i / 4), i % 4, LoadFloatKey(data, p + uint64_t(w) * kb, w));
        } else {
            CorvelAnim_CopyKeyPair(data, data, At(f.columnA, f.stride, i), At(f.columnB, f.stride, i),
                                   p + uint64_t(w) * ka, p + uint64_t(w) * kb, w);
        }
        // The divisor is at least 1: before holds only frames up to the current one and after only
        // later ones, so v is always greater than u.
        f.factors[i] = (c - 1.0f - float(u)) / float(v - u);
        // The extra 1 counts the implicit key at frame 0, which is stored but has no mask bit.
        p += uint64_t(w) * (total + 1);
        masks += g;
    }
}

} // namespace

void CorvelAnim_CopyKeyBits(const uint8_t* stream, uint64_t bit, uint32_t width, uint8_t* dst) {
    const uint32_t n = ReversedBytes(width);
    const uint32_t s = bit % 8;
    const uint32_t kept = width < n * 8 ? width : n * 8;
    const uint32_t used = (s + kept + 7) / 8;
    if (n == 8) {
        // Eight reversed bytes are the shifted big-endian word stored little-endian: the key's
        // bytes gathered in a register by two overlapping loads, one shift and one mask.
        const uint8_t* p = stream + bit / 8;
        // The load is capped at 8 bytes; a ninth is merged after the shift has made room for its
        // bits.
        uint64_t v = TopBytes(p, used < 8 ? used : 8) << s;
        if (used > 8) v |= uint64_t(p[8]) >> (8 - s);
        // A width of 0 gets its own case because a shift by 64 is undefined; the result is then
        // all zero.
        if (kept < 64) v &= kept == 0 ? 0 : ~uint64_t(0) << (64 - kept);
        std::memcpy(dst, &v, 8);
        std::memset(dst + 8, 0, 8);
        return;
    }
    uint8_t raw[17] = {};
    std::memcpy(raw, stream + bit / 8, used);
    uint8_t out[16] = {};
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t byte = static_cast<uint8_t>(raw[i] << s | (s == 0 ? 0 : raw[i + 1] >> (8 - s)));
        // Bits past the key belong to the next one.
        if (8 * i >= kept) {
            byte = 0;
        } else if (8 * (i + 1) > kept) {
            byte = static_cast<uint8_t>(byte & (0xFF00u >> (kept - 8 * i)));
        }
        // The first key byte goes to the highest of the n positions, and out starts zeroed, so a
        // 12-byte key leaves bytes 12 to 15 at zero.
        out[n - 1 - i] = byte;
    }
    std::memcpy(dst, out, 16);
}

void CorvelAnim_CopyKeyPair(const uint8_t* streamA, const uint8_t* streamB, uint8_t* dstA, uint8_t* dstB,
                            uint64_t bitA, uint64_t bitB, uint32_t width) {
    if (dstA != nullptr) CorvelAnim_CopyKeyBits(streamA, bitA, width, dstA);
    if (dstB != nullptr) CorvelAnim_CopyKeyBits(streamB, bitB, width, dstB);
}

void CorvelAnim_SlerpWeights(Vec4 dot, Vec4 f, Vec4* wA, Vec4* wB) {
    CorvelAnim::kernels::SlerpWeightsPacks<1>(&dot.m, &f.m, &wA->m, &wB->m);
}

namespace {

// Slerp of K groups of four entry pairs (one quaternion each) by their factors.
template <int K>
inline void SlerpFours(const __m128 (*a)[4], const __m128 (*b)[4], const __m128* f, __m128 (*r)[4]) {
    __m128 ta[K][4], tb[K][4], dot[K], wa[K], wb[K];
    for (int k = 0; k < K; ++k) {
        for (int c = 0; c < 4; ++c) {
            ta[k][c] = a[k][c];
            tb[k][c] = b[k][c];
        }
        // Turns four quaternions into one register per component, so one pass yields four dot
        // products and each lane takes its own factor. The result is transposed back before it is
        // stored.
        _MM_TRANSPOSE4_PS(ta[k][0], ta[k][1], ta[k][2], ta[k][3]);
        _MM_TRANSPOSE4_PS(tb[k][0], tb[k][1], tb[k][2], tb[k][3]);
        dot[k] = _mm_mul_ps(ta[k][0], tb[k][0]);
        for (int c = 1; c < 4; ++c) dot[k] = _mm_add_ps(dot[k], _mm_mul_ps(ta[k][c], tb[k][c]));
    }
    // Weight A carries the sign of the dot product, which flips quaternion A when the two lie in
    // opposite hemispheres and so blends along the shorter arc.
    CorvelAnim::kernels::SlerpWeightsPacks<K>(dot, f, wa, wb);
    for (int k = 0; k < K; ++k) {
        for (int c = 0; c < 4; ++c)
            r[k][c] = _mm_add_ps(_mm_mul_ps(wa[k], ta[k][c]), _mm_mul_ps(wb[k], tb[k][c]));
        _MM_TRANSPOSE4_PS(r[k][0], r[k][1], r[k][2], r[k][3]);
    }
}

} // namespace

void CorvelAnim_FillKeyColumns(const uint16_t* operands, uint8_t op, uint8_t* header, const uint8_t* widths,
                               uint8_t* columnA, uint8_t* columnB, uint32_t stride, float* factors) {
    const bool floats = op == kOpCopyUniformDataToKeyCacheFloats || op == kOpFindKeyAndFillKeyCacheFloats;
    const uint32_t word = Operand(operands, 0);
    // Operand 0 packs the channel count in its low 11 bits (13 for floats) and the per-channel
    // width flag in bit 15.
    const Fill f = {word & (floats ? 0x1FFFu : 0x7FFu),
                    (word & 0x8000) != 0,
                    widths,
                    header,
                    columnA,
                    columnB,
                    stride,
                    factors};
    if (op == kOpCopyUniformDataToKeyCache || op == kOpCopyUniformDataToKeyCacheFloats) {
        // Operand 4 is the byte offset of the A keys in the key data and operand 5 the distance
        // from there to the B keys. The mask search instead reads operand 4 as the offset of its
        // block header.
        const uint8_t* keyA = HeaderPointer(header, kHeaderKeyData) + Operand(operands, 4);
        CopyUniform(f, keyA, keyA + Operand(operands, 5), floats);
    } else {
        FindAndCopy(f, Operand(operands, 4), floats);
    }
}

void CorvelAnim_OpFillKeyCache(const uint16_t* operands, const BaseTable* bases, uint8_t op) {
    uint8_t* header = ResolveL16(bases, operands, 1);
    const uint32_t entryOffset = Operand(operands, 3);
    uint8_t* entries = header + kKeyEntriesOffset + entryOffset;
    // A and B alternate in memory, 16 bytes each, so both columns use the pair size as stride. The
    // factor position is derived from the entry offset and must match the one in
    // CorvelAnim_OpInterpolateKeyCache.
    CorvelAnim_FillKeyColumns(operands, op, header, ResolveL16(bases, operands, 2), entries,
                              entries + kColumnBytes, kKeyEntryPairBytes,
                              reinterpret_cast<float*>(header + kHeaderFactorArray) +
                                  entryOffset / kKeyEntryPairBytes);
}

void CorvelAnim_InterpolateKeyColumns(const uint16_t* operands, uint8_t op, uint8_t* header,
                                      const uint8_t* offsets, const uint8_t* columnA, const uint8_t* columnB,
                                      uint32_t stride, const float* factors) {
    const bool floats = op == kOpKeyCacheUniformLerpFloats || op == kOpKeyCacheNonUniformLerpFloats;
    // Relies on the opcode order: the uniform operations are numbered before the non-uniform ones.
    const bool uniform = op <= kOpKeyCacheUniformLerpFloats;
    const bool slerp = op == kOpKeyCacheUniformSlerp || op == kOpKeyCacheNonUniformSlerp;
    const uint32_t count = Operand(operands, 0) & (floats ? 0x1FFFu : 0x7FFu);
    uint8_t* out = HeaderPointer(header, floats ? kHeaderFloatBuffer : kHeaderJointBuffer);
    const __m128 uniformFactor = _mm_set1_ps(LoadFloat(header + kHeaderFactor));
    // Groups of four entries (joints) or four rows of four channels (floats).
    const uint32_t groups = (count + 3) / 4;
    // The group count is rounded up, so 5 joints run as 8. The unused places are still read and
    // written through their offsets, which means the columns, the offset list and any per-channel
    // factors must be valid up to the next multiple of four.
    const auto load = [&](uint32_t g, __m128 a[4], __m128 b[4]) {
        for (uint32_t k = 0; k < 4; ++k) {
            a[k] = _mm_loadu_ps(reinterpret_cast<const float*>(columnA + uint64_t(stride) * (4 * g + k)));
            b[k] = _mm_loadu_ps(reinterpret_cast<const float*>(columnB + uint64_t(stride) * (4 * g + k)));
        }
    };
    const auto store = [&](uint32_t g, const __m128 r[4]) {
        for (uint32_t k = 0; k < 4; ++k)
            _mm_storeu_ps(reinterpret_cast<float*>(out + LoadLe16(offsets + 8 * g + 2 * k)), r[k]);
    };
    const auto factor = [&](uint32_t g) { return uniform ? uniformFactor : _mm_loadu_ps(factors + 4 * g); };
    uint32_t g = 0;
    if (slerp) {
        // Two groups a step: their weights (long chains of dependent steps) in flight together.
        for (; g + 2 <= groups; g += 2) {
            __m128 a[2][4], b[2][4], r[2][4];
            load(g, a[0], b[0]);
            load(g + 1, a[1], b[1]);
            const __m128 f[2] = {factor(g), factor(g + 1)};
            SlerpFours<2>(a, b, f, r);
            store(g, r[0]);
            store(g + 1, r[1]);
        }
    }
    // Handles the odd group left by the paired slerp loop, and all groups of the linear
    // operations.
    for (; g < groups; ++g) {
        const uint8_t* offs = offsets + 8 * g;
        if (floats) {
            // For floats a group is a single row, and each lane is a separate channel with its own
            // offset and factor.
            const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(columnA + uint64_t(stride) * g));
            const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(columnB + uint64_t(stride) * g));
            float v[4];
            _mm_storeu_ps(v, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), factor(g))));
            for (uint32_t k = 0; k < 4; ++k) StoreFloat(out + LoadLe16(offs + 2 * k), v[k]);
            continue;
        }
        __m128 a[4], b[4], r[4];
        load(g, a, b);
        const __m128 f = factor(g);
        if (slerp) {
            SlerpFours<1>(&a, &b, &f, &r);
        } else {
            alignas(16) float fs[4];
            // Here a register holds the four components of one entry, so each entry's factor has
            // to be spread over all lanes, unlike the slerp path, where lanes are entries.
            _mm_store_ps(fs, f);
            for (int k = 0; k < 4; ++k)
                r[k] = _mm_add_ps(a[k], _mm_mul_ps(_mm_sub_ps(b[k], a[k]), _mm_set1_ps(fs[k])));
        }
        store(g, r);
    }
}

void CorvelAnim_OpInterpolateKeyCache(const uint16_t* operands, const BaseTable* bases, uint8_t op) {
    uint8_t* header = ResolveL16(bases, operands, 1);
    const uint32_t entryOffset = Operand(operands, 3);
    const uint8_t* entries = header + kKeyEntriesOffset + entryOffset;
    CorvelAnim_InterpolateKeyColumns(
        operands, op, header, ResolveL16(bases, operands, 2), entries, entries + kColumnBytes,
        kKeyEntryPairBytes, reinterpret_cast<const float*>(header + kHeaderFactorArray) + entryOffset / 32);
}
