/*
 * Checks where markers end up on screen: the clipping of a projected point to the screen's edge,
 * the choice between icon and arrow, and the matrices written to the objects. The clip tests call
 * the clipper directly with the default tuning, which is global and so is set at their start. The
 * others store a definition, create an entry from it and place that entry against an anchor, then
 * read its visibility bytes and the fake object's matrix. The view looks along negative z, so an
 * anchor with positive z is behind it.
 */
#include "ui/world/tests/world_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace mpicon;

using namespace worldtest;

namespace {

class Placement : public WorldTest {
protected:
    // The definition has to be stored before the entry is added, because the entry is created by
    // looking up its key. Tests with several entries pass separate keys; a reused key would
    // overwrite the definition.
    UIMarkerEntry* Entry(const tMPIcon& d, uint64_t key = 1) {
        world.defs[key] = d;
        UIMarkerEntry* e = UIMarkerElement_AddEntry(Element(), key, 0, kMPIconNoButton);
        EXPECT_NE(e, nullptr);
        return e;
    }
    // The points go in a fixed order, the player first and then the camera. The element passed is
    // the last one in `world.elements`, whichever entry is given.
    void Place(UIMarkerEntry* e, Vec4 anchor) {
        const Vec4 points[2] = {world.player, world.cameraPoint};
        MarkerPlacement_PlaceEntry(world.elements.back(), e, anchor, points);
    }
    // Positions sit in the fourth row of the matrix, so `r[3]` holds the translation.
    static float X(const FakeObject* o) { return Vec4_GetX(o->local.r[3]); }
    static float Y(const FakeObject* o) { return Vec4_GetY(o->local.r[3]); }
};

// Both ways through the clipper, with the screen range and without, must agree under default
// tuning. The points are one inside, one past the right edge, one below (-4 against a w of 2) and
// one above.
TEST(MarkerClip, TheDefaultScreenRangeClipsLikeTheFullScreen) {
    UI_FrameState().tuning = UiMarkerTuning{};
    const Vec4 points[] = {Vec4_Set(0.5f, 0.2f, 0.1f, 1), Vec4_Set(3, 0.5f, 0.2f, 1),
                           Vec4_Set(-2, -4, 0.5f, 2), Vec4_Set(0.1f, 9, 0.3f, 1)};
    for (const Vec4& p : points) {
        // Each call gets its own copy of the point and of the reference, since both are passed by
        // pointer and the point is changed in place.
        Vec4 a = p, b = p, ra = Vec4_Set(0, 0, 0.5f, 1), rb = ra;
        ASSERT_TRUE(MarkerPlacement_ClipToScreen(&a, &ra, true));
        ASSERT_TRUE(MarkerPlacement_ClipToScreen(&b, &rb, false));
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Vec4_GetLane(a, i), Vec4_GetLane(b, i));
        EXPECT_LE(std::fabs(Vec4_GetX(a)), 1.0f);
        EXPECT_LE(std::fabs(Vec4_GetY(a)), 1.0f);
    }
    Vec4 inside = Vec4_Set(0.2f, 0.4f, 0.2f, 2), ref = Vec4_Set(0, 0, 0.5f, 1);
    const Vec4 before = inside;
    ASSERT_TRUE(MarkerPlacement_ClipToScreen(&inside, &ref, true));
    // All four lanes must compare equal, hence the mask 0xF. The point isn't even divided by its w
    // of 2.
    EXPECT_EQ(_mm_movemask_ps(_mm_cmpeq_ps(inside.m, before.m)), 0xF) << "an inside point is left as it was";
}

