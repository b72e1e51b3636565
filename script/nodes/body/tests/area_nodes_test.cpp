// The clearing volume and the sonic pushes through the framework on the body double: shape
// tests and depths, push centre and line, the scale ease, eject and suck by impulse or move-to,
// the move stop, the affect and visibility rules, the cone and cylinder of the sonic nodes.
#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "framework/server/svr_client.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_transform.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/motion_state.h"
#include "script/nodes/body/area_nodes.h"
#include "script/nodes/body/tests/body_fixture.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace bodytest {
namespace {

// Takes the array by reference to exactly three elements, so a record field of another size does
// not compile. The records store these vectors as half floats.
void SetHalves(uint16_t (&out)[3], float x, float y, float z) {
    out[0] = HalfFromFloat(x), out[1] = HalfFromFloat(y), out[2] = HalfFromFloat(z);
}

// The plain eject volume that the clearing tests start from and then alter. Centre and edge speed
// are the same, so the lerp over depth gives that speed at every depth and a test can expect an
// exact figure.
ActionClearRadius Cylinder(float radius, float length, float margin, float speed) {
    ActionClearRadius r{};
    r.ClearMode = kClearEject;
    r.ClearShape = kClearCylinder;
    r.Radius = radius;
    r.CylinderLength = length;
    r.PushOutRadius = margin;
    r.SpeedCenter = r.SpeedEdge = speed;
    SetHalves(r.StartScale, 1, 1, 1);
    return r;
}

class ClearRadiusTest : public BodyNodeTest {};

// The target stands 2.8 from the centre. The cylinder of radius 2 holds up to 3 and measures depth
// to 3.5, so the depth is 3.5 - 2.8 = 0.7; the sphere made from the same record ends at 2.5 and
// misses it.
TEST_F(ClearRadiusTest, TheCylinderOfThePartHoldsATargetAtDepthPointSevenWhereTheSphereDoesNot) {
    auto [self, selfBody] = Make(1);
    selfBody->motion.combatRadius = 0.5f;
    auto [other, target] = Make(2, 2.8f, 0.0f, 0.0f);
    // What the node hands on to the creature's motion record, and for whom.
    static std::vector<goSoldier*> handedOn;
    // The list is static because the hook below is a lambda without captures and could not reach a
    // local. It therefore outlives the test body and has to be emptied first.
    handedOn.clear();
    // Starts from the table in force and replaces one entry, so all the other calls still reach
    // the body double.
    BodyCreatureFields fields = BodyCreature();
    fields.motionWritten = [](goSoldier* s, const BodyMotion*) { handedOn.push_back(s); };
    BodyCreature_Install(&fields);
    ActionClearRadius cylinder = Cylinder(2.0f, 4.0f, 0.5f, 4.0f);
    goScript* node = SpawnRecord(*self, cylinder, "SCR_ClearRadius");
    ASSERT_NE(node, nullptr);
    Frame();
    ASSERT_EQ(handedOn.size(), 1u);
    EXPECT_EQ(handedOn[0], other->Token());
    auto* helper = HelperOf<SCR_ClearRadius>(node);
    // A probe filled in by hand lets the shape test be called directly, which checks the depth
    // apart from the push that follows from it.
    ClearProbe probe{helper->toVolume,   {0, 0, 0}, {2.8f, 0.5f, 0.0f}, 2.0f, 0.5f, 0.5f,
                     {2.8f, 0.5f, 0.0f}, {}};
    float depth = 0.0f;
    ASSERT_TRUE(helper->TestShape(probe, &depth)) << "R_in = 3";
    EXPECT_NEAR(depth, 0.7f, 1e-5f) << "to the circle of radius 3.5";
    // Eject at depth 0.7 from 2.8: the lerped speed 4 for max(0.7 / 4, frame time).
    EXPECT_NEAR(Of(target->motion.impulse.velocity).x, 4.0f, 1e-5f);
    EXPECT_NEAR(Of(target->motion.impulse.velocity).z, 0.0f, 1e-6f);
    // 0.7 deep at speed 4 takes 0.7 / 4 = 0.175 s, longer than the 1/30 s frame, so the frame time
    // does not take over here.
    EXPECT_NEAR(target->motion.impulse.duration, 0.175f, 1e-5f);
    EXPECT_EQ(target->motion.impulse.durationCopy, target->motion.impulse.duration);
    EXPECT_EQ(target->motion.movedByClearing, 1);
    End(node);

    // Wipes the push of the first node; otherwise its movedByClearing and impulse would still be
    // there when the sphere is checked.
    target->motion = BodyMotion{};
    ActionClearRadius sphere = cylinder;
    sphere.ClearShape = kClearSphere;
    node = SpawnRecord(*self, sphere, "SCR_ClearRadius");
    Frame();
    EXPECT_FALSE(HelperOf<SCR_ClearRadius>(node)->TestShape(probe, &depth)) << "2.8 is beyond 2 + 0.5";
    EXPECT_EQ(target->motion.movedByClearing, 0);
    // The list still holds the one entry from the cylinder: a target outside the shape must not
    // reach the motion record at all.
    EXPECT_EQ(handedOn.size(), 1u) << "nothing more handed on";
    End(node);
}

// Two targets in one box: one exactly on the push centre, where no direction can be formed, and
// one beside the push line.
TEST_F(ClearRadiusTest, PushesAreHorizontalAwayFromTheCentreOrTheLineAndNoneAtTheCentre) {
    auto [self, selfBody] = Make(1);
    (void)selfBody;
    auto [c1, atCentre] = Make(2, 0.0f, 0.0f, 0.0f);
    auto [c2, byLine] = Make(3, 1.0f, 0.5f, 3.0f);
    (void)c1, (void)c2;
    ActionClearRadius record = Cylinder(3.0f, 4.0f, 0.0f, 2.0f);
    // The line runs from the centre to (0, 0, 4). The point on it nearest to the target at (1,
    // 0.5, 3) has z = 3, so the push is purely along +x; measured from the centre it would have a
    // large z part as well.
    SetHalves(record.PushLineEnd, 0.0f, 0.0f, 4.0f);
    record.ClearShape = kClearBox;
    SetHalves(record.BoxDimension, 6.0f, 4.0f, 10.0f);
    goScript* node = SpawnRecord(*self, record, "SCR_ClearRadius");
    Frame();
    EXPECT_EQ(atCentre->motion.movedByClearing, 0) << "no direction at the push centre: not moved";
    const F3 v = Of(byLine->motion.impulse.velocity);
    EXPECT_GT(v.x, 0.0f);
    EXPECT_NEAR(v.z, 0.0f, 1e-5f) << "away from the nearest point of the line, not from the centre";
    // Exactly zero although the target stands 0.5 above the centre: the height is dropped from the
    // direction, not merely small.
    EXPECT_EQ(v.y, 0.0f);
    End(node);
}

// Runs the ease from 0.5 to 1 at its start, middle and end. Halfway, a smooth step gives 0.5, so
// the scale is 0.5 + 0.5 × 0.5 = 0.75. The last row has no scale-in time and must give the full
// size at once, whatever the start scale.
TEST_F(ClearRadiusTest, TheVolumeGrowsInWithASmoothStepFromItsStartScale) {
    auto [self, selfBody] = Make(1);
    (void)selfBody;
    const struct {
        float scaleIn, time, expected;
    } rows[] = {{1.0f, 0.0f, 0.5f}, {1.0f, 0.5f, 0.75f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
    for (const auto& row : rows) {
        ActionClearRadius record = Cylinder(2.0f, 2.0f, 0.0f, 1.0f);
        SetHalves(record.StartScale, 0.5f, 0.5f, 0.5f);
        record.ScaleInTime = row.scaleIn;
        // The clock is set before the spawn so that the node's first frame already sees the row's
        // time.
        move.clock = ScriptClock{row.time, 4.0f, 1.0f, false};
        goScript* node = SpawnRecord(*self, record, "SCR_ClearRadius");
        Frame();
        EXPECT_NEAR(HelperOf<SCR_ClearRadius>(node)->scale.x, row.expected, 1e-6f)
            << row.scaleIn << " " << row.time;
        End(node);
    }
}

// Both targets are inside the radius of 2, at depths 2 - 0.5 = 1.5 and 2 - 1.5 = 0.5.
// ExcludeMinDepth of 1 lies between them, so one run takes both branches: a move-to for the deep
// one, an impulse for the shallow one.
TEST_F(ClearRadiusTest, ColliderMovesDeepTargetsToTheGroundAndPushesShallowOnes) {
    auto [self, selfBody] = Make(1);
    (void)selfBody;
    auto [c1, deep] = Make(2, 0.5f, 0.3f, 0.0f);
    auto [c2, shallow] = Make(3, -1.5f, 0.3f, 0.0f);
    (void)c1, (void)c2;
    // The double's ray hits flat ground at y = 0 straight below its start. The targets stand at
    // 0.3, so a result at height 0 shows that the ray's hit was used.
    Bodies::Get().ray = [](Vec4 from, Vec4, Vec4* hit) {
        *hit = Vec4_Set(Vec4_GetX(from), 0.0f, Vec4_GetZ(from), 1.0f);
        return true;
    };
    ActionClearRadius record = Cylinder(2.0f, 4.0f, 0.0f, 4.0f);
    record.ClearFlags = kClearCollider;
    record.ExcludeMinDepth = 1.0f;
    goScript* node = SpawnRecord(*self, record, "SCR_ClearRadius");
    Frame();
    EXPECT_NE(deep->motion.override.flags & kMotionOverrideMoveTo, 0u) << "1.5 deep";
    // The target leaves on its own side, +x, at the radius of 2, rather than being moved by its
    // depth from some other point.
    EXPECT_NEAR(Of(deep->motion.override.moveToPosition).x, 2.0f, 1e-5f) << "its exit point";
    EXPECT_EQ(Of(deep->motion.override.moveToPosition).y, 0.0f) << "on the ground";
    // The move-to lasts one frame, while an impulse lasts as long as the depth needs.
    EXPECT_NEAR(deep->motion.override.moveToTime, 1.0f / 30.0f, 1e-7f);
    EXPECT_EQ(shallow->motion.override.flags & kMotionOverrideMoveTo, 0u) << "0.5 deep";
    // The shallow target stands at negative x, so outward is negative here.
    EXPECT_LT(Of(shallow->motion.impulse.velocity).x, 0.0f);
    End(node);
}

// The target's own speed toward the centre is added to the push, so that it is stopped and still
// leaves at the set speed: 5 + 3 = 8, then times the impulse scale.
TEST_F(ClearRadiusTest, ATargetMovingInwardAtThreeGetsTheLerpedFivePlusThree) {
    auto [self, selfBody] = Make(1);
    (void)selfBody;
    auto [c, target] = Make(2, 1.5f, 0.0f, 0.0f);
    (void)c;
    target->velocity = Vec4_Set(-3.0f, 0.0f, 0.0f, 0.0f);
    // The clearing multiplies by the impulse scale, whereas the scream further down divides by it.
    // Keep the two apart when changing either.
    target->impulseScale = 2.0f;
    ActionClearRadius record = Cylinder(2.0f, 4.0f, 0.0f, 5.0f);
    goScript* node = SpawnRecord(*self, record, "SCR_ClearRadius");
    Frame();
    EXPECT_NEAR(Of(target->motion.impulse.velocity).x, 16.0f, 1e-4f)
        << "8 units per second times the scale 2";
    End(node);
}

// Each row gives the rules one situation and expects whether the target is pushed and how often
// its move is stopped. A push and a stop are separate results: several rows push without stopping.
TEST_F(ClearRadiusTest, AffectTypeSyncPartnersFiltersAndTheMoveStop) {
    const struct {
        uint8_t affect;
        bool hostile, partner, filtered, dying;
        uint8_t flags;
        // With 0x100000 alone the running move is stopped once. It is left running when the lowest
        // bit is set too, when neither bit is set, or when the record carries
        // kClearDoNotCancelCombat.
        uint32_t moveFlags;
        bool moved;
        int stops;
    } rows[] = {
        {kAffectAll, false, false, false, false, 0, 0x100000, true, 1},
        {kAffectFriendly, false, false, false, false, 0, 0, true, 0}, // AT_Friendly is AT_All
        {kAffectEnemies, false, false, false, false, 0, 0, false, 0},
        {kAffectEnemies, true, false, false, false, kClearDoNotCancelCombat, 0x100000, true, 0},
        {kAffectAll, false, false, false, false, 0, 0x100001, true, 0},
        {kAffectAll, false, true, false, false, 0, 0, false, 0},
        {kAffectAll, false, false, true, false, 0, 0, false, 0},
        {kAffectAll, false, false, false, true, 0, 0, false, 0},
    };
    // Counts on through all rows, so no creature of one row shares an id with a creature of
    // another.
    uint64_t id = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
        // Must come before the creatures are made: it drops the bodies of the previous row, which
        // would otherwise still stand in the volume.
        Bodies::Get() = Bodies{};
        auto [self, selfBody] = Make(id++);
        (void)selfBody;
        auto [other, target] = Make(id++, 1.0f, 0.0f, 0.0f);
        if (row.hostile) target->hostileTo.push_back(self->Token());
        if (row.partner) self->partner = other;
        // A move is running in every row, so an expected count of zero stops comes from the rules
        // and not from having nothing to stop.
        target->running = true;
        target->runningFlags = row.moveFlags;
        target->dying = row.dying;
        static const uint64_t ids[] = {77};
        // Every row carries this filter, but only the filtered row gives its target the id 77. The
        // other rows thus also show that a filter without a match excludes nobody. The record
        // points at this local, which lives until after End.
        FilterData filter{};
        filter.EnemyIDFilterList = ids;
        filter.EnemyIDFilterCount = 1;
        filter.FilterRadius = 5.0f;
        if (row.filtered) target->filterIds.push_back(77);
        ActionClearRadius record = Cylinder(2.0f, 4.0f, 0.0f, 3.0f);
        record.AffectType = row.affect;
        record.ClearFlags = row.flags;
        record.ExcludeFilters = reinterpret_cast<const uint8_t*>(&filter);
        record.ExcludeFilterCount = 1;
        // Set in every row too; only the last row has a dying target for it to act on.
        record.ExcludeDeadAndDying = 1;
        goScript* node = SpawnRecord(*self, record, "SCR_ClearRadius");
        Frame();
        EXPECT_EQ(target->motion.movedByClearing != 0, row.moved);
        EXPECT_EQ(target->stops, row.stops);
        End(node);
        // The partner belongs to this row only, so the link is cut before the next row starts.
        self->partner = nullptr;
    }
}

// The same speed as an eject but with the sign turned: the target at z = 1.5 gets -3.
TEST_F(ClearRadiusTest, SuckPullsTowardTheCentre) {
    auto [self, selfBody] = Make(1);
    (void)selfBody;
    auto [c, target] = Make(2, 0.0f, 0.0f, 1.5f);
    (void)c;
    ActionClearRadius record = Cylinder(2.0f, 4.0f, 0.0f, 3.0f);
    record.ClearMode = kClearSuck;
    goScript* node = SpawnRecord(*self, record, "SCR_ClearRadius");
    Frame();
    EXPECT_NEAR(Of(target->motion.impulse.velocity).z, -3.0f, 1e-5f);
    End(node);
}

// ---------------------------------------------------------------------------------------------

ActionSonicScream Scream() {
    ActionSonicScream s{};
    s.Distance = 10.0f;
    // The radius grows by 2 over a distance of 10, a slope of 0.2. Carried back to radius 0, the
    // apex lies 0.5 / 0.2 = 2.5 behind the mouth.
    s.ConeTopRadius = 0.5f;
    s.ConeBaseRadius = 2.5f;
    // The force falls evenly from 20 at the mouth to 0 at the full distance, so a target halfway
    // along, at 5, gets 10.
    s.MouthForce = 20.0f;
    s.DistanceForce = 0.0f;
    s.SonicScreamFlags = kSonicNegZ;
    // Has to be the same value as the name of the joint that Screamer adds, or the node has no
    // such joint to find.
    s.JointName = 0x4d4f555448ull;
    s.Visibility = kVisDefault;
    return s;
}

class SonicTest : public BodyNodeTest {
protected:
    // A creature with one joint, placed 1 above its origin and not rotated, so that the joint's
    // negative z is the world's negative z. A test may turn the joint afterwards through
    // joints[0].
    std::pair<scripttest::Creature*, Body*> Screamer() {
        auto made = Make(1);
        Joint mouth{0x4d4f555448ull, Mat44_Identity(), Mat44_Identity()};
        mouth.world.r[3] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
        made.second->joints.push_back(mouth);
        return made;
    }
};

// One target for each way of being in or out of the cone, all against a single scream.
TEST_F(SonicTest, TheConeOfThePartPushesAlongTheMouthToChestLineAndStopsAtItsDistance) {
    auto [self, selfBody] = Screamer();
    (void)selfBody;
    auto [c1, ahead] = Make(2, 0.0f, 0.0f, -5.0f);
    auto [c2, beyond] = Make(3, 0.0f, 0.0f, -10.2f);
    // At 5 from the mouth the cone's radius is 0.5 + 5 × 0.2 = 1.5, so it spans heights -0.5 to
    // 2.5. This target's feet are below that, which shows that the whole body is tested and not
    // just its base.
    auto [c3, straddling] = Make(4, 0.0f, -2.0f, -5.0f);
    auto [c4, below] = Make(5, 0.0f, -5.0f, -5.0f);
    auto [c5, behind] = Make(6, 0.0f, 1.0f, 3.0f);
    (void)c1, (void)c2, (void)c3, (void)c4, (void)c5;
    ahead->height = beyond->height = 4.0f / 3.0f; // chests at the mouth's height
    ahead->impulseScale = 2.0f;
    ActionSonicScream record = Scream();
    goScript* node = SpawnRecord(*self, record, "SCR_SonicScream");
    Frame();
    ASSERT_EQ(ahead->impulses.size(), 1u);
    // The force of 10 becomes a velocity for one frame of 1/30 s and is divided by the impulse
    // scale of 2, about -0.167. With the chest at the mouth's height, all of it is along z.
    EXPECT_NEAR(Of(ahead->impulses[0].first).z, -10.0f / 30.0f / 2.0f, 1e-6f) << "F = 10 × dt over the scale";
    EXPECT_EQ(ahead->impulses[0].second, 0.0f) << "duration 0";
    EXPECT_TRUE(beyond->impulses.empty()) << "just beyond Distance";
    EXPECT_EQ(straddling->impulses.size(), 1u) << "feet below, head inside";
    EXPECT_TRUE(below->impulses.empty());
    EXPECT_TRUE(behind->impulses.empty());
    End(node);
}

// Checks the two shape functions alone, with the cone of Scream. The apex is the mouth at height 1
// moved back by 2.5. Equal radii have no apex, so that case is a cylinder with its own function.
TEST_F(SonicTest, SegmentAgainstTheConeAndTheCylinderOfEqualRadii) {
    const F3 apex{0.0f, 1.0f, 2.5f}, axis{0.0f, 0.0f, -1.0f};
    const float c = std::cos(std::atan(0.2f));
    EXPECT_NEAR(std::acos(c) * 57.2957795f, 11.31f, 0.01f);
    EXPECT_TRUE(Sonic_SegmentMeetsCone({0, 0.5f, -5}, 1.0f, apex, axis, c)) << "base inside";
    // The body reaches from -2 to 0 and the cone's lower side is at -0.5 here, so it enters. One
    // unit high, it would end at -1 and miss, as the next line checks.
    EXPECT_TRUE(Sonic_SegmentMeetsCone({0, -2, -5}, 2.0f, apex, axis, c)) << "enters at y -0.5";
    EXPECT_FALSE(Sonic_SegmentMeetsCone({0, -2, -5}, 1.0f, apex, axis, c)) << "ends below the cone";
    // This body lies inside the mirror image of the cone behind the apex. A test of the squared
    // angle alone would accept it, so the side of the apex must be checked as well.
    EXPECT_FALSE(Sonic_SegmentMeetsCone({0, 0, 10}, 2.0f, apex, axis, c)) << "behind the apex";
    // Only the distance from the axis decides: 0.4 is within the radius of 0.5 and 0.6 is not.
    EXPECT_TRUE(Sonic_SegmentMeetsCylinder({0.4f, -3, -5}, 4.0f, {0, 1, 0}, axis, 0.5f));
    EXPECT_FALSE(Sonic_SegmentMeetsCylinder({0.6f, -3, -5}, 4.0f, {0, 1, 0}, axis, 0.5f));
}

TEST_F(SonicTest, FlattenFlagsMakeTheForceAndTheConeHorizontal) {
    auto [self, selfBody] = Screamer();
    // The mouth looks down and forward; a target straight ahead at mouth height is outside.
    const F3 z = F3_Normalised({0.0f, 0.6f, 0.8f});
    selfBody->joints[0].world.r[2] = F3_Vec(z);
    // The y row is computed again from the tilted z row, giving (0, 0.8, -0.6), so that the
    // joint's matrix stays orthonormal.
    selfBody->joints[0].world.r[1] = F3_Vec(F3_Cross(z, {1.0f, 0.0f, 0.0f}));
    // The tilted axis drops 0.6 for each 0.8 forward and is at 1 - 3.75 = -2.75 by z = -5, far
    // below this target. Flattened, the axis stays at height 1 and passes through it.
    auto [c, target] = Make(2, 0.0f, 0.5f, -5.0f);
    (void)c;
    target->height = 2.0f;
    // The flags are added one at a time: first neither, then the cone alone, then cone and force.
    // The middle case shows that flattening the cone leaves the force its vertical part.
    for (uint8_t flags : {uint8_t(kSonicNegZ), uint8_t(kSonicNegZ | kSonicFlattenConeDir),
                          uint8_t(kSonicNegZ | kSonicFlattenConeDir | kSonicFlattenForceDir)}) {
        // The same target serves all three runs, so the impulses of the run before must go.
        target->impulses.clear();
        ActionSonicScream record = Scream();
        record.SonicScreamFlags = flags;
        goScript* node = SpawnRecord(*self, record, "SCR_SonicScream");
        Frame();
        if ((flags & kSonicFlattenConeDir) == 0) {
            EXPECT_TRUE(target->impulses.empty()) << "the tilted cone misses";
        } else {
            ASSERT_EQ(target->impulses.size(), 1u);
            const F3 v = Of(target->impulses[0].first);
            if ((flags & kSonicFlattenForceDir) != 0)
                EXPECT_EQ(v.y, 0.0f);
            else
                EXPECT_GT(v.y, 0.0f) << "chest above the mouth";
        }
        End(node);
    }
}

// A pull may not carry a target past the axis within one frame. The near one is 0.1 away in a
// frame of 0.1 s, so its speed is cut from 50 × 0.1 = 5 to 0.1 / 0.1 = 1. The far one would move
// only 0.5 of its 2 and keeps the full 5.
TEST_F(SonicTest, TheSpherePullIsLimitedToTheAxisInOneFrame) {
    auto [self, selfBody] = Make(1);
    selfBody->frameTime = 0.1f;
    auto [c1, near] = Make(2, 0.1f, 0.0f, 0.0f);
    // 30 up but only 2 away horizontally: it must still be pulled, since the distance is measured
    // without height.
    auto [c2, far] = Make(3, 2.0f, 30.0f, 0.0f);
    auto [c3, outside] = Make(4, 6.0f, 0.0f, 0.0f);
    (void)c1, (void)c2, (void)c3;
    ActionSonicSphere record{};
    record.Radius = 5.0f;
    // A negative force pulls inward. Equal at centre and edge, it does not depend on where the
    // target stands.
    record.CenterForce = record.EdgeForce = -50.0f;
    record.Visibility = kVisDefault;
    goScript* node = SpawnRecord(*self, record, "SCR_SonicSphere");
    Frame();
    ASSERT_EQ(near->impulses.size(), 1u);
    EXPECT_NEAR(Of(near->impulses[0].first).x, -1.0f, 1e-5f) << "moves it 0.1 in the 0.1 s frame";
    ASSERT_EQ(far->impulses.size(), 1u) << "no vertical bound";
    EXPECT_NEAR(Of(far->impulses[0].first).x, -5.0f, 1e-5f) << "-50 × 0.1";
    EXPECT_TRUE(outside->impulses.empty());
    End(node);
}

// The walk fills a buffer of limited size and is called again from where it stopped. Exactly one
// impulse for each creature inside shows that none is skipped or taken twice where two batches
// meet.
TEST_F(SonicTest, NodesWalkingMoreCreaturesThanOneBatchPushEachOneInsideOnce) {
    auto [self, selfBody] = Make(1);
    selfBody->frameTime = 0.1f;
    std::vector<Body*> bodies;
    for (int i = 0; i < 150; ++i) {
        // Two in three inside the 5 m disc, the rest 20 m off: the walk keeps fewer than it reads.
        const float r = i % 3 == 2 ? 20.0f : 1.0f + float(i % 4);
        bodies.push_back(Make(10 + uint64_t(i), r * std::cos(float(i)), 0.0f, r * std::sin(float(i))).second);
    }
    ActionSonicSphere record{};
    record.Radius = 5.0f;
    record.CenterForce = record.EdgeForce = 10.0f;
    record.Visibility = kVisDefault;
    goScript* node = SpawnRecord(*self, record, "SCR_SonicSphere");
    Frame();
    for (size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(bodies[i]->impulses.size(), i % 3 == 2 ? 0u : 1u) << i;
    // The node's own creature stands at the centre of the disc and must be left out.
    EXPECT_TRUE(selfBody->impulses.empty());
    End(node);
}

// The engine's walk over real soldiers.
class AreaWalkTest : public BodyNodeTest {};

TEST_F(AreaWalkTest, TheEngineWalkReadsTheSoldierListAndGoesOnWhereItStopped) {
    constexpr int kCount = 40;
    // Keeps the record, the object and the soldier's storage together for as long as the soldier
    // lives. The soldier is raw aligned bytes because it is built with placement new and later
    // destroyed in place, which must not free memory.
    struct Soldier {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
        goSoldier* soldier = nullptr;
    };
    auto soldiers = std::make_unique<Soldier[]>(kCount);
    for (int i = 0; i < kCount; ++i) {
        Soldier& b = soldiers[size_t(i)];
        b.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        b.object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&b.record), nullptr,
                                                  nullptr);
        b.soldier = new (b.bytes) goSoldier(b.object.get(), nullptr);
        Mat44 world = Mat44_Identity();
        // One metre apart along z, so the index is also the distance, and all at height 5 so that
        // a returned height can be told from a zero.
        world.r[3] = Vec4_Set(0.0f, 5.0f, float(i), 1.0f);
        b.object->transform.SetWorldMatrix(world);
    }
    TransformGeneration_Advance();
    // Null puts the engine's own table in place of the body double, so the calls below read real
    // soldiers.
    BodyCreature_Install(nullptr);
    goSoldier* first = SoldierList_First();
    ASSERT_EQ(first, soldiers[0].soldier);
    // Within 10 m of z = 0, the first left out as the node's own: 1 to 10, five at a time.
    const AreaQuery query{first, 0.0f, 0.0f, 100.0f, kAreaWantsHeight | kAreaWantsImpulseScale};
    AreaCreature out[5];
    goSoldier* next = nullptr;
    ASSERT_EQ(BodyCreature().areaCreatures(first, query, out, 5, &next), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].creature, soldiers[size_t(i + 1)].soldier);
        EXPECT_FLOAT_EQ(Vec4_GetZ(out[i].position), float(i + 1));
        EXPECT_FLOAT_EQ(Vec4_GetY(out[i].position), 5.0f);
        EXPECT_EQ(out[i].impulseScale, 1.0f);
        EXPECT_EQ(out[i].motion, nullptr) << "not asked for";
    }
    // The walk hands back the first soldier it has not yet looked at. Passing that to the next
    // call continues without a gap or a repeat.
    EXPECT_EQ(next, soldiers[6].soldier);
    ASSERT_EQ(BodyCreature().areaCreatures(next, query, out, 5, &next), 5);
    EXPECT_EQ(out[4].creature, soldiers[10].soldier);
    // Fewer results than the buffer holds is not an error: this call reads soldiers 11 to 39,
    // keeps none and reports the end of the list with a null next.
    EXPECT_EQ(BodyCreature().areaCreatures(next, query, out, 5, &next), 0) << "the rest beyond 10 m";
    EXPECT_EQ(next, nullptr);
    // NaN leaves nobody out, as the nodes' own tests do.
    const AreaQuery all{nullptr, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0};
    AreaCreature many[kCount + 1];
    EXPECT_EQ(BodyCreature().areaCreatures(first, all, many, kCount + 1, &next), kCount);

    // A table with its own positions walks through them.
    BodyCreatureFields fields = BodyCreature();
    // Places every soldier 50 away, so the walk must return none. If it still read the transforms,
    // it would find soldiers 1 to 5 again.
    fields.position = [](goSoldier*) { return Vec4_Set(50.0f, 0.0f, 0.0f, 1.0f); };
    BodyCreature_Install(&fields);
    EXPECT_EQ(BodyCreature().areaCreatures(first, query, out, 5, &next), 0);
    EXPECT_EQ(next, nullptr);
    BodyCreature_Install(nullptr);
    // Runs while the array still owns the storage and the objects that the soldiers were built on.
    for (int i = 0; i < kCount; ++i) goBody_Destroy(soldiers[size_t(i)].soldier, kGoDestroyInPlace);
}

