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

} // namespace
