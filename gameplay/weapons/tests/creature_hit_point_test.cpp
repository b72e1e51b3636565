// The point where a weapon strikes a creature, found on the creature's hit volumes in a physics
// world: only hit-volume shapes choose the joint, the ray sees neither the weapon nor other
// objects, a ray that misses falls back to the joint, and the throwable base's pending hit takes
// the struck volume through the installed finder.
#include "gameplay/weapons/creature_hit_point.h"

#include "anim/anm_object_hooks.h"
#include "anim/anm_skeleton.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/still_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/throwable_base.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/anim_skeleton_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using physicstest::RecordSpec;

constexpr int32_t kPool = 48;

using Beast = gotest::StillCreature;

// The values serve as node indices, so their order must match the joint list in SetUp.
enum Joint : int32_t { kTop, kPelvis, kHead, kHand, kDecoy };

// Builds a creature with five joints and hit volumes on three of them, plus a decoy volume, a
// weapon and a wall that the searches must ignore. The pelvis sphere has radius 0.3 at (0, 1, 0),
// so a ray coming in along z meets it at z 0.3.
class CreatureHitPointTest : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        // Installed before the skeleton is made and taken out in TearDown only after it is
        // destroyed.
        anmObjectHooks_Install(true);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        body = Active(Object(0, 0, 0));
        tools::anim::SkeletonDesc desc;
        desc.joints = {{"Top", -1},
                       {"Pelvis", 0, {0.0f, 1.0f, 0.0f}},
                       {"Head", 0, {0.0f, 1.7f, 0.0f}},
                       {"Hand", 0, {0.8f, 1.2f, 0.0f}},
                       {"Decoy", 0, {0.0f, 1.0f, 0.5f}}};
        skeletonBytes = tools::anim::BuildSkeletonDescription(desc);
        // The size is in bytes and the vector holds 8-byte words: the division rounds down, and
        // the two extra words cover the remainder.
        bound.resize(anmSkeletonData_BoundBytes(skeletonBytes.data(), uint32_t(skeletonBytes.size())) / 8 +
                     2);
        skeleton = anmSkeleton_Create(
            skeletonBlock, body,
            anmSkeletonData_BindInto(bound.data(), skeletonBytes.data(), uint32_t(skeletonBytes.size())),
            nullptr);
        ASSERT_NE(skeleton, nullptr);
        anmSkeleton_Init(skeleton, nullptr);
        body->skeleton = skeleton;
        // Puts the joints at their world positions before the volumes are attached to them.
        skeleton->UpdateWorldMatrices(true, true);
        beast = std::make_unique<Beast>(body);
        // The arguments after the node are the part id, the radius, the offset along z and the
        // surface kind; the ids come back as the part of a hit.
        Volume(body, kPelvis, 3, 0.3f, 0.0f, kSurfaceKindHitVolume);
        Volume(body, kHead, -2, 0.15f, 0.0f, kSurfaceKindHitVolume);
        // The hand's volume hangs a unit behind its joint, where a ray to the joint never goes.
        Volume(body, kHand, 5, 0.1f, -1.0f, kSurfaceKindHitVolume);
        // Nearest to the chest contact but no hit volume, and placed far off.
        Volume(body, kDecoy, 9, 0.1f, -5.0f, 0);
        // Around the chest contact itself: radius 0.2 at z 0.6 reaches from z 0.4 to 0.8, between
        // the contact and the pelvis.
        weapon = Active(Object(0, 1, 0.6f));
        Volume(weapon, 0, 0, 0.2f, 0.0f, 0);
        wall = Active(Object(0, 1, 1.0f));
        Volume(wall, 0, 0, 0.05f, 0.0f, 0);
    }
    void TearDown() override {
        beast.reset();
        GameObjectPool_ReleaseId(kPool, false);
        CollisionWorldTest::TearDown();
        // An assertion in SetUp may have stopped it early, so both pointers are checked. The body
        // lets go of the skeleton before it is destroyed.
        if (body != nullptr) body->skeleton = nullptr;
        if (skeleton != nullptr) anmSkeleton_Destroy(skeleton);
        anmObjectHooks_Install(false);
    }
    goGameObject* Active(goGameObject* object) {
        object->stateFlags |= kSvrStateActive;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        return object;
    }
    /// A sphere on the node, offset along z, whose surface record has the id and the kind.
    CollisionClient* Volume(goGameObject* object, int32_t node, int8_t id, float radius, float z,
                            uint8_t kind) {
        RecordSpec spec;
        spec.node = uint16_t(node);
        physicstest::ShapeSpec sphere = physicstest::Sphere(radius);
        sphere.position[2] = z;
        spec.shapes = {sphere};
        std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        // Written into the finished bytes. An id of -2 is stored as 254 and has to be read back as
        // a signed byte, which the head case checks.
        bytes[148 + 40] = uint8_t(id);
        bytes[148 + 40 + 8] = kind;
        CollisionClient* c = ClientOf(bytes, object);
        EXPECT_TRUE(c->AddToWorld());
        return c;
    }
    // Finds the client by owner and node, which is enough because each node here carries one
    // volume; null if there is none.
    CollisionClient* ClientOn(goGameObject* object, int32_t node) const {
        for (CollisionClient* c : clients_)
            if (c->owner == object && c->Data()->nodeIndex == node) return c;
        return nullptr;
    }

    std::vector<uint8_t> skeletonBytes;
    std::vector<uint64_t> bound;
    alignas(16) uint8_t skeletonBlock[256];
    anmSkeleton* skeleton = nullptr;
    goGameObject* body = nullptr;
    goGameObject* weapon = nullptr;
    goGameObject* wall = nullptr;
    std::unique_ptr<Beast> beast;
    testsupport::ThreadFrameStack frameStack{1u << 20};
};

