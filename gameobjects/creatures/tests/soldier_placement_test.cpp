// A soldier's placement setters and blends: object scale, the upright lock, the parent inverse,
// the position blend's 66 steps, snap and locked starts, the rotation blend's arrival.
#include "gameobjects/creatures/go_creature.h"

#include "gameobjects/creatures/tests/creature_test_support.h"

#include <cmath>
#include <limits>

namespace {

using namespace gotest;

class SoldierPlacementTest : public CreatureWorld {
protected:
    // The soldier is built by placement new in a block that blocks_ owns. Freeing the block
    // releases raw bytes and runs no goSoldier destructor, so a test that calls this ends with
    // goBody_Destroy(s, kGoDestroyInPlace).
    goSoldier* Soldier(const char* name) {
        blocks_.push_back(std::make_unique<Block>());
        return new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
    }
    // alignas gives the raw bytes the alignment that placement new needs for a goSoldier.
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    // Each block is its own heap allocation, so soldiers already handed out keep their addresses
    // when the vector grows.
    std::vector<std::unique_ptr<Block>> blocks_;
};

// Row 3 of the world matrix is the translation. It is read in world space, so it can be compared
// with world goals even when the object hangs from a parent.
Vec4 ObjectPosition(goSoldier* s) {
    Mat44 world;
    s->gameObject->transform.GetWorldMatrix(&world);
    return world.r[3];
}

TEST(CreatureBlendTest, FactorsPowersOfZeroAndClampedRates) {
    CreatureBlend b{kPositionBlendStart, kPositionBlendRate};
    EXPECT_NEAR(CreatureBlend_Weight(b, 1.0f / 60.0f), 0.001f, 1e-6f);
    // Advance returns false until the blend arrives, so the loop counts 65 unfinished steps and
    // leaves on the 66th uncounted; hence steps + 1. The cap of 1000 ends the loop if the blend
    // never arrives.
    int steps = 0;
    while (!CreatureBlend_Advance(&b, 1.0f / 60.0f) && steps < 1000) ++steps;
    EXPECT_EQ(steps + 1, 66) << "done on the 66th step at 60 Hz";
    // Arrival sets progress and rate to exactly 1, so both compare without a tolerance.
    EXPECT_EQ(b.progress, 1.0f);
    EXPECT_EQ(b.rate, 1.0f);

    // 1 - p and 2 - r of 0: their powers count as 0.
    CreatureBlend full{1.0f, 2.0f};
    // With no time passed the exponent is 0, and std::pow would give 0^0 = 1 and a weight of 1 - 1
    // = 0. Counting the power as 0 gives 1 - 0 = 1, so a finished blend has full weight even on a
    // frame of zero length.
    EXPECT_EQ(CreatureBlend_Weight(full, 0.0f), 1.0f);
    CreatureBlend doubling{0.25f, 2.0f};
    CreatureBlend_Advance(&doubling, 0.0f);
    // The same rule for the rate: the factor is 2 - 0 = 2, and 0.25 x 2 = 0.5.
    EXPECT_EQ(doubling.progress, 0.5f);
    // Rates outside [0, 2] are clamped: no NaN.
    for (float rate : {-3.0f, 5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Half a frame makes the exponent 0.5. Unclamped, rate 5 would take 2 - 5 = -3 to that
        // power, which is NaN. A NaN rate has to be caught too, although every ordered comparison
        // with it is false.
        CreatureBlend odd{0.5f, rate};
        CreatureBlend_Advance(&odd, 0.5f / 60.0f);
        EXPECT_FALSE(std::isnan(odd.progress)) << rate;
    }
}

TEST_F(SoldierPlacementTest, ObjectWorldMatrixScalesAxesAndKeepsUpright) {
    goSoldier* s = Soldier("Giant");
    goGameObject* cart = Make("Cart", Translation(0.0f, 0.0f, 7.0f));
    HangFromModelRoot(s->gameObject, cart);
    // Read before the setter runs, so that the check after it sees the counter move.
    const uint64_t generation = TransformGeneration_Read();
    s->objectScale = 2.0f;
    const Mat44 spot = Placement(0.5f, 1.0f, 2.0f, 3.0f);
    s->SetObjectWorldMatrix(spot);
    EXPECT_GT(TransformGeneration_Read(), generation);
    Mat44 world;
    s->gameObject->transform.GetWorldMatrix(&world);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(Vec4_GetX(Vec4_Length3(world.r[r])), 2.0f, 1e-5f) << "axes doubled";
    // The setter takes a world matrix although the object hangs from the cart. Scaling all four
    // rows would put z at 6, and leaving the cart's offset in would add 7.
    EXPECT_NEAR(Vec4_GetZ(world.r[3]), 3.0f, 1e-5f) << "the translation is not";

    // Upright lock: the axes rebuilt around (0, 1, 0) from a tilted matrix.
    s->objectScale = 1.0f;
    // Assigned, not or-ed: the lock is the sole blend flag here. The scale is back at 1, so the
    // rebuilt axes can be checked as unit vectors.
    s->blendFlags = kBlendUprightLock;
    Mat44 tilted = Placement(0.0f, 0.0f, 0.0f, 0.0f);
    // Only the X axis is tilted, so it is no longer at right angles to row 1; the setter has to
    // level it again.
    tilted.r[0] = Vec4_Normalize3(Vec4_Set(1.0f, 0.5f, 0.0f, 0.0f));
    s->SetObjectWorldMatrix(tilted);
    s->gameObject->transform.GetWorldMatrix(&world);
    EXPECT_NEAR(Vec4_GetY(world.r[1]), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(world.r[0]), 0.0f, 1e-5f);
    s->gameObject->DetachFromParent();
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(SoldierPlacementTest, WorldTransformsRelativeToTheParent) {
    goSoldier* s = Soldier("Rider");
    EXPECT_FALSE(s->IsRelativelyPlaced());
    const Mat44 spot = Placement(0.25f, 1.0f, 2.0f, 3.0f);
    // In the world the call returns the node's kind and localTransform holds the world matrix
    // itself. Under the boat below it returns 0, and the placement is read back with
    // GetWorldMatrix.
    EXPECT_EQ(s->SetWorldTransform(spot), s->gameObject->transform.node.kind);
    ExpectNear(s->localTransform, spot);

    goGameObject* boat = Make("Boat", Placement(1.0f, 5.0f, 0.0f, 0.0f));
    HangFromModelRoot(s->gameObject, boat);
    EXPECT_TRUE(s->IsRelativelyPlaced());
    EXPECT_EQ(s->SetWorldTransform(spot), 0);
    Mat44 world;
    s->GetWorldMatrix(&world);
    ExpectNear(world, spot);
    // The position is given in world space under a turned boat at x = 5, so it has to be converted
    // on the way in. Row 0 of world is only scratch space for reading it back.
    s->SetRootPosition(Vec4_Set(9.0f, 8.0f, 7.0f, 1.0f));
    s->GetWorldPosition(&world.r[0]);
    EXPECT_NEAR(Vec4_GetX(world.r[0]), 9.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(world.r[0]), 7.0f, 1e-4f);

    // A parent next to the identity is its own inverse.
    boat->transform.local = Translation(5e-5f, 0.0f, 0.0f);
    // local was written directly, so the node is touched by hand to announce the change before the
    // inverse is asked for.
    boat->transform.node.Touch();
    Mat44 inverse;
    s->GetParentInverse(&inverse);
    // The sign tells which path ran: a true inverse would hold -5e-5, while the shortcut hands
    // back the boat's own matrix. The cut-off lies between 5e-5 and the 2e-4 tried next, where the
    // sign flips.
    EXPECT_EQ(Vec4_GetX(inverse.r[3]), 5e-5f);
    boat->transform.local = Translation(2e-4f, 0.0f, 0.0f);
    boat->transform.node.Touch();
    s->GetParentInverse(&inverse);
    EXPECT_NEAR(Vec4_GetX(inverse.r[3]), -2e-4f, 1e-9f);

    // Detaching keeps the creature where it stands.
    s->SetWorldTransform(spot);
    s->DetachKeepingPlacement();
    EXPECT_FALSE(s->IsRelativelyPlaced());
    ExpectNear(s->localTransform, spot, 1e-3f);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(SoldierPlacementTest, PositionBlendsGlideSnapAndLock) {
    goSoldier* s = Soldier("Runner");
    const Vec4 anchor = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    const Vec4 goal = Vec4_Set(10.0f, 0.0f, 0.0f, 1.0f);
    const float dt = 1.0f / 60.0f;
    s->StartPositionBlend();
    EXPECT_EQ(s->blendFlags, kBlendPositionStarted);
    int steps = 0;
    // Below the start at x = 0, so the first comparison passes; after that x may stand still but
    // not move back.
    float last = -1.0f;
    while (!CreatureBlend_Done(s->positionBlend) && steps < 200) {
        s->BlendPositionTowards(anchor, goal, Vec4_Zero(), dt);
        const float x = Vec4_GetX(ObjectPosition(s));
        EXPECT_GE(x, last);
        last = x;
        ++steps;
    }
    EXPECT_EQ(steps, 66);
    EXPECT_EQ(s->blendFlags & kBlendPositionStarted, 0);
    s->BlendPositionTowards(anchor, goal, Vec4_Zero(), dt);
    EXPECT_NEAR(Vec4_GetX(ObjectPosition(s)), 10.0f, 1e-5f) << "done: placed at the goal";

    // Snap places at once and clears the lock.
    s->StartPositionBlend();
    // The flags go on after the start, because a start under kBlendLocked is refused. A single
    // call then reaches x = 3 without the 66 steps.
    s->blendFlags |= kBlendSnap | kBlendLocked;
    s->BlendPositionTowards(anchor, Vec4_Set(3.0f, 0.0f, 0.0f, 1.0f), Vec4_Zero(), dt);
    EXPECT_NEAR(Vec4_GetX(ObjectPosition(s)), 3.0f, 1e-5f);
    EXPECT_EQ(s->blendFlags & kBlendLocked, 0);

    // Locked blends do not start.
    s->blendFlags = kBlendLocked;
    // A default blend has progress 1. Reading 1 after both starts shows that neither wrote its
    // start value, which would be 0.5 for the rotation.
    s->positionBlend = {};
    s->StartPositionBlend();
    s->StartRotationBlend(0.5f, 1.2f);
    EXPECT_EQ(s->positionBlend.progress, 1.0f);
    EXPECT_EQ(s->rotationBlend.progress, 1.0f);
    EXPECT_EQ(s->blendFlags, kBlendLocked);

    // An unlocked rotation start at progress 1 marks the next step's arrival test skipped.
    s->blendFlags = 0;
    s->StartRotationBlend(1.0f, 1.0f);
    EXPECT_EQ(s->blendFlags, kBlendRotationStarted);

    // Along a root path the root moves at once; the object follows to root + offset once done.
    s->blendFlags = 0;
    // The default blend is already done, so one step is enough: the root goes to (1, 0, 0) and the
    // object to (1, 0, 0) + (0, 1, 0) = (1, 1, 0).
    s->positionBlend = {};
    s->BlendPositionStep(anchor, Vec4_Set(1.0f, 0.0f, 0.0f, 1.0f), anchor, Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f),
                         dt);
    EXPECT_EQ(Vec4_GetX(s->localTransform.r[3]), 1.0f);
    EXPECT_NEAR(Vec4_GetY(ObjectPosition(s)), 1.0f, 1e-5f);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(SoldierPlacementTest, RotationBlendTurnsTowardsTheGoalAndArrives) {
    // Placed in the world, and hung from a turned, moved cart (the blend works in world axes).
    for (const bool onCart : {false, true}) {
        SCOPED_TRACE(onCart ? "on a cart" : "in the world");
        goSoldier* s = Soldier("Turner");
        goGameObject* cart = Make("Cart", Placement(0.7f, 4.0f, 0.0f, -2.0f));
        if (onCart) {
            HangFromModelRoot(s->gameObject, cart);
            // The placement is given in world space, so start below is (1, 2, 3) whatever the
            // cart's own turn and offset are.
            s->SetObjectWorldMatrix(Placement(0.0f, 1.0f, 2.0f, 3.0f));
        }
        const Vec4 start = ObjectPosition(s);
        // The goal's translation is zero while the soldier on the cart stands at (1, 2, 3): only
        // the axes may be taken from it.
        const Mat44 goal = Placement(1.5f, 0.0f, 0.0f, 0.0f);
        s->StartRotationBlend(0.2f, 1.5f);
        int steps = 0;
        while (!CreatureBlend_Done(s->rotationBlend) && steps < 200) {
            s->BlendRotationStep(goal, 1.0f / 60.0f);
            ++steps;
        }
        EXPECT_LT(steps, 200);
        // Done: the next step takes the goal's axes at once.
        s->BlendRotationStep(goal, 1.0f / 60.0f);
        Mat44 world;
        s->gameObject->transform.GetWorldMatrix(&world);
        // The dot product of two unit axes is the cosine of the angle between them, so 0.999
        // allows about 2.6 degrees.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_GT(Vec4_GetX(Vec4_Dot3(world.r[axis], goal.r[axis])), 0.999f);
        EXPECT_LT(Vec4_GetX(Vec4_Length3(Vec4_Sub(world.r[3], start))), 1e-4f) << "turned in place";
        s->gameObject->DetachFromParent();
        goBody_Destroy(s, kGoDestroyInPlace);
    }
}

TEST_F(SoldierPlacementTest, ScaleVectors) {
    goSoldier* s = Soldier("Giant");
    struct Case {
        float x, y, z;
        float want[4];
    } cases[] = {{2, 1, 1, {1, 0.5f, 0.5f, 2}}, {0, 0, 0, {0, 0, 0, 0}}, {-1, -2, -1, {-1, -2, -1, -1}}};
    // Lane 3 takes the largest component, and a positive largest also divides the others: (2, 1,
    // 1) becomes 1, 0.5, 0.5 with 2. At zero or below nothing is divided, so (0, 0, 0) makes no
    // NaN and (-1, -2, -1) keeps its signs beside -1.
    for (const Case& c : cases) {
        s->SetScale(c.x, c.y, c.z);
        float got[4];
        Vec4_Store(s->scaleVector, got);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << c.x << " lane " << i;
    }
    s->SetUniformScale(3.0f);
    EXPECT_EQ(s->GetUniformScale(), 3.0f);
    goBody_Destroy(s, kGoDestroyInPlace);
}

struct CameraRecord {
    int32_t mode = 0;
    int teleports = 0;
    Mat44 delta;
    int placedInputs = 0;
};
// Global because the hook lambdas capture nothing; the test that uses it resets it first.
CameraRecord g_camera;

TEST_F(SoldierPlacementTest, TeleportsMoveBothPlacementsAndTellTheCameraOnlyForThePlayer) {
    goCreatureSeamHooks hooks = goCreatureSeams_Installed();
    hooks.cameraMode = [] { return g_camera.mode; };
    hooks.cameraTeleport = [](const Mat44& delta) {
        ++g_camera.teleports;
        g_camera.delta = delta;
    };
    hooks.inputPlaced = [](goCreatureController*) { ++g_camera.placedInputs; };
    goCreatureSeams_Install(&hooks);
    g_camera = {};
    g_camera.mode = 3;

    goSoldier* s = Soldier("Wolf");
    const Mat44 start = Placement(0.5f, 1.0f, 0.0f, 0.0f);
    s->PlaceAt(start);
    EXPECT_EQ(Vec4_GetX(s->lastRootPosition), 1.0f) << "root offset 0: the translation";
    const Mat44 there = Placement(1.0f, 4.0f, 0.0f, 2.0f);
    s->Teleport(there, 2);
    EXPECT_EQ(g_camera.teleports, 0) << "not the player";
    Mat44 world;
    s->GetWorldMatrix(&world);
    ExpectNear(world, there);
    s->gameObject->transform.GetWorldMatrix(&world);
    ExpectNear(world, there);
    EXPECT_EQ(s->collisionMode, kCollisionModeReset) << "the collision reset without flag 1";
    EXPECT_NE(s->soldierFlags & kSoldierFlagCollisionReset, 0u);
    // Mode 1 is set by hand, so that the next teleport shows whether it leaves the mode alone.
    s->SetCollisionMode(1);

    // Relative: an identity rotation keeps the facing and moves to the translation.
    s->TeleportRelative(Translation(0.0f, 0.0f, 9.0f), false, true);
    s->GetWorldMatrix(&world);
    ExpectNear(world, Placement(1.0f, 0.0f, 0.0f, 9.0f));
    EXPECT_EQ(s->collisionMode, 1) << "flag 1 keeps the collision mode";

    // The player's creature in camera mode 3: D = M x Old^-1 takes the old placement to the new.
    goPlayer player;
    doubles().player = &player;
    s->brain = &player;
    s->Teleport(there, 3);
    EXPECT_EQ(g_camera.teleports, 1);
    EXPECT_EQ(g_camera.placedInputs, 1);
    Mat44 moved;
    const Mat44 old = Placement(1.0f, 0.0f, 0.0f, 9.0f);
    // Mul writes its product into the second argument: moved = delta x old. The old placement is
    // where the relative teleport left the soldier, so delta must carry (0, 0, 9) to (4, 0, 2)
    // with the facing of 1 unchanged.
    Mat44::Mul(g_camera.delta, moved, old);
    ExpectNear(moved, there);
    g_camera.mode = 2;
    s->Teleport(start, 3);
    EXPECT_EQ(g_camera.teleports, 1) << "another camera mode";
    // player is a local of this test, so the brain and the double's pointer to it are both cleared
    // before it goes out of scope.
    s->brain = nullptr;
    doubles().player = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

} // namespace
