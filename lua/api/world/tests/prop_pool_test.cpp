/*
 * Exercises the pool of 64 prop records: spawning, recycling, delayed release, binding existing
 * objects and finding attach joints. The pool reaches its surroundings only through the hooks in
 * PropPoolWorld, so a double can hold positions, templates and stock in plain maps and log some of
 * the calls. Objects are mere addresses that must not be dereferenced. The fixture sets g_props
 * before it initialises the pool, because the hooks read their state through that pointer.
 */
#include "lua/api/world/prop_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A recording double: object n is the address of cell n; its position and template are kept
// here, and records are bound without touching the (fake) objects.
struct PropWorld {
    // Supplies distinct addresses, one for each object made in a test; the bytes themselves are
    // not used.
    unsigned char cells[512] = {};
    std::map<const goGameObject*, float> x;
    int32_t next = 1;
    // Objects left to acquire for each template key. Acquiring takes one away, and the release
    // double does not give it back.
    std::map<uint64_t, int32_t> poolLeft;
    std::map<uint64_t, PropTemplate> templates;
    goPropDefinition definition{};
    // Logs detach, reset, release and hide in the order they happen, so tests can check the
    // sequence.
    std::vector<std::string> calls;
    // Set by hand in a test; binding an object through the pool does not update it.
    std::map<const goGameObject*, bool> propControllers;
};
PropWorld* g_props = nullptr;

goGameObject* NewObject(float at) {
    goGameObject* object = reinterpret_cast<goGameObject*>(&g_props->cells[g_props->next++]);
    g_props->x[object] = at;
    return object;
}

// Hooks over the current PropWorld. They capture nothing and look g_props up at each call, so it
// must be set whenever the pool calls them.
PropPoolWorld DoubleWorld() {
    PropPoolWorld world{};
    world.findTemplate = [](uint64_t hash) -> const PropTemplate* {
        auto found = g_props->templates.find(hash);
        return found != g_props->templates.end() ? &found->second : nullptr;
    };
    world.findDefinition = [](uint64_t hash) -> const goPropDefinition* {
        return hash == 99 ? &g_props->definition : nullptr;
    };
    // The hero stands at the origin, so a prop's x is also its distance from the hero.
    world.heroPosition = [](Vec4* at) {
        *at = Vec4_Set(0, 0, 0, 1);
        return true;
    };
    world.objectPosition = [](goGameObject* object) { return Vec4_Set(g_props->x[object], 0, 0, 1); };
    // Indexing the map creates a missing key with 0, so a template without an entry counts as
    // having no room.
    world.poolHasRoom = [](const PropTemplate& t) { return g_props->poolLeft[t.key] > 0; };
    // A new object starts at x = 0; the place hook then moves it to where the spawn wants it.
    world.acquire = [](const PropTemplate& t) -> goGameObject* {
        --g_props->poolLeft[t.key];
        return NewObject(0.0f);
    };
    // Clears released as well, so a record that was given back earlier starts its next use as
    // live.
    world.initRecord = [](goProp* prop, goGameObject* object, const PropTemplate&) {
        prop->gameObject = object;
        prop->released = 0;
    };
    world.resetObject = [](goGameObject*) { g_props->calls.push_back("reset"); };
    world.place = [](goGameObject* object, Vec4 at, bool) { g_props->x[object] = Vec4_GetX(at); };
    world.detach = [](goProp*) { g_props->calls.push_back("detach"); };
    world.release = [](goGameObject*) { g_props->calls.push_back("release"); };
    world.hide = [](goGameObject*) { g_props->calls.push_back("hide"); };
    world.follow = nullptr;
    // Spreads the joints along x by their index, 0.5 up, with an axis along +z. Joint 3 of an
    // object at 0.5 is thus at x = 3.5.
    world.jointWorld = [](goGameObject* object, int16_t joint, Vec4* at, Vec4* axis) {
        *at = Vec4_Set(g_props->x[object] + float(joint), 0.5f, 0, 1);
        *axis = Vec4_Set(0, 0, 1, 0);
        return true;
    };
    world.unbind = [](goProp* prop) { prop->gameObject = nullptr; };
    world.hasPropController = [](const goGameObject* object) { return g_props->propControllers[object]; };
    return world;
}

class PropPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<PropWorld>();
        g_props = world.get();
        for (uint64_t key : {1, 2}) {
            // Of these values, 100 is the release distance and 2 the reach to an attach joint that
            // later tests rely on.
            world->templates[key] = PropTemplate{key, nullptr, nullptr, 100.0f, 2.0f, 1.0f, 45.0f, 1, 0};
            // More than any test uses, so a spawn pool runs out only where a test lowers the
            // number.
            world->poolLeft[key] = 1000;
        }
        pool = std::make_unique<PropPool>();
        PropPool_Init(pool.get(), DoubleWorld());
    }
    void TearDown() override {
        for (goProp& prop : pool->records) prop.gameObject = nullptr; // the objects are fakes
        // Destroyed while g_props is still set, in case a hook is needed on the way.
        pool.reset();
        g_props = nullptr;
    }
    int32_t RecordOf(const goProp* prop) { return int32_t(prop - pool->records); }
    std::unique_ptr<PropWorld> world;
    std::unique_ptr<PropPool> pool;
};

TEST_F(PropPoolTest, AFullPoolRecyclesTheFarthestOfAnyTemplateButNeverOneAtTheHero) {
    const goProp* first = goProp_Spawn(pool.get(), 1, Vec4_Set(0, 0, 0, 1), false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RecordOf(first), 63) << "record 63 is taken first";
    // Adds 62 props at x = 1 to 62. With the one at 0 and the one at 90 below, all 64 records are
    // in use.
    for (int32_t i = 1; i < 63; ++i)
        ASSERT_NE(goProp_Spawn(pool.get(), 1, Vec4_Set(float(i), 0, 0, 1), false), nullptr);
    const goProp* far = goProp_Spawn(pool.get(), 2, Vec4_Set(90.0f, 0, 0, 1), false);
    ASSERT_EQ(pool->usedCount, 64);
    const goProp* reused = goProp_Spawn(pool.get(), 1, Vec4_Set(5.0f, 0, 0, 1), false);
    EXPECT_EQ(reused, far) << "the farthest, of the other template";
    EXPECT_EQ(pool->slots[RecordOf(reused)].templateKey, 1u);
    // Recycling detaches and then resets, with no release logged; release belongs to props that
    // are given back.
    EXPECT_EQ(world->calls, (std::vector<std::string>{"detach", "reset"}));

    // Everyone at the hero: nothing is strictly farther than the hero, so nothing is recycled.
    for (auto& [object, at] : world->x) at = 0.0f;
    EXPECT_EQ(goProp_Spawn(pool.get(), 1, Vec4_Set(1, 0, 0, 1), false), nullptr);
}

TEST_F(PropPoolTest, AnExhaustedSpawnPoolRecyclesItsOwnTemplateOnly) {
    // Template 2 can supply a single object, so its second spawn has to reuse the first one.
    world->poolLeft[2] = 1;
    ASSERT_NE(goProp_Spawn(pool.get(), 1, Vec4_Set(50, 0, 0, 1), false), nullptr);
    const goProp* two = goProp_Spawn(pool.get(), 2, Vec4_Set(10, 0, 0, 1), false);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(goProp_Spawn(pool.get(), 2, Vec4_Set(3, 0, 0, 1), false), two)
        << "not the farther template-1 prop";
    world->poolLeft[1] = 0;
    // Template 3 is known but has no entry in poolLeft, which reads as an empty spawn pool.
    world->templates[3] = PropTemplate{3, nullptr, nullptr, 100.0f, 1, 1, 45, 0, 0};
    EXPECT_EQ(goProp_Spawn(pool.get(), 3, Vec4_Set(3, 0, 0, 1), false), nullptr)
        << "no pool and none of its template: nothing, though the prop pool has room";
    EXPECT_EQ(goProp_Spawn(pool.get(), 77, Vec4_Set(3, 0, 0, 1), false), nullptr) << "unknown template";
}

