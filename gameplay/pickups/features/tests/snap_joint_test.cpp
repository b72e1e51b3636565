// The snap joint over a skeleton double whose world matrices are a plain store: the pinned child
// joint, bow strings resolved or left as animated, the curve and targeting layouts, and the
// feature retrying until an attached object appears.
#include "gameplay/pickups/features/snap_joint.h"

#include "core/math/point_curve.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace pickup;

constexpr int32_t kSnapPool = 45;

uint64_t H(const std::string& name) {
    return StringHash64NoCase(name.c_str());
}

Mat44 At(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

void ExpectNear(Vec4 a, Vec4 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(Vec4_GetX(a), Vec4_GetX(b), tolerance);
    EXPECT_NEAR(Vec4_GetY(a), Vec4_GetY(b), tolerance);
    EXPECT_NEAR(Vec4_GetZ(a), Vec4_GetZ(b), tolerance);
}

class SnapJointTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        goObjectSeamHooks objectHooks{};
        objectHooks.findJoint = [](const anmSkeleton* s, uint64_t hash, int32_t after) {
            for (int32_t j = after + 1; j < int32_t(s->names.size()); ++j)
                if (s->names[j] == hash) return j;
            return -1;
        };
        objectHooks.jointLinks = [](const anmSkeleton* s, int32_t j) {
            return anmJointLinks{int16_t(s->parents[j]), -1, -1};
        };
        objectHooks.setJointWorld = [](anmSkeleton* s, int32_t j, const Mat44& m) { s->worldCache[j] = m; };
        objectHooks.markWorldDirty = [](anmSkeleton* s) { s->cacheCurrent = false; };
        goObjectSeams_Install(&objectHooks);
        goSeamHooks seams = gotest::Doubles();
        seams.skeletonGetJointWorldMatrix = [](const anmSkeleton* s, int32_t j, Mat44* out) {
            *out = s->worldCache[j];
        };
        goSeams_Install(&seams);
        PickupsHost host{};
        host.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(host);

        Pools({"goSoldier", "attachment::tSet"}, 2);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kSnapPool));
        archer = MakeSoldier("Archer");
        Register(archer->gameObject);
        system = std::make_unique<attachment::AttachmentSystem>(archer);
        archer->attachmentSystem = system.get();
        // The hand: joint 1 at (0, 1, 0), its frame turned so that offset x runs along world z.
        hand.object = archer->gameObject;
        hand.names = {H("Root"), H("Hand")};
        hand.parents = {-1, 0};
        Mat44 handWorld = At(0.0f, 1.0f, 0.0f);
        handWorld.r[0] = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
        handWorld.r[2] = Vec4_Set(-1.0f, 0.0f, 0.0f, 0.0f);
        hand.worldCache = {Mat44_Identity(), handWorld};
        archer->gameObject->skeleton = &hand;
        bow = Make("Bow");
        records_.back()->record.nameHash = H("Bow");
        Register(bow);
        bow->skeleton = &bowSkeleton;
    }
    void TearDown() override {
        archer->gameObject->skeleton = nullptr;
        bow->skeleton = nullptr;
        archer->attachmentSystem = nullptr;
        {
            Current current(wad);
            system.reset();
        }
        GameObjectPool_ReleaseId(kSnapPool, false);
        goObjectSeams_Install(nullptr);
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    void Register(goGameObject* object) {
        ASSERT_TRUE(GameObjectPool_Register(object, kSnapPool, nullptr));
        object->stateFlags |= kSvrStateActive;
    }
    void AttachBow() {
        const dc::tAttachments* set = defs.Make({{.name = "Bow"}});
        Current current(wad);
        ASSERT_NE(gotest::AddHandMadeList(system.get(), set, {bow}, nullptr), nullptr);
    }
    /// The bow: joint 0 its root, 1 and 2 the string's two horns (anchors, at y = +-1), 3 the
    /// nock at (0.3, 0, 0) turned a quarter about z; then n string joints, each the child of the
    /// one before (the first of the upper horn), laid out straight from horn to horn.
    void BuildBow(int32_t n) {
        bowSkeleton.object = bow;
        bowSkeleton.names = {H("BowRoot"), H("HornUp"), H("HornDown"), H("Nock")};
        bowSkeleton.parents = {-1, 0, 0, 0};
        Mat44 nock = At(0.3f, 0.0f, 0.0f);
        nock.r[0] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
        nock.r[1] = Vec4_Set(-1.0f, 0.0f, 0.0f, 0.0f);
        bowSkeleton.worldCache = {Mat44_Identity(), At(0.0f, 1.0f, 0.0f), At(0.0f, -1.0f, 0.0f), nock};
        names.clear();
        for (int32_t k = 0; k < n; ++k) {
            names.push_back(H("String" + std::to_string(k)));
            bowSkeleton.names.push_back(names.back());
            bowSkeleton.parents.push_back(k == 0 ? 1 : 4 + k - 1);
            bowSkeleton.worldCache.push_back(At(0.0f, 1.0f - 2.0f * float(k) / float(n - 1), 0.0f));
        }
        // Anchors hang from the horns: the joints either side of the middle get them as parents.
        if (n >= 3) {
            bowSkeleton.parents[4 + n / 2 - 1] = 1;
            bowSkeleton.parents[4 + n / 2 + 1] = 2;
        }
        string.JointNames.Set(names.empty() ? nullptr : names.data(), uint32_t(names.size()));
        control.BowString = n > 0 ? &string : nullptr;
    }
    /// The hand pins the nock 0.5 along its offset x (world z), so the snap point is (0, 1, 0.5).
    void Control(bool subObject = true) {
        control.ParentJoint.JointName = H("Hand");
        control.ChildJoint.JointName = H("Nock");
        control.ChildJoint.SubObjectName = subObject ? H("Bow") : 0;
        control.JointOffset.X.Set(0.5f);
    }
    Vec4 WorldOf(int32_t joint) const { return bowSkeleton.worldCache[joint].r[3]; }

    goSoldier* archer = nullptr;
    goGameObject* bow = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system;
    gotest::SetDefs defs;
    anmSkeleton hand;
    anmSkeleton bowSkeleton;
    std::vector<uint64_t> names;
    dc::tBowString string{};
    dc::tSnapJointControl control{};
};

