/*
 * Tests the prop services that script nodes call, in two separate worlds. The grab and hold tests
 * put fake objects into the real prop pool and replace only its joint lookup, so distances follow
 * from plain numbers. The joint name tests use real soldiers and objects but replace the skeleton
 * search. Both fixtures install the engine's service table in SetUp and remove it in TearDown,
 * because the table, the pool and the seams are shared by the whole process.
 */
#include "app/services/creatures/prop_node_services.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/object_seams.h"
#include "lua/api/world/prop_pool.h"
#include "script/weapon_nodes/prop_nodes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The level's pool over fake objects: object n's attach joint j sits at (x + j, 0, z) with its
// axis along +z; the templates reach 2 m.
struct Fakes {
    // Only the addresses of these bytes matter: each one is the identity of a fake game object and
    // the key of its position in the map.
    unsigned char cells[64] = {};
    std::map<const goGameObject*, Vec4> at;
    PropTemplate propTemplate{1, nullptr, nullptr, 100.0f, 2.0f, 1.0f, 45.0f, 1, 0};
};
// The joint callback has no captures and finds the current test's objects through this pointer,
// which is set only while a fixture is up.
Fakes* g_fakes = nullptr;

// Starts from the default world and swaps the joint lookup alone. An object at x -1 with joint 1
// gives a grab point at x 0.
PropPoolWorld FakeWorld() {
    PropPoolWorld world = PropPoolWorld_Default();
    world.jointWorld = [](goGameObject* object, int16_t joint, Vec4* position, Vec4* axis) {
        const Vec4 base = g_fakes->at[object];
        *position = Vec4_Set(Vec4_GetX(base) + float(joint), 0.0f, Vec4_GetZ(base), 1.0f);
        *axis = Vec4_Set(0, 0, 1, 0);
        return true;
    };
    return world;
}

class PropNodeServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fakes = &fakes;
        PropPool_Init(goProp_GetPool(), FakeWorld());
        PropNodeEngine_Install();
    }
    void TearDown() override {
        PropNodeServices_Install(nullptr);
        // The pool gets its default world back before g_fakes is cleared, since the fake callback
        // dereferences that pointer.
        PropPool_Init(goProp_GetPool(), PropPoolWorld_Default());
        g_fakes = nullptr;
    }
    // A spawned prop of the pool with attach joints at the given indices.
    goProp* Prop(int32_t cell, Vec4 at, std::initializer_list<int16_t> joints) {
        // Record and slot share one index, and both halves must be filled for the prop to count as
        // spawned. Each prop needs its own cell below 64, or two props would share one position.
        PropPool* pool = goProp_GetPool();
        const int32_t record = PropPool_TakeRecord(pool);
        goProp* prop = &pool->records[record];
        pool->slots[record].propTemplate = &fakes.propTemplate;
        pool->slots[record].templateKey = fakes.propTemplate.key;
        pool->slots[record].spawned = 1;
        prop->gameObject = reinterpret_cast<goGameObject*>(&fakes.cells[cell]);
        prop->released = 0;
        fakes.at[prop->gameObject] = at;
        prop->attachJointCount = 0;
        // The place in the list becomes the attach index: {5, 1} stores joint 5 at index 0 and
        // joint 1 at index 1.
        for (int16_t j : joints) prop->attachJoints[prop->attachJointCount++] = j;
        return prop;
    }
    static Mat44 CreatureAt(float x, float z) {
        Mat44 w = Mat44_Identity();
        w.r[3] = Vec4_Set(x, 0, z, 1);
        return w;
    }
    Fakes fakes;
};

// Makes a distinct non-null pointer from a number. No creature lies behind it, so it may serve as
// a key but must not be dereferenced.
goSoldier* Creature(uintptr_t n) {
    return reinterpret_cast<goSoldier*>(n * 0x100);
}

TEST_F(PropNodeServicesTest, TheNearestGrabOfThePoolIsTheIndexOfItsAttachJoint) {
    goProp* far = Prop(1, Vec4_Set(1.5f, 0, 0, 1), {0});
    goProp* near = Prop(2, Vec4_Set(-1.0f, 0, 0, 1), {5, 1}); // joint 1 at x 0: attach index 1
    const PropNodeServicesTable& s = PropNodeServices();
    goProp* found = nullptr;
    // The far prop's joint is at x 1.5; the near one's are at -1 + 5 = 4 and -1 + 1 = 0. The last
    // lies at the creature, so the answer is its attach index, 1.
    EXPECT_EQ(s.findNearestGrab(Creature(1), CreatureAt(0, 0), nullptr, &found), 1);
    EXPECT_EQ(found, near);
    near->released = 1;
    EXPECT_EQ(s.findNearestGrab(Creature(1), CreatureAt(0, 0), nullptr, &found), 0)
        << "a released prop is not grabbed";
    EXPECT_EQ(found, far);
    // The remaining joint at x 1.5 is 8.5 m from the creature, beyond the 2 m reach, and the
    // output pointer is cleared as well.
    EXPECT_EQ(s.findNearestGrab(Creature(1), CreatureAt(10, 0), nullptr, &found), -1) << "none within reach";
    EXPECT_EQ(found, nullptr);
    const int typed = 0;
    EXPECT_EQ(s.findNearestGrab(Creature(1), CreatureAt(0, 0), &typed, &found), -1)
        << "a prop type reference resolves to no template yet";
}

