// Asynchronous spawning over recording neighbours and a held performance counter: the rings,
// slices on the fiber against the budget, levels that wait for their own pump, the seven
// attempts, a level leaving mid-spawn, vehicles, the immediate spawn and the teardown messages.
#include "save/async_spawn.h"

#include "core/text/string_hash.h"
#include "shim/win32/performance_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Levels, objects and soldiers are made-up addresses that the hooks pass around and compare.
// Level(2) is 0x200, Object(2) is 0x2000 and Soldier(2) is 0x2008, so an object and a soldier of
// the same number still differ.
auto* Level(uintptr_t n) {
    return reinterpret_cast<wadContext*>(n * 0x100);
}
auto* Object(uintptr_t n) {
    return reinterpret_cast<goGameObject*>(n * 0x1000);
}
auto* Soldier(uintptr_t n) {
    return reinterpret_cast<goSoldier*>(n * 0x1000 + 8);
}

// Everything the hooks read and record. A test sets the inputs, such as workChunks or
// failAttaches, before it pumps and reads the results from the log and the vectors afterwards.
struct World {
    std::map<uint64_t, int32_t> kinds;
    int64_t clock = 1000000;
    // There are 10000 ticks to a millisecond, so by default each chunk takes 1 ms and the five
    // chunks of a start-up take 5 ms.
    int64_t workTicks = 10000; // per VM start-up chunk
    int32_t workChunks = 5;
    bool shortBudget = true;
    float frameTime = 1.0f;
    int32_t failAttaches = 0; // attaches that fail before one succeeds
    // Moves on by one with each acquire, so an object's number tells which acquire produced it.
    uintptr_t nextObject = 1;
    int32_t acquires = 0;
    std::vector<std::string> log;
    std::vector<uint64_t> stateHashes;
    std::vector<goGameObject*> released;
    // Each spawn notification: its object and the log line it followed.
    std::vector<std::pair<goGameObject*, std::string>> notified;
    bool unloading = false;
};
// The hook lambdas capture nothing and find their test through this pointer.
World* g_world = nullptr;

// Returns the table by value, so a test can replace single hooks and install the result again.
AsyncSpawnHooks Hooks() {
    AsyncSpawnHooks h{};
    h.templateKind = [](wadContext*, uint64_t hash) {
        auto found = g_world->kinds.find(hash);
        // A hash missing from the map gives -1, the answer for a template that does not exist.
        return found != g_world->kinds.end() ? found->second : -1;
    };
    h.acquireObject = [](AsyncSpawnRecord*, uint64_t) {
        ++g_world->acquires;
        return Object(g_world->nextObject++);
    };
    h.attachController = [](AsyncSpawnRecord* record, uint64_t stateHash) -> goSoldier* {
        g_world->stateHashes.push_back(stateHash);
        // Logged before the failure check, so failed attaches appear in the log too and the tests
        // can count attempts.
        g_world->log.push_back("attach");
        if (g_world->failAttaches > 0) {
            --g_world->failAttaches;
            return nullptr;
        }
        // Gives the soldier the number of its object: Object(3) is 0x3000, which divided by 0x1000
        // gives 3 and so Soldier(3).
        return Soldier(reinterpret_cast<uintptr_t>(record->object) / 0x1000);
    };
    h.respawnVehicle = [](AsyncSpawnRecord*, uint64_t, goSoldier** controller) {
        *controller = Soldier(99);
        g_world->log.push_back("vehicle");
        // Number 99 is far above what the acquire counter reaches in these tests, so a vehicle
        // cannot be mistaken for an acquired object.
        return Object(99);
    };
    h.notifySpawned = [](goGameObject* object) {
        // Keeping the last log line next to the object lets a test check at which step the
        // notification came.
        g_world->notified.emplace_back(object, g_world->log.empty() ? "" : g_world->log.back());
    };
    h.createLuaVM = [](goGameObject*) {
        // The clock moves first and the yield is offered after it, so a chunk's own time counts
        // against the slice. "vm" is logged after the last chunk, and a log without it means the
        // start-up is still unfinished.
        for (int32_t i = 0; i < g_world->workChunks; ++i) {
            g_world->clock += g_world->workTicks;
            win32::OverridePerformanceCounter(true, g_world->clock);
            CreatureSpawn_YieldIfDue(false);
        }
        g_world->log.push_back("vm");
    };
    h.moveTypedHandle = [](goSoldier*) { g_world->log.push_back("handle"); };
    h.activateCreature = [](AsyncSpawnRecord*) { g_world->log.push_back("activate"); };
    h.callCompletionHook = [](const AsyncSpawnRecord* record) {
        // The argument is cut to an integer: 4.0 is logged as 4, and a record that leaves the
        // default logs -1.
        g_world->log.push_back(std::string("hook ") + record->callbackName + " " +
                               std::to_string(int(record->callbackArgument)));
    };
    h.shortBudget = [] { return g_world->shortBudget; };
    // The objects here are made-up addresses: nothing is there to hide.
    h.park = [](goGameObject*) {};
    h.unpark = [](goGameObject*) {};
    h.frameTime = [] { return g_world->frameTime; };
    h.levelUnloading = [](goGameObject*) { return g_world->unloading; };
    h.releaseObject = [](goGameObject* object) { g_world->released.push_back(object); };
    h.despawnVehicle = [](goGameObject*) { g_world->log.push_back("despawn vehicle"); };
    return h;
}