TEST(MarkerClip, PointsOnAnEdgeStayAndPointsJustPastItAreClippedToIt) {
    UI_FrameState().tuning = UiMarkerTuning{};
    // The next float above 3 is the smallest step past the edge, so a test with the wrong
    // comparison, or with a tolerance, would show here.
    const float w = 3.0f, past = std::nextafter(w, 4.0f);
    // A point is inside while x and y lie between -w and w and z is not below -w, edges included.
    // The last row is close to a corner and stays, because default tuning doesn't round corners.
    const struct {
        float x, y, z;
        bool stays;
    } cases[] = {{w, 0, 0, true},
                 {-w, 0, 0, true},
                 {0, w, 0, true},
                 {0, -w, 0, true},
                 {0, 0, -w, true},
                 {past, 0, 0, false},
                 {-past, 0, 0, false},
                 {0, past, 0, false},
                 {0, -past, 0, false},
                 {0, 0, -past, false},
                 {w * 0.999f, w * 0.999f, 0, true}};
    for (const auto& c : cases) {
        Vec4 point = Vec4_Set(c.x, c.y, c.z, w), ref = Vec4_Set(0, 0, 0.5f, 1);
        const Vec4 before = point;
        ASSERT_TRUE(MarkerPlacement_ClipToScreen(&point, &ref, true)) << c.x << " " << c.y << " " << c.z;
        const bool same = _mm_movemask_ps(_mm_cmpeq_ps(point.m, before.m)) == 0xF;
        EXPECT_EQ(same, c.stays) << c.x << " " << c.y << " " << c.z;
        if (!c.stays) {
            // A clipped point comes back divided through, with w = 1, while an untouched one keeps
            // its w of 3.
            EXPECT_EQ(Vec4_GetW(point), 1.0f);
            EXPECT_LE(std::fabs(Vec4_GetX(point)), 1.0f);
            EXPECT_LE(std::fabs(Vec4_GetY(point)), 1.0f);
            EXPECT_GE(Vec4_GetZ(point), -1.0f);
        }
    }
}

// With w = -2 a plain division would turn x = 0.3 into -0.15 and put the marker on the wrong side.
// The result has to keep the sign of x and lie on the bottom edge, y = -1.
TEST(MarkerClip, ABehindPointLandsOnTheBottomEdgeOnItsSideAndRoundedCornersPullIn) {
    UI_FrameState().tuning = UiMarkerTuning{};
    Vec4 behind = Vec4_Set(0.3f, 0.5f, 0.2f, -2), ref = Vec4_Set(0, 0, 0.5f, 1);
    ASSERT_TRUE(MarkerPlacement_ClipToScreen(&behind, &ref, false));
    EXPECT_NEAR(Vec4_GetY(behind), -1.0f, 1e-5f);
    EXPECT_GT(Vec4_GetX(behind), 0.0f);
    Vec4 left = Vec4_Set(-0.3f, 0.5f, 0.2f, -2);
    ref = Vec4_Set(0, 0, 0.5f, 1);
    ASSERT_TRUE(MarkerPlacement_ClipToScreen(&left, &ref, false));
    EXPECT_LT(Vec4_GetX(left), 0.0f);
    Vec4 nowhere = Vec4_Set(1, 1, 1, 1), flat = Vec4_Set(0, 0, 0, 0);
    EXPECT_FALSE(MarkerPlacement_ClipToScreen(&nowhere, &flat, false)) << "a reference without depth";

    UiMarkerTuning& t = UI_FrameState().tuning;
    t.cornerRadius = 0.1f; // r = 0.2 in clip units
    Vec4 corner = Vec4_Set(5, 5, 0.2f, 1);
    ref = Vec4_Set(0, 0, 0.2f, 1);
    ASSERT_TRUE(MarkerPlacement_ClipToScreen(&corner, &ref, true));
    // The clip range is 2 wide, so a radius of 0.1 of the screen is 0.2 here and the arc's centre
    // lies at 1 - 0.2 = 0.8 on both axes. The point (5, 5) is pulled along the diagonal to about
    // 0.941, 0.941, not to the corner at 1, 1.
    const float dx = Vec4_GetX(corner) - 0.8f, dy = Vec4_GetY(corner) - 0.8f;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 0.2f, 1e-4f) << "on the arc of the top right corner";
    // The tuning is shared by all tests of the program, so the rounded corner must not stay
    // behind.
    t = UiMarkerTuning{};
}

// The threshold of 10 is held against the player's distance from the camera, not the anchor's from
// the player. The anchor is one unit from the player both times, yet the player at 12 units hides
// the icon and at 8 shows it.
TEST_F(Placement, ADistanceThresholdHidesEveryIconWhenThePlayerIsFarFromTheCamera) {
    tMPIcon d = Def();
    d.DistanceThreshold = 10;
    UIMarkerEntry* e = Entry(d);
    world.player = Vec4_Set(0, 0, -12, 1);
    // Taken just before the placement, so that writes made while the entry was created don't
    // count.
    const int placed = Fake(e->iconObject)->placed;
    Place(e, Vec4_Set(0, 0, -13, 1)); // one unit from the player
    EXPECT_EQ(e->onScreenVisible, 0);
    EXPECT_EQ(e->arrowVisible, 0);
    EXPECT_EQ(Fake(e->iconObject)->placed, placed) << "nothing written";
    world.player = Vec4_Set(0, 0, -8, 1);
    Place(e, Vec4_Set(0, 0, -9, 1));
    EXPECT_EQ(e->onScreenVisible, 1);
}

