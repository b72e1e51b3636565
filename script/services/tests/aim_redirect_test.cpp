// The aim redirect's cone, bounds and strictly-lower rule, its vertical and height handling, the
// half-vector and look-at helpers.
#include "script/services/aim_redirect.h"

#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const Vec4 kOrigin = Vec4_Set(0, 0, 0, 1);
const Vec4 kAhead = Vec4_Set(0, 0, -1, 0); // -z

void ExpectVec(Vec4 v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(v), x, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetY(v), y, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetZ(v), z, 1e-5f) << what;
}

Vec4 Among(Vec4 direction, std::vector<Vec4> points, float angle = 30.0f) {
    return AimRedirect_AmongPoints(kOrigin, direction, angle, 2.0f, 10.0f, points.data(),
                                   uint32_t(points.size()));
}

TEST(AimRedirect, OnlyPointsInsideTheConeAndStrictlyBetweenTheDistancesQualify) {
    const float s = std::sin(0.1f), c = std::cos(0.1f);
    struct Case {
        const char* what;
        Vec4 point;
        bool turns;
    } cases[] = {
        {"in the cone", Vec4_Set(5 * s, 0, -5 * c, 1), true},
        {"exactly at the minimum", Vec4_Set(0, 0, -2, 1), false},
        {"exactly at the maximum", Vec4_Set(0, 0, -10, 1), false},
        {"outside the cone", Vec4_Set(5, 0, -1, 1), false},
        {"behind", Vec4_Set(0.1f, 0, 5, 1), false},
    };
    for (const Case& k : cases) {
        const Vec4 out = Among(kAhead, {k.point});
        if (k.turns)
            ExpectVec(out, s, 0, -c, k.what);
        else
            ExpectVec(out, 0, 0, -1, k.what);
    }
}

TEST(AimRedirect, TheLowestScoreWinsAndATieKeepsTheEarlierPoint) {
    const Vec4 left = Vec4_Set(-1, 0, -5, 1), right = Vec4_Set(1, 0, -5, 1), far = Vec4_Set(0, 0, -9, 1);
    // The same score on both sides: the first listed stays.
    ExpectVec(Among(kAhead, {left, right}), -1 / std::sqrt(26.0f), 0, -5 / std::sqrt(26.0f), "left first");
    ExpectVec(Among(kAhead, {right, left}), 1 / std::sqrt(26.0f), 0, -5 / std::sqrt(26.0f), "right first");
    // Nearer beats straight ahead when the angle costs less than the distance saved.
    ExpectVec(Among(kAhead, {far, right}), 1 / std::sqrt(26.0f), 0, -5 / std::sqrt(26.0f), "nearer wins");

    AimRedirectBest best{Vec4_Zero(), 3.4028235e38f};
    const Vec4 h = Vec4_Set(0, 0, -1, 0);
    EXPECT_TRUE(AimRedirect_ScoreCandidate(&best, kOrigin, h, far, 0.5f, 2.0f, 10.0f));
    EXPECT_NEAR(best.score, 9.0f, 1e-5f);
    EXPECT_FALSE(AimRedirect_ScoreCandidate(&best, kOrigin, h, far, 0.5f, 2.0f, 10.0f))
        << "equal is not lower";
}

TEST(AimRedirect, VerticalAimsStayAndTheHeightIsKept) {
    const Vec4 target = Vec4_Set(3, 0, -3, 1);
    ExpectVec(Among(Vec4_Set(0, 1, 0, 0), {target}, 90.0f), 0, 1, 0, "straight up");
    ExpectVec(Among(Vec4_Set(0, -1, 0, 0), {target}, 90.0f), 0, -1, 0, "straight down");
    const float y = 0.6f;
    const Vec4 out = Among(Vec4_Set(0, y, -0.8f, 0), {target}, 60.0f);
    const float across = 0.8f / std::sqrt(2.0f);
    ExpectVec(out, across, y, -across, "height kept, horizontal turned");
    // An aim longer than one: the square root sees a clamped height, not a negative number.
    const Vec4 steep = Among(Vec4_Set(0, 1.5f, -1, 0), {target}, 60.0f);
    EXPECT_FALSE(std::isnan(Vec4_GetX(steep)));
    EXPECT_EQ(Vec4_GetY(steep), 1.5f);
}

TEST(AimRedirect, WithoutACandidateTheAimStays) {
    Vec4 out;
    AimRedirect(&out, kOrigin, kAhead, 0, 30.0f, 1.0f, 20.0f);
    ExpectVec(out, 0, 0, -1, "no player: the engine's gather has no hostile creature");
    AimRedirect_InstallGather([](uint64_t own, Vec4, Vec4* points, uint32_t capacity) -> uint32_t {
        EXPECT_EQ(own, 77u);
        EXPECT_EQ(capacity, kAimRedirectCandidates);
        // Every slot written (the rest beyond the range): a count above the capacity reads only the
        // capacity, and unwritten slots would be read as candidates.
        for (uint32_t i = 0; i < capacity; ++i) points[i] = Vec4_Set(0, 0, -500, 1);
        points[0] = Vec4_Set(1, 0, -5, 1);
        return 1000;
    });
    out = ms::script::FindInterestingTargetDirection(kOrigin, kAhead, 77, 30.0f, 1.0f, 20.0f);
    AimRedirect_InstallGather(nullptr);
    EXPECT_GT(Vec4_GetX(out), 0.0f);
}

TEST(AimRedirectHelpers, HalfVectorsAndTheLookAtFrame) {
    dc::tVector3 halves{};
    halves.X.bits = HalfFromFloat(1.5f);
    halves.Y.bits = HalfFromFloat(-2.0f);
    halves.Z.bits = HalfFromFloat(0.25f);
    const Vec4 v = HalfVec3_Decode(halves);
    ExpectVec(v, 1.5f, -2.0f, 0.25f, "decoded");
    EXPECT_EQ(Vec4_GetW(v), 0.0f);
    // The frame at `to` looking back at `from`: its z axis points from `to` toward `from`.
    const Vec4 from = Vec4_Set(0, 0, 10, 1), to = Vec4_Set(0, 0, 4, 1);
    ExpectVec(Point_TransformByLookAt(from, to, Vec4_Set(0, 0, 2, 1)), 0, 0, 6, "along z");
    ExpectVec(Point_TransformByLookAt(from, to, Vec4_Zero()), 0, 0, 4, "origin to `to`");
}

} // namespace
