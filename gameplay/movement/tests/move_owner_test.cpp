// What the move system keeps for and asks of its owner: the vectors a started move captures, the
// hit modifiers a reset refills from the stance, the open collision windows of the running
// moves and the collision points they and the move set place on the body, the controller's
// damage scale, and the short pointer lists.
#include "gameplay/movement/tests/move_test_support.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/object_seams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mvtest;
using MoveOwnerTest = MoveWorld;

// The hooks are saved, changed on a copy and put back at the end. A refused move comes first and
// an accepted one second, so the zeros written at the start serve as the baseline for both.
TEST_F(MoveOwnerTest, AStartedMoveCapturesTheMoveStateAndCameraVectorsAndARefusedOneDoesNot) {
    const goCreatureSeamHooks saved = goCreatureSeams_Installed();
    goCreatureSeamHooks hooks = saved;
    // The vector has length 2, so the -2 expected later shows that the capture negates the
    // direction without normalising it.
    hooks.cameraDirection = [](Vec4* out) {
        *out = Vec4_Set(0.0f, 0.0f, 2.0f, 0.0f);
        return true;
    };
    goCreatureSeams_Install(&hooks);
    // The fourth lane is 0.5, so the check on W shows that the whole vector is captured and not
    // just its three axes.
    soldier->moveInput.direction = Vec4_Set(1.0f, 0.0f, 0.0f, 0.5f);
    soldier->moveStateVector = Vec4_Zero();
    soldier->cameraBackVector = Vec4_Zero();

    neighbours().visible = false;
    EXPECT_FALSE(Play(data.Branch(data.Move("unseen", 1.0f, ms::kFNoOffscreenMoves))));
    EXPECT_EQ(Vec4_GetX(soldier->moveStateVector), 0.0f) << "the refusal comes before the capture";
    EXPECT_EQ(Vec4_GetZ(soldier->cameraBackVector), 0.0f);

    // The creature is still out of view here. That this move starts shows that the first one was
    // refused for its flag and not for the visibility alone.
    ASSERT_TRUE(Play(data.Branch(data.Move("walk"))));
    EXPECT_EQ(Vec4_GetX(soldier->moveStateVector), 1.0f);
    EXPECT_EQ(Vec4_GetW(soldier->moveStateVector), 0.5f);
    EXPECT_EQ(Vec4_GetZ(soldier->cameraBackVector), -2.0f) << "the camera's direction, negated";
    goCreatureSeams_Install(&saved);
}

TEST_F(MoveOwnerTest, AResetRefillsTheHitModifiersFromTheDefaultStanceOrClearsThem) {
    dc::tHitModifier mods[10]{};
    dc::tHitModifierWithConditions entries[10]{};
    dc::tHitModifierWithConditions* list[10];
    // With every activation and part bit set, no flag condition holds an entry back. What remains
    // to decide the slots is the order and length of the list.
    for (int i = 0; i < 10; ++i) {
        mods[i].DamageScale = float(i);
        entries[i].ActivationFlags = ~0ull;
        entries[i].PartFlags = ~0u;
        entries[i].HitModifier = &mods[i];
        list[i] = &entries[i];
    }
    dc::tCombatStance stance{};
    // The stance gets a pointer and a count, so list, entries and mods have to stay alive through
    // the resets below.
    stance.DefaultHitModifierList.Set(list, 10);
    combat.DefaultStance = &stance;

    // This modifier takes a slot before the reset. Had Reset appended to what was there, slot 0
    // would not hold &mods[0] afterwards.
    const dc::tHitModifier stale{};
    ASSERT_EQ(HitModifiers_Add(&system->hitModifiers, ~0ull, false, ~0u, false, nullptr, 0, false, nullptr, 0,
                               false, &stale),
              0);
    system->Reset();
    EXPECT_EQ(system->stance, &stance);
    ASSERT_EQ(HitModifiers_Count(&system->hitModifiers), kHitModifierSlots) << "the first eight of ten";
    for (int i = 0; i < kHitModifierSlots; ++i)
        EXPECT_EQ(system->hitModifiers.slots[i].modifier, &mods[i]) << i;

    // The list shrinks from ten to two while all eight slots are occupied, so a reset that merely
    // overwrote from the front would still count eight.
    stance.DefaultHitModifierList.Set(list, 2);
    system->Reset();
    EXPECT_EQ(HitModifiers_Count(&system->hitModifiers), 2) << "the slots past the list are freed";

    // The earlier resets left system->stance at the local stance, so both pointers are nulled to
    // reach the case without one. It also leaves neither of them pointing into this function's
    // frame.
    combat.DefaultStance = nullptr;
    system->stance = nullptr;
    system->Reset();
    EXPECT_EQ(HitModifiers_Count(&system->hitModifiers), 0) << "no stance: no modifiers";
}

