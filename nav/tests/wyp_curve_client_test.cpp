// The curve client: profiles (none, one point, repeated x), the end rules of the inside test, the
// chord length and end fade over a straight curve, and every query without a curve object.
#include "core/math/cubic_curve.h"
#include "core/memory/global_operators.h"
#include "core/text/hash_id_tree.h"
#include "nav/wyp_clients.h"
#include "resources/name_registry.h"
#include "testsupport/hash_id_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr uint64_t kCurveHash = 0x1234'5678'9abc'def0ull;

// A straight curve along +x of `length` metres, parameterised by arc length.
CubicCurve* StraightCurve(float length) {
    CubicCurve* c = CubicCurve_Create(1, 4, 0);
    c->Rows()[2] = Vec4_Set(1, 0, 0, 0);
    c->Rows()[3] = Vec4_Set(0, 0, 0, 1);
    c->Knots()[0] = length;
    c->UpdateEnd();
    return c;
}

// The curve object is its evaluated curve here.
const CubicCurve* Resolve(void* object) {
    return static_cast<const CubicCurve*>(object);
}

struct CurveFixture : ::testing::Test {
    void SetUp() override {
        // The registries' node pool, once for the binary.
        testsupport::StartHashIdNodePool();
        registry = NameRegistry_New();
        NameRegistry_Push(registry);
        wypCurveClient_SetResolver(&Resolve);
        header.nameHash = kCurveHash;
        header.radiusPoints = radius;
        header.radiusCount = 2;
        header.radiusScale = 1.0f;
        parm.curve = &header;
    }
    void TearDown() override {
        wypCurveClient_SetResolver(nullptr);
        NameRegistry_Pop();
        NameRegistry_Delete(registry);
        CubicCurve_Release(curve);
    }
    void LoadCurve(float length) {
        curve = StraightCurve(length);
        ASSERT_TRUE(registry->AddHash(kCurveHash, curve));
    }

    NameRegistry* registry = nullptr;
    CubicCurve* curve = nullptr;
    float radius[4] = {0.0f, 2.0f, 1.0f, 2.0f};
    wypCurveHeader header{};
    wypCurveClientParm parm;
};

TEST(WypCurveProfile, EvaluatesNoneOneAndRepeatedX) {
    const float one[] = {0.5f, 3.0f};
    const float ramp[] = {0.0f, 0.0f, 1.0f, 10.0f};
    // x repeats at 0.5: the step from 1 to 5 has no width.
    const float step[] = {0.0f, 1.0f, 0.5f, 1.0f, 0.5f, 5.0f, 1.0f, 5.0f};
    struct Case {
        const float* points;
        int32_t count;
        float scale, t, expected;
    } cases[] = {
        {nullptr, 0, 2.0f, 0.5f, 0.0f}, {one, 1, 2.0f, 0.0f, 6.0f},   {one, 1, 2.0f, 0.9f, 6.0f},
        {ramp, 2, 1.0f, 0.25f, 2.5f},   {ramp, 2, 1.0f, -1.0f, 0.0f}, {ramp, 2, 1.0f, 2.0f, 10.0f},
        {step, 4, 1.0f, 0.25f, 1.0f},   {step, 4, 1.0f, 0.5f, 5.0f},  {step, 4, 1.0f, 0.75f, 5.0f},
    };
    for (const Case& c : cases) {
        const float got = wypCurveProfile_Evaluate(c.points, c.count, c.scale, c.t);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_FLOAT_EQ(got, c.expected) << "t " << c.t << " count " << c.count;
    }
}

TEST_F(CurveFixture, QueriesWithoutACurveObjectAreNeutral) {
    // Nothing registered under the hash: no curve, and no query touches one.
    wypCurveClient client(&parm, nullptr);
    EXPECT_FALSE(client.HasCurve());
    EXPECT_EQ(Vec4_GetX(client.PositionAt(0.5f)), 0.0f);
    EXPECT_EQ(client.ClosestParam(Vec4_Set(3, 0, 0, 1)), 0.0f);
    EXPECT_EQ(client.StepByLength(0.25f, 5.0f), 0.25f);
    EXPECT_EQ(client.LengthToEnd(0.0f), 0.0f);
    EXPECT_FALSE(client.IsInside(Vec4_Set(0, 0, 0, 1)));
    EXPECT_EQ(client.EndFade(0.9f, 2.0f), 1.0f);
    // The profiles are the record's: they answer without a curve object.
    EXPECT_FLOAT_EQ(client.RadiusAt(0.5f), 2.0f);
    // A client without a parm record answers the same.
    wypCurveClient bare(nullptr, nullptr);
    EXPECT_FALSE(bare.HasCurve());
    EXPECT_EQ(bare.RadiusAt(0.5f), 0.0f);
    EXPECT_EQ(bare.ProfilePointX(0), 0.0f);
}

TEST_F(CurveFixture, AnswersAlongAStraightCurve) {
    LoadCurve(10.0f);
    wypCurveClient client(&parm, nullptr);
    ASSERT_TRUE(client.HasCurve());
    EXPECT_NEAR(Vec4_GetX(client.PositionAt(0.5f)), 5.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetX(client.PositionAt(7.0f)), 10.0f, 1e-4f); // clamped
    EXPECT_NEAR(client.ClosestParam(Vec4_Set(2.5f, 1.0f, 0, 1)), 0.25f, 1e-3f);
    EXPECT_NEAR(client.ClosestParam(Vec4_Set(-4.0f, 0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_NEAR(client.StepByLength(0.2f, 3.0f), 0.5f, 1e-2f);
    EXPECT_NEAR(client.StepByLength(0.9f, 5.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(client.LengthToEnd(0.25f), 7.5f, 1e-3f);
    EXPECT_NEAR(client.LengthToEnd(1.0f), 0.0f, 1e-6f);
    // End fade over the last 2 m: 1 before them, smoothstep within, 0 at the end.
    EXPECT_FLOAT_EQ(client.EndFade(0.5f, 2.0f), 1.0f);
    EXPECT_NEAR(client.EndFade(0.9f, 2.0f), 0.5f, 2e-2f);
    EXPECT_NEAR(client.EndFade(1.0f, 2.0f), 0.0f, 1e-4f);
    Vec4 position, tangent;
    float profile = -1.0f;
    EXPECT_FLOAT_EQ(client.Sample(0.5f, &position, &tangent, &profile), 2.0f);
    EXPECT_EQ(profile, 0.0f); // no second profile
    EXPECT_NEAR(Vec4_GetX(tangent), 1.0f, 1e-5f);
}

TEST_F(CurveFixture, InsideTestAtBothEnds) {
    LoadCurve(10.0f);
    wypCurveClient client(&parm, nullptr);
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {
        {5.0f, 1.5f, true},   // within the radius of 2
        {5.0f, 2.5f, false},  // beyond it
        {0.0f, 1.0f, true},   // beside the start, not behind it
        {-0.5f, 0.0f, false}, // behind the start along the tangent
        {9.9f, 1.0f, true},   // beside the end
        {10.5f, 0.0f, false}, // past the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(client.IsInside(Vec4_Set(c.x, c.y, 0, 1)), c.inside) << c.x << ", " << c.y;
}

} // namespace
