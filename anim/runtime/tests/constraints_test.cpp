#include "anim/runtime/constraints.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace constraints {
namespace {

// Transforms through base 1 (slot k at 64 k), floats and accumulators through base 2.
struct Rig {
    alignas(16) float transforms[4][16] = {};
    alignas(16) float floats[32] = {};
    uint8_t* bases[4] = {nullptr, reinterpret_cast<uint8_t*>(transforms), reinterpret_cast<uint8_t*>(floats),
                         nullptr};
    void Place(int slot, float x, float y, float z, std::array<float, 3> scale = {1, 1, 1}) {
        const float t[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, scale[0], scale[1], scale[2], 1};
        std::memcpy(transforms[slot], t, sizeof(t));
    }
};
constexpr uint16_t Transform(int slot, bool first = false) {
    return static_cast<uint16_t>(64 * slot | 1 | (first ? 8 : 0));
}
constexpr uint16_t Float(int index) {
    return static_cast<uint16_t>(4 * index | 2);
}

// Weights 1 and 3 at 4 and 8 along x: 7, then offset, then into a parent moved by 1 and scaled
// by 2 in x, offset again.
TEST(Constraints, PointWeightsAndParentSpace) {
    for (bool zeroWeights : {false, true}) {
        Rig r;
        r.Place(1, 4, 0, 0);
        r.Place(2, 8, 0, 0);
        r.Place(3, 1, 0, 0, {2, 1, 1});
        r.floats[0] = zeroWeights ? 0 : 1;
        r.floats[1] = zeroWeights ? 0 : 3;
        r.floats[3] = 1; // o.y
        r.floats[4] = 5; // o2.z
        std::vector<uint8_t> block(80, 0);
        const uint16_t pairs[8] = {Transform(1, true), Float(12), Transform(2), Float(12), 0, 0, 0, 0};
        const uint16_t weights[8] = {Float(0), Float(1)};
        const uint32_t header[4] = {1, 24, 1, 0};
        const uint16_t averaged[4] = {Float(12), Float(2), Float(3), Float(2)};
        const uint16_t parents[5] = {Transform(3), Float(12), Float(2), Float(2), Float(4)};
        std::memcpy(&block[0], pairs, 16);
        std::memcpy(&block[16], weights, 16);
        std::memcpy(&block[32], header, 16);
        std::memcpy(&block[48], averaged, 8);
        std::memcpy(&block[56], parents, 10);
        CorvelAnim_ConstraintPoint(4, r.bases, block.data());
        const float* acc = &r.floats[12];
        if (zeroWeights) {
            // Nothing to divide by: the position stays, taken into the parent's space as it is.
            for (int c = 0; c < 4; ++c) EXPECT_FALSE(std::isnan(acc[c]));
            EXPECT_FLOAT_EQ(acc[0], -0.5f);
            continue;
        }
        EXPECT_FLOAT_EQ(acc[0], 3.0f); // (7 − 1) / 2
        EXPECT_FLOAT_EQ(acc[1], 1.0f);
        EXPECT_FLOAT_EQ(acc[2], 5.0f);
        EXPECT_EQ(acc[3], 1.0f);
    }
}

// A point (1, 0, 0) in a target turned 90° about z, scaled (2, 1, 1), at (1, 1, 1) lies at
// (1, 3, 1); one target of weight 0.5 averages to it.
TEST(Constraints, ParentPositionOfAnOffsetPoint) {
    Rig r;
    const float t[16] = {0, -1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 2, 1, 1, 1};
    std::memcpy(r.transforms[1], t, sizeof(t));
    r.Place(2, 0, 0, 0);
    r.floats[0] = 1;
    r.floats[1] = 0.5f;
    std::vector<uint8_t> block(96, 0);
    const uint16_t pairs[8] = {Transform(1, true), Float(12)};
    const uint16_t records[16] = {Float(0), Float(2), Float(2), Float(1)};
    const uint32_t header[4] = {1, 20, 1, 0};
    const uint16_t averaged[2] = {Float(12)};
    const uint16_t parents[2] = {Transform(2), Float(12)};
    std::memcpy(&block[0], pairs, 16);
    std::memcpy(&block[16], records, 32);
    std::memcpy(&block[48], header, 16);
    std::memcpy(&block[64], averaged, 4);
    std::memcpy(&block[68], parents, 4);
    CorvelAnim_ConstraintParentPos(4, r.bases, block.data());
    const float expected[4] = {1, 3, 1, 1};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(r.floats[12 + c], expected[c], 1e-6) << c;
}

// Four joints: a target equal to its parent gives the identity times the weight; a target turned
// 90° about z under a parent scaled by 2 gives that turn; two contributions on opposite
// hemispheres add after the sign flip instead of cancelling; constants then normalise.
TEST(Constraints, RotationAveragesOnOneHemisphere) {
    for (uint32_t entries : {0u, 1u}) {
        Rig r;
        const float s = std::sqrt(0.5f), c30 = std::cos(0.5236f), s30 = std::sin(0.5236f);
        const float rx30[16] = {1, 0, 0, 0, 0, c30, -s30, 0, 0, s30, c30, 0, 1, 1, 1, 1};
        const float rz90[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1};
        std::memcpy(r.transforms[0], rx30, 64);
        r.Place(1, 0, 0, 0, {2, 2, 2});
        std::memcpy(r.transforms[2], rz90, 64);
        r.Place(3, 5, 0, 0);
        r.floats[3] = 1; // Y = identity at float 0
        r.floats[4] = 0.5f;
        r.floats[5] = 1;
        std::vector<uint8_t> block(256, 0);
        const uint16_t first = Float(0) | 8, later = Float(0);
        const uint16_t joints[16] = {
            Transform(0), Transform(0), first, Float(8),  Transform(2), Transform(1), first, Float(12),
            Transform(2), Transform(3), first, Float(16), Transform(2), Transform(3), later, Float(16)};
        std::memcpy(&block[0], joints, 32);
        const float offsets[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, -1}; // joint 3: O = −identity
        std::memcpy(&block[32], offsets, 64);
        const uint32_t weights[4] = {Float(4), Float(5), Float(5), Float(5)};
        std::memcpy(&block[96], weights, 16);
        std::memcpy(&block[112], &entries, 4);
        const uint16_t accumulators[4] = {Float(8), Float(12), Float(16), Float(16)};
        std::memcpy(&block[128], accumulators, 8);
        const float identity[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        std::memcpy(&block[144], identity, 64);
        CorvelAnim_ConstraintRot(4, r.bases, block.data());
        const float* a0 = &r.floats[8];
        const float* a1 = &r.floats[12];
        const float* a2 = &r.floats[16];
        const float scale0 = entries == 0 ? 0.5f : 1.0f, scale2 = entries == 0 ? 2.0f : 1.0f;
        const float want0[4] = {0, 0, 0, scale0}, want1[4] = {0, 0, s, s}, want2[4] = {0, 0, s, s};
        const double dot2 = a2[2] * want2[2] + a2[3] * want2[3];
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(a0[c], want0[c], 1e-5) << entries << c;
            EXPECT_NEAR(a1[c], want1[c], 1e-5) << entries << c;
            EXPECT_NEAR((dot2 < 0 ? -1 : 1) * a2[c], scale2 * want2[c], 1e-5) << entries << c;
        }
    }
}

// Eight joints in two groups of four give, lane by lane, exactly the one-joint form: turns
// that take every branch of the matrix-to-quaternion choice, mirroring and zero parent
// scales, a target with a zero column.
TEST(Constraints, RotationGroupsMatchTheOneJointForm) {
    constexpr int kJoints = 8;
    alignas(16) float transforms[2 * kJoints][16];
    alignas(16) float floats[4 * kJoints + 8] = {};
    uint8_t* bases[4] = {nullptr, reinterpret_cast<uint8_t*>(transforms), reinterpret_cast<uint8_t*>(floats),
                         nullptr};
    // Axis-angle turns: near identity (trace), near 180° about x, y and z (each diagonal).
    const float turns[kJoints][4] = {{0.3f, 0.5f, 0.8f, 0.4f}, {1, 0.05f, 0.02f, 3.1f},
                                     {0.03f, 1, 0.04f, 3.0f},  {0.02f, 0.01f, 1, 3.12f},
                                     {0.6f, 0.6f, 0.5f, 2.5f}, {0.1f, 0.9f, 0.2f, 1.7f},
                                     {0.9f, 0.1f, 0.4f, 2.9f}, {0.2f, 0.3f, 0.9f, 0.9f}};
    for (int j = 0; j < kJoints; ++j) {
        const float* a = turns[j];
        const double n = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
        const double x = a[0] / n, y = a[1] / n, z = a[2] / n, c = std::cos(a[3]), s = std::sin(a[3]),
                     k = 1 - c;
        const float r[9] = {float(c + x * x * k),     float(x * y * k - z * s), float(x * z * k + y * s),
                            float(y * x * k + z * s), float(c + y * y * k),     float(y * z * k - x * s),
                            float(z * x * k - y * s), float(z * y * k + x * s), float(c + z * z * k)};
        float* target = transforms[2 * j];
        float* parent = transforms[2 * j + 1];
        for (int i = 0; i < 3; ++i) {
            for (int col = 0; col < 3; ++col) target[4 * i + col] = r[3 * i + col];
            target[4 * i + 3] = float(j);
            // Parents of the first group unturned (the target's turn picks the branch), of the
            // second the same turn transposed about another row order.
            for (int col = 0; col < 3; ++col)
                parent[4 * i + col] = j < 4 ? float(i == col) : r[3 * ((col + j) % 3) + i];
            parent[4 * i + 3] = 1;
        }
        const float scales[3][4] = {{1, 1, 1, 1}, {2, -0.5f, 3, 1}, {0, 1, 1, 1}};
        const int scale[kJoints] = {0, 1, 0, 1, 2, 0, 1, 0};
        std::memcpy(parent + 12, scales[scale[j]], 16);
        std::memcpy(target + 12, scales[0], 16);
    }
    for (int i = 0; i < 3; ++i) transforms[2 * 7][4 * i] = 0; // joint 7: a zero first column
    // Y at floats 0-3 (a turn), weights 1 at float 4; accumulator j at float 8 + 4 j.
    const float yq[4] = {0.1f, -0.2f, 0.3f, 0.927f};
    std::memcpy(floats, yq, 16);
    floats[4] = 1;
    std::vector<uint8_t> block(8 * kJoints + 16 * kJoints + 4 * kJoints + 16, 0);
    float offsets[2][16];
    for (int j = 0; j < kJoints; ++j) {
        const uint16_t words[4] = {Transform(2 * j), Transform(2 * j + 1), Float(0) | 8, Float(8 + 4 * j)};
        std::memcpy(&block[8 * j], words, 8);
        const uint32_t w = Float(4);
        std::memcpy(&block[8 * kJoints + 16 * kJoints + 4 * j], &w, 4);
        const float o[4] = {0.05f * j, -0.1f, 0.2f, 0.97f};
        for (int c = 0; c < 4; ++c) offsets[j / 4][4 * c + j % 4] = o[c];
    }
    std::memcpy(&block[8 * kJoints], offsets, sizeof(offsets));
    CorvelAnim_ConstraintRot(kJoints, bases, block.data());
    for (int j = 0; j < kJoints; ++j) {
        const float o[4] = {0.05f * j, -0.1f, 0.2f, 0.97f};
        float q[4];
        CorvelAnim_ConstraintRotationOf(transforms[2 * j], transforms[2 * j + 1], yq, o, q);
        EXPECT_EQ(std::memcmp(&floats[8 + 4 * j], q, 16), 0)
            << j << ": " << floats[8 + 4 * j] << " " << floats[9 + 4 * j] << " " << floats[10 + 4 * j] << " "
            << floats[11 + 4 * j] << " vs " << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
    }
}

// v turned by the unit quaternion q.
std::array<double, 3> Turn(const float* q, std::array<double, 3> v) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double t[3] = {2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]), 2 * (x * v[1] - y * v[0])};
    return {v[0] + w * t[0] + (y * t[2] - z * t[1]), v[1] + w * t[1] + (z * t[0] - x * t[2]),
            v[2] + w * t[2] + (x * t[1] - y * t[0])};
}