TEST_F(Placement, AWideDisplayWidensIconsAndPushesFixedOnesOutwards) {
    tMPIcon d = Def();
    UIMarkerEntry* plain = Entry(d, 1);
    tMPIcon f = Def();
    f.SetAtFixedScreenspacePosition = 1;
    f.FixedScreenspacePosition[0] = 0x3C00; // x = 1 (clip)
    UIMarkerEntry* fixed = Entry(f, 2);
    Place(plain, Vec4_Set(2, 0, -10, 1));
    Place(fixed, Vec4_Set(0, 0, -10, 1));
    // Kept as numbers because the next placements overwrite the same matrices.
    const float plain16 = X(Fake(plain->iconObject)), fixed16 = X(Fake(fixed->iconObject));
    SetTestView(&world.view, 2520, 1080); // 21:9
    Place(plain, Vec4_Set(2, 0, -10, 1));
    Place(fixed, Vec4_Set(0, 0, -10, 1));
    const float K = world.view.viewHeight * 0.5f;
    // The display's aspect relative to 16:9: 2.3333 x 0.5625 = 1.3125. A projected icon's x is
    // multiplied by it, while a fixed one at clip x = 1 moves out by the difference, 0.3125 x K.
    const float wide = 21.0f / 9.0f * 0.5625f;
    // The test view keeps its horizontal field, so only the fit widens x.
    EXPECT_NEAR(X(Fake(plain->iconObject)), plain16 * wide, 1e-5f);
    EXPECT_NEAR(X(Fake(fixed->iconObject)), fixed16 + (wide * K - K), 1e-4f);
    EXPECT_NEAR(wide, 1.3125f, 1e-6f);
}

// What the interface camera draws at an icon's matrix must land where its anchor projects in the
// main view, on a 16:9, a 21:9 and a 4:3 display.
TEST_F(Placement, TheInterfaceProjectionTakesAnIconBackOverItsAnchor) {
    tMPIcon d = Def();
    UIMarkerEntry* e = Entry(d);
    const Vec4 anchors[] = {Vec4_Set(2, 1, -10, 1), Vec4_Set(-3, -1.5f, -6, 1), Vec4_Set(0, 0, -20, 1)};
    for (const float width : {1920.0f, 2520.0f, 1440.0f}) {
        SetTestView(&world.view, width, 1080);
        const Mat44 interface = MarkerPlacement_InterfaceProjection(world.view.viewHeight, world.view.aspect);
        for (const Vec4& anchor : anchors) {
            Place(e, anchor);
            ASSERT_EQ(e->onScreenVisible, 1);
            // Both sides are compared after the division by w, since the two projections give
            // different w for the same spot. The anchor goes straight into the projection because
            // world and view space coincide in the test view.
            const Vec4 clip = Mat44_Transform(anchor, world.view.projection);
            const Vec4 drawn = Mat44_Transform(Fake(e->iconObject)->local.r[3], interface);
            EXPECT_NEAR(Vec4_GetX(drawn) / Vec4_GetW(drawn), Vec4_GetX(clip) / Vec4_GetW(clip), 1e-4f)
                << width;
            EXPECT_NEAR(Vec4_GetY(drawn) / Vec4_GetW(drawn), Vec4_GetY(clip) / Vec4_GetW(clip), 1e-4f)
                << width;
            const float z = Vec4_GetZ(drawn) / Vec4_GetW(drawn);
            EXPECT_TRUE(z >= 0.0f && z <= 1.0f) << "inside the depth range: " << z;
        }
    }
}