TEST_F(PropPoolTest, ReleasedRecordsComeBackOnTheNextUpdate) {
    // At 150 from the hero the prop is past its release distance of 100.
    goProp* prop = goProp_Spawn(pool.get(), 1, Vec4_Set(150, 0, 0, 1), false);
    ASSERT_NE(prop, nullptr);
    goProp_Update(pool.get()); // beyond the release distance of 100
    EXPECT_EQ(prop->released, 1);
    EXPECT_EQ(pool->usedCount, 1) << "returned only on the next update";
    EXPECT_EQ(world->calls, (std::vector<std::string>{"detach", "release"}));
    // The first update only marked the record as released; this one puts it back on the free
    // stack, with 63 on top.
    goProp_Update(pool.get());
    EXPECT_EQ(pool->usedCount, 0);
    EXPECT_EQ(pool->freeSlots[pool->freeTop], 63);

    for (int32_t i = 0; i < 3; ++i)
        ASSERT_NE(goProp_Spawn(pool.get(), 1, Vec4_Set(1, 0, 0, 1), false), nullptr);
    // Needs no later update: the records are free as soon as the call returns.
    goProp_ReleaseAll(pool.get());
    EXPECT_EQ(pool->usedCount, 0);
    EXPECT_EQ(RecordOf(goProp_Spawn(pool.get(), 1, Vec4_Set(1, 0, 0, 1), false)), 63)
        << "63 first after release all";
}

TEST_F(PropPoolTest, BindingTakesARecordUnlessTheObjectIsAPropAlready) {
    // The definition double knows only hash 99, and a failed lookup must not use up a record.
    EXPECT_FALSE(goProp_Bind(pool.get(), NewObject(0), 5)) << "no such definition";
    EXPECT_EQ(pool->usedCount, 0);
    goGameObject* already = NewObject(0);
    world->propControllers[already] = true;
    EXPECT_TRUE(goProp_Bind(pool.get(), already, 99));
    EXPECT_EQ(pool->usedCount, 0);
    // The object that was a prop already took no record, so all 64 are still there to bind.
    for (int32_t i = 0; i < 64; ++i) ASSERT_TRUE(goProp_Bind(pool.get(), NewObject(0), 99));
    goGameObject* last = NewObject(0);
    EXPECT_FALSE(goProp_Bind(pool.get(), last, 99)) << "the 65th";
    // The same object was accepted above while there was room, so success here depends on the pool
    // and not only on the object.
    EXPECT_FALSE(goProp_Bind(pool.get(), already, 99)) << "full is checked first";
}

TEST_F(PropPoolTest, TheNearestQualifyingAttachJointWins) {
    // From the origin, a's joint 0 at (1.5, 0.5) is about 1.58 away and b's at (0.5, 0.5) about
    // 0.71. Both are within the reach of 2, and b is nearer.
    goProp* a = goProp_Spawn(pool.get(), 1, Vec4_Set(1.5f, 0, 0, 1), false);
    goProp* b = goProp_Spawn(pool.get(), 1, Vec4_Set(0.5f, 0, 0, 1), false);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    a->attachJoints[0] = 0;
    a->attachJointCount = 1;
    b->attachJoints[0] = 0;
    b->attachJoints[1] = 3; // at x 3.5: beyond the reach of 2
    b->attachJointCount = 2;
    int32_t record = -1;
    int16_t joint = -1;
    ASSERT_TRUE(goProp_FindAttachSlot(pool.get(), Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, 1, 0), nullptr,
                                      &record, &joint));
    EXPECT_EQ(record, RecordOf(b));
    EXPECT_EQ(joint, 0);
    b->frozen = 1;
    ASSERT_TRUE(goProp_FindAttachSlot(pool.get(), Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, 1, 0), nullptr,
                                      &record, &joint));
    EXPECT_EQ(record, RecordOf(a)) << "a fixed prop offers no joints";
    // The template hook returns a pointer into this map, so the edit applies to props that were
    // spawned before it.
    world->templates[1].attachHeightLimit = 0.5f; // the joints sit 0.5 up: not below the limit
    EXPECT_FALSE(goProp_FindAttachSlot(pool.get(), Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, 1, 0), nullptr,
                                       &record, &joint));
    // Restores the height limit first, so that the cone check is the only thing left to refuse the
    // joint. The direction passed is -z against an axis of +z, exactly opposite.
    world->templates[1].attachHeightLimit = 1.0f;
    world->templates[1].coneCheck = 1;
    EXPECT_FALSE(goProp_FindAttachSlot(pool.get(), Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -1, 0), nullptr,
                                       &record, &joint))
        << "facing away from the joint's axis";
}

} // namespace
