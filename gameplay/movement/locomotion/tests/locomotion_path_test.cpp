#include "gameplay/movement/locomotion/locomotion_path.h"

#include "gameplay/movement/locomotion/locomotion_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace ms;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The path keeps its segment lengths, the straight-path cosine and its bends between frames: each
// must follow new points, a restart, a reset and another angle, so a path with a history answers
// as a new one given the same points.
TEST(LocomotionPathTest, KeptLengthsAndBendsFollowThePointsAndTheAngle) {
    const Vec4 bent[3] = {Vec4_Set(0, 0, -1, 1), Vec4_Set(0, 0, -2, 1), Vec4_Set(1, 0, -3, 1)};
    const Vec4 straight[4] = {Vec4_Set(2, 0, 0, 1), Vec4_Set(4, 0, 0, 1), Vec4_Set(6, 0, 0, 1),
                              Vec4_Set(8, 0, 0, 1)};
    const Vec4 origin = Vec4_Set(0, 0, 0, 1);
    const float deg = 0.017453292f;
    LocomotionPath path;
    path.SetPointsPathed(bent, 3, false, -1.0f);
    // The 45° bend at the second point ends the straight run under 60° only.
    EXPECT_FLOAT_EQ(path.StraightLength(origin, 30.0f * deg), 2.0f);
    EXPECT_FLOAT_EQ(path.StraightLength(origin, 60.0f * deg), 2.0f + std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(path.StraightLength(origin, 30.0f * deg), 2.0f);
    EXPECT_FLOAT_EQ(path.RemainingLength(origin), 2.0f + std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(path.SegmentLength(1), std::sqrt(2.0f));

    struct Step {
        const Vec4* points;
        int32_t count;
        bool restart;
        bool reset;
    };
    const Step steps[] = {{straight, 4, false, false},
                          {bent, 2, false, false},
                          {bent, 3, true, false},
                          {nullptr, 0, false, true},
                          {straight, 4, false, false}};
    for (const Step& s : steps) {
        if (s.reset)
            path.Reset();
        else
            path.SetPointsPathed(s.points, s.count, s.restart, -1.0f);
        LocomotionPath fresh;
        if (!s.reset) fresh.SetPointsPathed(s.points, s.count, false, -1.0f);
        for (float angle : {30.0f * deg, 5.0f * deg, 60.0f * deg}) {
            EXPECT_EQ(Bits(path.StraightLength(origin, angle)), Bits(fresh.StraightLength(origin, angle)))
                << s.count << " points, angle " << angle;
        }
        EXPECT_EQ(Bits(path.RemainingLength(origin)), Bits(fresh.RemainingLength(origin))) << s.count;
        for (int32_t k = 0; k < kLocomotionPathPoints; ++k)
            EXPECT_EQ(Bits(path.SegmentLength(k)), Bits(fresh.SegmentLength(k)))
                << s.count << " segment " << k;
    }
    EXPECT_FLOAT_EQ(path.StraightLength(origin, 30.0f * deg), 8.0f);
}

// Parallel directions skip the arc tangent and must answer as it does, signed zeros included;
// opposite ones still turn by ±π.
TEST(LocomotionPathTest, TheYawOfParallelDirectionsIsTheArcTangentsSignedZero) {
    struct Case {
        Vec4 a, b;
    };
    const Case cases[] = {
        {Vec4_Set(1, 0, 0, 0), Vec4_Set(2, 0, 0, 0)},     // +0 across, ahead
        {Vec4_Set(1, 0, 0, 0), Vec4_Set(2, 0, -0.0f, 0)}, // −0 across, ahead
        {Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 0, -1, 0)},   // a facing with itself
        {Vec4_Set(0.6f, 0, 0.8f, 0), Vec4_Set(0.6f, 0, 0.8f, 0)},
        {Vec4_Set(1, 0, 0, 0), Vec4_Set(-1, 0, 0, 0)},     // behind: +π
        {Vec4_Set(-1, 0, 0, 0), Vec4_Set(1, 0, -0.0f, 0)}, // behind, the other zero
        {Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 0, 1, 0)},      // a quarter turn
        {Vec4_Set(0.3f, 0, -0.2f, 0), Vec4_Set(-0.7f, 0, 0.1f, 0)},
    };
    for (const Case& c : cases) {
        const float cross = Vec4_GetX(c.a) * Vec4_GetZ(c.b) - Vec4_GetZ(c.a) * Vec4_GetX(c.b);
        const float dot = Vec4_GetX(c.a) * Vec4_GetX(c.b) + Vec4_GetZ(c.a) * Vec4_GetZ(c.b);
        EXPECT_EQ(Bits(loco::YawXZ(c.a, c.b)), Bits(std::atan2(cross, dot)))
            << Vec4_GetX(c.a) << "," << Vec4_GetZ(c.a) << " to " << Vec4_GetX(c.b) << "," << Vec4_GetZ(c.b);
    }
    EXPECT_EQ(loco::YawXZ(Vec4_Zero(), Vec4_Set(1, 0, 0, 0)), 0.0f);
}