// Weight 0.5 lands the nock halfway and keeps its animated rotation; a weight past 1 pins it at
// the snap point. A string naming a joint the bow lacks is left as animated, the nock still pinned.
TEST_F(SnapJointTest, TheChildIsPulledByTheClampedWeightAndKeepsItsRotation) {
    AttachBow();
    BuildBow(5);
    names[2] = H("Nowhere");
    Control();
    SnapJointController snap;
    snap.control = &control;
    ASSERT_TRUE(snap.Resolve(archer));
    EXPECT_EQ(snap.parent.joint, 1);
    EXPECT_EQ(snap.child.object, GameObjectId_Of(bow));
    EXPECT_EQ(snap.child.joint, 3);
    EXPECT_EQ(snap.stringJointCount, 0) << "one name missing: no string";
    const std::vector<Mat44> before = bowSkeleton.worldCache;
    snap.weight = 0.5f;
    snap.Apply();
    ExpectNear(WorldOf(3), Vec4_Set(0.15f, 0.5f, 0.25f, 1.0f));
    ExpectNear(bowSkeleton.worldCache[3].r[0], before[3].r[0]);
    ExpectNear(bowSkeleton.worldCache[3].r[1], before[3].r[1]);
    for (int32_t j = 4; j < 9; ++j) ExpectNear(WorldOf(j), before[j].r[3]);
    snap.weight = 3.0f;
    snap.Apply();
    ExpectNear(WorldOf(3), Vec4_Set(0.0f, 1.0f, 0.5f, 1.0f));
    bowSkeleton.worldCache[3] = before[3];
    snap.weight = std::numeric_limits<float>::quiet_NaN();
    snap.Apply();
    ExpectNear(WorldOf(3), before[3].r[3]); // a NaN weight pulls nothing

    // Strings too short to hang from two anchors are left out.
    for (int32_t n : {1, 2}) {
        BuildBow(n);
        ASSERT_TRUE(snap.Resolve(archer));
        EXPECT_EQ(snap.stringJointCount, 0) << n;
    }
}