class AsyncSpawnTest : public testing::Test {
protected:
    void SetUp() override {
        g_world = &world_;
        AsyncSpawn_Reset();
        const AsyncSpawnHooks hooks = Hooks();
        AsyncSpawn_InstallHooks(&hooks);
        win32::OverridePerformanceCounter(true, world_.clock);
        // Kind 1 is built as a creature and the vehicle kind has its own path; 5 is neither, for
        // the case that makes nothing.
        world_.kinds[kCreature] = 1;
        world_.kinds[kVehicle] = kAsyncSpawnVehicleKind;
        world_.kinds[kProp] = 5;
    }
    // The pointer is cleared last, once the hooks that read it are no longer installed.
    void TearDown() override {
        AsyncSpawn_Reset();
        AsyncSpawn_InstallHooks(nullptr);
        win32::OverridePerformanceCounter(false);
        g_world = nullptr;
    }
    static AsyncSpawnRecord Record(wadContext* level, uint64_t hash, const char* callback = "OnSpawned") {
        AsyncSpawnRecord record = AsyncSpawnRecord_Default();
        record.levelContext = level;
        record.templateHash = hash;
        AsyncSpawn_SetCallbackName(&record, callback);
        return record;
    }
    // Pumps the level until both rings are empty; the number of pumps.
    int32_t PumpUntilIdle(wadContext* level, int32_t limit = 200) {
        // Both rings are watched because a failed spawn leaves the queue and waits in the retry
        // ring. The limit ends the loop when a record cannot finish, for instance one that belongs
        // to another level; the limit itself is then returned.
        int32_t pumps = 0;
        while ((!AsyncSpawn_Queue().Empty() || !AsyncSpawn_RetryQueue().Empty()) && pumps < limit) {
            AsyncSpawn_Pump(level);
            ++pumps;
        }
        return pumps;
    }

    // These values are just keys into World::kinds and have to differ from one another.
    static constexpr uint64_t kCreature = 0xC0FFEE;
    static constexpr uint64_t kVehicle = 0xB0A7;
    static constexpr uint64_t kProp = 0x5;
    World world_;
};