// The x axis turns to the target (of weight 2); y towards the world up; a target along the up
// vector, or an up object at the joint itself, takes the shortest arc from +x.
TEST(Constraints, AimTurnsXAtTheTarget) {
    const struct {
        std::array<float, 3> target;
        uint16_t flag;
        bool fallback;
    } cases[] = {{{0, 0, 5}, 0, false}, {{3, 4, 0}, 0, false}, {{0, 5, 0}, 0, true}, {{0, 0, 5}, 2, true}};
    for (const auto& c : cases) {
        Rig r;
        r.Place(1, c.target[0], c.target[1], c.target[2]);
        r.Place(2, 1, 2, 3); // the up object, at the joint's own place
        r.Place(3, 0, 0, 0);
        r.floats[0] = 2;
        r.floats[20] = 1; // the joint's local translation (1, 2, 3) after its accumulator
        r.floats[21] = 2;
        r.floats[22] = 3;
        // The target, seen from the joint: the weighted sum lies at 2·target.
        r.Place(1, c.target[0] + 1, c.target[1] + 2, c.target[2] + 3);
        std::vector<uint8_t> block(160, 0);
        const uint16_t pairs[8] = {Transform(1, true), Float(16)};
        const uint16_t weights[8] = {Float(0)};
        const uint32_t header[4] = {1, 104, 112, 96};
        const uint16_t groupPairs[8] = {Float(16), Transform(3), Float(24), Transform(3),
                                        Float(24), Transform(3), Float(24), Transform(3)};
        const float offsets[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        const uint16_t flags[4] = {c.flag, 0, 0, 0};
        const uint16_t objects[1] = {Transform(2)};
        std::memcpy(&block[0], pairs, 16);
        std::memcpy(&block[16], weights, 16);
        std::memcpy(&block[32], header, 16);
        std::memcpy(&block[48], groupPairs, 16);
        std::memcpy(&block[64], offsets, 64);
        std::memcpy(&block[128], flags, 8);
        std::memcpy(&block[136], objects, 2);
        CorvelAnim_ConstraintAim(4, r.bases, block.data());
        const float* q = &r.floats[16];
        const double len = std::hypot(std::hypot(c.target[0], c.target[1]), c.target[2]);
        const auto x = Turn(q, {1, 0, 0});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[k], c.target[k] / len, 1e-5) << c.target[2] << " " << k;
        if (!c.fallback) {
            // y lies in the plane of the aim and the world up, on the up side.
            const auto y = Turn(q, {0, 1, 0});
            const double towardsUp = y[1], offPlane = y[0] * c.target[2] - y[2] * c.target[0];
            EXPECT_GT(towardsUp, 0.0);
            EXPECT_NEAR(offPlane, 0.0, 1e-5);
        }
    }
}

