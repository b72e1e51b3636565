/*
 * Exercises a point chain through small scenes and checks where its points, links and drawn frames
 * end up. A point has no stored velocity: the step from `previous` to `position` is its velocity,
 * and a negative w in `previous` marks it as kinematic. Simulation tests therefore set both
 * places, call Update with a frame time and read the points back. Shaping tests lay points on a
 * curve or spline and look at places and w, and drawing tests hand Draw a sink that records the
 * links it is given. Expected numbers are worked out from the constants below, so a change to
 * those shifts many checks.
 */
#include "gameobjects/chain/chain_simulation.h"

#include "core/math/point_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The second value, 0.13, is the longest link: the hanging chain is checked against 0.14, and
// straight test chains are laid 0.13 apart so that their links are just at full length.
constexpr float kParams[4] = {0.07f, 0.13f, 1.0f, 1.0f};
constexpr float kG = 9.82f;
// The fixed step in seconds. Update spends its accumulated time in pieces of this length, 250 to
// the second.
constexpr float kH = 0.004f;

float X(Vec4 v) {
    return Vec4_GetX(v);
}
float Y(Vec4 v) {
    return Vec4_GetY(v);
}
// Length3 leaves w out. That matters where a position is compared with a `previous`, since their w
// may be 1 and negative while the places are equal.
float Dist(Vec4 a, Vec4 b) {
    return X(Vec4_Length3(Vec4_Sub(a, b)));
}

/// A chain of `count` points at `at`, collision off unless asked.
std::unique_ptr<ChainSimulation> MakeChain(int32_t count, Vec4 at, bool collision = false) {
    auto chain = std::make_unique<ChainSimulation>();
    chain->Init(count, kParams, at, 1.0f, 1.0f);
    chain->collisionEnabled = collision ? 1 : 0;
    return chain;
}

// The remainders fit an accumulator fed with 0.8 of dt. A 60 Hz frame adds 0.013333, three steps
// take 0.012 and 0.001333 stays. A frame of 0.004 adds 0.0032, less than a step, so one step of dt
// runs and the 0.0032 stays. A whole second adds 0.8, enough for 200 steps, and is cut to 50.
TEST(ChainSimulationTest, AccumulatorRunsFixedStepsOrOneShortStep) {
    // A free point from rest falls g h² (1 + 2 + ... + n) over n steps of h.
    struct Case {
        float dt, accumulator;
        int32_t steps;
        float stepLength, accumulatorAfter;
    } cases[] = {
        {1.0f / 60.0f, 0.0f, 3, kH, 0.0013333f}, // 60 Hz: three steps, the rest carried
        {0.004f, 0.0f, 1, 0.004f, 0.0032f},      // short frame: one step of dt, nothing taken
        {0.0f, 0.0f, 0, 0.0f, 0.0f},             // no time: no step
        {1.0f, 0.0f, 50, kH, 0.0f},              // a hitch: 50 steps, the rest dropped
    };
    for (const Case& c : cases) {
        auto chain = MakeChain(1, Vec4_Zero());
        chain->timeAccumulator = c.accumulator;
        chain->Update(c.dt);
        const float h = c.stepLength;
        // Velocity grows by g h each step, so the falls add up as 1 + 2 + ... + n, which is n(n +
        // 1) / 2. For three steps: 9.82 * 0.000016 * 6 = 0.00094 down. For fifty steps the sum is
        // 1275 and the fall 0.2003.
        const float expected = -kG * h * h * static_cast<float>(c.steps * (c.steps + 1)) * 0.5f;
        EXPECT_NEAR(Y(chain->points[0].position), expected, 1e-4f) << c.dt;
        EXPECT_LT(chain->timeAccumulator, kH) << c.dt;
        // After a hitch the remainder is not pinned to a value; the check above, that it is less
        // than one step, is enough there.
        if (c.steps < 50) EXPECT_NEAR(chain->timeAccumulator, c.accumulatorAfter, 1e-6f) << c.dt;
        // A w of 1 means the point is still a free one after the steps.
        EXPECT_EQ(Vec4_GetW(chain->points[0].previous), 1.0f);
    }
}

// The two ends of the damping range: base 0 removes the whole velocity in a step and base 1 leaves
// it as it was. Gravity is off, so damping is the one thing that can change the velocity.
TEST(ChainSimulationTest, DampingBaseZeroStopsAndOneKeeps) {
    for (float base : {0.0f, 1.0f}) {
        auto chain = MakeChain(1, Vec4_Set(0, 10, 0, 1));
        chain->gravityScale = 0.0f;
        chain->SetDamping(base, base);
        chain->points[0].previous = Vec4_Set(-0.01f, 10.01f, 0, 1); // moving +x and down
        // A frame of 0.004 runs a single step, so damping acts once and the velocity read back is
        // the old one times the base.
        chain->Update(0.004f);
        const Vec4 v = Vec4_Sub(chain->points[0].position, chain->points[0].previous);
        EXPECT_NEAR(X(v), 0.01f * base, 1e-6f);
        EXPECT_NEAR(Y(v), -0.01f * base, 1e-6f);
    }
}

