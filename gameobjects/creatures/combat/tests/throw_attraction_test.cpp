/*
 * Checks the pull that bends a thrown weapon's flight towards marked targets: the update step, the
 * registry of marks and the search for the best one. The helper puts each target object in a pool
 * before marking it, because the registry treats a mark as dead once its object has left the pool.
 * The update takes a flight direction from the state and leaves its result in found and aimPoint,
 * while the table test calls the search directly with a fixed direction. The registry is global,
 * so it is reset before and after each test.
 */
#include "gameobjects/creatures/combat/throw_attraction.h"

#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace gotest {
namespace {

constexpr int32_t kPool = 12;

class ThrowAttraction : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        ThrowableTargets_Reset();
    }
    void TearDown() override {
        // The marks go before their objects leave the pool, and the pool id is given back once the
        // objects are out. pooled_ also still lists objects that a test has unregistered itself.
        ThrowableTargets_Reset();
        for (goGameObject* o : pooled_) GameObjectPool_Unregister(o);
        GameObjectPool_ReleaseId(kPool, false);
        CreatureWorld::TearDown();
    }
    /// A target (1 unit wide outward, 0.2 returning, clamped at 0.25 unless given) on a pooled
    /// object at the point.
    uint64_t Target(Vec4 at, ThrowableTarget mark = {0, Vec4_Zero(), 0, -1, 1.0f, 0.2f, 0.25f, 0.0f}) {
        Mat44 m = Mat44_Identity();
        // The fourth row of the matrix holds the translation.
        m.r[3] = at;
        goGameObject* object = Make("Target", m);
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        pooled_.push_back(object);
        // The id is known only once the object exists, so a mark comes in with 0 here and whatever
        // the caller set is overwritten.
        mark.objectId = GameObjectId_Of(object);
        EXPECT_TRUE(ThrowableTargets_Add(mark));
        return mark.objectId;
    }
    std::vector<goGameObject*> pooled_;
    ThrowAttractionParams params{10.0f, 1.0f, 0, Vec4_Set(0, 0, 0, 1), false};
};

TEST_F(ThrowAttraction, TheNearestTargetAheadIsPulledTowardsTheFlightLine) {
    Target(Vec4_Set(0.5f, 0, 5, 1));  // ahead, half a unit off the line
    Target(Vec4_Set(0.1f, 0, -2, 1)); // nearer, but behind
    ThrowAttractionState s{};
    // The step from the previous to the current position gives the flight direction, here +z.
    s.previousPosition = Vec4_Set(0, 0, -0.5f, 1);
    s.position = Vec4_Set(0, 0, 0, 1);
    s.flightTime = 0.5f;
    ThrowAttraction_Update(&s, params, 1.0f / 60.0f);
    ASSERT_EQ(s.found, 1u);
    // Towards the line's point at the target's distance (0, 0, 5.05), by at most 0.25.
    EXPECT_NEAR(Vec4_GetX(s.aimPoint), 0.251241f, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(s.aimPoint), 5.024876f, 1e-4f);
    // The update stores the current position as the previous one for the next frame.
    EXPECT_EQ(Vec4_GetZ(s.previousPosition), 0.0f);

    // The cone of scale B is narrower: the target is outside it.
    params.useScaleB = true;
    // The last update moved previousPosition onto position, so it is set back to keep the +z
    // direction. The target lies 0.5 off the line, which fits the width of 1 but not the 0.2 of
    // scale B.
    s.previousPosition = Vec4_Set(0, 0, -0.5f, 1);
    ThrowAttraction_Update(&s, params, 1.0f / 60.0f);
    EXPECT_EQ(s.found, 0u);
}