void PutLe(std::vector<uint8_t>* bytes, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes->push_back(uint8_t(v >> (8 * i)));
}

// A rig of 16 transforms (turned, scaled, moved) and 256 floats, through bases 1 and 2.
struct BigRig {
    alignas(16) float transforms[16][16];
    alignas(16) float floats[256];
    uint8_t* bases[4] = {nullptr, reinterpret_cast<uint8_t*>(transforms), reinterpret_cast<uint8_t*>(floats),
                         nullptr};
    BigRig() {
        for (int k = 0; k < 16; ++k) {
            const float a = 0.37f * float(k), c = std::cos(a), s = std::sin(a);
            const float t[16] = {c,
                                 -s,
                                 0,
                                 1.5f - 0.25f * float(k),
                                 s,
                                 c,
                                 0,
                                 0.5f * float(k % 5),
                                 0,
                                 0,
                                 1,
                                 -2.0f + 0.125f * float(k),
                                 1.0f + 0.25f * float(k % 3),
                                 2.0f - 0.5f * float(k % 2),
                                 0.75f,
                                 1};
            std::memcpy(transforms[k], t, sizeof(t));
        }
        for (int i = 0; i < 256; ++i)
            floats[i] = 0.5f + 0.0625f * float((i * 37) % 29) - (i % 9 == 4 ? 2.0f : 0.0f);
    }
};
bool SameBits(const BigRig& a, const BigRig& b) {
    return std::memcmp(a.transforms, b.transforms, sizeof(a.transforms)) == 0 &&
           std::memcmp(a.floats, b.floats, sizeof(a.floats)) == 0;
}