// Two points in the same place have no direction between them, and normalising that zero vector
// would put NaN into the positions. The points must stay exactly equal and finite over half a
// second of frames.
TEST(ChainSimulationTest, CoincidentNeighboursStayTogether) {
    auto chain = MakeChain(4, Vec4_Set(0, 10, 0, 1));
    for (int i = 0; i < 30; ++i) chain->Update(1.0f / 60.0f);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(Dist(chain->points[i].position, chain->points[0].position), 0.0f);
        EXPECT_TRUE(Vec4_IsFinite(chain->points[i].position));
    }
    // Shows that the points really fell together; a chain that never moved would pass the checks
    // above.
    EXPECT_LT(Y(chain->points[0].position), 10.0f);
}

// The chain starts stretched out level along z, 19 links of 0.13 or 2.47 in all, and swings down
// from its anchor at the last point. Ten seconds of damped frames let it settle before the links
// are measured.
TEST(ChainSimulationTest, LinkLimitsHoldAHangingChain) {
    auto chain = MakeChain(20, Vec4_Set(0, 5, 0, 1));
    chain->SetDamping(0.99f, 0.98f);
    Mat44 offset = Mat44_Identity();
    // The last row of the offset is the anchor's place. With the zeros given to SetAnchor it is
    // used as a world position, so point 19 belongs at y = 5.
    offset.r[3] = Vec4_Set(0, 5, 0, 1);
    ASSERT_TRUE(chain->SetAnchor(19, 0, 0, offset));
    for (int i = 0; i < 19; ++i)
        chain->points[i].position = chain->points[i].previous = Vec4_Set(0, 5, 0.13f * (19 - i), 1);
    for (int i = 0; i < 600; ++i) chain->Update(1.0f / 60.0f);
    // Compared exactly because an anchored point is put at its anchor; a link that pulled on it
    // would leave a small error.
    EXPECT_EQ(Y(chain->points[19].position), 5.0f);
    for (int i = 1; i < 20; ++i)
        EXPECT_LT(Dist(chain->points[i].position, chain->points[i - 1].position), 0.14f);
    // Hanging below the anchor.
    EXPECT_NEAR(X(chain->points[0].position), 0.0f, 0.05f);
    // Hanging quite straight, the tip would be at 5 - 2.47 = 2.53. The limit of 2.7 leaves room
    // for links that are a little short of full length.
    EXPECT_LT(Y(chain->points[0].position), 5.0f - 2.3f);
}

// The previous place decides the way out. With both places at x = 0.5 the surface is 0.5 away, but
// one projection moves the point just 0.12, to 0.62. With the previous place at -0.5 the point has
// crossed the axis and is sent back: 0.5 - (0.5 + 1) / 0.5 = -2.5.
TEST(ChainSimulationTest, CylinderPushIsCappedAndFarSideGoesThroughTheAxis) {
    ChainSimulation chain;
    chain.Init(1, kParams, Vec4_UnitW(), 1.0f, 1.0f);
    // Puts the ground far below so that ground contact takes no part in the result.
    chain.collider.ground = Vec4_Set(0, -100, 0, 1);
    ASSERT_TRUE(chain.AddCylinder(ChainCylinder{0, Vec4_Set(0, 0, 0, 1), 1.0f, 1.0f, 2.0f, 0}));
    struct Case {
        float previousX, expectedX;
    } cases[] = {{0.5f, 0.62f}, {-0.5f, -2.5f}};
    for (const Case& c : cases) {
        Vec4 p = Vec4_Set(0.5f, 1.0f, 0, 1);
        // Project takes the previous place by pointer too and may change it, so both are built
        // afresh for each case.
        Vec4 q = Vec4_Set(c.previousX, 1.0f, 0, 1);
        chain.collider.Project(&p, &q);
        // The fast square root is approximate: the far-side push is about (dist + r) / dist.
        EXPECT_NEAR(X(p), c.expectedX, c.expectedX < 0 ? 0.15f : 1e-5f);
    }
    // Above the cylinder's height nothing moves.
    Vec4 p = Vec4_Set(0.5f, 2.5f, 0, 1), q = p;
    chain.collider.Project(&p, &q);
    EXPECT_EQ(X(p), 0.5f);
}

// The ground result lies above the surface: a point 0.05 deep ends a tenth of that depth over it,
// at 1 + 0.005. The plane's push is depth times (1 + bounce): from -0.2 by 0.2 * 1.5 = 0.3 to 0.1.
TEST(ChainSimulationTest, GroundLiftsAndPlanesReflect) {
    ChainSimulation chain;
    chain.collider.ground = Vec4_Set(0, 1, 0, 1);
    Vec4 p = Vec4_Set(0, 0.95f, 0, 1), q = Vec4_Set(0, 0.95f, 0, 1);
    chain.collider.Project(&p, &q);
    EXPECT_NEAR(Y(p), 1.005f, 1e-5f); // shallow: lifted by a tenth of its depth
    chain.collider.ground = Vec4_Set(0, -100, 0, 1);
    chain.collider.bounce = 0.5f;
    // The return value is the number of planes held, here the first. The normal has length 2 and
    // the expected places are those of a unit normal, so its length must not scale the push.
    EXPECT_EQ(chain.AddPlane(Vec4_Set(0, 0, 0, 1), Vec4_Set(2, 0, 0, 0)), 1);
    p = Vec4_Set(-0.2f, 0, 0, 1);
    q = Vec4_Set(-0.1f, 0, 0, 1);
    chain.collider.Project(&p, &q);
    EXPECT_NEAR(X(p), 0.1f, 1e-6f);
    // The previous place moves as well, from -0.1 to 0, so the velocity turns from -0.1 into the
    // plane to +0.1 out of it. Were it left alone, the push itself would be added to the speed.
    EXPECT_NEAR(X(q), 0.0f, 1e-6f);
}