TEST_F(Placement, AnOffScreenArrowTrailsItsTargetByFiveDegreesThenTurnsAtItsRate) {
    tMPIcon d = Def();
    d.WhereVis = kBoth;
    UIMarkerEntry* e = Entry(d);
    // A copy, so that the angle can be set and turned here without touching the pooled entry.
    UIMarkerEntry entry = *e;
    MarkerView& v = world.view;
    Mat44 m;
    float scale = 1, alpha = 1;
    entry.arrowAngle = 0;
    // Straight up from the view (t = 90 degrees): a swing of 90 degrees in one frame.
    MarkerPlacement_ArrowTransform(v, Vec4_Set(0, 10, -5, 1), &m, &entry, 5, 1, &scale, &alpha);
    const float target = 3.14159265f / 2;
    // The swing is larger than 5 degrees, so the arrow jumps to 5 degrees (0.08726647 rad) short
    // of the target: 1.5707963 - 0.0872665 = 1.4835298.
    EXPECT_NEAR(entry.arrowAngle, target - 0.08726647f, 1e-5f);
    const float before = entry.arrowAngle;
    MarkerPlacement_ArrowTransform(v, Vec4_Set(0, 10, -5, 1), &m, &entry, 5, 1, &scale, &alpha);
    // The remaining 5 degrees are closed at 10 degrees a second (0.17453294 rad), times the
    // frame's length.
    EXPECT_NEAR(entry.arrowAngle - before, 0.17453294f * world.dt, 1e-6f) << "under 5 degrees: the turn rate";
    EXPECT_EQ(Vec4_GetZ(m.r[3]), 1.0f);

    // The distance counts only between 1.5 and 17: 1 gives the same as 1.5, and 30 the same as 17.
    // Scale and alpha are not limited here and may go below 0.
    struct Case {
        float distance, scale, alpha;
    } cases[] = {{1.0f, 1.5f, 1.9090909f},
                 {1.5f, 1.5f, 1.9090909f},
                 {17.0f, -0.05f, -0.9090909f},
                 {30, -0.05f, -0.9090909f}};
    for (const Case& c : cases) {
        // The two outputs are not reset between cases; equal results for neighbouring rows show
        // that they are written afresh and don't build up.
        MarkerPlacement_ArrowTransform(v, Vec4_Set(0, 10, -5, 1), &m, &entry, c.distance, 1, &scale, &alpha);
        EXPECT_NEAR(scale, c.scale, 1e-5f) << c.distance;
        EXPECT_NEAR(alpha, c.alpha, 1e-4f) << c.distance;
    }
}

// At depth 10 an x of 40 is far outside on either side. With this option the left side hides icon
// and arrow both, and the right side shows the icon at the safety bound.
TEST_F(Placement, IgnoreLeftHidesOffTheLeftAndPinsOffTheRight) {
    tMPIcon d = Def();
    d.WhereVis = kBoth;
    d.OffscreenOptions = kIgnoreLeftPosition;
    UIMarkerEntry* e = Entry(d);
    Place(e, Vec4_Set(-40, 0, -10, 1));
    EXPECT_EQ(e->onScreenVisible, 0);
    EXPECT_EQ(e->arrowVisible, 0);
    Place(e, Vec4_Set(40, 0, -10, 1));
    EXPECT_EQ(e->onScreenVisible, 1);
    const float K = world.view.viewHeight * 0.5f;
    // The bound is stored as a half float in clip units; half the view height turns it into
    // interface units.
    EXPECT_NEAR(X(Fake(e->iconObject)), MPIcon_Half(d.OffscreenSafetyBounds[0]) * K, 1e-5f)
        << "pinned at the safety bound, placed as on screen";
    EXPECT_FLOAT_EQ(Vec4_GetX(Fake(e->iconObject)->local.r[0]), 1) << "not the arrow's rotation";
}

// For the first three kinds the two bytes go together. `kBothArrowOffScreen` is the one that
// separates them: ahead of the view the icon shows without its arrow, behind it both are set.
TEST_F(Placement, OnScreenBehindAndWhereVisDecideTheTwoBytes) {
    struct Case {
        uint8_t where;
        Vec4 anchor;
        uint8_t on, arrow;
    } cases[] = {
        {kOnScreen, Vec4_Set(0, 0, -10, 1), 1, 1},
        {kOnScreen, Vec4_Set(0, 0, 10, 1), 0, 0},
        {kOffScreen, Vec4_Set(0, 0, -10, 1), 0, 0},
        {kOffScreen, Vec4_Set(0, 0, 10, 1), 1, 1},
        {kBoth, Vec4_Set(0, 0, 10, 1), 1, 1},
        {kBothArrowOffScreen, Vec4_Set(0, 0, -10, 1), 1, 0},
        {kBothArrowOffScreen, Vec4_Set(0, 0, 10, 1), 1, 1},
    };
    uint64_t key = 1;
    for (const Case& c : cases) {
        tMPIcon d = Def();
        d.WhereVis = c.where;
        // Each case needs a key of its own, as adding a known key would return the entry of an
        // earlier case.
        UIMarkerEntry* e = Entry(d, ++key);
        Place(e, c.anchor);
        EXPECT_EQ(e->onScreenVisible, c.on) << int(c.where) << " z " << Vec4_GetZ(c.anchor);
        EXPECT_EQ(e->arrowVisible, c.arrow) << int(c.where) << " z " << Vec4_GetZ(c.anchor);
    }
    tMPIcon d = Def();
    UIMarkerEntry* ahead = Entry(d, 99);
    Place(ahead, Vec4_Set(0, 0, -10, 1));
    EXPECT_NEAR(X(Fake(ahead->iconObject)), 0, 1e-5f);
    EXPECT_NEAR(Y(Fake(ahead->iconObject)), 0, 1e-5f) << "straight ahead is the screen centre";
    EXPECT_FLOAT_EQ(ahead->placement[3], 1);
}

