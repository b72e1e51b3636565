// The joint-visibility nodes: SCR_VisJoint's target (the child by name, then by a partial name
// lower-cased and cut to 63 characters), its team filter, the saved state restored by the held
// form (and never on an object that went meanwhile), and SCR_SetVisibilityOverlay's entries and
// index, over objects and skeletons of the test.
#include "gameobjects/creatures/go_creature_controller.h"
#include "script/nodes/creature_state_nodes.h"
#include "script/tests/script_node_fixture.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace scripttest {
namespace {

// An object of the test with a name, children and a skeleton of named joints.
struct Object {
    uint64_t id = 0;
    uint64_t nameHash = 0;
    std::string name;
    std::vector<Object*> children;
    bool hasSkeleton = true;
    // Parallel to visible: visible[j] is the state of joints[j], so both need the same length.
    std::vector<uint64_t> joints;
    std::vector<bool> visible;
    // An object that is gone keeps its storage, and pointers to it stay good; it is just no longer
    // found by resolve.
    bool alive = true;
    // The token is this object's own address under another type. It may be turned back with Of,
    // but never read as a real goGameObject.
    goGameObject* Token() { return reinterpret_cast<goGameObject*>(this); }
    static Object* Of(goGameObject* token) { return reinterpret_cast<Object*>(token); }
};

struct Scene {
    // A deque, because emplace_back leaves the earlier elements where they are. Tokens, children
    // and bodies all hold their addresses, which a growing vector would break.
    std::deque<Object> objects;
    std::map<goSoldier*, Object*> bodies;
    // Logs partial-name searches and joint writes, in order; the other hooks leave no trace here.
    std::vector<std::string> calls;
    // Neither the -1 nor the 3 that the tests expect, so a node that never wrote the index would
    // be noticed.
    int32_t overlayIndex = 7;
    const JointVisibilityOverlay* asset = nullptr; // the package's overlay asset 3
    static Scene& Get() {
        static Scene s;
        return s;
    }
};

VisibilityNodeFields Doubles() {
    VisibilityNodeFields f{};
    f.object = [](goSoldier* s) -> goGameObject* {
        auto it = Scene::Get().bodies.find(s);
        return it != Scene::Get().bodies.end() ? it->second->Token() : nullptr;
    };
    f.objectId = [](goGameObject* o) { return o != nullptr ? Object::Of(o)->id : uint64_t(0); };
    f.resolve = [](uint64_t id) -> goGameObject* {
        for (Object& o : Scene::Get().objects)
            if (o.id == id && o.alive) return o.Token();
        return nullptr;
    };
    // Looks two levels deep, at each child and then that child's own children, and never at the
    // object itself.
    f.childByName = [](goGameObject* o, uint64_t hash) -> goGameObject* {
        for (Object* child : Object::Of(o)->children) {
            if (child->nameHash == hash) return child->Token();
            for (Object* grandchild : child->children)
                if (grandchild->nameHash == hash) return grandchild->Token();
        }
        return nullptr;
    };
    f.childByPartialName = [](goGameObject* o, const char* part) -> goGameObject* {
        // Logged before the search, so a test can read the exact text the node passed even when
        // nothing matches.
        Scene::Get().calls.push_back(std::string("partial ") + part);
        for (Object* child : Object::Of(o)->children)
            if (child->name.find(part) != std::string::npos) return child->Token();
        return nullptr;
    };
    // Gives -1 both for an object without a skeleton and for a joint it does not have.
    f.findJoint = [](goGameObject* o, uint64_t hash) -> int32_t {
        Object* object = Object::Of(o);
        if (!object->hasSkeleton) return -1;
        for (size_t j = 0; j < object->joints.size(); ++j)
            if (object->joints[j] == hash) return int32_t(j);
        return -1;
    };
    f.jointVisible = [](goGameObject* o, int32_t joint) {
        // at() throws on a bad index, so a node that passed on the -1 of findJoint would fail its
        // test instead of reading outside the vector.
        return bool(Object::Of(o)->visible.at(size_t(joint)));
    };
    f.setJointVisible = [](goGameObject* o, int32_t joint, bool on) {
        // Logged even if the joint already has that state, which lets a test see a write that
        // changes nothing.
        Scene::Get().calls.push_back(Object::Of(o)->name + " joint " + std::to_string(joint) +
                                     (on ? " on" : " off"));
        Object::Of(o)->visible.at(size_t(joint)) = on;
    };
    f.overlayIndex = [](goSoldier*) { return &Scene::Get().overlayIndex; };
    // While no asset is set, a null overlay would equal it and give 3. The -1 expected for a null
    // overlay therefore has to come from the node, without this hook.
    f.overlayAssetIndex = [](goSoldier*, const JointVisibilityOverlay* overlay) {
        return overlay == Scene::Get().asset ? 3 : -1;
    };
    return f;
}

constexpr uint64_t kElbow = 0xE1B0, kWrist = 0x3215;

class VisibilityNodesTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        // Drops the objects of the test before, so it has to come ahead of Add and of the new
        // entry in bodies.
        Scene::Get() = Scene{};
        const VisibilityNodeFields fields = Doubles();
        VisibilityNodes_Install(&fields);
        creature = &MakeCreature(60);
        body = Add(0x100, 0, "body");
        Scene::Get().bodies[creature->Token()] = body;
    }
    void TearDown() override {
        VisibilityNodes_Install(nullptr);
        player.creature = nullptr; // a creature of the test, not the player's to tear down
        // The world points at a member of this fixture, which is destroyed after the test, so the
        // pointer must not outlive it.
        World::Get().player = nullptr;
        ScriptNodeTest::TearDown();
    }
    Object* Add(uint64_t id, uint64_t nameHash, const char* name, Object* parent = nullptr) {
        Object& o = Scene::Get().objects.emplace_back();
        o.id = id, o.nameHash = nameHash, o.name = name;
        // The elbow is joint 0 and the wrist joint 1, so visible[1] in the tests is the wrist, the
        // joint that VisJoint uses by default.
        o.joints = {kElbow, kWrist};
        o.visible = {true, true};
        if (parent != nullptr) parent->children.push_back(&o);
        return &o;
    }
    // By default this hits the wrist of the body itself, for any team. The flag kFUser1 selects
    // the held form, which undoes its change when it stops.
    goScript* VisJoint(uint8_t status, uint8_t flags = 0, uint64_t child = 0, const char* part = nullptr,
                       uint8_t team = kVisJointAnyTeam, uint64_t joint = kWrist) {
        // Kept in a deque of the fixture, so the definition neither moves nor dies while its node
        // is in use.
        Definition& d = definitions.emplace_back(Def("SCR_VisJoint", 0, 1, kCSMImmediate, flags));
        ActionVisJoint record{};
        record.JointName = joint;
        record.ChildGameObjectName = child;
        record.ChildGameObjectPartialName = part;
        record.Status = status;
        record.Team = team;
        // Def has already filled the ActionScript header, so only the bytes of the record after it
        // are copied into fields.
        std::memcpy(d.fields, reinterpret_cast<const uint8_t*>(&record) + sizeof(ActionScript),
                    sizeof record - sizeof(ActionScript));
        return Spawn(*creature, d);
    }
    goScript* Overlay(const JointVisibilityOverlay* overlay) {
        Definition& d = definitions.emplace_back(Def("SCR_SetVisibilityOverlay", 0, 1));
        // Copies the pointer and not what it points to, so the overlay has to stay alive while the
        // node uses it.
        std::memcpy(d.fields, &overlay, sizeof overlay);
        return Spawn(*creature, d);
    }
    void PlayerOnTeam(uint8_t team) {
        // Each call makes another creature, with ids from 1 upwards and so well away from the
        // test's own 60. With the override unset, baseTeam decides the team.
        Creature& hero = MakeCreature(nextHero++);
        hero.controller->teamOverride = kCreatureTeamUnset;
        hero.controller->baseTeam = team;
        player.creature = hero.Token();
        World::Get().player = &player;
    }
    std::vector<std::string>& Seen() { return Scene::Get().calls; }

    std::deque<Definition> definitions;
    Creature* creature = nullptr;
    Object* body = nullptr;
    goPlayer player;
    uint64_t nextHero = 1;
};