// The point and parent-position constraints four accumulators a step match them one at a time
// (the averages' formula, then CorvelAnim_ConstraintIntoParent and the offsets), with two steps
// of four and a tail, a zero weight kept, and fours that read again what they write (one
// accumulator twice, a parent or an offset inside an earlier or its own accumulator).
TEST(Constraints, PointAndParentPositionInFoursMatchOneAtATime) {
    constexpr uint32_t kAcc = 9;
    for (int variant = 0; variant < 4; ++variant) {
        for (const bool parentPos : {false, true}) {
            // Targets: accumulator i gets targets 2i and 2i + 1 (transform slots i % 16, (i + 5) % 16).
            const uint32_t n = 2 * kAcc + 2; // two pad pairs
            std::vector<uint16_t> accLoc(kAcc), parentLoc(kAcc), offsetLoc(3 * kAcc);
            for (uint32_t i = 0; i < kAcc; ++i) {
                accLoc[i] = Float(128 + 4 * i);
                parentLoc[i] = Transform(int(i + 3) % 16);
                for (int k = 0; k < 3; ++k) offsetLoc[3 * i + k] = Float(int(3 * i + k) % 40);
            }
            if (variant == 1) accLoc[2] = accLoc[1];             // one accumulator twice in a four
            if (variant == 2) parentLoc[3] = Float(128 + 4 * 1); // a parent over an earlier accumulator
            if (variant == 3)
                offsetLoc[3 * 6 + 1] = Float(128 + 4 * 6 + 2); // an offset inside its own accumulator
            std::vector<uint8_t> block;
            const auto put16 = [&](uint16_t v) { PutLe(&block, v, 2); };
            const auto put32 = [&](uint32_t v) { PutLe(&block, v, 4); };
            for (uint32_t i = 0; i < kAcc; ++i) {
                put16(Transform(int(i) % 16, true));
                put16(accLoc[i]);
                put16(Transform(int(i + 5) % 16));
                put16(accLoc[i]);
            }
            put32(0);
            put32(0);
            if (parentPos) {
                for (uint32_t i = 0; i < n; ++i)
                    for (int k = 0; k < 4; ++k) put16(Float(int(40 + 4 * i + k) % 100));
            } else {
                for (uint32_t i = 0; i < (n + 7) / 8 * 8; ++i) put16(Float(int(100 + i) % 128));
            }
            const size_t header = block.size();
            // Point: (a, b, c); parent position: (c, d, e).
            const uint32_t listBytes = 2 * kAcc + (parentPos ? 0 : 6 * kAcc);
            const uint32_t pairsAt = 16 + (listBytes + 3) / 4 * 4;
            put32(kAcc);
            put32(pairsAt);
            put32(kAcc);
            put32(0);
            for (uint32_t i = 0; i < kAcc; ++i) put16(accLoc[i]);
            if (!parentPos)
                for (uint16_t o : offsetLoc) put16(o);
            while (block.size() < header + pairsAt) block.push_back(0);
            for (uint32_t i = 0; i < kAcc; ++i) {
                put16(parentLoc[i]);
                put16(accLoc[i]);
            }
            if (!parentPos)
                for (uint16_t o : offsetLoc) put16(o);
            if (parentPos) {
                // The parent-position layout: (c, d, e) with d the pairs' offset.
                uint32_t d = pairsAt;
                std::memcpy(&block[header + 4], &d, 4);
            }
            BigRig viaOp, viaOne;
            viaOp.floats[100 + 5] = viaOne.floats[100 + 5] = 0.0f; // accumulator 2's targets may weigh 0
            viaOp.floats[100 + 4] = viaOne.floats[100 + 4] = 0.0f;
            // The reference: the same targets alone, then each accumulator, then each pair, in order.
            std::vector<uint8_t> targetsOnly = block;
            std::memset(&targetsOnly[header], 0, 12);
            (parentPos ? CorvelAnim_ConstraintParentPos : CorvelAnim_ConstraintPoint)(n, viaOne.bases,
                                                                                      targetsOnly.data());
            const auto word = [&](uint16_t location) {
                return reinterpret_cast<float*>(viaOne.bases[location & 3] + (location & ~3u));
            };
            const auto quad = [&](uint16_t location) {
                return reinterpret_cast<float*>(viaOne.bases[location & 3] + (location & ~15u));
            };
            for (uint32_t i = 0; i < kAcc; ++i) {
                float* acc = quad(accLoc[i]);
                if (!(acc[3] > kConstraintMinWeight)) continue;
                const float inv = 1.0f / acc[3];
                for (int k = 0; k < 3; ++k)
                    acc[k] = parentPos ? acc[k] * inv : acc[k] * inv + *word(offsetLoc[3 * i + k]);
                acc[3] = 1.0f;
            }
            for (uint32_t i = 0; i < kAcc; ++i) {
                float* acc = quad(accLoc[i]);
                CorvelAnim_ConstraintIntoParent(quad(parentLoc[i]), acc);
                for (int k = 0; k < 3 && !parentPos; ++k) acc[k] += *word(offsetLoc[3 * i + k]);
            }
            (parentPos ? CorvelAnim_ConstraintParentPos : CorvelAnim_ConstraintPoint)(n, viaOp.bases,
                                                                                      block.data());
            EXPECT_TRUE(SameBits(viaOp, viaOne)) << "variant " << variant << " parent position " << parentPos;
        }
    }
}