TEST_F(ThrowAttraction, AStillWeaponAimsFromItsTargetAndAPauseKeepsThePreviousPosition) {
    // Only 0.2 off the line from the origin to (10, 0, 0), but far to the side of a +z flight.
    Target(Vec4_Set(5, 0, 0.2f, 1));
    ThrowAttractionState s{};
    s.position = s.previousPosition = Vec4_Set(0, 0, 0, 1);
    s.targetPosition = Vec4_Set(10, 0, 0, 1);
    s.flightTime = 0.5f;
    // A time step of 0 still searches; what it skips is storing the position, as the next call
    // shows with x moved to 1 and the previous x still 0.
    ThrowAttraction_Update(&s, params, 0.0f);
    EXPECT_EQ(s.found, 1u) << "the flight direction is towards the throw's target";
    s.position = Vec4_Set(1, 0, 0, 1);
    ThrowAttraction_Update(&s, params, 0.0f);
    EXPECT_EQ(Vec4_GetX(s.previousPosition), 0.0f) << "paused";

    // The same position and throw target as above with a normal time step, so the flight time of
    // 0.3 s is what stops the search.
    ThrowAttractionState early{};
    early.position = Vec4_Set(0, 0, 0, 1);
    early.targetPosition = Vec4_Set(10, 0, 0, 1);
    early.flightTime = 0.3f;
    ThrowAttraction_Update(&early, params, 1.0f / 60.0f);
    EXPECT_EQ(early.found, 0u) << "not before 0.4 s of flight";
}

TEST_F(ThrowAttraction, TheRegistryKeepsFirstMarksAndMakesRoomByPurgingTheDead) {
    // All these objects are alive, so an add to the full registry finds nothing to purge.
    for (int i = 0; i < kThrowableTargetCapacity; ++i) Target(Vec4_Set(float(i), 0, 5, 1));
    ASSERT_EQ(ThrowableTargets_Count(), kThrowableTargetCapacity);
    // The 129th live target is dropped; a second mark of an object is not taken either.
    goGameObject* extra = Make("Extra", Mat44_Identity());
    ASSERT_TRUE(GameObjectPool_Register(extra, kPool, nullptr));
    pooled_.push_back(extra);
    const ThrowableTarget more{GameObjectId_Of(extra), Vec4_Zero(), 0, -1, 1, 1, 0, 0};
    EXPECT_FALSE(ThrowableTargets_Add(more));
    // An object that goes frees its place at the next add.
    GameObjectPool_Unregister(pooled_[3]);
    EXPECT_TRUE(ThrowableTargets_Add(more));
    EXPECT_FALSE(ThrowableTargets_Add({GameObjectId_Of(extra), Vec4_Zero(), 0, 2, 1, 1, 0, 0}))
        << "the object's first mark stays";
    EXPECT_EQ(ThrowableTargets_Count(), kThrowableTargetCapacity);
    // The mark was added with joint -1, so joint 2 does not match it; the call without a joint
    // does.
    EXPECT_FALSE(ThrowableTargets_Remove(GameObjectId_Of(extra), 2)) << "no mark on that joint";
    EXPECT_TRUE(ThrowableTargets_Remove(GameObjectId_Of(extra)));
    EXPECT_FALSE(ThrowableTargets_Remove(GameObjectId_Of(extra)));
    // The first record and the last are dead: the last, swapped into the first place, is looked
    // at again and goes too.
    GameObjectPool_Unregister(pooled_[0]);
    // When object 3 was purged, the last record, object 127, took its place, and the extra mark
    // has come and gone behind it. That leaves 127 records with object 126, at capacity - 2, as
    // the last.
    GameObjectPool_Unregister(pooled_[kThrowableTargetCapacity - 2]);
    ThrowableTargets_PurgeDead();
    // Of the 128 targets, object 3 went earlier and two go now, which leaves 125.
    EXPECT_EQ(ThrowableTargets_Count(), kThrowableTargetCapacity - 3);
    ThrowableTargets_PurgeContext(nullptr); // the test objects have no package: all go
    EXPECT_EQ(ThrowableTargets_Count(), 0);
}

