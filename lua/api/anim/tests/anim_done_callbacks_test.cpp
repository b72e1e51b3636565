// The animation-done table: the capacity refusal before everything (a replacement too), the
// force and same-target rules, kind-blind but id-exact keys, firing once or on every end through
// the frame queue, collect-then-remove clearing, and the purge of gone owners.
#include "lua/api/anim/lua_anim_done_callbacks.h"
#include "lua/api/anim/lua_anim_driver_ops.h"
#include "lua/api/tests/api_test_support.h"

#include "lua/requests/frame_request_queues.h"

#include <cstring>
#include <string>
#include <thread>

namespace {

AnimCallbackTarget Target(uint64_t id, uint32_t kind, const char* hook) {
    AnimCallbackTarget t;
    t.id = id;
    t.kind = kind;
    t.SetHook(hook);
    return t;
}

// The kind defaults to a game object, so a look-up that leaves it out still finds an entry added
// under another kind: the table ignores the kind when it compares keys.
AnimCallbackKey Key(uint64_t owner, int32_t location, uint32_t kind = kAnimCallbackGameObject) {
    AnimCallbackKey k;
    k.ownerId = owner;
    k.ownerKind = kind;
    k.location = location;
    return k;
}

class AnimDoneTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        // The base fixture comes up first and goes down last, so the callback table and the queue
        // are used only while the base fixture is up.
        ApiTest::SetUp();
        AnimDoneCallbacks_Create();
    }
    void TearDown() override {
        LuaAnimCallbackQueue().Run(); // nothing queued outlives the test's frame memory
        AnimDoneCallbacks_Reset();
        ApiTest::TearDown();
    }
    // Tells only whether something waits: 1 stands for one request or many, so the tests compare
    // it with 0 and 1 and never read it as a count.
    static int32_t Queued() { return LuaAnimCallbackQueue().Empty() ? 0 : 1; }
};

// The steps share one key and run in order, each starting from the entry the step before left. A
// refused step must therefore leave the old hook in place, which storedHook checks after each Add.
TEST_F(AnimDoneTest, RegistrationRulesForceSameTargetRemovalAndKindBlindKeys) {
    const uint64_t owner = 0x8000000100000001ull;
    const AnimCallbackTarget walk = Target(7, kAnimCallbackLevel, "OnShrineWalkDone");
    struct Step {
        AnimCallbackTarget target;
        uint32_t ownerKind;
        bool force;
        AnimDoneAddResult result;
        const char* storedHook; // after the step; null: no entry
    };
    const Step steps[] = {
        {walk, kAnimCallbackGameObject, false, AnimDoneAddResult::kSet, "OnShrineWalkDone"},
        {walk, kAnimCallbackGameObject, false, AnimDoneAddResult::kSet, "OnShrineWalkDone"}, // same callback
        {Target(7, kAnimCallbackLevel, "Other"), kAnimCallbackGameObject, false, AnimDoneAddResult::kTaken,
         "OnShrineWalkDone"},
        {Target(8, kAnimCallbackLevel, "OnShrineWalkDone"), kAnimCallbackLevel, false,
         AnimDoneAddResult::kTaken, "OnShrineWalkDone"}, // another owner kind is the same key
        {Target(7, kAnimCallbackLevel, "Other"), kAnimCallbackGameObject, true, AnimDoneAddResult::kSet,
         "Other"},
        {Target(0, kAnimCallbackNone, ""), kAnimCallbackGameObject, true, AnimDoneAddResult::kRemoved,
         nullptr},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(AnimDoneCallbacks_Add(Key(owner, 3, s.ownerKind), s.target, s.force, false), s.result)
            << s.target.hook;
        // Looks up with the default kind whatever kind the step added with, which is what shows
        // that the kind takes no part in the key.
        const AnimDoneCallback* stored = AnimDoneCallbacks_Find(Key(owner, 3));
        // Entry and expected hook must be both present or both absent; the assertion stops the
        // test before a wrong pairing is read further.
        ASSERT_EQ(stored != nullptr, s.storedHook != nullptr) << s.target.hook;
        if (stored != nullptr) EXPECT_STREQ(stored->target.hook, s.storedHook);
    }
    // A hook name is cut to 31 characters; another location or owner id is another key.
    AnimCallbackTarget longName =
        Target(7, kAnimCallbackLevel, "OnAVeryLongHookNameThatDoesNotFitInTheTable");
    // The name has 43 characters, so the stored one ends after "OnAVeryLongHookNameThatDoesNotF",
    // its first 31.
    EXPECT_EQ(AnimDoneCallbacks_Add(Key(owner, 4), longName, false, false), AnimDoneAddResult::kSet);
    EXPECT_EQ(std::string(AnimDoneCallbacks_Find(Key(owner, 4))->target.hook).size(), 31u);
    EXPECT_EQ(AnimDoneCallbacks_Find(Key(owner + 1, 4)), nullptr);
    EXPECT_EQ(AnimDoneCallbacks_Find(Key(owner, 5)), nullptr);
}

