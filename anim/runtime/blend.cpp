/*
 * Blends two pose sets, A and B, in place into one of them, for joints or for float channels. The
 * opcode handler unpacks its operands and calls one of the two blend functions. Each copies both
 * validity masks, adjusts them for the additive modes, expands per-channel factors if asked,
 * blends, and stores the union of the masks last. Joints valid in both sets go through SIMD
 * kernels in fours, and joints valid only in the other set are copied over. Float channels take a
 * scalar loop that covers all cases with one formula.
 */
#include "anim/runtime/blend.h"

#include "anim/runtime/decompress.h"
#include "anim/runtime/key_cache.h"
#include "core/math/vec4.h"

#include <xmmintrin.h>

#include <vector>

using namespace CorvelAnim;

namespace {

// Comes to 1024 words, enough for the 65535 channels a 16-bit count can name.
constexpr uint32_t kMaxWords = (65535 + 64) / 64;

// Only the first words entries of a and b are filled by LoadMasks; the rest is uninitialised and
// must not be read. The struct takes about 16 KB of stack.
struct Masks {
    uint64_t a[kMaxWords], b[kMaxWords];
    uint32_t words;
};

// Channels run from the top bit down: channel 0 is bit 63 of word 0, and channel 70 is bit 57 of
// word 1.
bool Bit(const uint64_t* m, uint32_t j) {
    return (m[j / 64] >> (63 - j % 64) & 1) != 0;
}

// The masks are worked on as copies, so the sets keep their own validity until StoreMask. A count
// of 0 gives zero words, and the loops over them do nothing.
void LoadMasks(const uint8_t* validA, const uint8_t* validB, uint32_t n, Masks* m) {
    m->words = (n + 63) / 64;
    for (uint32_t w = 0; w < m->words; ++w) {
        m->a[w] = LoadLe64(validA + 8 * w);
        m->b[w] = LoadLe64(validB + 8 * w);
    }
    // Bits of channels past n are ignored.
    if (n % 64 != 0 && m->words > 0) {
        // For n = 70 this keeps the top six bits of word 1. The test for n % 64 above also avoids
        // a shift by 64, which is undefined.
        const uint64_t keep = ~uint64_t(0) << (64 - n % 64);
        m->a[m->words - 1] &= keep;
        m->b[m->words - 1] &= keep;
    }
}

// The array must hold 64 * words floats. Entries are applied in order, so with a repeated index
// the last one wins.
void ExpandFactors(float* factors, uint32_t words, float global, uint32_t count, const uint8_t* entries) {
    for (uint32_t i = 0; i < 64 * words; ++i) factors[i] = global;
    for (uint32_t i = 0; i < count; ++i) {
        BlendFactorEntry e;
        // Copied bytewise because entries is a plain byte pointer with no promise of alignment.
        std::memcpy(&e, entries + 8 * i, sizeof(e));
        // An index past the valid words names no channel; writing it would run off the array.
        if (e.index < 64 * words) factors[e.index] = e.factor;
    }
}

__m128 Madd(__m128 a, __m128 b, __m128 c) {
    return _mm_add_ps(_mm_mul_ps(a, b), c);
}
__m128 SignOf(__m128 v) {
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN)));
}

// Four joints by component: s[c], q[c] and t[c] each hold component c of all four, with the
// quaternion's w in q[3].
struct SoaJoints {
    __m128 s[4], q[4], t[4];
};

// A record is twelve floats: scale, quaternion and translation, four each. They are loaded per
// joint and then transposed into component order.
void Gather(const uint8_t* set, const uint32_t idx[4], SoaJoints* j) {
    for (int k = 0; k < 4; ++k) {
        const float* p = reinterpret_cast<const float*>(set + kJointParamsBytes * idx[k]);
        j->s[k] = _mm_loadu_ps(p);
        j->q[k] = _mm_loadu_ps(p + 4);
        j->t[k] = _mm_loadu_ps(p + 8);
    }
    _MM_TRANSPOSE4_PS(j->s[0], j->s[1], j->s[2], j->s[3]);
    _MM_TRANSPOSE4_PS(j->q[0], j->q[1], j->q[2], j->q[3]);
    _MM_TRANSPOSE4_PS(j->t[0], j->t[1], j->t[2], j->t[3]);
}