TEST_F(ThrowAttraction, TheSearchTakesTheNearestTargetThatPassesEveryTest) {
    struct Mark {
        Vec4 at;
        uint64_t attachName;
        float clamp;
        // Written here as a distance but stored squared, so 4 goes in as 16. 0 switches the
        // reference test off.
        float overrideDistance;
    };
    // Each case searches from the origin along +z with a maximum distance of 10. Width, distance
    // and name rule a mark out before nearness counts.
    const struct {
        const char* what;
        std::vector<Mark> marks;
        Vec4 reference;
        // 0 is a weapon without a name and accepts any mark. Otherwise the names must be equal,
        // even if another mark is nearer: 77 at z 5 is taken over 78 at z 3.
        uint64_t filter;
        bool returning;
        bool found;
        Vec4 aim;
    } cases[] = {
        {"behind the origin", {{Vec4_Set(0, 0, -0.5f, 1), 0, 0.25f, 0}}, Vec4_Zero(), 0, false, false,
         Vec4_Set(0, 0, 0, 1)},
        {"clamp 0 aims at the target itself", {{Vec4_Set(0.5f, 0, 5, 1), 0, 0.0f, 0}}, Vec4_Zero(), 0, false, true,
         Vec4_Set(0.5f, 0, 5, 1)},
        {"returning uses the narrower return radius", {{Vec4_Set(0.5f, 0, 5, 1), 0, 0.0f, 0}}, Vec4_Zero(), 0, true,
         false, Vec4_Set(0, 0, 0, 1)},
        {"beyond the maximum distance", {{Vec4_Set(0, 0, 10.5f, 1), 0, 0.0f, 0}}, Vec4_Zero(), 0, false, false,
         Vec4_Set(0, 0, 0, 1)},
        {"override 0: no reference test", {{Vec4_Set(0, 0, 5, 1), 0, 0.0f, 0}}, Vec4_Set(100, 0, 0, 1), 0, false,
         true, Vec4_Set(0, 0, 5, 1)},
        {"too far from the reference", {{Vec4_Set(0, 0, 5, 1), 0, 0.0f, 4}}, Vec4_Set(100, 0, 0, 1), 0, false,
         false, Vec4_Set(0, 0, 0, 1)},
        {"near the reference", {{Vec4_Set(0, 0, 5, 1), 0, 0.0f, 4}}, Vec4_Set(0, 0, 2, 1), 0, false, true,
         Vec4_Set(0, 0, 5, 1)},
        {"a named weapon skips an unnamed target", {{Vec4_Set(0, 0, 5, 1), 0, 0.0f, 0}}, Vec4_Zero(), 77, false,
         false, Vec4_Set(0, 0, 0, 1)},
        {"a named weapon finds its own", {{Vec4_Set(0, 0, 5, 1), 77, 0.0f, 0}, {Vec4_Set(0, 0, 3, 1), 78, 0.0f, 0}},
         Vec4_Zero(), 77, false, true, Vec4_Set(0, 0, 5, 1)},
        {"an unnamed weapon finds any", {{Vec4_Set(0, 0, 5, 1), 77, 0.0f, 0}}, Vec4_Zero(), 0, false, true,
         Vec4_Set(0, 0, 5, 1)},
        {"the nearest wins", {{Vec4_Set(0, 0, 8, 1), 0, 0.0f, 0}, {Vec4_Set(0, 0, 4, 1), 0, 0.0f, 0}}, Vec4_Zero(),
         0, false, true, Vec4_Set(0, 0, 4, 1)},
        {"of two as near the later wins",
         {{Vec4_Set(0.2f, 0, 5, 1), 0, 0.0f, 0}, {Vec4_Set(-0.2f, 0, 5, 1), 0, 0.0f, 0}}, Vec4_Zero(), 0, false, true,
         Vec4_Set(-0.2f, 0, 5, 1)},
        {"a target at the origin is no direction",
         {{Vec4_Set(0, 0, 0, 1), 0, 0.25f, 0}, {Vec4_Set(0, 0, 6, 1), 0, 0.0f, 0}}, Vec4_Zero(), 0, false, true,
         Vec4_Set(0, 0, 6, 1)},
    };
    for (const auto& c : cases) {
        // Marks of the previous case would compete with the new ones. Their objects stay in the
        // pool until TearDown.
        ThrowableTargets_Reset();
        for (const Mark& mark : c.marks)
            Target(mark.at, {0, Vec4_Zero(), mark.attachName, -1, 1.0f, 0.2f, mark.clamp,
                             mark.overrideDistance * mark.overrideDistance});
        // No case expects 9s, so a search that finds nothing must still write the aim point, here
        // (0, 0, 0, 1).
        Vec4 aim = Vec4_Set(9, 9, 9, 9);
        EXPECT_EQ(ThrowableTargets_FindBest(Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, 1, 0), c.reference, c.filter, 10.0f,
                                            1.0f, c.returning, &aim),
                  c.found)
            << c.what;
        for (int axis = 0; axis < 4; ++axis)
            EXPECT_NEAR(Vec4_GetLane(aim, axis), Vec4_GetLane(c.aim, axis), 1e-5f) << c.what << ", axis " << axis;
    }
}

} // namespace
} // namespace gotest
