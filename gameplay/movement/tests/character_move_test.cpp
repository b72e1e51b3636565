// The character sweep move in a physics world: a floor and a wall of static boxes.
#include "gameplay/movement/character_move.h"

#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/schema/schema.h"

#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

// The movement binary's other tests start memory with the small ranges when they come first.
[[maybe_unused]] testing::Environment* const kPhysicsMemory = physicstest::StartMemoryBeforeTests();

// Gives each test a floor, a wall and a prepared move input. Tests adjust `in_` and then call
// Walk, which overwrites position and velocity, so setting those two beforehand has no effect on
// it; `grounded` as set counts for the first frame only.
class CharacterMoveWorld : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        dc::InstallSchema();
        AddBox(0, -1, 0, 20, 1, 20);          // floor: top at y 0
        wall_ = AddBox(0, 1, -3, 5, 2, 0.5f); // wall: face at z −2.5
        MotionRuntimeParams params;
        MotionParams_DefaultRuntime(&params);
        ControllerSettings_Init(&in_.settings, params, params.environmentRadius, 0.0f);
        in_.filter = collision::QueryFilter::Defaults();
        // All bits are set on both sides, which leaves the layer mask to switch collision off, as
        // the test without collision does.
        in_.filter.EntityType = in_.filter.CollidesWith = ~0u;
        in_.layerMask = 0x2u | 0x10u;
        in_.grounded = true;
        in_.stickToGround = true;
        in_.tau = 1.0f / 30.0f;
    }
    CollisionClient* AddBox(float x, float y, float z, float hx, float hy, float hz) {
        RecordSpec spec;
        spec.shapes = {Box(hx, hy, hz)};
        goGameObject* object = Object(x, y, z);
        object->stateFlags |= kSvrStateActive;
        CollisionClient* c = Client(spec, object);
        EXPECT_TRUE(c->AddToWorld());
        return c;
    }
    /// Moves the creature `frames` times at the velocity, each move starting where the last ended.
    CharacterMoveResult Walk(Vec4 start, Vec4 velocity, int frames) {
        CharacterMoveResult result;
        CharacterMoveScratch scratch;
        in_.position = start;
        for (int i = 0; i < frames; ++i) {
            // The full velocity is given afresh each frame, so a move that was blocked or slid
            // does not slow the next one.
            in_.velocity = velocity;
            CharacterMove_Run(in_, &scratch, &result);
            in_.position = result.position;
            // Landing in one frame makes the next one start grounded, and a grounded creature
            // finds ground further below it than an airborne one.
            in_.grounded = result.landed != 0;
        }
        return result;
    }

    CharacterMoveInput in_;
    CollisionClient* wall_ = nullptr;
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

TEST_F(CharacterMoveWorld, WalkingIntoAWallStopsAtSkinDistanceOnTheFloor) {
    // Free travel would be 40 · 4/30 = 5.33, but the wall stops the creature after 1.645, about 13
    // frames in; the remaining frames check that it stays there. Without the floor, the −0.3 would
    // sink it by 0.4.
    const CharacterMoveResult r = Walk(Vec4_Set(0, 0, 0, 1), Vec4_Set(0, -0.3f, -4, 0), 40);
    // The sphere of 0.85 rests 0.005 beyond the wall's face.
    EXPECT_NEAR(Vec4_GetZ(r.position), -2.5f + 0.85f + 0.005f, 2e-3f);
    EXPECT_NEAR(Vec4_GetY(r.position), 0.0f, 0.01f) << "snapped to the floor";
    EXPECT_NEAR(Vec4_GetX(r.position), 0.0f, 1e-4f);
    EXPECT_EQ(r.landed, 1);
    EXPECT_EQ(r.ground.valid, 1);
    EXPECT_NEAR(Vec4_GetY(r.ground.normal), 1.0f, 1e-5f);
    bool wallContact = false;
    for (int i = 0; i < r.contacts.count; ++i) {
        // A contact names its body by the client's address as an integer, which tells the wall
        // from the floor.
        wallContact = wallContact || r.contacts.entries[i].body == reinterpret_cast<uint64_t>(wall_);
    }
    EXPECT_TRUE(wallContact);
}

