// The rail candidate cost on a straight rail: the boom's error, the angle bands in their forms,
// the preferred axis and the distance from the last parameter.
#include "gameplay/camera/authored/camera_rail.h"

#include "core/math/cubic_curve.h"
#include "gameplay/camera/camera_frame_solver.h"
#include "gameplay/camera/camera_target_list.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Along x at z = 0 from x = -10 to 10 over the parameter 0..20 (one unit a metre).
struct LineRail {
    explicit LineRail(bool closed = false) : curve(CubicCurve_Create(1, 4, closed ? kCubicCurveClosed : 0u)) {
        curve->Rows()[2] = Vec4_Set(1, 0, 0, 0);
        curve->Rows()[3] = Vec4_Set(-10, 0, 0, 1);
        curve->Knots()[0] = 20.0f;
        curve->UpdateEnd();
        rail.Curve = curve;
        rail.ControlPoints = 4;
    }
    ~LineRail() { CubicCurve_Release(curve); }
    LineRail(const LineRail&) = delete;
    LineRail& operator=(const LineRail&) = delete;
    CubicCurve* curve;
    camera::DollyRail rail;
};

TEST(CameraRail, TheCandidateCostByForm) {
    const LineRail line;
    camera::RailCandidate c;
    c.Rail = line.rail;
    c.Pivot = Vec4_Set(0.0f, 0.0f, -5.0f, 1.0f); // 5 m ahead of the rail point at 10
    c.DollyMin = 2.0f;
    c.DollyMax = 4.0f; // a boom of 5: 1 too long
    const Vec4 p = c.PointAt(10.0f);
    EXPECT_NEAR(Vec4_GetX(p), 0.0f, 1e-5f);
    const Vec4 look = c.LookPoint(p);
    EXPECT_NEAR(Vec4_GetZ(look), -5.0f, 1e-5f) << "no pivot angles: the look point is the pivot";
    const float clampedBoom = 5.0f * std::cos(10.0f * 0.017453292f);
    const struct {
        const char* what;
        camera::RailCostForm form;
        bool relative;
        float yawLo, yawHi;
        float previous;
        Vec4 preference;
        float cost;
    } cases[] = {
        {"plain", camera::RailCostForm::kPlain, false, -180, 180, -1, Vec4_Zero(), 1.0f},
        {"plain, 2 from the last parameter", camera::RailCostForm::kPlain, false, -180, 180, 8, Vec4_Zero(),
         3.0f},
        {"plain, against the preferred axis", camera::RailCostForm::kPlain, false, -180, 180, -1,
         Vec4_Set(0, 0, 1, 0), 1.0f - 100.0f},
        {"penalising: 10 degrees outside", camera::RailCostForm::kPenalising, false, 10, 20, -1, Vec4_Zero(),
         1000.0f},
        {"penalising: inside", camera::RailCostForm::kPenalising, false, -5, 5, -1, Vec4_Zero(), 1.0f},
        {"clamping: the boom along the clamped view", camera::RailCostForm::kClamping, false, 10, 20, -1,
         Vec4_Zero(), clampedBoom - 4.0f},
        // Along the rail's tangent (+x) the view (−z) lies at yaw −90.
        {"penalising, rail-relative", camera::RailCostForm::kPenalising, true, -95, -85, -1, Vec4_Zero(),
         1.0f},
        {"penalising, rail-relative, outside", camera::RailCostForm::kPenalising, true, -5, 5, -1,
         Vec4_Zero(), 8500.0f},
    };
    for (const auto& k : cases) {
        c.Form = k.form;
        c.RailRelative = k.relative;
        c.YawBand[0] = k.yawLo;
        c.YawBand[1] = k.yawHi;
        c.Previous = k.previous;
        c.Preference = k.preference;
        const Vec4 r = c.Cost(10.0f);
        EXPECT_NEAR(Vec4_GetW(r), k.cost, 1e-3f) << k.what;
        EXPECT_NEAR(Vec4_GetX(r), 0.0f, 1e-5f) << k.what;
    }
    EXPECT_FLOAT_EQ(c.BoomError(1.5f), 0.5f) << "too short";
    EXPECT_FLOAT_EQ(c.BoomError(3.0f), 0.0f);
}