// The common entry (no fixed position, scaling, soldier height or distance threshold) has its own
// short way through the placement; asking for a soldier's height where the element has no soldier
// and for photo mode where there is no photo camera sends the same entry through every step and
// the whole output, which must place it alike: on screen, at the edges, off them and behind, for
// each WhereVis, with and without the screen range and the clamp.
TEST_F(Placement, TheCommonEntryIsPlacedAsEveryStepPlacesIt) {
    // The x of 9.9 and the y of 5.55 at depth 10 are the edge cases, 40 at depth 8 is far off to
    // the right, and z = 12 is behind the view.
    const Vec4 anchors[] = {Vec4_Set(0, 0, -10, 1),     Vec4_Set(3, 1.5f, -10, 1), Vec4_Set(9.9f, 0, -10, 1),
                            Vec4_Set(0, 5.55f, -10, 1), Vec4_Set(40, 2, -8, 1),    Vec4_Set(1, 1, 12, 1),
                            Vec4_Set(0, 0, -4.9f, 1)};
    const uint8_t wheres[] = {kOnScreen, kOffScreen, kBoth, kBothArrowOffScreen, 9};
    // One pair of entries throughout, their definitions rewritten for each case; both keep the
    // same history (the arrow's angle).
    world.hasSoldier = false;
    UIMarkerEntry* a = Entry(Def(), 1001);
    UIMarkerEntry* b = Entry(Def(), 1002);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    int compared = 0;
    for (const Vec4& anchor : anchors)
        for (const uint8_t where : wheres)
            for (int variant = 0; variant < 6; ++variant) {
                tMPIcon d = Def();
                d.WhereVis = where;
                // Odd variants use the screen range and even ones don't, so each of the three
                // clamp settings below runs both ways.
                d.UseScreenRangeSettings = variant & 1;
                d.WorldSpaceOffset = 0.25f;
                d.ScreenSpaceOffset = 0.1f;
                tMPIcon every = d;
                every.AddSoldierHeightToOffset = 1;
                every.AvailableInPhotoMode = 1; // no photo camera: the whole output step
                // The entries hold pointers to their definitions, so writing over the stored ones
                // changes both entries without creating them again.
                world.defs[1001] = d;
                world.defs[1002] = every;
                // 0, 1: every entry clipped; 2, 3: off-screen indicators hidden, so no clip; 4, 5:
                // the entry's own clamp.
                a->clampFlag = b->clampFlag = variant >= 4 ? 1 : 0;
                Marker_Switches().hideOffscreenIndicators = variant >= 2;
                // Two frames, because the arrow's angle carries over: the second placement starts
                // from the angle the first one left.
                for (int frame = 0; frame < 2; ++frame) {
                    Place(a, anchor);
                    Place(b, anchor);
                }
                // The switch is global and is put back before the checks, since a failed ASSERT
                // leaves the test at once and would pass it on to the tests that follow.
                Marker_Switches().hideOffscreenIndicators = false;
                const std::string at = std::to_string(Vec4_GetX(anchor)) + " " +
                                       std::to_string(Vec4_GetY(anchor)) + " " +
                                       std::to_string(Vec4_GetZ(anchor)) + " where " + std::to_string(where) +
                                       " variant " + std::to_string(variant);
                ASSERT_EQ(a->onScreenVisible, b->onScreenVisible) << at;
                ASSERT_EQ(a->arrowVisible, b->arrowVisible) << at;
                // Compared byte by byte and not within a tolerance: the short way has to give the
                // very same floats as the long one.
                EXPECT_EQ(std::memcmp(a->placement, b->placement, sizeof a->placement), 0) << at;
                const FakeObject* ia = Fake(a->iconObject);
                const FakeObject* ib = Fake(b->iconObject);
                // Equal counters mean that both ways also wrote, or skipped writing, the icon
                // equally often.
                EXPECT_EQ(ia->placed, ib->placed) << at;
                EXPECT_EQ(std::memcmp(&ia->local, &ib->local, sizeof ia->local), 0) << at;
                EXPECT_EQ(ia->alpha, ib->alpha) << at;
                EXPECT_EQ(a->arrowAngle, b->arrowAngle) << at;
                ++compared;
            }
    // 210 cases; the count proves that the loops ran in full.
    EXPECT_EQ(compared, 7 * 5 * 6);
}

} // namespace
