/*
 * Checks the joint and float blend kernels against a double-precision reference and against
 * hand-worked values. Input sets are flat byte buffers, with the channel records first and then
 * valid words in which channel j is bit 63 − j. A blend writes into one of its two inputs, so the
 * tests copy the sets before each call and compare with the copies. Besides the values, they check
 * which channels end up valid, what happens to channels only one side has, per-channel factors,
 * and that grouping joints differently does not change a bit.
 */
#include "anim/runtime/blend.h"

#include "anim/runtime/decompress.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace CorvelAnim;
using Joint = std::array<float, 12>; // scale, rotation, translation

constexpr uint32_t kJoints = 5;

// A joint set in the layout the kernel takes: 48-byte records, then at JointValidOffset a single
// valid word, enough for up to 64 joints. Records go through memcpy because the byte buffer is not
// a Joint array.
struct Set {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(JointValidOffset(kJoints) + 8, 0);
    Joint Get(uint32_t j) const {
        Joint v;
        std::memcpy(v.data(), bytes.data() + 48 * j, 48);
        return v;
    }
    void Put(uint32_t j, const Joint& v) { std::memcpy(bytes.data() + 48 * j, v.data(), 48); }
    // Replaces the whole word, so joints not listed become invalid. {0, 1, 2} sets the top three
    // bits, 0xE000000000000000.
    void SetValid(std::initializer_list<uint32_t> js) {
        uint64_t m = 0;
        for (uint32_t j : js) m |= uint64_t(1) << (63 - j);
        std::memcpy(bytes.data() + JointValidOffset(kJoints), &m, 8);
    }
    uint64_t Valid() const { return LoadLe64(bytes.data() + JointValidOffset(kJoints)); }
};

uint64_t Bits(std::initializer_list<uint32_t> js) {
    uint64_t m = 0;
    for (uint32_t j : js) m |= uint64_t(1) << (63 - j);
    return m;
}