TEST_F(AsyncSpawnTest, RingsRefuseTheSixtyFifthAndCopyNamesBounded) {
    EXPECT_EQ(AsyncSpawn_Queue().head, kAsyncSpawnRingEmpty);
    const std::string longName(40, 'x');
    for (int i = 0; i < kAsyncSpawnRingCapacity; ++i)
        ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature, longName.c_str())));
    // The ring holds 64 records; a push to the full ring returns false and leaves the count as it
    // was.
    EXPECT_FALSE(AsyncSpawn_Push(Record(Level(1), kCreature)));
    EXPECT_EQ(AsyncSpawn_Queue().Count(), 64u);
    // The 40 letters are cut to 31, which leaves room for the terminator in a 32-byte name.
    EXPECT_EQ(std::string(AsyncSpawn_Queue().records[0].callbackName), std::string(31, 'x'));

    AsyncSpawnRecord record = AsyncSpawnRecord_Default();
    std::vector<uint8_t> arguments(kAsyncSpawnArgumentsSize + 1, 7);
    // One byte over the limit is refused, while the exact limit in the next call is accepted.
    EXPECT_FALSE(AsyncSpawn_SetArguments(&record, arguments.data(), uint32_t(arguments.size())));
    EXPECT_TRUE(AsyncSpawn_SetArguments(&record, arguments.data(), kAsyncSpawnArgumentsSize));
    // A value that is already a multiple stays as it is; 128 rounded to 256 goes up to the next
    // multiple.
    EXPECT_EQ(AlignUp(128, 1), 128u);
    EXPECT_EQ(AlignUp(128, 256), 256u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AsyncSpawn_AllocFiberMemory()) % kAsyncSpawnFiberMemoryAlign, 0u);
}

TEST_F(AsyncSpawnTest, ACreatureIsBuiltOnTheFiberInSlicesAndCompletesWithItsHook) {
    AsyncSpawnRecord record = Record(Level(1), kCreature);
    record.callbackArgument = 4.0f;
    ASSERT_TRUE(AsyncSpawn_Push(record));
    AsyncSpawn_Pump(Level(1)); // 1, 2, 3 ms: yields
    EXPECT_NE(AsyncSpawn_Flags() & kAsyncSpawnActive, 0);
    // The creature has its controller, but the start-up stopped at its third chunk, so "vm" is not
    // there yet.
    EXPECT_EQ(world_.log, std::vector<std::string>{"attach"});
    AsyncSpawn_Pump(Level(1)); // 1, 2 ms: done
    EXPECT_EQ(world_.log,
              (std::vector<std::string>{"attach", "vm", "handle", "activate", "hook OnSpawned 4"}));
    EXPECT_TRUE(AsyncSpawn_Queue().Empty());
    EXPECT_EQ(AsyncSpawn_Flags(), 0);
    // No state hash: the creature starts in "BRA_SPAWN".
    EXPECT_EQ(world_.stateHashes, std::vector<uint64_t>{StringHash64NoCase("BRA_SPAWN")});
}

TEST_F(AsyncSpawnTest, APumpFromInsideTheSpawnFiberDoesNothing) {
    AsyncSpawnHooks hooks = Hooks();
    hooks.createLuaVM = [](goGameObject*) {
        g_world->log.push_back("vm");
        // This call comes from the fiber while A is being built. Were it to do any work, B's lines
        // would show up among A's.
        AsyncSpawn_Pump(Level(1));
    };
    AsyncSpawn_InstallHooks(&hooks);
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature, "A")));
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature, "B")));
    AsyncSpawn_Pump(Level(1));
    EXPECT_EQ(world_.log, (std::vector<std::string>{"attach", "vm", "handle", "activate", "hook A -1"}));
    // A took no time at all, and still the pump left B for the next one: a pump does not go on to
    // a second creature.
    EXPECT_EQ(AsyncSpawn_Queue().Count(), 1u);
}