// Takes the joints by value because the transpose works in place. Repeated indices are allowed and
// the last lane wins, which happens with the padding lanes that share record n.
void Scatter(SoaJoints j, uint8_t* set, const uint32_t idx[4]) {
    _MM_TRANSPOSE4_PS(j.s[0], j.s[1], j.s[2], j.s[3]);
    _MM_TRANSPOSE4_PS(j.q[0], j.q[1], j.q[2], j.q[3]);
    _MM_TRANSPOSE4_PS(j.t[0], j.t[1], j.t[2], j.t[3]);
    for (int k = 0; k < 4; ++k) {
        float* p = reinterpret_cast<float*>(set + kJointParamsBytes * idx[k]);
        _mm_storeu_ps(p, j.s[k]);
        _mm_storeu_ps(p + 4, j.q[k]);
        _mm_storeu_ps(p + 8, j.t[k]);
    }
}

void QuatMulSoa(const __m128 a[4], const __m128 b[4], __m128 out[4]) {
    const __m128 x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[3], b[0]), _mm_mul_ps(a[0], b[3])),
                                _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1])));
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[3], b[1]), _mm_mul_ps(a[1], b[3])),
                                _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2])));
    const __m128 z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[3], b[2]), _mm_mul_ps(a[2], b[3])),
                                _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0])));
    const __m128 w = _mm_sub_ps(
        _mm_mul_ps(a[3], b[3]),
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2])));
    // Results are written only after all four are computed, so out may be the same array as a or
    // b.
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Slerp blends of K independent fours, their weights in flight together (K = 1: one four):
// scale and translation by linear weights, the rotation by slerp weights.
template <int K>
void BlendSlerpFours(const SoaJoints* a, const SoaJoints* b, const __m128* w, SoaJoints* out) {
    __m128 dot[K], wa[K], wb[K];
    for (int k = 0; k < K; ++k) {
        for (int c = 0; c < 4; ++c) {
            out[k].s[c] = Madd(_mm_sub_ps(b[k].s[c], a[k].s[c]), w[k], a[k].s[c]);
            out[k].t[c] = Madd(_mm_sub_ps(b[k].t[c], a[k].t[c]), w[k], a[k].t[c]);
        }
        dot[k] = _mm_mul_ps(a[k].q[0], b[k].q[0]);
        for (int c = 1; c < 4; ++c) dot[k] = Madd(a[k].q[c], b[k].q[c], dot[k]);
    }
    CorvelAnim::kernels::SlerpWeightsPacks<K>(dot, w, wa, wb);
    for (int k = 0; k < K; ++k)
        for (int c = 0; c < 4; ++c)
            out[k].q[c] = _mm_add_ps(_mm_mul_ps(wa[k], a[k].q[c]), _mm_mul_ps(wb[k], b[k].q[c]));
}