TEST_F(MoveOwnerTest, ACollisionIsActiveWhileItsWindowCoversARunningMovesProgress) {
    EXPECT_FALSE(system->HasActiveCollision()) << "nothing runs";
    dc::tMove* swing = data.Move("swing", 1.0f, 0, "swing_clip");
    // The clip lasts 2 s and an update advances 0.25 s, so progress grows by 0.125 per frame. The
    // window is in progress, not seconds: it opens at 0.25, which is 0.5 s into the clip and the
    // second frame. Read as seconds it would already be open in the first.
    neighbours().clips[Name("swing_clip")] = {2.0f, 1.0f, false};
    dc::tCollision window{};
    window.On.Set(0.25f);
    window.Off.Set(0.5f);
    // The null entry in front checks that a gap in the list is passed over and does not end the
    // search.
    dc::tCollision* windows[] = {nullptr, &window};
    swing->CollisionList.Set(windows, 2);
    ASSERT_TRUE(Play(data.Branch(swing)));
    Step(0.25f);
    std::vector<bool> active;
    for (int frame = 0; frame < 6; ++frame) {
        system->Update();
        system->GatherActiveMoves();
        active.push_back(system->HasActiveCollision());
    }
    // Progress 0.125, 0.25, 0.375, 0.5, 0.625, 0.75: both ends of the window count.
    EXPECT_EQ(active, (std::vector<bool>{false, true, true, true, false, false}));
}

TEST_F(MoveOwnerTest, ACollisionPointIsARunningMovesSphereOverrideElseTheMoveSetsSphere) {
    // Joint 1 "hand": a quarter turn about y, a metre up. The skeleton is the seams' (a token
    // here); it hangs on the object only while the points are asked for.
    static Mat44 hand;
    // The matrix is static because the hook that returns it is a lambda without captures, as a
    // plain function pointer requires, and such a lambda can name only objects of static storage
    // here. Rows are the joint's axes: local x maps to -z and local z to x, with the translation
    // in the last row.
    hand = Mat44_Identity();
    hand.r[0] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    hand.r[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    hand.r[3] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    alignas(16) static unsigned char token[16];
    auto* skeleton = reinterpret_cast<anmSkeleton*>(token);
    const goObjectSeamHooks savedObject = goObjectSeams_Installed();
    goObjectSeamHooks objectHooks = savedObject;
    // The search resumes after the given index, so "hand" is found as joint 1 once and then no
    // more. A caller looping over matches comes to an end. The skeleton pointer is ignored, which
    // is why a token will do.
    objectHooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t after) {
        return after < 1 && hash == StringHash64NoCase("hand") ? 1 : -1;
    };
    goObjectSeams_Install(&objectHooks);
    goSeamHooks seamHooks = gotest::Doubles();
    seamHooks.skeletonGetJointWorldMatrix = [](const anmSkeleton*, int32_t joint, Mat44* out) {
        *out = joint == 1 ? hand : Mat44_Identity();
    };
    goSeams_Install(&seamHooks);
    // The skeleton is set just for the query and nulled before returning, so Play and Update in
    // this test run without one.
    const auto pointOf = [&](int32_t id, float at[3]) {
        soldier->gameObject->skeleton = skeleton;
        const bool found = system->FindCollisionPoint(id, at);
        soldier->gameObject->skeleton = nullptr;
        return found;
    };
    const auto offset = [](float x, float y, float z) {
        dc::tVector3 v{};
        v.X.Set(x), v.Y.Set(y), v.Z.Set(z);
        return v;
    };
    dc::tCollisionSphere sphere{};
    sphere.ID = 3;
    sphere.HitTrackJoint = Name("hand");
    // Traced through the hand matrix, the offset (0.5, 0, 0) becomes 0.5 times row 0, (0, 0,
    // -0.5). Adding the translation (0, 1, 0) gives the point (0, 1, -0.5) checked below. An
    // offset left unturned would give (0.5, 1, 0).
    sphere.HitDirection = offset(0.5f, 0.0f, 0.0f);
    dc::tCollisionSphere* spheres[] = {nullptr, &sphere};
    combat.CollisionSphereList.Set(spheres, 2);

    dc::tMove* swing = data.Move("swing", 1.0f, 0, "swing_clip");
    neighbours().clips[Name("swing_clip")] = {1.0f, 1.0f, false};
    dc::tSphereDamageOverride moved{};
    // The matching id ties this override to sphere 3. Its joint name resolves to -1, so the offset
    // is measured from the object's root, and the expected point is the root position raised by 2.
    moved.CollisionId = 3;
    moved.TrackJointName = Name("no such joint");
    moved.TrackJointDirection = offset(0.0f, 2.0f, 0.0f);
    dc::tSphereDamageOverride* overrides[] = {&moved};
    dc::tCollision window{};
    window.On.Set(0.0f);
    window.Off.Set(0.5f);
    window.SphereOverrides.Set(overrides, 1);
    dc::tCollision* windows[] = {&window};
    swing->CollisionList.Set(windows, 1);
    Mat44 placed;
    soldier->gameObject->transform.GetWorldMatrix(&placed);

    float at[3] = {};
    EXPECT_FALSE(pointOf(4, at)) << "no sphere 4 anywhere";
    ASSERT_TRUE(pointOf(3, at));
    EXPECT_NEAR(at[0], 0.0f, 1e-6f) << "the offset turns with its joint";
    EXPECT_NEAR(at[1], 1.0f, 1e-6f);
    EXPECT_NEAR(at[2], -0.5f, 1e-6f);

    // The window opens at 0 and its ends count, so the override already applies at the move's
    // first instant, before an update.
    ASSERT_TRUE(Play(data.Branch(swing)));
    ASSERT_TRUE(pointOf(3, at));
    EXPECT_NEAR(at[0], Vec4_GetX(placed.r[3]), 1e-5f) << "the running move's override, from the root";
    EXPECT_NEAR(at[1], Vec4_GetY(placed.r[3]) + 2.0f, 1e-5f);
    EXPECT_NEAR(at[2], Vec4_GetZ(placed.r[3]), 1e-5f);

    // On a 1 s clip this step takes progress to 0.75, beyond the window's end at 0.5.
    Step(0.75f);
    system->Update();
    system->GatherActiveMoves();
    ASSERT_TRUE(pointOf(3, at));
    EXPECT_NEAR(at[2], -0.5f, 1e-6f) << "past its window the move set's sphere again";
    // The list refers to the local spheres array while combat belongs to the fixture, so it is
    // emptied before the array goes out of scope.
    combat.CollisionSphereList.Set(nullptr, 0);
    goObjectSeams_Install(&savedObject);
    seamHooks = gotest::Doubles();
    goSeams_Install(&seamHooks);
}

