/*
 * Checks the sampled arc trace and the hero-overlap test without a physics world. Probe logs the x
 * range of each segment it is given in g_segments and reports a hit once the far end reaches
 * g_hitAt, so a test clears the one and sets the other before it traces.
 */
#include "gameplay/pickups/reticle_queries.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::pair<float, float>> g_segments; // (from t, to t), read back from x with vx = 1
float g_hitAt = 100.0f;

bool Probe(const Vec4& from, const Vec4& to, Vec4* hit) {
    g_segments.push_back({Vec4_GetX(from), Vec4_GetX(to)});
    if (Vec4_GetX(to) < g_hitAt) return false;
    *hit = to;
    return true;
}

TEST(ReticleQueries, ArcTraceSamplesFromTheFirstQuarterStepBelowThree) {
    g_segments.clear();
    g_hitAt = 100.0f;
    Vec4 hit = Vec4_Zero();
    EXPECT_FALSE(Reticle_TraceArc(Vec4_Set(0, 0, 0, 1), Vec4_Set(1, 0, 0, 0), -9.8f, &hit, &Probe));
    // With vx = 1, x equals t. The far ends are 0.26 + 0.25k, so k = 10 gives 2.76 and the next,
    // 3.01, would pass 3.
    ASSERT_EQ(g_segments.size(), 11u) << "0.26 .. 2.76";
    EXPECT_FLOAT_EQ(g_segments.front().first, 0.01f);
    EXPECT_FLOAT_EQ(g_segments.front().second, 0.26f);
    EXPECT_FLOAT_EQ(g_segments.back().second, 2.76f);
    for (size_t i = 1; i < g_segments.size(); ++i)
        EXPECT_FLOAT_EQ(g_segments[i].first, g_segments[i - 1].second) << "segments join";

    g_segments.clear();
    g_hitAt = 1.0f;
    ASSERT_TRUE(Reticle_TraceArc(Vec4_Set(0, 2, 0, 1), Vec4_Set(1, 0, 0, 0), -9.8f, &hit, &Probe));
    // The far ends are 0.26, 0.51, 0.76 and 1.01; the fourth is the first to reach 1.0.
    EXPECT_EQ(g_segments.size(), 4u) << "stops at the first hit";
    EXPECT_FLOAT_EQ(Vec4_GetX(hit), 1.01f);
    EXPECT_FLOAT_EQ(Vec4_GetY(hit), 2.0f - 0.5f * 9.8f * 1.01f * 1.01f) << "the falling arc";
}

TEST(ReticleQueries, AlternativeIsPreferredOnlyOverTheHero) {
    struct Case {
        float joint[2], offset[2], hero[2];
        bool over;
    } cases[] = {
        {{0.1f, 0.1f}, {0.2f, 0.3f}, {0.0f, 0.0f}, true},   // within the offset's reach in both
        {{0.1f, 0.1f}, {0.1f, 0.1f}, {0.14f, 0.12f}, true}, // the 0.05 margin alone
        {{0.1f, 0.1f}, {0.1f, 0.1f}, {0.2f, 0.1f}, false},  // x too far
        {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.1f, 0.3f}, false},  // y is judged on its own
    };
    // The expected answers fit a limit per axis of |offset - joint| + 0.05. First case: 0.15 and
    // 0.25 against a hero 0.1 away on both axes. Last case: y allows 0.05 against 0.2.
    for (const Case& c : cases) EXPECT_EQ(Reticle_AlternativeOverHero(c.joint, c.offset, c.hero), c.over);
}

} // namespace