TEST(CameraRail, TheParameterTermGoesTheShortWayRoundALoop) {
    const LineRail open, loop(true);
    EXPECT_FLOAT_EQ(camera::Rail_ParameterTerm(open.rail, 19.0f, 1.0f), 18.0f);
    EXPECT_FLOAT_EQ(camera::Rail_ParameterTerm(loop.rail, 19.0f, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(camera::Rail_ParameterTerm(loop.rail, 19.0f, -1.0f), 0.0f) << "no previous parameter";
    EXPECT_FLOAT_EQ(loop.rail.Wrap(21.0f), 1.0f);
    EXPECT_FLOAT_EQ(open.rail.Wrap(21.0f), 20.0f);
    camera::DollyRail none;
    EXPECT_FALSE(none.Valid());
    EXPECT_FLOAT_EQ(none.Wrap(3.0f), 0.0f);
}

TEST(CameraRail, TheFightLineCostTurnsTheLineAcrossOrAlongTheView) {
    // From (0, 0, 10) at 0 to (-13, 0, 0) at 1, looking at the origin between the fighters at
    // x = -3 and 3: at 0 their line runs across the view (90 degrees), at 1 along it, the list's
    // first fighter (the player's place) beyond the second, hidden by it.
    CubicCurve* curve = CubicCurve_Create(1, 4, 0);
    curve->Rows()[2] = Vec4_Set(-13, 0, -10, 0);
    curve->Rows()[3] = Vec4_Set(0, 0, 10, 1);
    curve->Knots()[0] = 1.0f;
    curve->UpdateEnd();
    const camera::DollyRail rail{curve, 4};
    camera::TargetList list;
    camera::TargetEntry a, b, look;
    a.Kind = b.Kind = camera::kFightLine;
    look.Kind = camera::kLookTarget; // not a fighter: left out
    look.Point = Vec4_Set(50, 0, 0, 1);
    list.Insert(&look);
    list.Insert(&a);
    list.Insert(&b);
    camera::TargetEntry* first = list.First;
    while (first != nullptr && first->Kind != camera::kFightLine) first = first->Next;
    ASSERT_NE(first, nullptr);
    first->Point = Vec4_Set(3, 0, 0, 1);
    (first == &a ? b : a).Point = Vec4_Set(-3, 0, 0, 1);
    camera::Orbit orbit;
    orbit.Pivot = Vec4_Set(0, 0, 0, 1);
    orbit.PivotYaw = orbit.PivotPitch = 0.0f;
    Mat44 camera = Mat44_Identity(); // its back axis: (0, 0, 1)
    // The span seen from (0, 0, 10): both at 16.7 degrees off the centre, 5.7 degrees wide.
    const float half = std::atan(0.3f) * 57.295776f + std::atan(0.1f) * 57.295776f;
    const struct {
        const char* what;
        bool boss, player, frame;
        float angle, x, cost;
    } cases[] = {
        {"boss, across", true, false, false, 120, 0, 5 * 30},
        {"boss, along", true, false, false, 120, 1, 0},
        {"player, across", false, true, false, 120, 0, 5 * 30},
        {"player, along", false, true, false, 120, 1, 5 * 120},
        {"both, across", true, true, false, 120, 0, 2 * 5 * 30},
        {"no angle", true, true, false, 0, 0, 0},
        {"the span past a zone of 30", false, false, true, 0, 0, 50 * (2 * half - 30)},
    };
    for (const auto& k : cases) {
        camera::FrameSolver solver;
        solver.InitFightLine(camera, orbit, Mat44_Identity(), rail, -1.0f, 1.0f, k.boss, k.player, k.frame,
                             k.angle, 30.0f, list);
        ASSERT_EQ(solver.FightCount, 2) << k.what;
        const Vec4 r = solver.FightLineCost(k.x);
        // The view looks at the pivot: against the camera's back axis everywhere but at 1.
        const float preference = k.x == 0.0f ? -100.0f : 0.0f;
        EXPECT_NEAR(Vec4_GetW(r) - preference, k.cost, 0.05f) << k.what;
    }
    // The rail parameter's term.
    camera::FrameSolver solver;
    solver.InitFightLine(camera, orbit, Mat44_Identity(), rail, 0.25f, 1.0f, false, false, false, 0.0f, 30.0f,
                         list);
    EXPECT_NEAR(Vec4_GetW(solver.FightLineCost(1.0f)), 0.75f, 1e-4f);
    list.Unlink(&a);
    list.Unlink(&b);
    list.Unlink(&look);
    CubicCurve_Release(curve);
}

} // namespace