// Follows one chain through falling asleep, being held, waking by a push, sleeping again and
// waking by its anchor. The frame counter runs on through both loops, and its limits keep a chain
// that never sleeps from hanging the test.
TEST(ChainSimulationTest, SleepsAfterHalfASecondAndWakesOnVelocity) {
    auto chain = MakeChain(6, Vec4_Set(0, 2, 0, 1), true);
    chain->SetDamping(0.9f, 0.9f);
    Mat44 offset = Mat44_Identity();
    offset.r[3] = Vec4_Set(0, 2, 0, 1);
    chain->SetAnchor(5, 0, 0, offset);
    int frames = 0;
    while (chain->asleep == 0 && frames < 600) {
        chain->Update(1.0f / 60.0f);
        ++frames;
    }
    ASSERT_EQ(chain->asleep, 1);
    // Thirty frames at 60 Hz are the half second of rest that has to pass first.
    EXPECT_GT(frames, 30);
    const Vec4 held = chain->points[0].position;
    chain->Update(1.0f / 60.0f);
    // A sleeping chain skips its motion, so the place is exactly the held one.
    EXPECT_EQ(X(chain->points[0].position), X(held));
    chain->ApplyVelocity(Vec4_Set(0.05f, 0, 0, 0), 0, 5, 0.5f);
    // Checked before the next Update: ApplyVelocity itself has to clear the sleep, since a
    // sleeping chain would not act on the new velocity.
    EXPECT_EQ(chain->asleep, 0);
    chain->Update(1.0f / 60.0f);
    EXPECT_GT(X(chain->points[0].position), X(held));
    // Asleep again, its anchor's object moves: the chain wakes and its top link follows.
    while (chain->asleep == 0 && frames < 1200) {
        chain->Update(1.0f / 60.0f);
        ++frames;
    }
    ASSERT_EQ(chain->asleep, 1);
    // Written straight into the anchor, without SetAnchor, so nothing tells the chain about it.
    // Update has to look at its anchors even while asleep.
    chain->anchors[0].offset.r[3] = Vec4_Set(0, 3, 0, 1);
    chain->Update(1.0f / 60.0f);
    EXPECT_EQ(chain->asleep, 0);
    EXPECT_FLOAT_EQ(Y(chain->points[5].position), 3.0f);

    auto awake = MakeChain(2, Vec4_Set(0, 0, 0, 1), true);
    awake->maySleep = 0;
    // Two seconds, four times what the other chain needs, with sleeping forbidden.
    for (int i = 0; i < 120; ++i) awake->Update(1.0f / 60.0f);
    EXPECT_EQ(awake->asleep, 0);
}

// Counts over the limit are cut or refused: 250 points become 200, the fifth anchor and the fifth
// cylinder answer false, and grabbing point 999 takes the last, 199.
TEST(ChainSimulationTest, LimitsAreRefusedAndEmptyChainsAreHarmless) {
    ChainSimulation chain;
    chain.Init(250, kParams, Vec4_UnitW(), 1.0f, 1.0f);
    EXPECT_EQ(chain.pointCount, 200);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(chain.SetAnchor(i, 0, 0, Mat44_Identity()));
    EXPECT_FALSE(chain.SetAnchor(4, 0, 0, Mat44_Identity()));
    EXPECT_TRUE(chain.SetAnchor(2, 0, 0, Mat44_Identity())); // an update, not a new anchor
    // Valid indices end at 199, so this one is refused for its range, whatever the number of
    // anchors.
    EXPECT_FALSE(chain.SetAnchor(200, 0, 0, Mat44_Identity()));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chain.AddPlane(Vec4_UnitW(), Vec4_UnitY()), i + 1);
    // A refused plane answers with the unchanged count. The fourth and the fifth call both return
    // 4, so a caller must compare with the count before the call to see a refusal.
    EXPECT_EQ(chain.AddPlane(Vec4_UnitW(), Vec4_UnitY()), 4);
    const ChainCylinder c{0, Vec4_UnitW(), 1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(chain.AddCylinder(c));
    EXPECT_FALSE(chain.AddCylinder(c));
    EXPECT_EQ(chain.SetGrab(true, Vec4_UnitW(), 999), 199);
    // Both ends lie outside the chain. The call has no result to check; it must just stay within
    // the points.
    chain.ApplyVelocity(Vec4_UnitX(), -5, 900, 0.5f);
    chain.RemoveAnchor(0);
    EXPECT_EQ(chain.anchorCount, 3);
    // Slots 0 to 3 held points 0 to 3. Removing the first moves the last into its place, so a slot
    // number kept across a removal may stand for another anchor.
    EXPECT_EQ(chain.anchors[0].pointIndex, 3);

    ChainSimulation empty;
    empty.Init(0, kParams, Vec4_UnitW(), 1.0f, 1.0f);
    // A stale end beyond the last point. Update has to bring it back to 0 before using it as a
    // loop bound.
    empty.activeEnd = 5;
    empty.Update(1.0f / 60.0f);
    EXPECT_EQ(empty.activeEnd, 0);
    EXPECT_EQ(empty.GetChainLength(), 0.0f);
    Vec4 quarters[5];
    empty.GetQuarterPoints(quarters);
    // With no points there is nothing to draw, so the null sink is never needed. The model pointer
    // is just some address that is not null.
    empty.Draw(&empty, nullptr, nullptr);
    EXPECT_EQ(empty.renderPointCount, 0);
}

