// The "GameObject" queries and properties: names and kinds, world axes, joints by name and index
// with their errors, and the properties that read the object's records and links.
#include "gameobjects/go_controller.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/tests/api_test_support.h"
#include "tools/anim_skeleton_builder.h"

#include "anim/anm_skeleton.h"

#include <vector>

namespace {

using apitest::ApiTest;

// The smallest controller that makes an object count as breakable: binding itself under the
// breakable kind is all it does.
class Breakable : public goGameObjectController {
public:
    explicit Breakable(goGameObject* object) { Bind(object, kGoControllerBreakable); }
};

// Global because the spawnerOf lambda captures nothing and still has to return an object chosen by
// the test.
goGameObject* g_spawner = nullptr;

// Does nothing when called; only its address matters. WasSpawned becomes true once an object's
// callback is the handler named in the services.
void SpawnedHandler(goGameObject*, const bhvrEvent&, void*) {}

class QueriesTest : public ApiTest {};

TEST_F(QueriesTest, QueriesAnswerFromTheObjectAndItsWorldMatrix) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* rock = Spawn("goRock");
    // Bound to the rock for the whole test, so it is a local that lives to the end of it.
    Breakable breakable(rock);
    // Forward is -z and left is -x. The z row (1, 0, 0) therefore gives forward (-1, 0, 0), and
    // the x row (0, 0, -1) gives left (0, 0, 1).
    shrine->transform.local = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0),
                                             Vec4_Set(1, 0, 0, 0), Vec4_Set(-4, 0, 20, 1));
    shrine->transform.node.Touch();
    // An empty result means that the call returned no value, while "nil" means that it returned
    // one value, nil. The methods here take the first way when there is nothing to give, the
    // properties the second.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return goShrine:GetName()", "goShrine"},
        {"return goShrine:IsCreature()", "false"},
        {"return goShrine:IsBreakable()", "false"},
        {"return goRock:IsBreakable()", "true"},
        {"return goRock:GetBreakable() == goRock", "true"},
        {"return goShrine:GetBreakable()", ""}, // no value
        {"return tostring(goShrine:GetWorldPosition())", "(-4.000 +0.000 +20.000)"},
        {"return tostring(goShrine.WorldPosition)", "(-4.000 +0.000 +20.000)"},
        {"return tostring(goShrine:GetWorldForward())", "(-1.000 +0.000 +0.000)"},
        {"return tostring(goShrine:GetWorldLeft())", "(+0.000 +0.000 +1.000)"},
        {"return tostring(goShrine:GetWorldUp())", "(+0.000 +1.000 +0.000)"},
        {"return tostring(goRock:GetWorldForward())", "(+0.000 +0.000 -1.000)"}, // unrotated: -z
        {"return goShrine.IsRefNode", "false"},
        {"return goShrine.WasSpawned", "false"},
        {"return goShrine.Spawner", "nil"},
        {"return goShrine.Level", "nil"},      // in no package
        {"return goShrine.AnimPaused", "nil"}, // no animation client
        {"return goShrine.Parent", "nil"},
        {"return goShrine:ShowPhysics()", ""}, // no bodies: nothing to release
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;

    LuaGameObjectServices services{};
    services.spawnedEventHandler = &SpawnedHandler;
    services.spawnerOf = [](goGameObject*) { return g_spawner; };
    LuaGameObjectServices_Set(&services);
    g_spawner = rock;
    shrine->eventCallback = &SpawnedHandler;
    EXPECT_EQ(Run("return goShrine.WasSpawned"), "true");
    EXPECT_EQ(Run("return goShrine.Spawner == goRock"), "true");
    // Cleared before the next check, so that IsRefNode is seen to follow from the record's flag
    // alone.
    shrine->eventCallback = nullptr;
    // The shrine was spawned first, so it is objects_.front(). The flag is changed after the
    // object was built, which shows that the property reads the record at the time of the call.
    objects_.front()->record.flags = 0x80000;
    EXPECT_EQ(Run("return goShrine.IsRefNode"), "true");
}

TEST_F(QueriesTest, JointsByNameAndIndexWithTheirErrors) {
    goGameObject* head = Spawn("goHead");
    tools::anim::SkeletonDesc d;
    // Each joint names its parent by index, -1 for none, and then its offset from it. Head is 1
    // above Neck, which is 1 above Top; with the object at x = 1, that puts Head at (1, 2, 0).
    d.joints = {{"Top", -1}, {"Neck", 0, {0, 1, 0}}, {"Head", 1, {0, 1, 0}}};
    apitest::TestSkeleton bones(head, d);
    anmSkeleton* skeleton = bones.skeleton;
    head->transform.local.r[3] = Vec4_Set(1, 0, 0, 1);
    head->transform.node.Touch();
    // The joint matrices are computed after the object was moved; computed before, they would
    // still place the joints around the origin.
    skeleton->UpdateWorldMatrices(false, true);
    // The range in the messages excludes its upper end: with three joints, 0 to 2 are valid and 3
    // is not. A number too large for an int is held at 2147483647 and then fails the same range
    // check.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return goHead:GetJointIndex('Head')", "2"},
        {"return goHead:GetJointIndex('head')", "2"}, // joint names compare case-insensitively
        {"return goHead:FindJointIndex('Neck')", "1"},
        {"return goHead:FindJointIndex('Tail')", ""},
        {"return goHead:GetJointIndex('Tail')",
         "error: No joint Tail on GameObject goHead. Perhaps you need the keepjoint flag."},
        {"return tostring(goHead:GetWorldJointPosition(2))", "(+1.000 +2.000 +0.000)"},
        {"return tostring(goHead:GetWorldJointUp(1))", "(+0.000 +1.000 +0.000)"},
        {"return tostring(goHead:GetWorldJointForward(0))", "(+0.000 +0.000 -1.000)"},
        {"return goHead:GetWorldJointPosition(3)",
         "error: Joint index 3 is out of range for game object goHead (0,3)"},
        {"return goHead:GetWorldJointLeft(-1)",
         "error: Joint index -1 is out of range for game object goHead (0,3)"},
        {"return tostring(goHead:GetWorldJointLeft(0/0))", "(-1.000 +0.000 +0.000)"}, // NaN reads as joint 0
        {"return goHead:GetWorldJointLeft(1e300)",
         "error: Joint index 2147483647 is out of range for game object goHead (0,3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
}

TEST_F(QueriesTest, IsNilTellsAGoneObjectWithoutRaising) {
    goGameObject* gone = Spawn("goGone");
    Spawn("goShrine");
    // __isnil is fetched from the metatable and called as a plain function, so it can be given a
    // value of any kind, such as the 12 below.
    EXPECT_EQ(Run("return debug.getmetatable(goGone).__isnil(goGone)"), "false");
    // The global goGone keeps its box after this; only the object behind it is gone.
    Destroy(gone);
    EXPECT_EQ(Run("return debug.getmetatable(goGone).__isnil(goGone)"), "true");
    EXPECT_EQ(Run("return debug.getmetatable(goShrine).__isnil(12)"), "true");
    // Lua never calls __eq to compare a userdata with nil, as their types differ, so a script
    // needs __isnil to learn that the object has gone.
    EXPECT_EQ(Run("return goGone == nil"), "false") << "a box is never == nil";
    EXPECT_EQ(
        Run("return goGone.WorldPosition"),
        "error: Failed to unbox argument 1 as a 'GameObject' during method call -- got a '(nil reference)' "
        "instead");
}

} // namespace