// The raw form returns a different value, so asking the controller with the wrong argument would
// be noticed.
struct ScaledController final : goCreatureController {
    float GetDamageDealtScale(bool raw) override { return raw ? -1.0f : 2.5f; }
};

TEST_F(MoveOwnerTest, TheDamageScaleIsTheControllersUnlessSkipped) {
    EXPECT_EQ(system->GetDamageScale(false), 1.0f) << "no controller";
    ScaledController controller;
    controller.Possess(soldier);
    EXPECT_EQ(system->GetDamageScale(false), 2.5f) << "the scaled form, not the raw one";
    // Skipping gives 0, not the neutral 1 that a soldier without a controller gets.
    EXPECT_EQ(system->GetDamageScale(true), 0.0f);
    // The soldier outlives this local controller, so it is released before the controller is
    // destroyed.
    controller.Possess(nullptr);
}

TEST(PointerList, IndexOfPointerReadsOnlyTheCountedEntries) {
    int values[3];
    ms::PointerList list{};
    list.entries[0] = &values[0];
    list.entries[1] = &values[1];
    // &values[2] sits in the last entry, with the gap before it null from the initialiser. It is
    // found only when the count, limited to the capacity, reaches that far: a count of 2 misses
    // it, a count of 1000 finds it.
    list.entries[ms::PointerList::kCapacity - 1] = &values[2];
    struct Case {
        int32_t count;
        const void* p;
        int32_t index;
    };
    const Case cases[] = {
        {2, &values[1], 1},
        {2, &values[2], -1},
        {1, &values[1], -1},
        {ms::PointerList::kCapacity, &values[2], ms::PointerList::kCapacity - 1},
        {1000, &values[2], ms::PointerList::kCapacity - 1}, // a wild count stops at the capacity
        {-5, &values[0], -1},
    };
    for (const Case& c : cases) {
        list.count = c.count;
        EXPECT_EQ(ms::IndexOfPointer(&list, c.p), c.index) << c.count;
    }
    EXPECT_EQ(ms::IndexOfPointer(nullptr, &values[0]), -1);
}

} // namespace
