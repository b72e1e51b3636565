#include "core/math/cubic_curve.h"
#include "core/math/point_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

void ExpectVec(Vec4 v, float x, float y, float z, float w, float tolerance = 1e-5f) {
    EXPECT_NEAR(Vec4_GetX(v), x, tolerance);
    EXPECT_NEAR(Vec4_GetY(v), y, tolerance);
    EXPECT_NEAR(Vec4_GetZ(v), z, tolerance);
    EXPECT_NEAR(Vec4_GetW(v), w, tolerance);
}

struct CurveDeleter {
    void operator()(CubicCurve* curve) const { CubicCurve_Release(curve); }
};
using CurvePtr = std::unique_ptr<CubicCurve, CurveDeleter>;

// The line x = t over [0, 1].
CurvePtr Line() {
    CurvePtr curve(CubicCurve_Create(1, 4, 0));
    Vec4* rows = curve->Rows();
    rows[0] = Vec4_Zero();
    rows[1] = Vec4_Zero();
    rows[2] = Vec4_UnitX();
    rows[3] = Vec4_UnitW();
    curve->Knots()[0] = 1.0f;
    curve->UpdateEnd();
    return curve;
}

TEST(CubicCurve, BlockLayout) {
    EXPECT_EQ(CubicCurve_BlockSize(3, 4), 224u); // 3·17·4 + 16 = 220, padded
    CurvePtr curve(CubicCurve_Create(3, 4, 1));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->segmentCount, 3);
    EXPECT_EQ(curve->rowsPerSegment, 4);
    EXPECT_EQ(curve->closed, 1u);
    EXPECT_EQ(curve->endParam, -1.0f);
    EXPECT_EQ(reinterpret_cast<char*>(curve->Rows()) - reinterpret_cast<char*>(curve.get()), 16);
    EXPECT_EQ(reinterpret_cast<char*>(curve->Knots()) - reinterpret_cast<char*>(curve.get()), 16 + 12 * 16);
    EXPECT_EQ(curve->Knots()[2], 0.0f); // zeroed
    EXPECT_EQ(CubicCurve_Create(-1, 4, 0), nullptr);
    EXPECT_EQ(CubicCurve_Create(2, 3, 0), nullptr); // evaluation needs four rows
}

TEST(CubicCurve, EvaluationAndExtrapolation) {
    CurvePtr line = Line();
    EXPECT_EQ(line->endParam, 1.0f);
    ExpectVec(line->Evaluate(0.25f), 0.25f, 0, 0, 1);
    ExpectVec(line->Evaluate(2.0f), 2.0f, 0, 0, 1, 2e-5f);
    ExpectVec(line->Evaluate(-1.0f), -1.0f, 0, 0, 1, 2e-5f);
    for (float x : {-1.0f, 0.0f, 0.5f, 3.0f}) ExpectVec(line->EvaluateTangent(x), 1, 0, 0, 0, 0);

    // Two segments: (t, t², 0) on [0, 1], then a rational piece with w = 2 on [1, 3].
    CurvePtr curve(CubicCurve_Create(2, 4, 0));
    Vec4* rows = curve->Rows();
    rows[0] = Vec4_Zero();
    rows[1] = Vec4_Set(0, 1, 0, 0);
    rows[2] = Vec4_Set(1, 0, 0, 0);
    rows[3] = Vec4_UnitW();
    rows[4] = Vec4_Zero();
    rows[5] = Vec4_Zero();
    rows[6] = Vec4_Set(0, 0, 2, 0);
    rows[7] = Vec4_Set(2, 2, 0, 2);
    curve->Knots()[0] = 1.0f;
    curve->Knots()[1] = 3.0f;
    curve->UpdateEnd();
    ExpectVec(curve->Evaluate(0.5f), 0.5f, 0.25f, 0, 1);
    ExpectVec(curve->Evaluate(1.0f), 1, 1, 0, 1); // a knot belongs to the segment it ends
    ExpectVec(curve->Evaluate(2.0f), 1, 1, 1, 1); // t = 1 into segment 1, divided by w = 2
    ExpectVec(curve->EvaluateTangent(0.5f), 1, 1, 0, 0);
    ExpectVec(curve->EvaluateTangent(2.0f), 0, 0, 2, 0);
    EXPECT_EQ(curve->WrapParam(3.5f), 3.0f);
    EXPECT_EQ(curve->WrapParam(-0.5f), 0.0f);
    curve->closed = 1;
    EXPECT_EQ(curve->WrapParam(3.5f), 0.5f);
    EXPECT_EQ(curve->WrapParam(-0.5f), 2.5f);
}