TEST_F(PropNodeServicesTest, EachCreatureHoldsOnePropUntilItIsReleased) {
    goProp* prop = Prop(3, Vec4_Set(0, 0, 0, 1), {0});
    const PropNodeServicesTable& s = PropNodeServices();
    // The service returns the address of the creature's own entry, so writing through it is what
    // makes the creature hold the prop.
    goProp** held = s.heldProp(Creature(2));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, nullptr);
    *held = prop;
    EXPECT_EQ(PropNodeEngine_HeldProp(Creature(2)), prop);
    EXPECT_EQ(PropNodeEngine_HeldProp(Creature(3)), nullptr) << "another creature holds nothing";
    EXPECT_EQ(s.heldGrabIndex(prop), -1) << "never attached through its carry record";
    // The entry is not cleared by hand; the lookup itself must notice the released flag and answer
    // null.
    prop->released = 1; // let go elsewhere (the pool recycling it)
    EXPECT_EQ(PropNodeEngine_HeldProp(Creature(2)), nullptr);
    EXPECT_EQ(s.heldProp(nullptr), nullptr);
}

// The nodes name joints by their names' hashes: each is looked up in its own object's skeleton.
const anmSkeleton* g_holderSkeleton = nullptr;

// Needs real soldiers, unlike the tests above, because the lookup goes through the creature's game
// object to its skeleton.
class PropJointNames : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        Pools({"goSoldier"}, 2);
        PropNodeEngine_Install();
        // Kept for TearDown and used as the base of the new hooks, so every seam other than the
        // joint search stays as it was.
        before_ = goObjectSeams_Installed();
        goObjectSeamHooks hooks = before_;
        // "Hand" is the holder's joint 7, "Grip" the prop's joint 2.
        hooks.findJoint = [](const anmSkeleton* skeleton, uint64_t hash, int32_t after) {
            // Each fake name has a single joint, so a search continuing after an earlier joint
            // finds nothing.
            if (after != -1) return -1;
            if (skeleton == g_holderSkeleton) return hash == StringHash64NoCase("Hand") ? 7 : -1;
            return hash == StringHash64NoCase("Grip") ? 2 : -1;
        };
        goObjectSeams_Install(&hooks);
    }
    void TearDown() override {
        goObjectSeams_Install(&before_);
        PropNodeServices_Install(nullptr);
        g_holderSkeleton = nullptr;
        gotest::CreatureWorld::TearDown();
    }
    goObjectSeamHooks before_{};
};

TEST_F(PropJointNames, AJointNameIsLookedUpInTheCreaturesOrThePropsSkeleton) {
    goSoldier* holder = MakeSoldier("holder");
    ASSERT_NE(holder, nullptr);
    goProp prop;
    prop.gameObject = Make("prop");
    // Two locals that lend only their addresses: the hook compares skeleton pointers and never
    // reads through them.
    int holderSkeleton = 0, propSkeleton = 0;
    g_holderSkeleton = reinterpret_cast<anmSkeleton*>(&holderSkeleton);
    holder->gameObject->skeleton = reinterpret_cast<anmSkeleton*>(&holderSkeleton);
    prop.gameObject->skeleton = reinterpret_cast<anmSkeleton*>(&propSkeleton);
    const PropNodeServicesTable& s = PropNodeServices();
    EXPECT_EQ(s.creatureJoint(holder, StringHash64NoCase("Hand")), 7);
    EXPECT_EQ(s.creatureJoint(holder, StringHash64NoCase("Grip")), -1)
        << "the prop's joint, not the holder's";
    EXPECT_EQ(s.creatureJoint(holder, 0), -1) << "no name";
    EXPECT_EQ(s.propJoint(&prop, StringHash64NoCase("Grip")), 2);
    EXPECT_EQ(s.propJoint(&prop, StringHash64NoCase("Hand")), -1);
    holder->gameObject->skeleton = nullptr;
    EXPECT_EQ(s.creatureJoint(holder, StringHash64NoCase("Hand")), -1) << "no skeleton, no joint";
    EXPECT_EQ(s.creatureJoint(nullptr, StringHash64NoCase("Hand")), -1);
    // Detached before the locals end, as the skeleton pointer aims at one of them.
    prop.gameObject->skeleton = nullptr;
    prop.gameObject = nullptr;
}

} // namespace