// A node writes its push into a view, and motionWritten carries that over to the soldier's real
// motion record. The rows check which requests are taken over and which are dropped.
TEST_F(AreaWalkTest, ASoldiersMotionRecordTakesAClearingPushAsItsImpulseOrItsMoveTo) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    goGameObject object(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    goGameObject other(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    alignas(goSoldier) unsigned char bytes[2][sizeof(goSoldier)];
    // The last argument decides whether the soldier gets a motion record. One with and one without
    // are needed to check both paths.
    goSoldier* soldier = new (bytes[0]) goSoldier(&object, nullptr, true);
    goSoldier* bare = new (bytes[1]) goSoldier(&other, nullptr, false);
    ASSERT_NE(soldier->motionRecord, nullptr);
    CreatureMotionRecord& r = *soldier->motionRecord;
    r.motion.params.environmentRadius = 0.5f;
    r.motion.params.creatureRadius = 0.4f;
    BodyCreature_Install(nullptr);
    const BodyCreatureFields& body = BodyCreature();
    ASSERT_NE(body.motionWritten, nullptr);
    EXPECT_EQ(body.motion(bare), nullptr) << "no record, no view";
    // A node may hand on the null view it was given, so a soldier without a record has to be
    // accepted here.
    body.motionWritten(bare, nullptr);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        F3 velocity;
        float duration;
        uint8_t blocked;
        bool moveTo;
        float moveTime;
        bool impulseTaken, moveToTaken;
    } rows[] = {
        {"impulse", {4, 0, 0}, 0.175f, 0, false, 0, true, false},
        {"blocked impulse", {4, 0, 0}, 0.175f, 1, false, 0, false, false},
        {"NaN velocity", {nan, 0, 0}, 0.175f, 0, false, 0, false, false},
        {"no time", {4, 0, 0}, 0.0f, 0, false, 0, false, false},
        {"move-to", {0, 0, 0}, 0.0f, 0, true, 1.0f / 30.0f, false, true},
        {"move-to of no time", {0, 0, 0}, 0.0f, 0, true, 0.0f, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row left in the header; otherwise a refused request would still
        // show the values of an accepted one.
        MotionRequestHeader_Reset(&r.header);
        BodyMotion* view = body.motion(soldier);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->radius, 0.5f);
        EXPECT_EQ(view->combatRadius, 0.4f);
        EXPECT_EQ(view->movedByClearing, 0) << "a fresh view at each ask";
        view->impulse.velocity = F3_Vec(row.velocity);
        view->impulse.duration = view->impulse.durationCopy = row.duration;
        view->impulse.stamp = 7;
        view->impulse.blocked = row.blocked;
        if (row.moveTo) {
            view->override.flags |= kMotionOverrideMoveTo;
            view->override.moveToPosition = Vec4_Set(1.0f, 0.0f, 2.0f, 1.0f);
            view->override.moveToTime = row.moveTime;
        }
        body.motionWritten(soldier, view);
        // A refused request must leave the header at zero. For the NaN row this means that no NaN
        // gets through to the record.
        EXPECT_EQ(r.header.impulseTime, row.impulseTaken ? row.duration : 0.0f);
        EXPECT_EQ(Vec4_GetX(r.header.impulseVelocity), row.impulseTaken ? 4.0f : 0.0f);
        EXPECT_EQ((r.header.mode & kMotionModeMoveToPoint) != 0, row.moveToTaken);
        if (row.moveToTaken) {
            EXPECT_EQ(Vec4_GetZ(r.header.moveTarget), 2.0f);
            EXPECT_EQ(r.header.moveTimeLeft, row.moveTime);
        }
    }
    // The walk gives the same view when a node asks for motion records.
    const AreaQuery query{nullptr, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), kAreaWantsMotion};
    AreaCreature out[2];
    goSoldier* next = nullptr;
    ASSERT_EQ(body.areaCreatures(SoldierList_First(), query, out, 2, &next), 2);
    // Both soldiers are returned, but only the one with a motion record comes with a view, so a
    // node has to check the pointer for each creature.
    for (const AreaCreature& a : out) EXPECT_EQ(a.motion != nullptr, a.creature == soldier);
    // Both go before the byte arrays and the game objects leave scope, the later one first.
    goBody_Destroy(bare, kGoDestroyInPlace);
    goBody_Destroy(soldier, kGoDestroyInPlace);
}