TEST_F(VisibilityNodesTest, EachStatusAndTheHeldFormRestoresTheSavedState) {
    goScript* off = VisJoint(kJointOff);
    EXPECT_FALSE(body->visible[1]);
    EXPECT_NE(off->flags & kScriptNodeFinished, 0) << "the plain form finishes at once";
    ScriptNode_Deactivate(off, kScriptNodeDestroyNow);
    EXPECT_FALSE(body->visible[1]) << "and leaves its change";

    // Toggle on a hidden joint shows it; the held form hides it again (the saved state).
    goScript* toggle = VisJoint(kJointToggle, kFUser1);
    EXPECT_TRUE(body->visible[1]);
    EXPECT_EQ(toggle->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(toggle, kScriptNodeDestroyNow);
    EXPECT_FALSE(body->visible[1]);

    goScript* on = VisJoint(kJointOn, kFUser1);
    EXPECT_TRUE(body->visible[1]);
    body->visible[1] = true; // other code meanwhile
    ScriptNode_Deactivate(on, kScriptNodeDestroyNow);
    EXPECT_FALSE(body->visible[1]) << "the state seen at the start returns";

    Seen().clear();
    // The wrist is hidden by now, so the one "off" in the log is the undo writing back what it
    // saw, not a change made by status 7.
    ScriptNode_Deactivate(VisJoint(7, kFUser1), kScriptNodeDestroyNow);
    ScriptNode_Deactivate(VisJoint(kJointOff, kFUser1, 0, nullptr, kVisJointAnyTeam, 0x404),
                          kScriptNodeDestroyNow);
    body->hasSkeleton = false;
    ScriptNode_Deactivate(VisJoint(kJointOff), kScriptNodeDestroyNow);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"body joint 1 off"}))
        << "an unknown status changes nothing (its held undo restores what it saw); an absent joint or "
           "skeleton nothing at all";
}