// Quaternion product a ⊗ b with w stored last; as a rotation, b acts first and then a.
std::array<double, 4> Mul(const double* a, const double* b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
            a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// The kinds in double precision.
Joint Reference(uint32_t kind, const Joint& a, const Joint& b, double w) {
    Joint r{};
    double qa[4], qb[4];
    for (int c = 0; c < 4; ++c) {
        qa[c] = a[4 + c];
        qb[c] = b[4 + c];
    }
    // Slerp weights from |dot|. With dot 0.5 and f 0.5 the angle is 60°, and both weights are sin
    // 30° / sin 60° ≈ 0.577. From 0.999 up, sin t nears 0, so the plain 1 − f and f are used.
    const auto weights = [](double dot, double f, double* wa, double* wb) {
        const double c = std::fabs(dot);
        *wa = 1 - f;
        *wb = f;
        if (c < 0.999) {
            const double t = std::acos(c);
            *wa = std::sin((1 - f) * t) / std::sin(t);
            *wb = std::sin(f * t) / std::sin(t);
        }
        // The sign goes on A's weight, not B's, so for a negative dot the result is the negated
        // quaternion. This must match the kernel, since the components are compared without
        // aligning signs.
        if (std::signbit(dot)) *wa = -*wa;
    };
    // Scale and translation are interpolated for every kind; the additive branch overwrites them
    // afterwards.
    for (int c = 0; c < 4; ++c) {
        r[c] = float(a[c] + (b[c] - a[c]) * w);
        r[8 + c] = float(a[8 + c] + (b[8 + c] - a[8 + c]) * w);
    }
    const double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    if (kind == kBlendNlerp) {
        double q[4], len = 0;
        for (int c = 0; c < 4; ++c) {
            // B is flipped towards A when the dot is negative, so here A keeps its sign, unlike in
            // slerp.
            q[c] = qa[c] + ((dot < 0 ? -1 : 1) * qb[c] - qa[c]) * w;
            len += q[c] * q[c];
        }
        for (int c = 0; c < 4; ++c) r[4 + c] = float(q[c] / std::sqrt(len));
    } else if (kind == kBlendSlerp) {
        double wa, wb;
        weights(dot, w, &wa, &wb);
        for (int c = 0; c < 4; ++c) r[4 + c] = float(wa * qa[c] + wb * qb[c]);
    } else if (kind == kBlendMultiply) {
        // The weight does not touch the rotation in this kind, only the scale and translation
        // above.
        const auto q = Mul(qa, qb);
        for (int c = 0; c < 4; ++c) r[4 + c] = float(q[c]);
    } else {
        // The added scale is weighted around 1: a = 2, b = 1.5, w = 0.5 gives 2 · (0.5 · 0.5 + 1)
        // = 2.5.
        for (int c = 0; c < 4; ++c) r[c] = float(a[c] * ((b[c] - 1) * w + 1));
        double wa, wb;
        // The dot of the identity with qb is just qb[3], so d is the slerp from the identity to
        // B's rotation, then applied on A's right.
        weights(qb[3], w, &wa, &wb);
        const double d[4] = {wb * qb[0], wb * qb[1], wb * qb[2], wa + wb * qb[3]};
        const auto q = Mul(qa, d);
        for (int c = 0; c < 4; ++c) r[4 + c] = float(q[c]);
        // B's translation is taken in A's space: scaled by A, rotated by A, then weighted and
        // added.
        const double v[4] = {a[0] * b[8], a[1] * b[9], a[2] * b[10], 0};
        const double conj[4] = {-qa[0], -qa[1], -qa[2], qa[3]};
        const auto rotated = Mul(Mul(qa, v).data(), conj);
        for (int c = 0; c < 3; ++c) r[8 + c] = float(a[8 + c] + w * rotated[c]);
        // Restores A's fourth float, which the shared loop had interpolated.
        r[11] = a[11];
    }
    return r;
}

// The axis is divided by its length, so the quaternion is a unit one; az = 0.5 keeps that length
// above zero. Seed 2 gives a scale x of 1.2 and a translation of (2, −4, 0.5).
Joint MakeJoint(uint32_t seed) {
    const double ang = 0.7 * seed + 0.3, ax = std::sin(seed), ay = std::cos(seed * 1.3), az = 0.5;
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    const float s = float(std::sin(ang / 2) / n);
    return {1.0f + 0.1f * seed, 0.9f,          1.2f,          1.0f,
            float(ax * s),      float(ay * s), float(az * s), float(std::cos(ang / 2)),
            float(seed),        -2.0f * seed,  0.5f,          1.0f};
}

// A defines joints 0-2, B joints 1-3, joint 4 neither: every mode and output side.
TEST(Blend, ModesAndValidWords) {
    // The low two bits of a mode are the kind. Mode 2 keeps only A's joints, whichever side is
    // written; mode 6, the same kind with the bit worth 4, keeps the union.
    const struct {
        uint32_t mode;
        bool toB;
        uint64_t valid;
    } cases[] = {
        {0, false, Bits({0, 1, 2, 3})}, {1, false, Bits({0, 1, 2, 3})}, {3, true, Bits({0, 1, 2, 3})},
        {2, false, Bits({0, 1, 2})},    {2, true, Bits({0, 1, 2})},     {6, false, Bits({0, 1, 2, 3})},
        {4, true, Bits({0, 1, 2, 3})},  {5, false, Bits({0, 1, 2, 3})}, {7, false, Bits({0, 1, 2, 3})},
    };
    const float w = 0.35f;
    for (const auto& c : cases) {
        Set a, b;
        for (uint32_t j = 0; j < kJoints; ++j) {
            a.Put(j, MakeJoint(j));
            b.Put(j, MakeJoint(j + 7));
        }
        a.SetValid({0, 1, 2});
        b.SetValid({1, 2, 3});
        // One of the two sets is overwritten by the call, so the expected values need the inputs
        // as they were.
        const Set a0 = a, b0 = b;
        CorvelAnim_ExecuteBlend(kJoints, (c.toB ? kBlendToB : 0) | BlendMode(c.mode), a.bytes.data(),
                                b.bytes.data(), w, 0, nullptr);
        const Set& out = c.toB ? b : a;
        const Set& other = c.toB ? a0 : b0;
        const Set& before = c.toB ? b0 : a0;
        EXPECT_EQ(out.Valid(), c.valid) << c.mode;
        for (uint32_t j = 1; j <= 2; ++j) {
            // Masking with 3 drops the upper bit: joints valid on both sides must blend alike in
            // modes 4-7 and 0-3.
            const Joint ref = Reference(c.mode & 3, a0.Get(j), b0.Get(j), w);
            const Joint got = out.Get(j);
            for (int k = 0; k < 12; ++k)
                EXPECT_NEAR(got[k], ref[k], 2e-5) << c.mode << " joint " << j << " " << k;
        }
        // Carried joints come from the other input; dropped and absent ones keep their record.
        const uint32_t carried = c.toB ? 0 : 3;
        const bool dropped = (c.mode == 2) && !c.toB;
        // Mode 6 does not copy B's joint but adds it to an identity joint at weight w. Joint 3 is
        // MakeJoint(10) with scale x 2, so 1.35 is expected, and 3.5 for translation x.
        if (c.mode == 6 && !c.toB) {
            const Joint ref = Reference(2, {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1}, b0.Get(3), w);
            const Joint got = out.Get(3);
            for (int k = 0; k < 12; ++k) EXPECT_NEAR(got[k], ref[k], 2e-5) << "seeded " << k;
        } else {
            EXPECT_EQ(out.Get(carried), dropped ? before.Get(carried) : other.Get(carried)) << c.mode;
        }
        EXPECT_EQ(out.Get(4), before.Get(4));
    }
}

TEST(Blend, JointEdgeCases) {
    Set a, b;
    const Joint qa = MakeJoint(1);
    Joint qb = MakeJoint(2);
    // With qB = −qA the dot is about −1, so the linear weights apply: 1 and 0 at w = 0, with A's
    // then negated. The result is exactly −qA, which is why the check below needs no tolerance.
    for (int c = 4; c < 8; ++c) qb[c] = -qa[c]; // dot < 0
    a.Put(0, qa);
    b.Put(0, qb);
    a.SetValid({0});
    b.SetValid({0});
    // w = 0: slerp gives k·qA, that is −qA here.
    Set s = a;
    CorvelAnim_ExecuteBlend(kJoints, BlendMode(kBlendSlerp), s.bytes.data(), b.bytes.data(), 0.0f, 0,
                            nullptr);
    for (int c = 4; c < 8; ++c) EXPECT_EQ(s.Get(0)[c], -qa[c]);
    // Additive with the identity leaves A for any w.
    Set id = b;
    // Every additive term vanishes here: (1 − 1) · w + 1 = 1 for the scale, no rotation and no
    // translation. The valid word copied from b stays set.
    id.Put(0, {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    for (float w : {0.0f, 0.4f, 1.0f}) {
        Set t = a;
        CorvelAnim_ExecuteBlend(kJoints, BlendMode(kBlendAdditive), t.bytes.data(), id.bytes.data(), w, 0,
                                nullptr);
        for (int c = 0; c < 12; ++c) EXPECT_NEAR(t.Get(0)[c], qa[c], 1e-6) << w;
    }
    // A factor entry changes its own joint only.
    Set fa = a, fb = b;
    fa.Put(1, qa);
    fb.Put(1, MakeJoint(3));
    fa.SetValid({0, 1});
    fb.SetValid({0, 1});
    // The call's weight is 0, so joint 0 must keep A's values, while the entry puts joint 1 fully
    // at B. The entry replaces the weight; multiplying by it would leave joint 1 at A too.
    const BlendFactorEntry entry{1, 1.0f};
    CorvelAnim_ExecuteBlend(kJoints, BlendMode(kBlendNlerp) | kBlendChannelFactors, fa.bytes.data(),
                            fb.bytes.data(), 0.0f, 1, reinterpret_cast<const uint8_t*>(&entry));
    EXPECT_EQ(fa.Get(0)[0], qa[0]);
    EXPECT_EQ(fa.Get(1)[8], MakeJoint(3)[8]);
}

// Entries past the valid words (the stack array of a command-sized set, the heap array of a
// larger one) are dropped instead of written past the factor array.
TEST(Blend, FactorEntriesPastTheChannelsAreIgnored) {
    for (uint32_t n : {3u, 300u}) {
        const uint32_t words = (n + 63) / 64;
        // n = 3 has one valid word and n = 300 has five, so the second entry, 64 or 320, is the
        // first index past them. 256 is past the end for 3 but a real, invalid channel for 300.
        // The last entry is in range and must still work after the others.
        const BlendFactorEntry entries[3] = {{256, 9.0f}, {64 * words, 9.0f}, {1, 1.0f}};
        std::vector<uint8_t> a(FloatValidOffset(n) + 8 * words, 0), b(a.size(), 0);
        for (uint32_t j = 0; j < 2; ++j) {
            StoreFloat(a.data() + 4 * j, 1.0f);
            StoreFloat(b.data() + 4 * j, 3.0f);
        }
        const uint64_t both = Bits({0, 1});
        std::memcpy(a.data() + FloatValidOffset(n), &both, 8);
        std::memcpy(b.data() + FloatValidOffset(n), &both, 8);
        CorvelAnim_ExecuteBlendFloats(n, BlendMode(kBlendNlerp) | kBlendChannelFactors, a.data(), b.data(),
                                      0.5f, 3, reinterpret_cast<const uint8_t*>(entries));
        // Channel 0 uses the call's weight, 1 + 0.5 · (3 − 1) = 2; channel 1 has factor 1 and
        // reaches B's 3. A stray 9 would give 19.
        EXPECT_EQ(LoadFloat(a.data()), 2.0f) << n;
        EXPECT_EQ(LoadFloat(a.data() + 4), 3.0f) << n;

        std::vector<uint8_t> ja(JointValidOffset(n) + 8 * words, 0), jb(ja.size(), 0);
        const Joint j0 = MakeJoint(1), j1 = MakeJoint(2);
        std::memcpy(ja.data(), j0.data(), 48);
        std::memcpy(jb.data(), j1.data(), 48);
        const uint64_t first = Bits({0});
        std::memcpy(ja.data() + JointValidOffset(n), &first, 8);
        std::memcpy(jb.data() + JointValidOffset(n), &first, 8);
        CorvelAnim_ExecuteBlend(n, BlendMode(kBlendNlerp) | kBlendChannelFactors, ja.data(), jb.data(), 0.0f,
                                3, reinterpret_cast<const uint8_t*>(entries));
        // Byte 32 is float 8, the translation x: 1 in A and 2 in B, so any weight other than 0
        // shows.
        EXPECT_EQ(LoadFloat(ja.data() + 32), j0[8]) << n; // factor 0 kept: A's translation
    }
}

// Every kind over a set of 27 joints (fours of joints in both sets taken two at a time, then
// the rest) gives, joint by joint, the bits of blending each four alone; factors per joint.
TEST(Blend, JointsInPairsOfFoursMatchFoursAlone) {
    constexpr uint32_t n = 27;
    const uint32_t valid = JointValidOffset(n);
    std::vector<uint8_t> a(valid + 8, 0), b(valid + 8, 0);
    uint32_t x = 99;
    const auto next = [&x] {
        // The fixed seed makes every run use the same data. The shift drops the generator's low
        // bits, which vary least; values run from 0 to 2 in steps of 0.001.
        x = x * 1664525u + 1013904223u;
        return float(int32_t(x >> 8) % 2001) / 1000.0f;
    };
    for (uint32_t j = 0; j < n; ++j) {
        for (std::vector<uint8_t>* set : {&a, &b}) {
            float v[12];
            for (float& f : v) f = next();
            float len = 0;
            for (int c = 4; c < 8; ++c) len += v[c] * v[c];
            for (int c = 4; c < 8; ++c) v[c] /= std::sqrt(len);
            std::memcpy(set->data() + 48 * j, v, 48);
        }
    }
    std::vector<BlendFactorEntry> entries;
    // Only even joints get an entry, so fours mix listed weights with the call's 0.3.
    for (uint32_t j = 0; j < n; j += 2) entries.push_back({j, (next() + 1.0f) / 2.0f});
    // The shift binds tighter than the mask: the top 27 bits, less joints 5 and 17. The gaps make
    // fours out of joints that are not neighbours, and the 25 left are six fours and a single
    // joint.
    const uint64_t all = ~uint64_t(0) << (64 - n) & ~Bits({5, 17});
    for (uint32_t kind : {kBlendNlerp, kBlendSlerp, kBlendAdditive, kBlendMultiply}) {
        const uint32_t flags = BlendMode(kind) | kBlendChannelFactors;
        std::vector<uint8_t> wholeA = a, wholeB = b;
        std::memcpy(wholeA.data() + valid, &all, 8);
        std::memcpy(wholeB.data() + valid, &all, 8);
        CorvelAnim_ExecuteBlend(n, flags, wholeA.data(), wholeB.data(), 0.3f, uint32_t(entries.size()),
                                reinterpret_cast<const uint8_t*>(entries.data()));
        // The same fours (ascending joints in both), one four per call.
        std::vector<uint32_t> listed;
        for (uint32_t j = 0; j < n; ++j)
            if ((all >> (63 - j) & 1) != 0) listed.push_back(j);
        // Fours must be cut from the ascending list exactly as the kernel groups them: 0-3, then
        // 4, 6, 7, 8, and at the end joint 26 alone.
        for (size_t first = 0; first < listed.size(); first += 4) {
            uint64_t four = 0;
            for (size_t i = first; i < first + 4 && i < listed.size(); ++i)
                four |= uint64_t(1) << (63 - listed[i]);
            // Each call starts from the untouched inputs, so no earlier four can affect it.
            std::vector<uint8_t> oneA = a, oneB = b;
            std::memcpy(oneA.data() + valid, &four, 8);
            std::memcpy(oneB.data() + valid, &four, 8);
            CorvelAnim_ExecuteBlend(n, flags, oneA.data(), oneB.data(), 0.3f, uint32_t(entries.size()),
                                    reinterpret_cast<const uint8_t*>(entries.data()));
            for (size_t i = first; i < first + 4 && i < listed.size(); ++i)
                EXPECT_EQ(std::memcmp(wholeA.data() + 48 * listed[i], oneA.data() + 48 * listed[i], 48), 0)
                    << kind << " joint " << listed[i];
        }
    }
}

// Floats: both → a + w(b − a) (a + w·b additive); A only → a; B only → b (w·b additive).
TEST(Blend, FloatChannels) {
    // A holds channels 0 and 1, B holds 0 and 2, so the three columns are both, A only and B only.
    // At weight 0.25 channel 0 gives 2 in mode 0 and 2.25 in the additive modes.
    const struct {
        uint32_t mode;
        float expected[3];
        uint64_t valid;
    } cases[] = {
        {0, {1 + 0.25f * (5 - 1), 2, 7}, Bits({0, 1, 2})},
        {6, {1 + 0.25f * 5, 2, 0.25f * 7}, Bits({0, 1, 2})},
        {2, {1 + 0.25f * 5, 2, 0}, Bits({0, 1})},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> a(FloatValidOffset(3) + 8, 0), b(a.size(), 0);
        const float va[3] = {1, 2, 3}, vb[3] = {5, 6, 7};
        std::memcpy(a.data(), va, 12);
        std::memcpy(b.data(), vb, 12);
        const uint64_t ma = Bits({0, 1}), mb = Bits({0, 2});
        std::memcpy(a.data() + FloatValidOffset(3), &ma, 8);
        std::memcpy(b.data() + FloatValidOffset(3), &mb, 8);
        CorvelAnim_ExecuteBlendFloats(3, BlendMode(c.mode), a.data(), b.data(), 0.25f, 0, nullptr);
        for (int j = 0; j < 3; ++j) {
            // Values are compared only where the result is valid; the 0 listed for mode 2's
            // dropped channel is never checked.
            if (c.valid >> (63 - j) & 1)
                EXPECT_FLOAT_EQ(LoadFloat(a.data() + 4 * j), c.expected[j]) << c.mode << j;
        }
        EXPECT_EQ(LoadLe64(a.data() + FloatValidOffset(3)), c.valid) << c.mode;
    }
}

} // namespace