TEST(CubicCurve, ClosestParamPointAndStepByLength) {
    CurvePtr line = Line();
    EXPECT_NEAR(line->FindClosestParam(Vec4_Set(0.3f, 0, 0, 1)), 0.3f, 1.0f / (16 * 16 * 16 * 16));
    // Far from the curve, float squared distances (25 + d²) cannot resolve d below ~1e-3.
    EXPECT_NEAR(line->FindClosestParam(Vec4_Set(0.3f, 5, 0, 1)), 0.3f, 2e-3f);
    EXPECT_EQ(line->FindClosestParam(Vec4_Set(-3, 0, 0, 1)), 0.0f);
    EXPECT_EQ(line->FindClosestParam(Vec4_Set(4, 1, 0, 1)), 1.0f);
    // The nearest of the samples at multiples of 1/16, the end included.
    ExpectVec(line->FindClosestPoint(Vec4_Set(0.3f, 2, 0, 1)), 0.3125f, 0, 0, 0.3125f);
    ExpectVec(line->FindClosestPoint(Vec4_Set(7, 0, 0, 1)), 1, 0, 0, 1);

    EXPECT_NEAR(line->StepByLength(0.2f, 0.5f, 8), 0.7f, 1e-3f);
    EXPECT_EQ(line->StepByLength(0.2f, -5.0f, 8), 0.0f);
    EXPECT_EQ(line->StepByLength(0.2f, 0.0f, 8), 0.2f);
    EXPECT_NEAR(line->StepByLength(0.4f, 0.3f, 1), 1.0f, 1e-6f); // one step covers the rest of the way
}

TEST(PointCurve, MeasureAndEvaluateByLength) {
    const Vec4 straight[] = {Vec4_Set(0, 0, 0, 7), Vec4_Set(1, 0, 0, 7), Vec4_Set(2, 0, 0, 7)};
    EXPECT_NEAR(PointCurve_Measure(straight, 3), 2.0f, 1e-5f);
    ExpectVec(PointCurve_Evaluate(straight, 3, 0), 0, 0, 0, 1);
    ExpectVec(PointCurve_Evaluate(straight, 3, 1), 1, 0, 0, 1, 1e-5f);
    ExpectVec(PointCurve_Evaluate(straight, 3, 5), 2, 0, 0, 1, 0);
    ExpectVec(PointCurve_Evaluate(straight, 3, -0.5f), -0.5f, 0, 0, 1, 1e-5f); // extrapolated

    const Vec4 single[] = {Vec4_Set(4, 5, 6, 0)};
    EXPECT_EQ(PointCurve_Measure(single, 1), 0.0f);
    ExpectVec(PointCurve_Evaluate(single, 1, 3), 4, 5, 6, 1, 0);

    // A bend: the curve passes near but not through the middle point, and its estimate lies
    // between the chord and the polygon.
    const Vec4 bend[] = {Vec4_Set(0, 0, 0, 0), Vec4_Set(2, 0, 0, 0), Vec4_Set(2, 0, 2, 0)};
    float length = PointCurve_Measure(bend, 3);
    EXPECT_GT(length, 2 * std::sqrt(2.0f));
    EXPECT_LT(length, 4.0f);
    ExpectVec(PointCurve_Evaluate(bend, 3, length / 2), 5.0f / 3, 0, 1.0f / 3, 1, 1e-4f);

    ExpectVec(
        Bezier_Evaluate(Vec4_Zero(), Vec4_Set(1, 0, 0, 0), Vec4_Set(1, 1, 0, 0), Vec4_Set(0, 1, 0, 0), 0.5f),
        0.75f, 0.5f, 0, 1);
    EXPECT_NEAR(
        Bezier_LengthEstimate(Vec4_Zero(), Vec4_Set(1, 0, 0, 0), Vec4_Set(1, 1, 0, 0), Vec4_Set(0, 1, 0, 0)),
        2.0f, 1e-5f);
}

} // namespace

namespace {

// The local-start form: the first segment's rows are in u = x − its start knot, and the
// parameter range begins there.
TEST(CubicCurve, LocalStartFormBeginsAtItsStartKnot) {
    CurvePtr curve(CubicCurve_CreateLocal(1, 3u, 2.0f)); // bit 1 of the flag argument is its own
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->closed, kCubicCurveClosed | kCubicCurveLocalStart);
    Vec4* rows = curve->Rows();
    rows[0] = rows[1] = Vec4_Zero();
    rows[2] = Vec4_UnitX();
    rows[3] = Vec4_UnitW();
    curve->Knots()[0] = 3.0f;
    curve->UpdateEnd();
    EXPECT_EQ(curve->StartParam(), 2.0f);
    ExpectVec(curve->Evaluate(2.25f), 0.25f, 0, 0, 1);
    EXPECT_EQ(curve->WrapParam(1.75f), 2.75f) << "closed: wrapped over [2, 3]";
    EXPECT_NEAR(Vec4_GetW(curve->FindClosestPoint(Vec4_Set(0.5f, 0, 0, 1))), 2.5f, 1e-6f);
    curve->closed = kCubicCurveLocalStart;
    EXPECT_EQ(curve->WrapParam(0.0f), 2.0f);
    EXPECT_NEAR(curve->FindClosestParam(Vec4_Set(0.3f, 0, 0, 1)), 2.3f, 1e-3f);
    // The plain form keeps its start at 0 and only bit 0 of the flag.
    CurvePtr plain(CubicCurve_Create(1, 4, 3u));
    EXPECT_EQ(plain->closed, kCubicCurveClosed);
    EXPECT_EQ(plain->StartParam(), 0.0f);
}

} // namespace