// Out must not be the same object as a: the additive branch writes out->s and out->q before it
// reads a.s and a.q for the translation.
void BlendFour(uint32_t kind, const SoaJoints& a, const SoaJoints& b, __m128 w, SoaJoints* out) {
    const __m128 one = _mm_set1_ps(1.0f);
    if (kind == kBlendAdditive) {
        // The scale of B is faded towards 1 and then multiplied in. With sB = 3 and w = 0.5, A's
        // scale is doubled.
        for (int c = 0; c < 4; ++c) out->s[c] = _mm_mul_ps(a.s[c], Madd(_mm_sub_ps(b.s[c], one), w, one));
        // The shorter arc from the identity towards qB by w.
        Vec4 wa, wb;
        // The dot product of qB with the identity (0, 0, 0, 1) is just qB's w. For the same reason
        // wa is added only to the last component of r.
        CorvelAnim_SlerpWeights({b.q[3]}, {w}, &wa, &wb);
        const __m128 r[4] = {_mm_mul_ps(wb.m, b.q[0]), _mm_mul_ps(wb.m, b.q[1]), _mm_mul_ps(wb.m, b.q[2]),
                             Madd(wb.m, b.q[3], wa.m)};
        QuatMulSoa(a.q, r, out->q);
        // t = tA + w·rotate(qA, sA ∘ tB).
        const __m128 v[3] = {_mm_mul_ps(a.s[0], b.t[0]), _mm_mul_ps(a.s[1], b.t[1]),
                             _mm_mul_ps(a.s[2], b.t[2])};
        const __m128 two = _mm_set1_ps(2.0f);
        // Rotates v by a unit quaternion as v + qw·c + q × c with c = 2(q × v). A quarter turn
        // about z takes (1, 0, 0) through c = (0, 1.414, 0) to (0, 1, 0).
        const __m128 cx = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(a.q[1], v[2]), _mm_mul_ps(a.q[2], v[1])));
        const __m128 cy = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(a.q[2], v[0]), _mm_mul_ps(a.q[0], v[2])));
        const __m128 cz = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(a.q[0], v[1]), _mm_mul_ps(a.q[1], v[0])));
        const __m128 rx =
            _mm_add_ps(Madd(a.q[3], cx, v[0]), _mm_sub_ps(_mm_mul_ps(a.q[1], cz), _mm_mul_ps(a.q[2], cy)));
        const __m128 ry =
            _mm_add_ps(Madd(a.q[3], cy, v[1]), _mm_sub_ps(_mm_mul_ps(a.q[2], cx), _mm_mul_ps(a.q[0], cz)));
        const __m128 rz =
            _mm_add_ps(Madd(a.q[3], cz, v[2]), _mm_sub_ps(_mm_mul_ps(a.q[0], cy), _mm_mul_ps(a.q[1], cx)));
        out->t[0] = Madd(w, rx, a.t[0]);
        out->t[1] = Madd(w, ry, a.t[1]);
        out->t[2] = Madd(w, rz, a.t[2]);
        // The fourth translation float is carried from A and not accumulated.
        out->t[3] = a.t[3];
        return;
    }
    if (kind == kBlendSlerp) {
        BlendSlerpFours<1>(&a, &b, &w, out);
        return;
    }
    for (int c = 0; c < 4; ++c) {
        out->s[c] = Madd(_mm_sub_ps(b.s[c], a.s[c]), w, a.s[c]);
        out->t[c] = Madd(_mm_sub_ps(b.t[c], a.t[c]), w, a.t[c]);
    }
    // Here the weight affects scale and translation only; the rotation is the full product.
    if (kind == kBlendMultiply) {
        QuatMulSoa(a.q, b.q, out->q);
        return;
    }
    __m128 dot = _mm_mul_ps(a.q[0], b.q[0]);
    for (int c = 1; c < 4; ++c) dot = Madd(a.q[c], b.q[c], dot);
    // Nlerp: B's sign follows the dot's sign bit, so a dot of −0.0 flips it.
    const __m128 sign = SignOf(dot);
    __m128 q[4];
    __m128 len = _mm_setzero_ps();
    for (int c = 0; c < 4; ++c) {
        q[c] = Madd(_mm_sub_ps(_mm_xor_ps(b.q[c], sign), a.q[c]), w, a.q[c]);
        len = Madd(q[c], q[c], len);
    }
    // The estimate has about 12 bits, and each Newton step roughly doubles them. For a length
    // square of 4, an estimate of 0.49 becomes 0.4997 after one step.
    __m128 r = _mm_rsqrt_ps(len);
    for (int step = 0; step < 2; ++step) {
        r = _mm_mul_ps(_mm_mul_ps(r, _mm_set1_ps(0.5f)),
                       _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_mul_ps(r, len), r)));
    }
    for (int c = 0; c < 4; ++c) out->q[c] = _mm_mul_ps(q[c], r);
}

void StoreMask(uint8_t* valid, const uint64_t* m, uint32_t words) {
    std::memcpy(valid, m, 8 * words);
}

} // namespace