// The faction and the last attacker are set on the creature that plays the node, never on the
// target, which shows whose state the gate reads. The target is in reach in every row, so only the
// gate can hold the push back.
TEST_F(SonicTest, TheVisibilityGateIsTheNodeCreaturesOwn) {
    const struct {
        uint8_t visibility;
        bool hostileToPlayer, attackedByPlayer, acts;
    } rows[] = {
        {kVisAllTeams, false, false, false},
        {kVisDefault, false, false, true},
        {kVisLocal | kVisFriendly | kVisNonLastAttacker, true, false, false},
        {kVisLocal | kVisHostile | kVisNonLastAttacker, true, false, true},
        {kVisLocal | kVisFriendly | kVisNonLastAttacker, false, true, false},
        {kVisLocal | kVisFriendly | kVisLastAttacker, false, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
        Bodies::Get() = Bodies{};
        // Three ids for each row, so the ids of two rows never overlap.
        const uint64_t base = 100 + uint64_t(&row - rows) * 3;
        auto [self, selfBody] = Make(base);
        // The player stands 50 away, well outside the sphere's radius of 3, and takes no part in
        // the push.
        auto [p, playerBody] = Make(base + 1, 50.0f, 0.0f, 0.0f);
        (void)playerBody;
        // Set again in each row, because the reset above also clears the player.
        Bodies::Get().player = p->Token();
        selfBody->factionHostileToPlayer = row.hostileToPlayer;
        selfBody->lastAttacker = row.attackedByPlayer ? p->Token() : nullptr;
        auto [c, target] = Make(base + 2, 1.0f, 0.0f, 0.0f);
        (void)c;
        ActionSonicSphere record{};
        record.Radius = 3.0f;
        record.CenterForce = record.EdgeForce = 10.0f;
        record.Visibility = row.visibility;
        goScript* node = SpawnRecord(*self, record, "SCR_SonicSphere");
        Frame();
        EXPECT_EQ(!target->impulses.empty(), row.acts);
        End(node);
    }
}

} // namespace
} // namespace bodytest