TEST_F(AsyncSpawnTest, TheSliceEndsAtItsBudget) {
    struct Case {
        int64_t chunkTicks;
        bool shortBudget;
        int32_t pumps;
    };
    // With a single chunk there is one yield check per spawn, so two pumps mean the check found
    // the slice spent. The rows lie just below and exactly at each limit, 3 ms and 60 ms: reaching
    // the limit already ends the slice.
    const Case cases[] = {
        {29000, true, 1},   // 2.9 ms
        {30000, true, 2},   // 3 ms
        {30000, false, 1},  // the long slice
        {599999, false, 1}, // just below 60 ms
        {600000, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunkTicks);
        world_.workChunks = 1;
        world_.workTicks = c.chunkTicks;
        // The clock runs on from case to case, which does no harm because a slice is measured from
        // its own start.
        world_.shortBudget = c.shortBudget;
        ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature)));
        EXPECT_EQ(PumpUntilIdle(Level(1)), c.pumps);
    }
}

TEST_F(AsyncSpawnTest, ARecordWaitsAtTheHeadForItsOwnLevel) {
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(2), kCreature, "B")));
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature, "A")));
    // Without chunks there is no yield point in the start-up, so each spawn finishes in the one
    // pump that is allowed to run it.
    world_.workChunks = 0;
    // Level 2's record is at the head. Level 1's pumps neither run it nor pass over it to reach
    // their own.
    AsyncSpawn_Pump(Level(1));
    AsyncSpawn_Pump(Level(1));
    EXPECT_TRUE(world_.log.empty());
    AsyncSpawn_Pump(Level(2));
    AsyncSpawn_Pump(Level(1));
    std::vector<std::string> hooks;
    for (const std::string& line : world_.log)
        if (line.rfind("hook", 0) == 0) hooks.push_back(line);
    EXPECT_EQ(hooks, (std::vector<std::string>{"hook B -1", "hook A -1"}));
}

TEST_F(AsyncSpawnTest, AFailingSpawnIsTriedSevenTimesAtGrowingDelaysKeepingItsObject) {
    // 100 is far more than the attempts made, so none succeeds and the count of seven comes from
    // the retry rule alone.
    world_.failAttaches = 100;
    world_.frameTime = 1.0f;
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature)));
    std::vector<int32_t> attemptFrames;
    // The gaps add up to 97, which puts the seventh attempt in frame 97. The frames left over
    // would show an eighth if there were one.
    for (int32_t frame = 0; frame < 200; ++frame) {
        const size_t before = world_.log.size();
        AsyncSpawn_Pump(Level(1));
        // Each attempt logs its attach even when it fails, so a log that has grown marks a frame
        // with an attempt.
        if (world_.log.size() != before) attemptFrames.push_back(frame);
    }
    ASSERT_EQ(attemptFrames.size(), 7u);
    std::vector<int32_t> gaps;
    // Taking one frame off each gap gives delays of 1, 4, 9, 16, 25 and 36 seconds, the squares of
    // the number of failed attempts so far.
    for (size_t i = 1; i < attemptFrames.size(); ++i) gaps.push_back(attemptFrames[i] - attemptFrames[i - 1]);
    // A delay of d seconds runs in the first frame that takes it below 0: d + 1 frames of 1 s.
    EXPECT_EQ(gaps, (std::vector<int32_t>{2, 5, 10, 17, 26, 37}));
    // One acquire for seven attempts: the object made by the first is kept for the later ones.
    EXPECT_EQ(world_.acquires, 1);
    EXPECT_TRUE(AsyncSpawn_RetryQueue().Empty());
}

TEST_F(AsyncSpawnTest, TheObjectIsToldOfItsSpawnOnceItsControllerIsAttached) {
    // Two failed attaches, then one that makes the creature: one notification, right after it.
    world_.failAttaches = 2;
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature)));
    // With two failures the attempts fall in frames 0, 2 and 7, and the five chunks need one more
    // pump, so twelve frames are enough.
    for (int32_t frame = 0; frame < 12; ++frame) AsyncSpawn_Pump(Level(1));
    ASSERT_EQ(world_.notified.size(), 1u);
    EXPECT_EQ(world_.notified[0], std::make_pair(Object(1), std::string("attach")));
    EXPECT_EQ(std::count(world_.log.begin(), world_.log.end(), "attach"), 3);

    // The immediate spawn tells its object too; a vehicle and a prop are not told.
    world_.notified.clear();
    // This is the second acquire of the test, so the creature is number 2.
    EXPECT_EQ(AsyncSpawn_SpawnNow(Record(Level(1), kCreature)), Soldier(2));
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kVehicle)));
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kProp)));
    (void)PumpUntilIdle(Level(1));
    // The single entry is the one from the immediate spawn; the vehicle and the prop added
    // nothing.
    ASSERT_EQ(world_.notified.size(), 1u);
    EXPECT_EQ(world_.notified[0].first, Object(2));
}