// Each entry gets its own owner and its own location, both counted up by i, so an owner has
// exactly one key and the later removal by owner has a known result of 1.
TEST_F(AnimDoneTest, AFullTableRefusesEvenAReplacementAndTheLuaFormSaysSo) {
    const AnimCallbackTarget t = Target(7, kAnimCallbackLevel, "Done");
    for (int32_t i = 0; i < kAnimDoneCapacity; ++i)
        ASSERT_EQ(AnimDoneCallbacks_Add(Key(0x8000000100000000ull + uint64_t(i), i), t, false, false),
                  AnimDoneAddResult::kSet);
    EXPECT_EQ(AnimDoneCallbacks_Table().Count(), uint64_t(kAnimDoneCapacity));
    // The key is present and force is true, which would replace the entry in a table with room;
    // here the capacity test answers first.
    EXPECT_EQ(AnimDoneCallbacks_Add(Key(0x8000000100000000ull, 0), t, true, false), AnimDoneAddResult::kFull);
    // The Lua form raises before it looks at the client.
    lua_pushcfunction(L, [](lua_State* state) -> int {
        LuaAnimAddDoneCallback(state, nullptr, "Walk", Target(7, kAnimCallbackLevel, "Done"), true, false);
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("Animation-Done callback dictionary is full"),
              std::string::npos);
    // The failed call leaves its message on the stack; popping it restores the balance.
    lua_pop(L, 1);
    // Clearing one owner takes only its keys, however they lie in the slots.
    EXPECT_EQ(AnimDoneCallbacks_RemoveOwner(0x8000000100000005ull), 1);
    EXPECT_EQ(AnimDoneCallbacks_Table().Count(), uint64_t(kAnimDoneCapacity - 1));
    // Looks up every key instead of relying on the count alone: only i = 5 may be missing, so an
    // entry lost while its neighbour was removed would show with its index.
    for (int32_t i = 0; i < kAnimDoneCapacity; ++i)
        EXPECT_EQ(AnimDoneCallbacks_Find(Key(0x8000000100000000ull + uint64_t(i), i)) != nullptr, i != 5)
            << i;
}

TEST_F(AnimDoneTest, OnceFiresOnceRepeatStaysAndClearingCollectsThenRemoves) {
    goGameObject* shrine = Spawn("shrine");
    const uint64_t id = GameObjectId_Of(shrine);
    // Cinematics reports group << 16 | entry; the table's locations hold the group low.
    const int32_t location = 2 | 1 << 16; // group 2, entry 1
    const int32_t reported = 2 << 16 | 1;
    ASSERT_EQ(
        AnimDoneCallbacks_Add(Key(id, location), Target(id, kAnimCallbackGameObject, "Once"), false, false),
        AnimDoneAddResult::kSet);
    ASSERT_EQ(AnimDoneCallbacks_Add(Key(id, 9), Target(id, kAnimCallbackGameObject, "Again"), false, true),
              AnimDoneAddResult::kSet);
    // With the last argument false the end neither queues a request nor uses up the one-shot
    // entry, so the same end can still fire below.
    AnimDoneCallbacks_OnObjectAnimEnd(shrine, reported, false); // a player marked to fire none
    EXPECT_EQ(Queued(), 0);
    EXPECT_NE(AnimDoneCallbacks_Find(Key(id, location)), nullptr);
    AnimDoneCallbacks_OnObjectAnimEnd(shrine, reported, true);
    EXPECT_EQ(Queued(), 1);
    EXPECT_EQ(AnimDoneCallbacks_Find(Key(id, location)), nullptr) << "fired once, gone";
    AnimDoneCallbacks_RunQueued(); // the object has no script: skipped
    EXPECT_EQ(Queued(), 0);
    for (int i = 0; i < 3; ++i) {
        // The second argument asks for removal, hence the negated repeat. The entry is looked up
        // anew in each round, so an end that wrongly removed it would break the next round.
        AnimDoneCallbacks_OnAnimEndKey(Key(id, 9), !AnimDoneCallbacks_Find(Key(id, 9))->repeat);
        EXPECT_EQ(Queued(), 1);
        AnimDoneCallbacks_RunQueued();
    }
    EXPECT_NE(AnimDoneCallbacks_Find(Key(id, 9)), nullptr) << "repeat stays";
    // Many keys of one owner, clustered behind each other, and one of another owner.
    for (int32_t i = 0; i < 40; ++i)
        AnimDoneCallbacks_Add(Key(id, 100 + i), Target(id, kAnimCallbackGameObject, "X"), false, false);
    // Location 100 is also the first of the 40 keys above, so only the owner id keeps this entry
    // apart from them.
    AnimDoneCallbacks_Add(Key(id + 1, 100), Target(id, kAnimCallbackGameObject, "X"), false, false);
    // The table now holds 42 entries: the repeating one at location 9, the 40 just added and the
    // other owner's. Clearing takes 41 and leaves the last.
    LuaAnimClearDoneCallbacks(shrine);
    EXPECT_EQ(AnimDoneCallbacks_Table().Count(), 1u);
    EXPECT_NE(AnimDoneCallbacks_Find(Key(id + 1, 100)), nullptr);
}

TEST_F(AnimDoneTest, AnEndReportedOffTheGameThreadWaitsForTheGameThreadAndKeepsItsOrder) {
    goGameObject* shrine = Spawn("shrine");
    const uint64_t id = GameObjectId_Of(shrine);
    ASSERT_EQ(AnimDoneCallbacks_Add(Key(id, 3), Target(id, kAnimCallbackGameObject, "Once"), false, false),
              AnimDoneAddResult::kSet);
    ASSERT_EQ(AnimDoneCallbacks_Add(Key(id, 4), Target(id, kAnimCallbackGameObject, "Kept"), false, true),
              AnimDoneAddResult::kSet);
    // The fixture's thread plays the game thread and this one a job. Both ends are reported here,
    // one asking for removal and one not, and the join makes sure both calls are over before the
    // table is looked at.
    std::thread job([&] {
        AnimDoneCallbacks_OnAnimEndKey(Key(id, 3), true);
        AnimDoneCallbacks_OnAnimEndKey(Key(id, 4), false);
    });
    job.join();
    EXPECT_EQ(Queued(), 0) << "the job touched neither the table nor the queue";
    EXPECT_NE(AnimDoneCallbacks_Find(Key(id, 3)), nullptr);
    AnimDoneCallbacks_TakeDeferredEnds();
    EXPECT_EQ(Queued(), 1) << "the ends handed over on the game thread";
    EXPECT_EQ(AnimDoneCallbacks_Find(Key(id, 3)), nullptr) << "removed as the job asked";
    EXPECT_NE(AnimDoneCallbacks_Find(Key(id, 4)), nullptr);
    AnimDoneCallbacks_RunQueued(); // the object has no script: skipped
    // The queue was just emptied, so a second take that handed the same ends over again would make
    // Queued return 1.
    AnimDoneCallbacks_TakeDeferredEnds();
    EXPECT_EQ(Queued(), 0) << "each end is handed over once";
}

// All four entries point at the live object as their target, so what the purge removes depends on
// the owner alone.
TEST_F(AnimDoneTest, ThePurgeTakesGoneObjectsAndLevelsAndKeepsTheRest) {
    goGameObject* kept = Spawn("kept");
    goGameObject* gone = Spawn("gone");
    // Both ids are taken while the objects live; after Destroy the pointer may no longer be used
    // to get one.
    const uint64_t keptId = GameObjectId_Of(kept);
    const uint64_t goneId = GameObjectId_Of(gone);
    const AnimCallbackTarget t = Target(keptId, kAnimCallbackGameObject, "Done");
    AnimDoneCallbacks_Add(Key(keptId, 1), t, false, false);
    AnimDoneCallbacks_Add(Key(goneId, 1), t, false, false);
    AnimDoneCallbacks_Add(Key(0x1234, 1, kAnimCallbackLevel), t, false, false); // no such package
    AnimDoneCallbacks_Add(Key(0x5678, 1, 3), t, false, false);                  // other kinds stay
    Destroy(gone);
    // The two removed are the destroyed object's entry and the one of the level without a package;
    // the entry of kind 3 stays although nothing stands behind its id.
    EXPECT_EQ(AnimDoneCallbacks_Purge(), 2);
    EXPECT_NE(AnimDoneCallbacks_Find(Key(keptId, 1)), nullptr);
    EXPECT_EQ(AnimDoneCallbacks_Find(Key(goneId, 1)), nullptr);
    EXPECT_EQ(AnimDoneCallbacks_Find(Key(0x1234, 1)), nullptr);
    EXPECT_NE(AnimDoneCallbacks_Find(Key(0x5678, 1)), nullptr);
    // A request whose target is gone does nothing when it runs.
    ExecuteLuaAnimationCallbackRequest request(Target(goneId, kAnimCallbackGameObject, "Done"));
    RequestContext context{};
    request.Execute(&context);
}

// Reference reports failure by its result. SetValue and Release give nothing to compare, so for
// them the test is that the calls return without harm on an object that has no animation client.
TEST_F(AnimDoneTest, DriverOperationsOnAnObjectWithoutAClientOrAStaleIdDoNothing) {
    goGameObject* object = Spawn("bare");
    const uint64_t id = GameObjectId_Of(object);
    const float value[4] = {1, 2, 3, 4};
    EXPECT_FALSE(LuaAnimDriver_Reference(id, 42)) << "no animation client";
    LuaAnimDriver_SetValue(id, 42, 0xF, value);
    LuaAnimDriver_Release(id, 42);
    Destroy(object);
    EXPECT_FALSE(LuaAnimDriver_Reference(id, 42)) << "stale id";
    EXPECT_FALSE(LuaAnimDriver_Reference(0, 42));
}

} // namespace