void ExpectNear(Vec4 v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(v), x, 1e-3f) << what;
    EXPECT_NEAR(Vec4_GetY(v), y, 1e-3f) << what;
    EXPECT_NEAR(Vec4_GetZ(v), z, 1e-3f) << what;
}

TEST_F(CreatureHitPointTest, TheRayFindsTheVolumeNearestTheContactElseItsJointStandsIn) {
    // The direction expected in each case is the unit vector from the joint to the query. The
    // hand's query at x 1.4 gives a ray along x to the joint at x 0.8, while its sphere hangs at z
    // -1; the ray misses, so the joint's own position is the point.
    struct Case {
        const char* what;
        Vec4 query;
        int32_t joint;
        int32_t part;
        float point[3];
        float direction[3];
    } cases[] = {
        // Through the weapon and the wall in front, neither of which the ray sees.
        {"chest", Vec4_Set(0.0f, 1.0f, 0.6f, 1.0f), kPelvis, 3, {0.0f, 1.0f, 0.3f}, {0.0f, 0.0f, 1.0f}},
        {"head, signed id",
         Vec4_Set(0.0f, 1.7f, 0.4f, 1.0f),
         kHead,
         -2,
         {0.0f, 1.7f, 0.15f},
         {0.0f, 0.0f, 1.0f}},
        {"hand, ray misses",
         Vec4_Set(1.4f, 1.2f, 0.0f, 1.0f),
         kHand,
         5,
         {0.8f, 1.2f, 0.0f},
         {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a field the search fails to write cannot pass with the
        // value from the case before.
        attachment::CreatureHitPoint hit{};
        ASSERT_TRUE(FindCreatureHitPoint(weapon, beast.get(), c.query, &hit)) << c.what;
        EXPECT_EQ(hit.joint, c.joint) << c.what;
        EXPECT_EQ(hit.part, c.part) << c.what;
        // The exact client is compared, so another volume with the same id would not do.
        EXPECT_EQ(hit.volume, ClientOn(body, c.joint)) << c.what;
        ExpectNear(hit.point, c.point[0], c.point[1], c.point[2], c.what);
        ExpectNear(hit.direction, c.direction[0], c.direction[1], c.direction[2], c.what);
    }

    // A disabled volume is not a hit volume; without any there is no hit point.
    for (int32_t j : {kPelvis, kHead, kHand}) ClientOn(body, j)->SetCollisionEnabled(false);
    attachment::CreatureHitPoint hit{};
    // The decoy's volume is still enabled, so this also shows that it cannot stand in for a hit
    // volume.
    EXPECT_FALSE(FindCreatureHitPoint(weapon, beast.get(), Vec4_Set(0.0f, 1.0f, 0.6f, 1.0f), &hit));
    EXPECT_FALSE(FindCreatureHitPoint(weapon, nullptr, Vec4_Set(0.0f, 1.0f, 0.6f, 1.0f), &hit));
}

TEST_F(CreatureHitPointTest, ARayTestSeesOnlyTheCreature) {
    attachment::CreatureHitPoint hit{};
    // The segment ends at z 0.5, short of the pelvis surface at 0.3. The weapon argument is null,
    // so the weapon object is not passed over merely because the caller named it.
    EXPECT_FALSE(RayTestCreature(nullptr, beast.get(), Vec4_Set(0.0f, 1.0f, 2.0f, 1.0f),
                                 Vec4_Set(0.0f, 1.0f, 0.5f, 1.0f), &hit))
        << "the wall and the weapon lie on the segment, the creature does not";
    ASSERT_TRUE(RayTestCreature(nullptr, beast.get(), Vec4_Set(0.0f, 1.0f, 2.0f, 1.0f),
                                Vec4_Set(0.0f, 1.0f, -2.0f, 1.0f), &hit));
    EXPECT_EQ(hit.part, 3);
    // The segment goes through the whole sphere, and the point is where it enters at z 0.3, not
    // where it leaves at -0.3.
    ExpectNear(hit.point, 0.0f, 1.0f, 0.3f, "the pelvis");
}

TEST_F(CreatureHitPointTest, EachRayTestTimesItsBroadphase) {
    // The counters run on across tests, so only the difference from this snapshot means anything.
    const CreatureRayTestTimes before = CreatureRayTest_Times();
    attachment::CreatureHitPoint hit{};
    ASSERT_TRUE(RayTestCreature(nullptr, beast.get(), Vec4_Set(0.0f, 1.0f, 2.0f, 1.0f),
                                Vec4_Set(0.0f, 1.0f, -2.0f, 1.0f), &hit));
    (void)RayTestCreature(nullptr, beast.get(), Vec4_Set(0.0f, 9.0f, 2.0f, 1.0f),
                          Vec4_Set(0.0f, 9.0f, -2.0f, 1.0f), &hit);
    const CreatureRayTestTimes after = CreatureRayTest_Times();
    EXPECT_EQ(after.tests, before.tests + 2) << "a miss is timed too";
    // Not strictly greater, since a short broadphase may take less than one tick.
    EXPECT_GE(after.broadphaseTicks, before.broadphaseTicks);
}

TEST_F(CreatureHitPointTest, ThePendingHitTakesTheStruckVolumeThroughTheFinder) {
    // The finder is global state and has to be in place before the hit is taken.
    attachment::ThrowableBase_InstallHitPointFinder(&FindCreatureHitPoint);
    dc::tAttachments_tThrowableBase entry{};
    attachment::tThrowableBase throwable(nullptr, nullptr, &entry, weapon, attachment::eKind::kThrowable);
    // The same contact as the head case above, so the same part, joint and point must come out
    // through the throwable.
    attachment::CreatureContact contact{
        Vec4_Set(0.0f, 1.7f, 0.4f, 1.0f), Vec4_Set(0, 0, -1, 0), {0, 0}, 0.0f, 0};
    EXPECT_TRUE(throwable.TakeCreatureHit(beast.get(), contact));
    // Taken out before the checks, so a failing assertion cannot leave it installed for other
    // tests; the pending hit already holds its result.
    attachment::ThrowableBase_InstallHitPointFinder(nullptr);
    EXPECT_EQ(throwable.pendingHit.part, -2);
    EXPECT_EQ(throwable.pendingHit.joint, kHead);
    Vec4 point;
    // The point is asked for after the finder has gone, so it must come from what the pending hit
    // stored.
    ASSERT_EQ(throwable.GetPendingHitPoint(&point), attachment::ePendingHitPoint::kFound);
    ExpectNear(point, 0.0f, 1.7f, 0.15f, "the head's front, held on its joint");
}

} // namespace