TEST_F(AsyncSpawnTest, ALevelLeavingMidSpawnCompletesAndDestroysItAndKeepsTheOthersInOrder) {
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature, "A1")));
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(2), kCreature, "B1")));
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kCreature, "A2")));
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(2), kCreature, "B2")));
    AsyncSpawn_Pump(Level(1)); // A1 yields half-built
    ASSERT_NE(AsyncSpawn_Flags() & kAsyncSpawnActive, 0);
    // A1 already has its object, which is released. A2 was still waiting and had none, so its
    // record is simply dropped.
    AsyncSpawn_CancelForLevel(Level(1));
    EXPECT_EQ(world_.released, std::vector<goGameObject*>{Object(1)});
    EXPECT_EQ(AsyncSpawn_Flags(), 0);
    ASSERT_EQ(AsyncSpawn_Queue().Count(), 2u);
    const AsyncSpawnQueue& queue = AsyncSpawn_Queue();
    EXPECT_STREQ(queue.records[queue.head].callbackName, "B1");
    // The records sit in a ring, so the place after the head is taken modulo the 64 slots.
    EXPECT_STREQ(queue.records[(queue.head + 1) % 64].callbackName, "B2");
    // Two creatures with two slices each: the cancelled spawn leaves nothing behind that would
    // cost a pump.
    EXPECT_EQ(PumpUntilIdle(Level(2)), 4);
}

TEST_F(AsyncSpawnTest, VehiclesSpawnInOneStepWithoutTheHookAndPropsMakeNothing) {
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kVehicle)));
    AsyncSpawn_Pump(Level(1));
    EXPECT_TRUE(AsyncSpawn_Queue().Empty());
    // The record carries a callback name, yet there is no hook line, and no attach or start-up
    // either.
    EXPECT_EQ(world_.log, std::vector<std::string>{"vehicle"});

    world_.log.clear();
    ASSERT_TRUE(AsyncSpawn_Push(Record(Level(1), kProp)));
    // One pump empties both rings, so a template that makes nothing is not put up for another try.
    EXPECT_EQ(PumpUntilIdle(Level(1)), 1);
    EXPECT_TRUE(world_.log.empty());
}

TEST_F(AsyncSpawnTest, SpawnNowRunsNoFiberNoHookAndNoHandleMove) {
    const AsyncSpawnRecord record = Record(Level(1), kCreature);
    goSoldier* creature = AsyncSpawn_SpawnNow(record);
    EXPECT_EQ(creature, Soldier(1));
    // The controller is attached and the creature activated within the call; the log has no "vm"
    // line either.
    EXPECT_EQ(world_.log, (std::vector<std::string>{"attach", "activate"}));
    EXPECT_EQ(AsyncSpawn_Flags(), 0);
    // 0x404 is not in the map of kinds, so the spawn finds no template and returns null.
    EXPECT_EQ(AsyncSpawn_SpawnNow(Record(Level(1), 0x404)), nullptr);
}