// The lengths as the path summed them segment by segment every frame, before it kept their sums.
float SummedRemaining(const LocomotionPath& path, Vec4 position) {
    if (path.count <= 0) return 0.0f;
    const int32_t i = path.index < 0 ? 0 : (path.index >= path.count ? path.count - 1 : path.index);
    float length = loco::DistanceXZ(path.points[i], position);
    for (int32_t k = i; k + 1 < path.count; ++k) length += path.segmentLengths[k];
    return length;
}
float SummedStraight(const LocomotionPath& path, Vec4 position, float angle) {
    using namespace loco;
    if (path.count <= 0) return 0.0f;
    const int32_t i = path.index < 0 ? 0 : (path.index >= path.count ? path.count - 1 : path.index);
    const float c = std::cos(angle);
    const Vec4* p = path.points;
    auto bends = [&](Vec4 from, Vec4 to, Vec4 next) {
        const float a = DistanceXZ(to, from), b = DistanceXZ(next, to);
        return a > 0.0f && b > 0.0f && DotXZ(Vec4_Sub(to, from), Vec4_Sub(next, to)) < c * a * b;
    };
    float length = DistanceXZ(p[i], position);
    if (i + 1 >= path.count || bends(position, p[i], p[i + 1])) return length;
    length += path.segmentLengths[i];
    for (int32_t k = i + 1; k + 1 < path.count && !bends(p[k - 1], p[k], p[k + 1]); ++k)
        length += path.segmentLengths[k];
    return length;
}

// The frame's one-distance measure answers bit for bit as Advance, GetSteerDirection,
// RemainingLength and StraightLength called one after another, and within rounding as the lengths
// summed segment by segment: no points, a position on a point,
// points within the pass radius (several passed at once), a stop distance beyond it, a progress
// index past the end or restarting, a position off the path's plane.
TEST(LocomotionPathTest, TheFramesMeasureIsTheSeparateQueriesBitForBit) {
    const Vec4 zigzag[6] = {Vec4_Set(1, 0, 0, 1), Vec4_Set(1.5f, 0, 1, 1), Vec4_Set(4, 0, 1.2f, 1),
                            Vec4_Set(4, 0, 6, 1), Vec4_Set(-3, 0, 6, 1),   Vec4_Set(-3, 0, 6.001f, 1)};
    const Vec4 fallback = Vec4_Set(0, 0, -1, 0);
    struct Case {
        int32_t count;
        Vec4 position;
        float stop;
        int32_t index;
    } cases[] = {
        {0, Vec4_Set(0, 0, 0, 1), 0.5f, 0},        {6, Vec4_Set(1, 0, 0, 1), 0.5f, 0},
        {6, Vec4_Set(1.2f, 0, 0.4f, 1), 0.5f, 0},  {6, Vec4_Set(0, 0, 0, 1), 4.0f, 0},
        {6, Vec4_Set(-2.5f, 7, 6.2f, 1), 0.5f, 2}, {6, Vec4_Set(10, 0, -3, 1), 0.5f, -1},
        {6, Vec4_Set(-3, 0, 6.0005f, 1), 0.5f, 5}, {3, Vec4_Set(0.3f, -2, 0.1f, 1), 0.5f, 7},
        {2, Vec4_Set(1e6f, 0, -1e6f, 1), 1e7f, 0}, {1, Vec4_Set(1, 0, 0, 1), 0.0f, 0},
    };
    for (const Case& k : cases) {
        for (float angle : {0.52359878f, 1.2f}) {
            LocomotionPath a, b;
            a.SetPointsPathed(zigzag, k.count, false, -1.0f);
            b.SetPointsPathed(zigzag, k.count, false, -1.0f);
            a.index = b.index = k.index;
            a.Advance(k.position, k.stop);
            const Vec4 steer = a.GetSteerDirection(k.position, fallback);
            const float remaining = a.RemainingLength(k.position);
            const float straight = a.StraightLength(k.position, angle);
            const LocomotionPathMeasure m = b.AdvanceAndMeasure(k.position, k.stop, fallback);
            const float measuredStraight = b.StraightLength(k.position, angle, m.toPoint);
            EXPECT_EQ(a.index, b.index) << k.count << " " << k.index;
            const float got[4] = {loco::X(m.steer), loco::Y(m.steer), loco::Z(m.steer), loco::W(m.steer)};
            const float want[4] = {loco::X(steer), loco::Y(steer), loco::Z(steer), loco::W(steer)};
            for (int c = 0; c < 4; ++c) EXPECT_EQ(Bits(want[c]), Bits(got[c])) << k.count << " " << k.index;
            EXPECT_EQ(Bits(remaining), Bits(m.remaining)) << k.count << " " << k.index;
            EXPECT_EQ(Bits(straight), Bits(measuredStraight)) << k.count << " " << k.index;
            // The kept sums add in another order: the same lengths to rounding.
            EXPECT_NEAR(m.remaining, SummedRemaining(b, k.position), 1e-6f * (1.0f + m.remaining));
            EXPECT_NEAR(measuredStraight, SummedStraight(b, k.position, angle),
                        1e-6f * (1.0f + measuredStraight));
        }
    }
}

// The inline byte comparison the frame keeps its points and parameters by: every length the
// records take (16-byte blocks, an 8-byte and a shorter tail) and a difference at every offset.
TEST(LocomotionPathTest, SameBytesFindsADifferenceAtEveryOffset) {
    unsigned char a[176], b[176];
    for (size_t i = 0; i < sizeof a; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 7 + 1);
    for (size_t n :
         {size_t(0), size_t(3), size_t(8), size_t(16), size_t(27), size_t(104), size_t(160), size_t(176)}) {
        EXPECT_TRUE(loco::SameBytes(a, b, n)) << n;
        for (size_t i = 0; i < n; ++i) {
            b[i] ^= 0x10;
            EXPECT_FALSE(loco::SameBytes(a, b, n)) << n << " " << i;
            b[i] ^= 0x10;
        }
        if (n < sizeof a) {
            b[n] ^= 0x10; // past the length: not compared
            EXPECT_TRUE(loco::SameBytes(a, b, n)) << n;
            b[n] ^= 0x10;
        }
    }
}

} // namespace