// Point 0 rests 0.1 below the anchored point, inside the link's length, and gravity is off.
// Whatever moves it later comes through the link.
TEST(ChainSimulationTest, AnAnchorMovedBetweenFramesSlidesAcrossTheSubstepsAndTranslateKeepsVelocity) {
    auto chain = MakeChain(2, Vec4_Set(0, 5, 0, 1));
    chain->gravityScale = 0.0f;
    Mat44 offset = Mat44_Identity();
    offset.r[3] = Vec4_Set(0, 5, 0, 1);
    ASSERT_TRUE(chain->SetAnchor(1, 0, 0, offset));
    chain->points[0].position = chain->points[0].previous = Vec4_Set(0, 5 - 0.1f, 0, 1);
    // The first frame gives the anchor its last world position; the velocity of the next frame is
    // measured from there.
    chain->Update(1.0f / 60.0f);
    // The anchor jumps 0.3 along x: the anchored point ends there, its velocity taken as the jump.
    chain->anchors[0].offset.r[3] = Vec4_Set(0.3f, 5, 0, 1);
    chain->Update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(X(chain->points[1].position), 0.3f);
    // The velocity is the move over one frame, not per second: 0.3, where a speed per second would
    // be 18.
    EXPECT_FLOAT_EQ(X(chain->anchors[0].velocity), 0.3f);
    EXPECT_GT(X(chain->points[0].position), 0.0f) << "the free point was pulled along";
    // A reset velocity takes the next jump as none.
    chain->ResetAnchorVelocities();
    chain->anchors[0].offset.r[3] = Vec4_Set(0.6f, 5, 0, 1);
    chain->Update(1.0f / 60.0f);
    // The anchor still moves from 0.3 to 0.6. The reset drops the place it is compared with, so
    // the move is not taken as speed, as wanted after a teleport.
    EXPECT_EQ(X(chain->anchors[0].velocity), 0.0f);

    // A teleport moves points and anchors alike and keeps each point's velocity.
    const Vec4 v0 = Vec4_Sub(chain->points[0].position, chain->points[0].previous);
    chain->Translate(Vec4_Set(10, 0, 0, 0));
    const Vec4 v1 = Vec4_Sub(chain->points[0].position, chain->points[0].previous);
    EXPECT_FLOAT_EQ(X(v1), X(v0));
    // The anchor was last at 0.6, plus 10. Were this place not shifted, an object teleported along
    // with the chain would seem to have moved 10 in a frame.
    EXPECT_FLOAT_EQ(X(chain->anchors[0].lastWorldPosition), 10.6f);

    // ApplyVelocity walks down from `from`, scaling by the falloff per point, `to` left out.
    auto rope = MakeChain(5, Vec4_Zero());
    rope->ApplyVelocity(Vec4_Set(1, 0, 0, 0), 3, 0, 0.5f);
    const float expected[] = {0.0f, 0.25f, 0.5f, 1.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(X(Vec4_Sub(rope->points[i].position, rope->points[i].previous)), expected[i]) << i;
}

// Each point's x is its own index, so the value read back tells which point it was copied from.
TEST(ChainSimulationTest, SetRangesCopiesStowedPoints) {
    auto chain = MakeChain(10, Vec4_UnitW());
    for (int i = 0; i < 10; ++i)
        chain->points[i].position = chain->points[i].previous = Vec4_Set(float(i), 0, 0, 1);
    chain->SetRanges(0, 6);
    chain->SetRanges(3, 2); // activeStart back to 2: points 2..5 take point 6, then 0..2 take point 0
    for (int i = 3; i < 6; ++i) EXPECT_EQ(X(chain->points[i].position), 6.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(X(chain->points[i].position), 0.0f);
    // The link matrices are copied along with the points; a stowed link would otherwise be drawn
    // at its old place.
    EXPECT_EQ(X(chain->linkMatrices[3].r[3]), 6.0f);
    chain->SetRanges(-4, 99);
    EXPECT_EQ(chain->leadEnd, 0);
    // Both arguments are clamped to the chain: -4 becomes 0 and 99 becomes the point count, 10.
    EXPECT_EQ(chain->activeStart, 10);
}

// Shaping

const ThrowCurveShape kPlainShape{0.5f, 0.2f, 1.0f, 0.0f};

// Laid points are held for one frame. LayThrowCurve ends the simulated part at the first laid
// point and marks the laid ones by a negative w, and the next Update gives them back. A curve that
// should last must be laid again before each Update.
TEST(ChainShapingTest, ThrowCurveLaysKinematicPointsForOneFrame) {
    auto chain = MakeChain(20, Vec4_Set(0, 1, 0, 1));
    Vec4 tangent;
    // Too few points left to lay: only the reference flag and the tangent change.
    EXPECT_FALSE(chain->LayThrowCurve(0.016f, 17, Vec4_Set(0, 1, 0, 1), Vec4_Set(3, 1, 0, 1), Vec4_Zero(),
                                      kPlainShape, &tangent));
    EXPECT_EQ(chain->forceAlternateReference, 1);
    EXPECT_EQ(chain->activeEnd, 20);
    EXPECT_EQ(chain->throwCurveCount, 0);

    const Vec4 start = Vec4_Set(0, 1, 0, 1), end = Vec4_Set(3, 1, 0, 1);
    ASSERT_TRUE(chain->LayThrowCurve(0.016f, 5, start, end, Vec4_Zero(), kPlainShape, &tangent));
    // Points 5 to 19 are on the curve, the first at its start and the last at its end, and 0 to 4
    // remain simulated.
    EXPECT_EQ(chain->activeEnd, 5);
    EXPECT_NEAR(X(tangent), 1.0f, 1e-3f);
    EXPECT_NEAR(Dist(chain->points[5].position, start), 0.0f, 1e-5f);
    EXPECT_NEAR(Dist(chain->points[19].position, end), 0.0f, 1e-4f);
    // First frame: no velocity; the laid points are kinematic.
    for (int i = 5; i < 20; ++i) {
        EXPECT_NEAR(Dist(chain->points[i].position, chain->points[i].previous), 0.0f, 1e-5f) << i;
        EXPECT_LT(Vec4_GetW(chain->points[i].previous), 0.0f);
    }
    const Vec4 laid = chain->points[10].position;
    chain->Update(1.0f / 60.0f);
    EXPECT_EQ(Dist(chain->points[10].position, laid), 0.0f); // left alone by the step
    EXPECT_EQ(chain->activeEnd, 20);
    EXPECT_EQ(Vec4_GetW(chain->points[10].previous), 1.0f);
    EXPECT_EQ(chain->throwCurveLaid, 0);

    // Two frames in a row: the move is carried as velocity.
    chain->LayThrowCurve(0.016f, 5, start, end, Vec4_Zero(), kPlainShape, &tangent);
    chain->LayThrowCurve(0.016f, 5, start, Vec4_Set(3, 2, 0, 1), Vec4_Zero(), kPlainShape, &tangent);
    // The curve's end rose from y = 1 to 2 between the two calls, so the last point carries a
    // velocity of about 1.
    EXPECT_GT(Dist(chain->points[19].position, chain->points[19].previous), 0.5f);
}

// A strong pull downward would take the whole curve below the floor at 0.5. The inner two control
// points are raised to it, while the ends stay at 0, where the caller put them.
TEST(ChainShapingTest, ThrowCurveInnerControlPointsStayAboveTheFloor) {
    auto chain = MakeChain(20, Vec4_UnitW());
    chain->floorHeight = 0.5f;
    Vec4 tangent;
    ASSERT_TRUE(chain->LayThrowCurve(0.0f, 0, Vec4_Set(0, 0, 0, 1), Vec4_Set(4, 0, 0, 1),
                                     Vec4_Set(0, -100, 0, 0), kPlainShape, &tangent));
    Vec4 control[4];
    ASSERT_EQ(chain->GetThrowCurveControlPoints(control, 64), 4);
    EXPECT_EQ(Y(control[0]), 0.0f);
    EXPECT_EQ(Y(control[1]), 0.5f);
    EXPECT_EQ(Y(control[2]), 0.5f);
    EXPECT_EQ(Y(control[3]), 0.0f);
}

// Ten segments of length 1 at a spacing of 0.25 take 10 / 0.25 = 40 points, and points 40 to 59
// are gathered at the end, x = 10. Weight 0.5 leaves the first 40 where they were, at z = 5, and
// weight 1 puts them on the line.
TEST(ChainShapingTest, SplineWeightsDecideWhatIsLaid) {
    Vec4 polyline[11];
    float lengths[10];
    for (int i = 0; i < 11; ++i) polyline[i] = Vec4_Set(float(i), 3, 0, 1);
    for (int k = 0; k < 10; ++k) {
        Vec4 c[4];
        lengths[k] = ChainSimulation::BuildPolylineSegment(polyline, k, c);
    }
    for (float weight : {0.5f, 1.0f}) {
        float weights[11];
        for (float& w : weights) w = weight;
        auto chain = MakeChain(60, Vec4_Set(0, 0, 5, 1));
        chain->LayAlongSpline(polyline, lengths, weights, 0.25f, false);
        if (weight == 0.5f) {
            // The first 40 points lie on the ten segments and stay put; the rest go to the end.
            for (int i = 0; i < 40; ++i) EXPECT_EQ(Vec4_GetZ(chain->points[i].position), 5.0f) << i;
        } else {
            for (int i = 0; i < 40; ++i) {
                EXPECT_NEAR(Y(chain->points[i].position), 3.0f, 1e-4f) << i;
                EXPECT_NEAR(Vec4_GetZ(chain->points[i].position), 0.0f, 1e-4f) << i;
                EXPECT_LT(Vec4_GetW(chain->points[i].previous), 0.0f);
            }
            EXPECT_NEAR(X(chain->points[1].position) - X(chain->points[0].position), 0.25f, 0.02f);
        }
        EXPECT_EQ(X(chain->points[59].position), 10.0f);
        // Four control points for each of the ten segments, whatever the weight.
        EXPECT_EQ(chain->splineControlCount, 40);
    }
}

// Tautness is the distance between the ends against the full length of ten links, 1.3. The zigzag
// spans 1.2 of it and is pulled straight over several calls; the slack chain spans 0.5 and is not
// touched.
TEST(ChainShapingTest, StraightenPullsATautChainOntoItsLine) {
    auto chain = MakeChain(11, Vec4_UnitW());
    chain->straightenEnabled = 1;
    for (int i = 0; i < 11; ++i)
        chain->points[i].position = Vec4_Set(0.12f * i, i % 2 == 0 ? 0.0f : 0.03f, 0, 1);
    bool taut = false;
    for (int i = 0; i < 200 && !taut; ++i) taut = chain->Straighten(1.0f / 60.0f);
    EXPECT_TRUE(taut);
    // Point 5 has an odd index, so it started 0.03 off the line.
    EXPECT_NEAR(Y(chain->points[5].position), 0.0f, 1e-3f);
    // A slack chain is left as it is.
    auto slack = MakeChain(11, Vec4_UnitW());
    slack->straightenEnabled = 1;
    slack->points[10].position = Vec4_Set(0.5f, 0, 0, 1);
    slack->points[5].position = Vec4_Set(0.2f, 0.4f, 0, 1);
    EXPECT_FALSE(slack->Straighten(1.0f / 60.0f));
    EXPECT_EQ(Y(slack->points[5].position), 0.4f);
}

// Drawing

struct RecordingSink : ChainLinkSink {
    std::vector<ChainPass> passes{{0, 1, kChainLinkCallFlags}, {1, 1, kChainShadowFlags}};
    int culledFrom = 1 << 30;
    int seen = 0;
    std::vector<Mat44> drawn;
    std::vector<bool> uniforms, shadows;
    std::vector<float> values;
    int ends = 0;
    int32_t FramePasses(const ChainPass** out) override {
        *out = passes.data();
        return static_cast<int32_t>(passes.size());
    }
    // Counts the questions, not the links: with `culledFrom` at 2 the first two are answered with
    // false and the later ones with true. The count runs on over further draws.
    bool IsCulled(const void*, const Mat44&, uint64_t) override { return seen++ >= culledFrom; }
    void DrawLink(const void*, bool shadow, const Mat44& m, const Mat44&, float value, bool uniform,
                  const ChainAcceptedPasses&) override {
        drawn.push_back(m);
        uniforms.push_back(uniform);
        shadows.push_back(shadow);
        values.push_back(value);
    }
    void EndLinks(const void*, bool, bool, const ChainAcceptedPasses&) override { ++ends; }
};

// A pass needs a matching kind bit, at least one flag the call takes and none of the rejected
// flags. 0x800 or 0x001 alone is enough for the normal call, but 0x801 with 0x8 added fails, so a
// rejected flag outweighs the others.
TEST(ChainDrawingTest, PassFilterTakesTheKindBitAndTheCallsFlags) {
    struct Case {
        ChainPass pass;
        bool alternate, shadowCall, shadowFlag, accepted;
    } cases[] = {
        {{0, 1, 0x800}, false, false, false, true}, // the link model's call flag
        {{0, 1, 0x001}, false, false, false, true},
        {{0, 4, 0x801}, false, false, false, false}, // alternate kind off: bit 1 needed
        {{0, 4, 0x801}, true, false, false, true},
        {{0, 1, 0x801 | 0x8}, false, false, false, false}, // a rejected flag
        {{0, 1, 0x801 | 0x100000}, false, false, false, false},
        {{0, 1, 0x801}, false, true, false, false}, // the shadow call takes only 4
        {{0, 1, 0x004}, false, true, false, true},
        {{0, 1, 0x004}, false, false, true, true}, // a chain with its shadow flag
        {{0, 1, 0x004}, false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChainPass_Accepts(c.pass, c.alternate, c.shadowCall, c.shadowFlag), c.accepted)
            << std::hex << c.pass.kindMask << " " << c.pass.flags << " " << c.alternate << c.shadowCall
            << c.shadowFlag;
}

float Dot(Vec4 a, Vec4 b) {
    return X(Vec4_Dot3(a, b));
}

// Sets the positions but leaves `previous` at the origin. That is fine for drawing, but an Update
// would read the difference as a huge velocity.
std::unique_ptr<ChainSimulation> StraightChain(int32_t count) {
    auto chain = MakeChain(count, Vec4_UnitW());
    for (int i = 0; i < count; ++i) chain->points[i].position = Vec4_Set(0.13f * i, 1, 0, 1);
    return chain;
}

// Render points run from the chain's last point, the tip, to point 0. Ten of them make nine links,
// and a link's r[2] lies along the chain while r[0] shows its turn about it.
TEST(ChainDrawingTest, LinksAlternateAQuarterTurnAlongTheChain) {
    auto chain = StraightChain(10);
    RecordingSink sink;
    int model = 0;
    chain->Draw(&model, nullptr, &sink);
    ASSERT_EQ(chain->renderPointCount, 10);
    ASSERT_EQ(sink.drawn.size(), 9u);
    // Link 1's frame before any quarter turn, built from the same two render points and the same
    // flip slot, as the reference for links 0 and 1.
    const Mat44 plain0 = chain->BuildLinkFrame(chain->renderPoints[1], chain->renderPoints[2], 1);
    for (size_t l = 0; l + 1 < sink.drawn.size(); ++l) {
        const Mat44& a = sink.drawn[l];
        const Mat44& b = sink.drawn[l + 1];
        EXPECT_NEAR(std::fabs(Dot(a.r[2], Vec4_UnitX())), 1.0f, 1e-5f); // along the chain
        EXPECT_NEAR(Dot(a.r[0], b.r[0]), 0.0f, 1e-5f) << l;             // neighbours perpendicular
    }
    // Link 1 keeps its frame, link 0 is the turned one.
    EXPECT_NEAR(Dot(sink.drawn[1].r[0], plain0.r[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(sink.drawn[0].r[0], plain0.r[0]), 0.0f, 1e-5f);
    // A quarter turn about the chain takes the frame's r[1] to where r[0] was.
    EXPECT_NEAR(Dot(sink.drawn[0].r[0], plain0.r[1]), 1.0f, 1e-5f);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_TRUE(sink.uniforms[0]);
    // Link 0 mirrors its point away from the next one.
    EXPECT_NEAR(
        Dist(sink.drawn[0].r[3], Vec4_Sub(Vec4_Scale(chain->renderPoints[1], 2.0f), chain->renderPoints[2])),
        0.0f, 1e-5f);
}

// The reference is useless when the link runs along it. The limit lies between 2° and 5°: the
// first sets the flag, the second does not.
TEST(ChainDrawingTest, ALinkAlongTheReferenceFlipsItForTheNextFrame) {
    ChainSimulation chain;
    chain.ResetLinkFlips();
    // Cleared by hand, so that the 1 found later was written by BuildLinkFrame and not left by the
    // reset.
    chain.linkFlipFlags[3] = 0;
    // 2° from +Y: up A is used and flagged.
    const float a = 2.0f * 3.14159265f / 180.0f;
    const Mat44 m = chain.BuildLinkFrame(Vec4_UnitW(), Vec4_Set(std::sin(a), std::cos(a), 0, 1), 3);
    EXPECT_EQ(chain.linkFlipFlags[3], 1);
    // Near the reference a cross product is as short as sin 2° = 0.035, so the axis has to be
    // brought back to unit length.
    EXPECT_NEAR(X(Vec4_Length3(m.r[0])), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(m.r[0], m.r[2]), 0.0f, 1e-5f);
    // 5° off: no flip.
    chain.linkFlipFlags[4] = 0;
    const float b = 5.0f * 3.14159265f / 180.0f;
    chain.BuildLinkFrame(Vec4_UnitW(), Vec4_Set(std::sin(b), std::cos(b), 0, 1), 4);
    EXPECT_EQ(chain.linkFlipFlags[4], 0);
    // A link of no length still gets a valid frame.
    const Mat44 z = chain.BuildLinkFrame(Vec4_UnitW(), Vec4_UnitW(), 5);
    EXPECT_TRUE(Mat44_IsFinite(z));
}

// A view keeps a sphere whose plane distance is not below minus its radius. At x = 5 the left view
// gives -5, beyond -0.5; at x = 0.4 it gives -0.4 and the link stays. One accepting view is
// enough.
TEST(ChainDrawingTest, ALinkIsCulledOnlyWhenNoViewAcceptsIt) {
    Frustum left{}, right{};
    left.planes[0] = Vec4_Set(-1, 0, 0, 0); // keeps x <= 0
    left.count = 1;
    right.planes[0] = Vec4_Set(1, 0, 0, 0); // keeps x >= 0
    right.count = 1;
    Frustum open{};
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(5, 0, 0, 1);
    const Frustum onlyLeft[] = {left};
    const Frustum both[] = {left, right};
    const Frustum none[] = {open};
    EXPECT_TRUE(ChainSimulation::IsCulled(m, Vec4_Zero(), 0.5f, onlyLeft, 1));
    EXPECT_FALSE(ChainSimulation::IsCulled(m, Vec4_Zero(), 0.5f, both, 2));
    EXPECT_FALSE(ChainSimulation::IsCulled(m, Vec4_Zero(), 0.5f, none, 1)) << "a view without planes";
    EXPECT_TRUE(ChainSimulation::IsCulled(m, Vec4_Zero(), 0.5f, nullptr, 0)) << "no views";
    // The radius reaches across the plane: touching keeps it.
    m.r[3] = Vec4_Set(0.4f, 0, 0, 1);
    EXPECT_FALSE(ChainSimulation::IsCulled(m, Vec4_Zero(), 0.5f, onlyLeft, 1));
    // The sphere's centre is in the model's space.
    m.r[3] = Vec4_Set(0, 0, 0, 1);
    EXPECT_TRUE(ChainSimulation::IsCulled(m, Vec4_Set(2, 0, 0, 1), 0.5f, onlyLeft, 1));
}

TEST(ChainDrawingTest, PassesParametersAndCulling) {
    int model = 0;
    {
        // No pass takes the links: nothing drawn, stored matrices untouched.
        auto chain = StraightChain(6);
        RecordingSink sink;
        // The first pass has a rejected flag and the second has kind bit 2, which the chain does
        // not draw with.
        sink.passes = {{0, 1, 0x801 | 0x40000}, {0, 2, 0x801}};
        chain->Draw(&model, &model, &sink);
        EXPECT_TRUE(sink.drawn.empty());
        EXPECT_TRUE(Mat44_IsIdentity(chain->linkMatrices[2]));
    }
    {
        // Different parameters: links one by one; the curve-less band picks the alternate tail.
        auto chain = StraightChain(6);
        chain->useLinkParamPair = 1;
        const float params[4] = {0.8f, 0.2f, 0.0f, 0.5f};
        chain->SetLinkParams(params, nullptr);
        RecordingSink sink;
        chain->Draw(&model, nullptr, &sink);
        ASSERT_EQ(sink.drawn.size(), 5u);
        EXPECT_FALSE(sink.uniforms[0]);
        EXPECT_FLOAT_EQ(sink.values[0], 0.8f); // t = 1
        // With five links t falls by a fifth per link, from 1 at link 0 to 0.2 at link 4. A linear
        // blend of 0.2 and 0.8 would give 0.32 there, so the value is picked, not mixed.
        EXPECT_FLOAT_EQ(sink.values[4], 0.2f); // t = 0.2
    }
    {
        // Culled links are not drawn but keep their matrix current; the shadow call draws too.
        auto chain = StraightChain(6);
        RecordingSink sink;
        sink.culledFrom = 2;
        chain->Draw(&model, nullptr, &sink);
        EXPECT_EQ(sink.drawn.size(), 2u);
        // The matrix must be stored before the culling test, or a link coming back into view would
        // have an old one.
        EXPECT_FALSE(Mat44_IsIdentity(chain->linkMatrices[4]));
        RecordingSink both;
        chain->Draw(&model, &model, &both);
        ASSERT_EQ(both.drawn.size(), 10u);
        EXPECT_FALSE(both.shadows[4]);
        // Five links in two calls, the normal one first: entry 4 is its last link and entry 5 the
        // first of the shadow call.
        EXPECT_TRUE(both.shadows[5]);
    }
    {
        // Two render points: the single link mirrors away from the tip.
        auto chain = StraightChain(2);
        RecordingSink sink;
        chain->Draw(&model, nullptr, &sink);
        ASSERT_EQ(sink.drawn.size(), 1u);
        // There is no third point to mirror away from, so the tip at 0.13 takes its part: 2 * 0 -
        // 0.13 = -0.13.
        EXPECT_NEAR(X(sink.drawn[0].r[3]), -0.13f, 1e-5f);
    }
}

// The drawn links are spaced along the chain's line and need not match its points one to one. A
// length of 1 holds 1 / 0.13 = 7.7 links, so 8 render points, or 9 with one for the rest.
TEST(ChainDrawingTest, ResamplingSpacesLinksFromTheTip) {
    auto chain = MakeChain(3, Vec4_UnitW());
    chain->points[0].position = Vec4_Set(0, 0, 0, 1);
    chain->points[1].position = Vec4_Set(0.01f, 0, 0, 1); // closer than the minimum to the next: skipped
    chain->points[2].position = Vec4_Set(1.0f, 0, 0, 1);
    RecordingSink sink;
    int model = 0;
    chain->Draw(&model, nullptr, &sink);
    EXPECT_EQ(X(chain->renderPoints[0]), 1.0f);
    for (int i = 1; i < chain->renderPointCount; ++i)
        EXPECT_LE(Dist(chain->renderPoints[i], chain->renderPoints[i - 1]), 0.14f);
    EXPECT_GE(chain->renderPointCount, 8);
    EXPECT_LE(chain->renderPointCount, 9);
}

// Steps by 1 percent across twelve powers of ten, since the error of such an approximation depends
// on where x lies between powers of two. A positive result for 0 lets callers divide by it.
TEST(ChainSimulationTest, FastSquareRootStaysClose) {
    float worst = 0.0f;
    for (float x = 1e-6f; x < 1e6f; x *= 1.01f)
        worst = std::max(worst, std::fabs(ChainFastSqrt(x) / std::sqrt(x) - 1.0f));
    EXPECT_LT(worst, 0.07f);
    EXPECT_GT(ChainFastSqrt(0.0f), 0.0f);
}

} // namespace