TEST_F(CharacterMoveWorld, AlongTheWallTheCreatureSlides) {
    // The start is 0.9 from the face, 0.05 more than the radius, so contact comes at once.
    // Unhindered, x would reach 10 · 3/30 = 1.0; the bound of 0.8 leaves room for small losses.
    const CharacterMoveResult r = Walk(Vec4_Set(0, 0, -1.6f, 1), Vec4_Set(3, -0.3f, -3, 0), 10);
    EXPECT_GT(Vec4_GetX(r.position), 0.8f) << "the part along the wall carries on";
    EXPECT_GT(Vec4_GetZ(r.position), -2.5f + 0.85f) << "and never into it";
}

TEST_F(CharacterMoveWorld, WithoutCollisionTheCreatureMovesFreely) {
    in_.layerMask = 0;
    in_.stickToGround = false;
    // Each frame covers 30/30 = 1, so ten frames end at −10, far behind the wall.
    const CharacterMoveResult r = Walk(Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -30, 0), 10);
    EXPECT_NEAR(Vec4_GetZ(r.position), -10.0f, 1e-4f) << "through the wall";
    EXPECT_EQ(r.contactState, kMoveContactNone);
    EXPECT_EQ(r.contacts.count, 0);
}

TEST_F(CharacterMoveWorld, GroundIsFoundWithinTheGroundToAirDistance) {
    const struct {
        bool grounded;
        // The pairs bracket the reach: between 0.3 and 0.5 when grounded, between 0.1 and 0.3 in
        // the air.
        float above;
        bool found;
    } cases[] = {{true, 0.3f, true}, {true, 0.5f, false}, {false, 0.3f, false}, {false, 0.1f, true}};
    for (const auto& c : cases) {
        in_.grounded = c.grounded;
        in_.stickToGround = false;
        in_.position = Vec4_Set(0, c.above, 0, 1);
        // With no velocity and no snapping, the height found must equal the starting height.
        in_.velocity = Vec4_Zero();
        CharacterMoveScratch scratch;
        CharacterMoveResult r;
        CharacterMove_Run(in_, &scratch, &r);
        EXPECT_EQ(r.ground.valid != 0, c.found) << c.grounded << " " << c.above;
        if (c.found) EXPECT_NEAR(r.ground.height, c.above, 1e-4f);
    }
}

TEST_F(CharacterMoveWorld, AKerbBelowTheStepHeightIsClimbed) {
    AddBox(4, 0.15f, 0, 1, 0.15f, 2); // a 0.3 kerb, near face at x 3
    // Free travel is 60 · 2/30 = 4, so the walk ends on the kerb, which spans x 3 to 5. Its 0.3
    // lies below the default step height of 0.4.
    const CharacterMoveResult r = Walk(Vec4_Set(0, 0, 0, 1), Vec4_Set(2, -0.3f, 0, 0), 60);
    EXPECT_GT(Vec4_GetX(r.position), 3.5f) << "onto the kerb";
    EXPECT_NEAR(Vec4_GetY(r.position), 0.3f, 0.02f);
    EXPECT_EQ(r.ground.valid, 1);
}

TEST_F(CharacterMoveWorld, ACornerOfTwoWallsHoldsAGroundedCreature) {
    AddBox(-3, 1, 0, 0.5f, 2, 5); // a second wall, face at x −2.5, meeting the first at 90°
    // The creature starts 0.05 clear of both walls and pushes 0.1 per frame along each axis;
    // without them it would end at −2.1 instead of staying above −1.65.
    const CharacterMoveResult r = Walk(Vec4_Set(-1.6f, 0, -1.6f, 1), Vec4_Set(-3, -0.3f, -3, 0), 5);
    EXPECT_GT(Vec4_GetX(r.position), -2.5f + 0.85f);
    EXPECT_GT(Vec4_GetZ(r.position), -2.5f + 0.85f);
}

} // namespace