// The aim constraint four joints a step matches CorvelAnim_ConstraintAimOf joint by joint: every
// up mode, an up vector along the aim (the shortest arc), a zero up vector, and fours that read
// what an earlier joint of the four writes (an up vector word, a parent, an up object inside an
// earlier accumulator).
TEST(Constraints, AimInFoursMatchesOneJointAtATime) {
    constexpr uint32_t kGroups = 3, kJoints = 4 * kGroups;
    const uint16_t flagOf[kJoints] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 0};
    for (int variant = 0; variant < 4; ++variant) {
        std::vector<uint16_t> accLoc(kJoints), parentLoc(kJoints), objects, vectors;
        for (uint32_t j = 0; j < kJoints; ++j) {
            accLoc[j] = Float(128 + 8 * j); // the accumulator, then the joint's local translation
            parentLoc[j] = Transform(int(j + 2) % 16);
            if ((flagOf[j] & 2) != 0) objects.push_back(Transform(int(j + 7) % 16));
            if ((flagOf[j] & 1) != 0)
                for (int k = 0; k < 3; ++k) vectors.push_back(Float(int(20 + 3 * j + k)));
        }
        if (variant == 1) vectors[3] = Float(128 + 8 * 0 + 1); // joint 3's up vector reads joint 0's result
        if (variant == 2) parentLoc[6] = Float(128 + 8 * 4);   // a parent over an earlier accumulator
        if (variant == 3) objects[1] = Float(128 + 8 * 0);     // an up object over an earlier accumulator
        std::vector<uint8_t> block;
        const auto put16 = [&](uint16_t v) { PutLe(&block, v, 2); };
        const auto put32 = [&](uint32_t v) { PutLe(&block, v, 4); };
        for (uint32_t j = 0; j < kJoints; ++j) {
            put16(Transform(int(j + 9) % 16, true));
            put16(accLoc[j]);
        }
        for (uint32_t j = 0; j < (kJoints + 7) / 8 * 8; ++j) put16(Float(int(60 + j)));
        const size_t header = block.size();
        const uint32_t pairsEnd = 16 + 16 * kGroups, offsetsEnd = pairsEnd + 64 * kGroups;
        const uint32_t flagsAt = offsetsEnd, objectsAt = flagsAt + 2 * kJoints,
                       vectorsAt = objectsAt + 2 * uint32_t(objects.size());
        put32(kGroups);
        put32(objectsAt);
        put32(vectorsAt);
        put32(flagsAt);
        for (uint32_t j = 0; j < kJoints; ++j) {
            put16(accLoc[j]);
            put16(parentLoc[j]);
        }
        std::vector<float> offsets(16 * kGroups);
        for (uint32_t g = 0; g < kGroups; ++g) {
            for (uint32_t l = 0; l < 4; ++l) {
                const float q[4] = {0.1f * float(l), -0.2f, 0.05f * float(g), 0.97f};
                for (int c = 0; c < 4; ++c) offsets[16 * g + 4 * c + l] = q[c];
            }
        }
        const size_t at = block.size();
        block.resize(at + 64 * kGroups);
        std::memcpy(&block[at], offsets.data(), 64 * kGroups);
        for (uint16_t f : flagOf) put16(f);
        for (uint16_t o : objects) put16(o);
        for (uint16_t v : vectors) put16(v);
        BigRig viaOp, viaOne;
        // Joint 1's up vector along its aim; joint 8's up vector zero.
        for (BigRig* r : {&viaOp, &viaOne}) {
            for (int k = 0; k < 3; ++k) r->floats[20 + 3 * 8 + k] = 0.0f;
        }
        std::vector<uint8_t> targetsOnly = block;
        std::memset(&targetsOnly[header], 0, 4);
        CorvelAnim_ConstraintAim(kJoints, viaOne.bases, targetsOnly.data());
        const auto quad = [&](uint16_t location) {
            return reinterpret_cast<float*>(viaOne.bases[location & 3] + (location & ~15u));
        };
        const auto word = [&](uint16_t location) {
            return *reinterpret_cast<float*>(viaOne.bases[location & 3] + (location & ~3u));
        };
        {
            // Put joint 1's up vector on its aim: its accumulated target seen from the joint.
            float* acc = quad(accLoc[1]);
            for (BigRig* r : {&viaOp, &viaOne}) {
                for (int k = 0; k < 3; ++k) r->floats[20 + 3 * 1 + k] = acc[k];
            }
        }
        uint32_t objectIndex = 0, vectorIndex = 0;
        for (uint32_t j = 0; j < kJoints; ++j) {
            const float* object = (flagOf[j] & 2) != 0 ? quad(objects[objectIndex++]) : nullptr;
            float v[3] = {0, 0, 0};
            if ((flagOf[j] & 1) != 0) {
                for (int k = 0; k < 3; ++k) v[k] = word(vectors[3 * vectorIndex + k]);
                ++vectorIndex;
            }
            float o[4];
            for (int c = 0; c < 4; ++c) o[c] = offsets[16 * (j / 4) + 4 * c + j % 4];
            CorvelAnim_ConstraintAimOf(quad(accLoc[j]), quad(parentLoc[j]), flagOf[j], object, v, o);
        }
        CorvelAnim_ConstraintAim(kJoints, viaOp.bases, block.data());
        EXPECT_TRUE(SameBits(viaOp, viaOne)) << "variant " << variant;
    }
}

} // namespace
} // namespace constraints
