// Photo subjects and settings: targets by kind with their names, hiding with children and the
// hide list's limit, everything shown again at exit; the settings' clamps and the lens rules;
// the focus following a subject's eyes.
#include "gameplay/camera/photo/tests/photo_test_support.h"

#include <cmath>
#include <string>

namespace {

using namespace photo;
using phototest::Obj;
using phototest::PhotoFixture;

// Supplies two enemies, a hero and a companion, in mixed order, plus objects tied to the wolf in
// three ways: as a child, through a parent link and through an owner link. Hiding walks down the
// children, while the visibility question has to climb the other two.
class PhotoSubjectsTest : public PhotoFixture {
protected:
    void SetUp() override {
        PhotoFixture::SetUp();
        world_.subjects = {{Obj(10), nullptr, kSubjectOther, "wolf"},
                           {Obj(1), nullptr, kSubjectHero, "hero"},
                           {Obj(11), nullptr, kSubjectOther, "bear"},
                           {Obj(2), nullptr, kSubjectCompanion, "boy"}};
        // Two levels deep, so hiding must go on from child to grandchild.
        world_.children[Obj(10)] = {Obj(20)};
        world_.children[Obj(20)] = {Obj(21)};
        world_.parents[Obj(30)] = Obj(10); // attached under the wolf, not its child
        world_.owners[Obj(31)] = Obj(20);  // owned by the wolf's child
    }
};

TEST_F(PhotoSubjectsTest, TargetsComeInKindOrderWithTheirNames) {
    PhotoMode_Enter();
    const PhotoModeRecord& p = PhotoMode();
    ASSERT_EQ(p.targetCount, 4);
    // Names come from the kind of subject, not from its own name: the wolf, listed first, becomes
    // "Monster 1" behind the hero and the companion, and the enemies keep their listed order.
    const char* names[] = {"Hero", "Son", "Monster 1", "Monster 2"};
    goGameObject* objects[] = {Obj(1), Obj(2), Obj(10), Obj(11)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(p.targets[i].name, names[i]);
        EXPECT_EQ(p.targets[i].object, objects[i]);
    }
    // Mode 0 is off, 1 is custom and targets start at 2, so mode 4 is target index 2. Four targets
    // end at mode 5, which leaves 6 unknown.
    EXPECT_STREQ(PhotoMode_GetDofModeName(0), "Off");
    EXPECT_STREQ(PhotoMode_GetDofModeName(4), "Monster 1");
    EXPECT_STREQ(PhotoMode_GetDofModeName(6), "Unknown");
    // A name longer than a slot is cut to 15 characters.
    PhotoMode_AddFocusTarget(nullptr, Obj(40), "a-very-long-subject-name");
    EXPECT_EQ(std::string(p.targets[4].name), "a-very-long-sub");
    // Five targets are stored already; the extra calls run into the limit and must leave the count
    // there.
    for (int i = 0; i < 40; ++i) PhotoMode_AddFocusTarget(nullptr, Obj(41), "x");
    EXPECT_EQ(p.targetCount, kMaxFocusTargets);
}

TEST_F(PhotoSubjectsTest, HidingEnemiesHidesTheirTreesAndExitShowsEverythingAgain) {
    PhotoMode_Enter();
    PhotoMode_SetEnemyVisibility(false);
    for (goGameObject* o : {Obj(10), Obj(20), Obj(21), Obj(11)}) EXPECT_FALSE(world_.visible[o]);
    // Asked with count, because the map's index operator would add an entry for the hero and so
    // look like a call.
    EXPECT_EQ(world_.visible.count(Obj(1)), 0u) << "a subject shown is left as the game has it";
    // Object 31 is found through its owner, object 20, which was hidden as the wolf's child.
    // Object 30 is found through its parent, the wolf itself.
    for (goGameObject* o : {Obj(10), Obj(21), Obj(30), Obj(31)}) EXPECT_FALSE(PhotoMode_IsObjectShown(o));
    EXPECT_TRUE(PhotoMode_IsObjectShown(Obj(1)));
    EXPECT_TRUE(PhotoMode_IsObjectShown(Obj(50)));

    PhotoMode_Exit();
    for (goGameObject* o : {Obj(10), Obj(20), Obj(21), Obj(11)}) EXPECT_TRUE(world_.visible[o]);
    // The list has to be empty after the exit, or objects shown again would still be reported as
    // hidden.
    EXPECT_EQ(PhotoMode().hiddenCount, 0);
    EXPECT_FALSE(PhotoMode().enemiesVisible); // the switch waits for the next entry
    EXPECT_TRUE(PhotoMode_IsObjectShown(Obj(10)));
}

TEST_F(PhotoSubjectsTest, VisibilitySettersDoNothingWhileOffAndTheHideListIsBounded) {
    PhotoMode_SetHeroVisibility(false);
    EXPECT_TRUE(PhotoMode().heroVisible);
    PhotoMode_Enter();
    // Indices 0 to 63 fill the list of 64, and the remaining six calls must not write past its
    // end.
    for (int i = 0; i < 70; ++i) PhotoMode_AddHidden(Obj(i));
    EXPECT_EQ(PhotoMode().hiddenCount, kMaxHidden);
    EXPECT_FALSE(PhotoMode_IsObjectShown(Obj(63)));
    EXPECT_TRUE(PhotoMode_IsObjectShown(Obj(64))); // the 65th is not recorded
}

TEST_F(PhotoSubjectsTest, LensSettersClampAndRaiseTheFocusToTheMinimum) {
    camera::Camera_SetFilmBackWidthInches(1.0f);
    PhotoMode_SetFov(50.0f); // off: nothing
    EXPECT_FLOAT_EQ(PhotoMode_GetFov(), 17.0f);
    PhotoMode_Enter();
    struct Case {
        float fov, focal;
    };
    for (const Case& c : {Case{10.0f, 84.977684f}, Case{200.0f, 7.332348f}}) {
        PhotoMode_SetFov(c.fov);
        EXPECT_NEAR(PhotoMode_GetFocalLength(), c.focal, 1e-2f) << c.fov;
    }
    // Setting a distance by hand is held at the floor of 0.03 and leaves the depth of field in the
    // custom mode.
    PhotoMode_SetFocusDistance(0.0f);
    EXPECT_FLOAT_EQ(PhotoMode_GetFocusDistance(), 0.03f);
    EXPECT_EQ(PhotoMode().dofMode, 1);
    // The nearest possible focus depends on the lens, so a longer lens pushes the stored 0.03 up
    // to 0.4145.
    PhotoMode_SetFocalLength(50.0f);
    EXPECT_NEAR(PhotoMode_GetFocusDistance(), PhotoMode_MinFocus(50.0f), 1e-5f);
    EXPECT_NEAR(PhotoMode_MinFocus(50.0f), 0.4145f, 1e-3f);
    PhotoMode_SetFilmGrainAmount(10.0f);
    // The stored amount is a fifth of the shown one: 10 on the menu is 2.0 in the record.
    EXPECT_FLOAT_EQ(PhotoMode().filmGrainAmount, 2.0f);
    EXPECT_FLOAT_EQ(PhotoMode_GetFilmGrainAmount(), 10.0f);
    PhotoMode_SetExposure(-4.0f);
    EXPECT_FLOAT_EQ(PhotoMode_GetExposure(), -1.0f);
    PhotoMode_SetFStop(0.5f);
    EXPECT_FLOAT_EQ(PhotoMode_GetFStop(), 1.4f);
    camera::Camera_SetFilmBackWidthInches(1.417f);
}

TEST_F(PhotoSubjectsTest, MenuCyclesDepthOfFieldAndLeavesExposureUnclamped) {
    PhotoMode_Enter();
    PhotoMode().menuOpen = true;
    PhotoMode().menuItem = 2;
    PhotoMode().dofMode = 5; // the last target (4 targets: modes 0..5)
    // An empty frame first, so that button 13 counts as newly pressed in the next one.
    world_.Buttons(0);
    world_.Buttons(1u << 13);
    PhotoMode_MenuInput();
    EXPECT_EQ(PhotoMode().dofMode, 0);
    PhotoMode().menuItem = 15;
    world_.step = 1.0f;
    // The pad is not touched between the calls, so the button stays down and adds the frame step
    // of 1 each time, from 0 to 3.
    for (int i = 0; i < 3; ++i) PhotoMode_MenuInput(); // held: +1 a call
    EXPECT_FLOAT_EQ(PhotoMode().exposure, 3.0f);
}

TEST_F(PhotoSubjectsTest, FocusFollowsTheNearestEyeOfTheTarget) {
    host_.eyeJoints = [](goGameObject* o, int32_t* out, int32_t) {
        // Returns the number of joints written. Other objects have none, so only the hero can be
        // focused through its eyes.
        if (o != Obj(1)) return 0;
        out[0] = 3;
        out[1] = 4;
        return 2;
    };
    host_.jointWorld = [](goGameObject*, int32_t joint, Mat44* m) {
        *m = Mat44_Identity();
        // With the camera at (0, 2, 5), the eyes lie straight ahead at distances 4 and 3, and the
        // nearer one gives the expected focus of 3.
        m->r[3] = Vec4_Set(0, 2, joint == 3 ? 1.0f : 2.0f, 1); // camera at z = 5
        return true;
    };
    PhotoMode_SetHost(&host_);
    PhotoMode_Enter();
    // No update follows, so choosing a target has to set the focus distance at once.
    PhotoMode_SetDofMode(2); // "Hero"
    EXPECT_NEAR(PhotoMode_GetFocusDistance(), 3.0f, 1e-5f);
}

} // namespace
