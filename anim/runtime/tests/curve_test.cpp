#include "anim/runtime/curve.h"

#include "anim/runtime/decompress.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

using namespace CorvelAnim;

// Keys (0, 0) and (1, 2) with tangents of slope 2: the curve inside the range is 2x.
constexpr CurveKey kLine[2] = {{0, 0, 1, 2, 1, 2}, {1, 2, 1, 2, 1, 2}};

TEST(Curve, InfinityModes) {
    const struct {
        int32_t mode;
        float x, expected;
    } cases[] = {
        {kInfinityConstant, 2.5f, 2.0f},
        {kInfinityConstant, -1.0f, 0.0f},
        {kInfinityCycle, 2.5f, 1.0f},
        {kInfinityCycle, -0.25f, 1.5f},
        {kInfinityCycleOffset, 2.5f, 5.0f},
        {kInfinityCycleOffset, -0.25f, -0.5f}, // value(0.5) + 4; 1.5 − 2
        {kInfinityOscillate, 2.5f, 1.0f},
        {kInfinityOscillate, 1.25f, 1.5f}, // odd n: not mirrored
        {kInfinityOscillate, -1.25f, 1.5f},
        {kInfinityOscillate, -0.25f, 0.5f},
        {kInfinityLinear, 2.5f, 5.0f},
        {kInfinityLinear, -1.0f, -2.0f},
        {kInfinityExtrapolate, 2.5f, 5.0f},
        {kInfinityExtrapolate, -1.0f, -2.0f},
        {7, -1.0f, 0.0f},
        {7, 2.5f, 2.0f},
        {-1, 2.5f, 2.0f},
        {kInfinityCycle, 0.25f, 0.5f}, // inside the range
    };
    for (const auto& c : cases) {
        Curve curve;
        CorvelAnim_CurveInit(&curve, kLine, 2, c.mode, c.mode);
        EXPECT_NEAR(CorvelAnim_EvaluateCurve(curve, c.x), c.expected, 1e-6f) << c.mode << " at " << c.x;
    }
    // Linear with a zero tangent x: slope 0, the end value holds.
    const CurveKey flat[2] = {{0, 0, 0, 5, 1, 0}, {1, 2, 1, 0, 0, 5}};
    Curve curve;
    CorvelAnim_CurveInit(&curve, flat, 2, kInfinityLinear, kInfinityLinear);
    EXPECT_EQ(CorvelAnim_EvaluateCurve(curve, 9.0f), 2.0f);
    EXPECT_EQ(CorvelAnim_EvaluateCurve(curve, -9.0f), 0.0f);
    // Keys sharing one time: cycling has no range, the end key holds instead of NaN.
    const CurveKey same[2] = {{1, 3, 1, 0, 1, 0}, {1, 4, 1, 0, 1, 0}};
    CorvelAnim_CurveInit(&curve, same, 2, kInfinityCycleOffset, kInfinityOscillate);
    EXPECT_FALSE(std::isnan(CorvelAnim_EvaluateCurve(curve, 5.0f)));
    EXPECT_FALSE(std::isnan(CorvelAnim_EvaluateCurve(curve, -5.0f)));
}

TEST(Curve, StepKeysAreTestedByBits) {
    const struct {
        float outX, outY, expected;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},       // holds this key
        {FLT_MAX, FLT_MAX, 2.0f}, // takes the next key
        {-0.0f, 0.0f, 0.75f},     // not a step: a cubic with slope 0 leaving key 0
        {FLT_MAX, 0.0f, 0.75f},
    };
    for (const auto& c : cases) {
        const CurveKey keys[2] = {{0, 0, 1, 2, c.outX, c.outY}, {1, 2, 1, 2, 1, 2}};
        Curve curve;
        CorvelAnim_CurveInit(&curve, keys, 2, 0, 0);
        EXPECT_FLOAT_EQ(CorvelAnim_EvaluateCurve(curve, 0.5f), c.expected) << c.outX;
    }
}

TEST(Curve, SegmentSearchAndSorting) {
    const CurveKey keys[5] = {
        {0, 0, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 0}, {2, 1, 1, 0, 1, 0}, {4, 0, 1, 0, 1, 0}, {5, 3, 1, 0, 1, 0}};
    Curve curve;
    CorvelAnim_CurveInit(&curve, keys, 5, 0, 0);
    EXPECT_TRUE(CorvelAnim_CurveIsSorted(curve));
    const struct {
        float x;
        uint64_t segment;
    } cases[] = {{0.0f, 0}, {0.5f, 0}, {1.0f, 1}, {3.9f, 2}, {4.0f, 3}, {5.0f, 3}};
    for (const auto& c : cases) EXPECT_EQ(CorvelAnim_CurveFindSegment(curve, c.x), c.segment) << c.x;
    // Zero tangents: a smoothstep between keys 2 and 3 (values 1 and 0) is 0.5 halfway.
    EXPECT_FLOAT_EQ(CorvelAnim_EvaluateCurve(curve, 3.0f), 0.5f);
    CorvelAnim_CurveInit(&curve, keys, 2, 0, 0);
    EXPECT_EQ(CorvelAnim_CurveFindSegment(curve, 9.0f), 0u);
    const CurveKey unsorted[2] = {{1, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0}};
    CorvelAnim_CurveInit(&curve, unsorted, 2, 0, 0);
    EXPECT_FALSE(CorvelAnim_CurveIsSorted(curve));

    float p[2];
    CorvelAnim_CurveInit(&curve, kLine, 2, 0, 0);
    CorvelAnim_EvaluateCurve2D(curve, p, 0.5f);
    EXPECT_FLOAT_EQ(p[0], 0.5f + 0.125f - 0.125f);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
}

// The operation evaluates every curve of its table at the phase; keys follow all records.
TEST(Curve, OperationWritesEachCurveAtThePhase) {
    alignas(16) uint8_t header[kKeyEntriesOffset] = {};
    alignas(16) float joints[24] = {}, floats[8] = {};
    uint8_t* j = reinterpret_cast<uint8_t*>(joints);
    uint8_t* f = reinterpret_cast<uint8_t*>(floats);
    std::memcpy(header + kHeaderJointBuffer, &j, sizeof(j));
    std::memcpy(header + kHeaderFloatBuffer, &f, sizeof(f));
    StoreFloat(header + kHeaderPhase, 0.25f);

    alignas(16) uint16_t block[64] = {};
    block[0] = CommandWord(kOpDecompressSpline, 3);
    block[1] = 2;
    block[2] = 3;  // the header: base 3
    block[3] = 16; // the table at byte 16 of the block
    uint8_t* table = reinterpret_cast<uint8_t*>(block) + 16;
    const uint16_t out0 = 4 * 5 | 0, out1 = 4 * 2 | 2, one = 1, two = 2;
    std::memcpy(table + 4, &out0, 2);
    std::memcpy(table + 8, &one, 2);
    std::memcpy(table + 12 + 4, &out1, 2);
    std::memcpy(table + 12 + 8, &two, 2);
    const CurveKey keys[3] = {{0, 7, 0, 0, 0, 0}, kLine[0], kLine[1]};
    std::memcpy(table + 24, keys, sizeof(keys));
    CorvelAnim_ExecuteCommands(block, header, nullptr, nullptr);
    EXPECT_EQ(joints[5], 7.0f);
    EXPECT_FLOAT_EQ(floats[2], 0.5f);
}

} // namespace