TEST_F(AsyncSpawnTest, TeardownMessagesAreIgnoredWhileTheLevelUnloads) {
    // Sent while the level is not unloading and still without effect: 107 is not a message that
    // releases a creature, unlike 108 and 109.
    AsyncSpawn_OnCreatureMessage(Object(5), 107);
    world_.unloading = true;
    AsyncSpawn_OnCreatureMessage(Object(5), 108);
    AsyncSpawn_OnVehicleMessage(Object(6), 109);
    EXPECT_TRUE(world_.released.empty());
    world_.unloading = false;
    AsyncSpawn_OnCreatureMessage(Object(5), 109);
    // A vehicle goes through its own despawn hook and not through releaseObject, so the released
    // list holds the creature alone.
    AsyncSpawn_OnVehicleMessage(Object(6), 108);
    EXPECT_EQ(world_.released, std::vector<goGameObject*>{Object(5)});
    EXPECT_EQ(world_.log, std::vector<std::string>{"despawn vehicle"});
}

} // namespace

#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "save/async_spawn_lua.h"
#include "save/monitored_effect_list.h"

namespace {

TEST_F(AsyncSpawnTest, DestroyingASpawnedCreatureReleasesItsMonitoredEffects) {
    AsyncSpawnHooks hooks = Hooks();
    hooks.hasTypedHandle = [](goGameObject*) { return true; };
    AsyncSpawn_InstallHooks(&hooks);
    // Static because the hook lambda captures nothing; it is emptied first in case the test runs
    // more than once in a process.
    static std::vector<void*> ended;
    ended.clear();
    const MonitoredEffectHooks monitorHooks = {[](void* m) { ended.push_back(m); }, nullptr};
    MonitoredEffectList_InstallHooks(&monitorHooks);
    TypedHandle_ResetTable();
    *EffectMonitor_HandleType() = 0;
    MonitoredEffectList_Reset();
    int ours = 0, other = 0;
    TypedHandle mine = 0, theirs = 0;
    // The two ints merely lend their addresses, so the end hook's argument tells which effect was
    // ended.
    TypedHandle_CreateTracked(&mine, nullptr, &ours, EffectMonitor_HandleType());
    TypedHandle_CreateTracked(&theirs, nullptr, &other, EffectMonitor_HandleType());
    goGameObject creature(nullptr, nullptr, nullptr); // not pooled: keyed 0
    // The creature's key is 0, so the first entry belongs to it; the entry under 55 belongs to
    // another object and has to stay.
    MonitoredEffectList_Add(0, mine);
    MonitoredEffectList_Add(55, theirs);

    AsyncSpawn_OnCreatureMessage(&creature, 108);
    EXPECT_EQ(ended, std::vector<void*>{&ours});
    ASSERT_EQ(MonitoredEffectList_Count(), 1);
    EXPECT_EQ(MonitoredEffectList_At(0).objectKey, 55u);
    EXPECT_EQ(world_.released, std::vector<goGameObject*>{&creature});
    // The fixture knows nothing of the effect list or the handle table, so the test clears both
    // itself.
    MonitoredEffectList_Reset();
    MonitoredEffectList_InstallHooks(nullptr);
    TypedHandle_ResetTable();
}

TEST(AsyncSpawnLua, OwnersThatNameNothingPushOneNil) {
    lua_State* L = luaL_newstate();
    // A well-formed id with no object behind it; the first rows spoil it in different ways, and
    // the third uses it as it is.
    const uint64_t object = GameObjectId_Pack(40, false, 7);
    const struct {
        uint64_t value;
        uint32_t kind;
    } cases[] = {
        {object & ~kGoIdValid, kSpawnOwnerGameObject},               // not a valid id
        {GameObjectId_PackSub(object, 2, 1), kSpawnOwnerGameObject}, // a sub-object
        {object, kSpawnOwnerGameObject},                             // no such object
        {12345, kSpawnOwnerLevel},                                   // no such level
        {uint64_t(1) << 40, kSpawnOwnerLevel},                       // not a level id
        {object, 0},
        {object, 3},
    };
    for (const auto& c : cases) {
        LuaPushSpawnOwner(L, c.value, c.kind);
        // Exactly one value is expected, so that a Lua caller gets one result in every case; the
        // stack is emptied after each row to keep this count exact.
        EXPECT_EQ(lua_gettop(L), 1);
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_settop(L, 0);
    }
    LuaPushSoldier(L, nullptr);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_close(L);
}

} // namespace