// Both sets need room for n + 1 joint records, since record n is the scratch that pads incomplete
// fours. It is read from both sets and overwritten in the output.
void CorvelAnim_ExecuteBlend(uint32_t n, uint32_t flags, uint8_t* setA, uint8_t* setB, float factor,
                             uint32_t entryCount, const uint8_t* entries) {
    const uint32_t mode = flags >> 2 & 7;
    // Modes that differ by 4 share a kernel; the full mode is needed only for the mask handling
    // below.
    const uint32_t kind = mode & 3;
    uint8_t* out = (flags & kBlendToB) != 0 ? setB : setA;
    uint8_t* validA = setA + JointValidOffset(n);
    uint8_t* validB = setB + JointValidOffset(n);
    Masks m;
    LoadMasks(validA, validB, n, &m);
    static constexpr float kIdentity[12] = {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (uint32_t w = 0; w < m.words; ++w) {
        // Joints without a base in A are dropped from B's mask, so they are neither blended nor
        // carried over, and they end up invalid even when B is the output.
        if (mode == kBlendAdditive) m.b[w] &= m.a[w];
        if (mode == kBlendModeAdditiveSeeded) {
            // Joints valid only in B get an identity record in A and then count as valid there, so
            // the blend below sees them in both sets. This writes to A even when B is the output.
            for (uint64_t only = m.b[w] & ~m.a[w]; only != 0; only &= only - 1) {
                // Isolates the lowest set bit and turns it back into a joint index, the reverse of
                // Bit: bit 57 of word 1 is 64 + 63 - 57 = 70.
                const uint32_t j = 64 * w + 63 - HighestBit64(only & -only);
                std::memcpy(setA + kJointParamsBytes * j, kIdentity, sizeof(kIdentity));
            }
            m.a[w] |= m.b[w];
        }
    }
    // Commands blend at most 255 channels (four words): their factors stay on the stack.
    float local[4 * 64];
    // Declared outside the branch because factors may point into it until the last flush.
    std::vector<float> heap;
    float* factors = nullptr;
    if ((flags & kBlendChannelFactors) != 0) {
        if (m.words > 4) heap.resize(64 * m.words);
        factors = m.words > 4 ? heap.data() : local;
        ExpandFactors(factors, m.words, factor, entryCount, entries);
    }
    // The blend list: joints in both, ascending, padded with the scratch record. Fours go two
    // at a time (distinct joints: the second four's reads do not see the first's writes), so
    // that their slerp weights are in flight together.
    uint32_t list[8];
    uint32_t listed = 0;
    const auto weights = [&](const uint32_t* four) {
        float w[4];
        // Padding lanes must not index factors: for n = 128 the array has 128 entries, and
        // factors[n] would lie past its end.
        for (uint32_t k = 0; k < 4; ++k)
            w[k] = factors == nullptr || four[k] == n ? factor : factors[four[k]];
        return _mm_loadu_ps(w);
    };
    // Expects used to be 1 to 4 and writes the padding into the list itself, so four must point at
    // four writable slots.
    const auto flush = [&](uint32_t* four, uint32_t used) {
        for (uint32_t k = used; k < 4; ++k) four[k] = n;
        SoaJoints a, b, r;
        Gather(setA, four, &a);
        Gather(setB, four, &b);
        BlendFour(kind, a, b, weights(four), &r);
        Scatter(r, out, four);
    };
    const auto flushEight = [&] {
        SoaJoints a[2], b[2], r[2];
        for (int h = 0; h < 2; ++h) {
            Gather(setA, list + 4 * h, &a[h]);
            Gather(setB, list + 4 * h, &b[h]);
        }
        // Only slerp has a kernel for two fours at once; the other kinds run one four after the
        // other, still gathering both before either is stored.
        if (kind == kBlendSlerp) {
            const __m128 w[2] = {weights(list), weights(list + 4)};
            BlendSlerpFours<2>(a, b, w, r);
        } else {
            BlendFour(kind, a[0], b[0], weights(list), &r[0]);
            BlendFour(kind, a[1], b[1], weights(list + 4), &r[1]);
        }
        Scatter(r[0], out, list);
        Scatter(r[1], out, list + 4);
    };
    for (uint32_t w = 0; w < m.words; ++w) {
        // Taking the highest bit first yields ascending joint indices.
        for (uint64_t both = m.a[w] & m.b[w]; both != 0;) {
            const uint32_t bit = HighestBit64(both);
            both &= ~(uint64_t(1) << bit);
            list[listed++] = 64 * w + 63 - bit;
            if (listed == 8) {
                flushEight();
                listed = 0;
            }
        }
    }
    // At most seven joints are left here. Six go out as one full four and one with two joints and
    // two padding lanes.
    if (listed > 4) {
        flush(list, 4);
        flush(list + 4, listed - 4);
    } else if (listed > 0) {
        flush(list, listed);
    }
    // Carry-over from the input that is not the output.
    const bool toB = out == setB;
    const uint8_t* from = toB ? setA : setB;
    for (uint32_t w = 0; w < m.words; ++w) {
        const uint64_t both = m.a[w] & m.b[w];
        // Joints valid only in the output set are already in place, so only those of the other set
        // are copied.
        for (uint64_t only = (toB ? m.a[w] : m.b[w]) & ~both; only != 0;) {
            const uint32_t bit = HighestBit64(only);
            only &= ~(uint64_t(1) << bit);
            const uint32_t j = 64 * w + 63 - bit;
            std::memcpy(out + kJointParamsBytes * j, from + kJointParamsBytes * j, kJointParamsBytes);
        }
        // Merged only after this word's both and only bits have been taken from the separate
        // masks.
        m.a[w] |= m.b[w];
    }
    StoreMask(out + JointValidOffset(n), m.a, m.words);
}

// Writes every one of the n channels of the output, also those valid in neither set, which become
// 0 for a finite factor.
void CorvelAnim_ExecuteBlendFloats(uint32_t n, uint32_t flags, uint8_t* setA, uint8_t* setB, float factor,
                                   uint32_t entryCount, const uint8_t* entries) {
    const uint32_t mode = flags >> 2 & 7;
    const bool additive = (mode & 3) == kBlendAdditive;
    uint8_t* out = (flags & kBlendToB) != 0 ? setB : setA;
    Masks m;
    LoadMasks(setA + FloatValidOffset(n), setB + FloatValidOffset(n), n, &m);
    for (uint32_t w = 0; w < m.words; ++w) {
        if (mode == kBlendAdditive) m.b[w] &= m.a[w];
        if (mode == kBlendModeAdditiveSeeded) {
            for (uint32_t j = 64 * w; j < n && j < 64 * (w + 1); ++j) {
                // Zero is the neutral base for an additive float, so a channel valid only in B
                // ends up as w·b.
                if (Bit(m.b, j) && !Bit(m.a, j)) StoreFloat(setA + 4 * j, 0.0f);
            }
            m.a[w] |= m.b[w];
        }
    }
    // Commands blend at most 255 channels (four words): their factors stay on the stack.
    float local[4 * 64];
    std::vector<float> heap;
    float* factors = nullptr;
    if ((flags & kBlendChannelFactors) != 0) {
        if (m.words > 4) heap.resize(64 * m.words);
        factors = m.words > 4 ? heap.data() : local;
        ExpandFactors(factors, m.words, factor, entryCount, entries);
    }
    for (uint32_t j = 0; j < n; ++j) {
        const bool va = Bit(m.a, j), vb = Bit(m.b, j);
        const bool d = additive ? false : vb;
        const float w = factors == nullptr ? factor : factors[j];
        // Valid in both: w·b + (1 - w)·a, so a = 2, b = 6 and w = 0.25 give 3. Valid only in B: b,
        // whatever the weight. Valid only in A: a. Additive keeps f2 at 0 and gives a + w·b, which
        // is 3.5 for the same numbers.
        const float f1 = d && !va ? 1.0f : w;
        const float f2 = va && d ? w : 0.0f;
        // Both inputs are read before the store, since out is one of the two sets.
        const float a = va ? LoadFloat(setA + 4 * j) : 0.0f, b = vb ? LoadFloat(setB + 4 * j) : 0.0f;
        StoreFloat(out + 4 * j, f1 * b + (1.0f - f2) * a);
    }
    for (uint32_t w = 0; w < m.words; ++w) m.a[w] |= m.b[w];
    StoreMask(out + FloatValidOffset(n), m.a, m.words);
}

void CorvelAnim_OpExecuteBlend(const uint16_t* operands, const BaseTable* bases, bool floats) {
    // The first operand packs the channel count in its high byte and the flags in its low byte:
    // 0x1205 means 18 channels with flags 5. This is what limits commands to 255 channels.
    const uint32_t word = Operand(operands, 0);
    const uint32_t count = Operand(operands, 6);
    // The table address is resolved only when there are entries. With a count of 0 the null
    // pointer is not read, and all channels get the global factor.
    const uint8_t* entries = count > 0 ? ResolveL16(bases, operands, 7) : nullptr;
    (floats ? CorvelAnim_ExecuteBlendFloats : CorvelAnim_ExecuteBlend)(
        word >> 8, word & 0xFF, ResolveL16(bases, operands, 1), ResolveL16(bases, operands, 2),
        OperandFloat34(operands), count, entries);
}