TEST_F(VisibilityNodesTest, TheTargetIsTheNamedChildThenThePartialNameLowerCasedAndCut) {
    Object* rig = Add(0x200, 0x77, "rig", body);
    Object* grandchild = Add(0x300, 0x88, "grand", rig);
    // With a name hash of 0, the cape is reached in this test through its partial name alone.
    Object* cape = Add(0x400, 0, "cape_left", rig);
    ScriptNode_Deactivate(VisJoint(kJointOff, 0, 0x88), kScriptNodeDestroyNow);
    EXPECT_FALSE(grandchild->visible[1]) << "a child's child by name";
    EXPECT_TRUE(body->visible[1]);

    ScriptNode_Deactivate(VisJoint(kJointOff, 0, 0x77, "CAPE"), kScriptNodeDestroyNow);
    EXPECT_FALSE(cape->visible[1])
        << "the partial name lower-cased, then searched among the named child's children";
    EXPECT_TRUE(rig->visible[1]);

    const std::string longName(70, 'X');
    Seen().clear();
    // Held on purpose: the stop runs the undo without a target, and it must add neither a second
    // search nor a write to the log.
    goScript* none = VisJoint(kJointOff, kFUser1, 0x77, longName.c_str());
    EXPECT_EQ(Seen(), (std::vector<std::string>{"partial " + std::string(63, 'x')}));
    ScriptNode_Deactivate(none, kScriptNodeDestroyNow);
    ScriptNode_Deactivate(VisJoint(kJointOff, 0, 0x999), kScriptNodeDestroyNow);
    EXPECT_EQ(Seen().size(), 1u) << "no target: nothing changed, nothing restored";
}

TEST_F(VisibilityNodesTest, TheTeamFilterAndAGoneTargetChangeAndRestoreNothing) {
    ScriptNode_Deactivate(VisJoint(kJointOff, 0, 0, nullptr, 4), kScriptNodeDestroyNow);
    EXPECT_TRUE(body->visible[1]) << "no player: team 9, which is not 4";
    PlayerOnTeam(4);
    goScript* held = VisJoint(kJointOff, kFUser1, 0, nullptr, 4);
    EXPECT_FALSE(body->visible[1]);
    // With the player now on team 5 the undo is filtered out, so the joint stays hidden though the
    // node did change it.
    PlayerOnTeam(5);
    ScriptNode_Deactivate(held, kScriptNodeDestroyNow);
    EXPECT_FALSE(body->visible[1]) << "the filter applies again at the undo";

    goScript* mismatch = VisJoint(kJointOff, kFUser1, 0, nullptr, 4);
    // Back on team 4, so the filter no longer stands in the way of the undo.
    PlayerOnTeam(4);
    body->visible[1] = false;
    ScriptNode_Deactivate(mismatch, kScriptNodeDestroyNow);
    EXPECT_FALSE(body->visible[1]) << "a node that changed nothing restores nothing";

    Object* prop = Add(0x500, 0x55, "prop", body);
    goScript* gone = VisJoint(kJointOff, kFUser1, 0x55);
    EXPECT_FALSE(prop->visible[1]);
    // The prop and its joints are still in memory, so an undo that had kept the pointer could
    // write to them and would show up in the log.
    prop->alive = false;
    Seen().clear();
    ScriptNode_Deactivate(gone, kScriptNodeDestroyNow);
    EXPECT_TRUE(Seen().empty()) << "the target is found again by its id, and it is gone";
}

TEST_F(VisibilityNodesTest, OverlayEntriesInOrderThenTheAssetIndex) {
    goScript* cleared = Overlay(nullptr);
    EXPECT_EQ(Scene::Get().overlayIndex, -1);
    EXPECT_TRUE(Seen().empty()) << "a null overlay touches no joint";
    EXPECT_NE(cleared->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(cleared, kScriptNodeDestroyNow);

    // The hidden elbow is what makes the toggle below an "on"; of the four entries, the second has
    // an unknown status and the third an absent joint, which leaves two writes.
    body->visible = {false, true};
    JointVisibilityEntry entries[] = {
        {kJointToggle, kElbow}, {9, kWrist}, {kJointOff, 0xBAD}, {kJointOff, kWrist}};
    JointVisibilityOverlay overlay{};
    overlay.Joints.Set(entries, 4);
    Scene::Get().asset = &overlay;
    ScriptNode_Deactivate(Overlay(&overlay), kScriptNodeDestroyNow);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"body joint 0 on", "body joint 1 off"}))
        << "an unknown status and an absent joint are skipped";
    EXPECT_EQ(Scene::Get().overlayIndex, 3);

    // Has no joints and is not the registered asset, so its one visible effect is the index going
    // from 3 to -1.
    JointVisibilityOverlay stray{};
    ScriptNode_Deactivate(Overlay(&stray), kScriptNodeDestroyNow);
    EXPECT_EQ(Scene::Get().overlayIndex, -1) << "an overlay that is no asset of the package names none";
}

} // namespace
} // namespace scripttest