// Eleven joints on the curve: the middle one (5) at half the curve's length, joint 10 at ten
// elevenths, each joint's y axis towards its skeleton parent.
TEST_F(SnapJointTest, TheCurveLayoutSpacesElevenJointsAlongTheCurve) {
    AttachBow();
    BuildBow(11);
    Control();
    SnapJointController snap;
    snap.control = &control;
    ASSERT_TRUE(snap.Resolve(archer));
    ASSERT_EQ(snap.stringJointCount, 11);
    EXPECT_EQ(snap.anchorA, 1);
    EXPECT_EQ(snap.anchorC, 2);
    snap.Apply();
    const Vec4 s = Vec4_Set(0.0f, 1.0f, 0.5f, 1.0f), a = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f),
               c = Vec4_Set(0.0f, -1.0f, 0.0f, 1.0f);
    const Vec4 u = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    const Vec4 bend = Vec4_Normalize3(Vec4_Add(u, Vec4_Set(0.0f, -1.0f, 0.0f, 0.0f)), u);
    const Vec4 points[7] = {a,
                            Vec4_Add(a, Vec4_Scale(u, 0.1f)),
                            Vec4_Sub(s, Vec4_Scale(u, 0.07f)),
                            s,
                            Vec4_Add(s, Vec4_Scale(bend, 0.2f)),
                            Vec4_Add(c, Vec4_Scale(Vec4_Normalize3(Vec4_Sub(s, c), u), 0.1f)),
                            c};
    const float length = PointCurve_Measure(points, 7);
    ExpectNear(WorldOf(4 + 5), PointCurve_Evaluate(points, 7, 0.5f * length));
    ExpectNear(WorldOf(4 + 10), PointCurve_Evaluate(points, 7, 10.0f / 11.0f * length));
    ExpectNear(WorldOf(4 + 0), a); // joint 0 at the start
    const Vec4 towardsParent = Vec4_Normalize3(Vec4_Sub(WorldOf(4 + 9), WorldOf(4 + 10)), u);
    ExpectNear(bowSkeleton.worldCache[4 + 10].r[1], towardsParent);
    EXPECT_FALSE(bowSkeleton.cacheCurrent) << "the bow's world cache is marked stale";
}

// Targeting strings of 7 and 8 joints have no room between middle and ends and stay as animated;
// with 9 the middle joint sits at the snap point and joint n/2 + 1 is not moved.
TEST_F(SnapJointTest, TargetingStringsOfUpToEightJointsStayAsAnimated) {
    AttachBow();
    string.IsTargeting = 1;
    Control();
    for (int32_t n : {7, 8, 9}) {
        SCOPED_TRACE(n);
        BuildBow(n);
        SnapJointController snap;
        snap.control = &control;
        ASSERT_TRUE(snap.Resolve(archer));
        ASSERT_EQ(snap.stringJointCount, n);
        const std::vector<Mat44> before = bowSkeleton.worldCache;
        snap.Apply();
        if (n < 9) {
            for (int32_t k = 0; k < n; ++k) ExpectNear(WorldOf(4 + k), before[4 + k].r[3]);
            continue;
        }
        ExpectNear(WorldOf(4 + n / 2), Vec4_Set(0.0f, 1.0f, 0.5f, 1.0f));
        ExpectNear(WorldOf(4 + n / 2 + 1), before[4 + n / 2 + 1].r[3]);
        // g = 1 / ((9 - 5) / 2 - 1) = 1: joint 3 one step of |s - a| along u past the anchor.
        ExpectNear(WorldOf(4 + 3), Vec4_Set(0.0f, 1.0f, 1.0f, 1.0f));
        // The far side counts n - i - 2 steps of |s - c| from c along s - c: joint 7 at c,
        // joint 8 one step beyond it.
        ExpectNear(WorldOf(4 + 7), Vec4_Set(0.0f, -1.0f, 0.0f, 1.0f));
        ExpectNear(WorldOf(4 + 8), Vec4_Set(0.0f, -3.0f, -0.5f, 1.0f));
    }
}

// The feature resolves once at Activate and retries every Update while the bow is not attached;
// once it is, an Update resolves and the next one pins. A gone bow makes Apply do nothing.
TEST_F(SnapJointTest, TheFeatureRetriesUntilTheSubObjectIsAttached) {
    BuildBow(0);
    Control();
    dc::tSnapJointFeature definition{};
    definition.Type = kFeatureSnapJoint;
    definition.SnapData = &control;
    SnapJointFeature feature(GameObjectId_Of(archer->gameObject), &definition);
    EXPECT_TRUE(feature.Activate());
    EXPECT_FALSE(feature.snap.resolved);
    EXPECT_EQ(feature.Update(kFeatureOn), 1);
    EXPECT_FALSE(feature.snap.resolved);
    const Vec4 animated = WorldOf(3);
    ExpectNear(WorldOf(3), animated);
    AttachBow();
    EXPECT_EQ(feature.Update(kFeatureOn), 1);
    EXPECT_TRUE(feature.snap.resolved);
    ExpectNear(WorldOf(3), animated); // the resolving frame does not pin yet
    EXPECT_EQ(feature.Update(kFeatureOn), 1);
    ExpectNear(WorldOf(3), Vec4_Set(0.0f, 1.0f, 0.5f, 1.0f));

    GameObjectPool_Unregister(bow);
    bowSkeleton.worldCache[3] = At(9.0f, 9.0f, 9.0f);
    EXPECT_EQ(feature.Update(kFeatureOn), 1);
    ExpectNear(WorldOf(3), Vec4_Set(9.0f, 9.0f, 9.0f, 1.0f));
    EXPECT_TRUE(feature.Deactivate());
}

} // namespace
