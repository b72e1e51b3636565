// Sub-object clients in a started level: their records (read from a package, or made while the
// game runs), hook calls with the client's current sub-object around them, and teardown.
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_sub_object_class.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sub_object {
namespace {

constexpr char kLevelScript[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
)";

// CallHook(n, name) and CurrentSub() are the test's: the first calls a hook of sub-object n from
// the engine's side, the second names the level client's current sub-object (0: none).
constexpr char kSubObjectScript[] = R"(
function Outer(level, self)
    local me = CurrentSub()
    Note("outer " .. me)
    CallHook(me == 1 and 2 or 1, "Inner")
    Note("back " .. CurrentSub())
    local ok = pcall(CallHook, me == 1 and 2 or 1, "Fails")
    Note("after error " .. tostring(ok) .. " " .. CurrentSub())
end
function Inner(level, self) Note("inner " .. CurrentSub()) end
function Fails(level, self) error("raised") end
function OnTeardown(level, self) Note("teardown " .. CurrentSub()) end
function OnUpdate(level, self)
    Note("update " .. CurrentSub())
    if UnscheduleOther then UnscheduleOther(CurrentSub()) end
end
Five = 5
)";

LuaLevelClient* g_level = nullptr;
LuaSubObjectClient* g_subs[2] = {};

int CallHook(lua_State* L) {
    const auto n = static_cast<int>(luaL_checkinteger(L, 1));
    luaL_argcheck(L, n >= 1 && n <= 2, 1, "no such sub-object");
    lua_pushinteger(L, LuaSubObjectCallHook(g_subs[n - 1], g_level, luaL_checkstring(L, 2)));
    return 1;
}

int CurrentSub(lua_State* L) {
    int n = 0;
    for (int i = 0; i < 2; ++i)
        if (g_level->currentSubObject == g_subs[i]) n = i + 1;
    lua_pushinteger(L, n);
    return 1;
}

class SubObjectTest : public luatest::LuaServerFixture {
protected:
    void TearDown() override {
        g_level = nullptr;
        g_subs[0] = g_subs[1] = nullptr;
        luatest::LuaServerFixture::TearDown();
    }

    // The level started with two sub-objects of "sub.thing" made from `record`.
    void StartLevel(const svrClientParm* record) {
        wad_ = LoadLevelPackage("return {}", kSubObjectScript, kLevelScript);
        ASSERT_NE(wad_, nullptr);
        context_ = ContextOf(wad_);
        svrImmediateScope immediate;
        level_ = AddLevelClient(wad_, context_);
        ASSERT_NE(level_, nullptr);
        for (LuaSubObjectClient*& sub : g_subs) {
            sub = static_cast<LuaSubObjectClient*>(
                static_cast<goClient*>(context_->AddClientToContext(record, nullptr)));
            ASSERT_NE(sub, nullptr);
        }
        ASSERT_TRUE(wads->Activate(wad_));
        for (LuaSubObjectClient* sub : g_subs) ASSERT_TRUE(context_->ActivateClient(sub));
        ASSERT_TRUE(context_->ActivateClient(level_));
        LuaServer_AttachAll();
        g_level = LuaLevelClientOf(wad_);
        ASSERT_NE(g_level, nullptr);
        ASSERT_TRUE(g_level->IsLive());
        lua_register(g_level->state, "CallHook", &CallHook);
        lua_register(g_level->state, "CurrentSub", &CurrentSub);
        Order(g_level);
    }

    // Runs source in the level VM; "" or the error message.
    std::string Run(const char* source) {
        lua_State* L = g_level->state;
        const int top = lua_gettop(L);
        std::string message;
        if (luaL_dostring(L, source) != LUA_OK) message = lua_tostring(L, -1);
        EXPECT_EQ(lua_gettop(L), top + (message.empty() ? 0 : 1)) << source;
        lua_settop(L, top);
        return message;
    }

    wadContext* wad_ = nullptr;
    LuaContext* context_ = nullptr;
    svrClientList* level_ = nullptr;
};

TEST_F(SubObjectTest, HooksRunWithTheirSubObjectCurrentAndNestedCallsRestoreTheOuterOne) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    EXPECT_EQ(LuaSubObjectCallHook(g_subs[0], g_level, "Outer"), 0);
    EXPECT_EQ(Order(g_level),
              (std::vector<std::string>{"outer 1", "inner 2", "back 1", "after error false 1"}))
        << "the inner call, returned or raised, leaves the outer sub-object current";
    EXPECT_EQ(g_level->currentSubObject, nullptr);

    // A hook the environment lacks is skipped; a name bound to another value raises.
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"assert(CallHook(1, 'Missing') == 0)", ""},
        {"CallHook(1, 'Five')", "Five is not a function"},
        {"Note(tostring(pcall(CallHook, 1, 'Five'))) Note(tostring(CurrentSub()))", ""},
    };
    for (const auto& c : cases) {
        const std::string error = Run(c.source);
        if (c.error[0] == '\0')
            EXPECT_EQ(error, "") << c.source;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.source << ": " << error;
    }
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"false", "0"}));
}

TEST_F(SubObjectTest, OnTeardownRunsOncePerActivation) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    for (int i = 0; i < 3; ++i) g_subs[0]->Teardown();
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"teardown 1"})) << "its sub-object current";
    EXPECT_EQ(g_subs[0]->state, kSubObjectIdle);
    EXPECT_NE(g_subs[0]->flags & kSubObjectInactive, 0);

    // Active again: the next teardown runs the hook again, once.
    svrImmediateScope immediate;
    ASSERT_TRUE(context_->DeactivateClient(g_subs[0]));
    ASSERT_TRUE(context_->ActivateClient(g_subs[0]));
    g_subs[0]->Teardown();
    g_subs[0]->Teardown();
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"teardown 1"}));
}

TEST_F(SubObjectTest, RemovingAnIdleSubObjectWhoseDestructionIsQueuedReleasesIt) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    svrImmediateScope immediate;
    ASSERT_TRUE(context_->DeactivateClient(g_subs[0])); // the context's deactivation removes it
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"teardown 1"}));
    EXPECT_FALSE(g_level->scheduler.Contains(g_subs[0]));
    const uint32_t inactive = context_->inactive.count;

    // Without a queued destruction it stays; with one its server releases it.
    g_level->RemoveSubObject(g_subs[0]);
    EXPECT_EQ(context_->inactive.count, inactive);
    lua->QueueDestroy(g_subs[0]);
    ASSERT_EQ(g_subs[0]->PendingRequest(), kSvrRequestDestroy);
    g_level->RemoveSubObject(g_subs[0]);
    EXPECT_EQ(context_->inactive.count, inactive - 1) << "released through its server";
    for (svrClientList* c = context_->inactive.head; c != nullptr; c = c->next) EXPECT_NE(c, g_subs[0]);
    g_subs[0] = nullptr;
    lua->FlushRequests(); // the queue names it no more
}

// Where the sub-objects stand and where the player is, for the scheduler's range test.
float g_player[4] = {};
std::map<const goGameObject*, std::array<float, 4>> g_positions;

// The player at g_player, each object at its g_positions entry: one object a call, or (batch)
// all of them in one call, which answers the objects it does not find with the player's own
// place (those answers must count for nothing) and fails the test if asked one by one.
void InstallPositionHooks(bool batch = false) {
    LuaNeighbourHooks hooks = LuaNeighbours();
    hooks.referencePosition = [](float out[4]) {
        std::memcpy(out, g_player, sizeof g_player);
        return true;
    };
    hooks.objectPosition = [](goGameObject* object, float out[4]) {
        const auto found = g_positions.find(object);
        if (found == g_positions.end()) return false; // no live object: no range entry
        std::memcpy(out, found->second.data(), sizeof g_player);
        return true;
    };
    hooks.objectPositions = nullptr;
    if (batch) {
        hooks.objectPosition = [](goGameObject*, float[4]) {
            ADD_FAILURE() << "asked one by one beside the batch form";
            return false;
        };
        hooks.objectPositions = [](goGameObject* const* objects, uint32_t count, float* x, float* y, float* z,
                                   uint8_t* found) {
            for (uint32_t i = 0; i < count; ++i) {
                const auto at = g_positions.find(objects[i]);
                found[i] = at != g_positions.end() ? 1 : 0;
                x[i] = found[i] != 0 ? at->second[0] : g_player[0];
                y[i] = found[i] != 0 ? at->second[1] : g_player[1];
                z[i] = found[i] != 0 ? at->second[2] : g_player[2];
            }
        };
    }
    LuaNeighbours_Set(&hooks);
}

TEST_F(SubObjectTest, DistancesMoveSubObjectsBetweenPartsOneFrameAfterThePlayerCrosses) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    InstallPositionHooks();
    goGameObject* objects[2] = {luatest::World::MakeObject(1), luatest::World::MakeObject(2)};
    for (int i = 0; i < 2; ++i) {
        // The scheduler reads the object when it lists the client.
        g_level->UnscheduleSubObject(g_subs[i]);
        g_subs[i]->object = objects[i];
        g_subs[i]->state = kSubObjectRunning;
        g_level->ScheduleSubObject(g_subs[i]);
    }
    g_positions[objects[0]] = {10, 0, 0, 1};
    g_positions[objects[1]] = {0, 0, 30, 1};
    SubObjectScheduler& s = g_level->scheduler;
    auto frame = [&] {
        Order(g_level);
        g_level->UpdateLevel();
        return Order(g_level);
    };
    EXPECT_EQ(frame(), (std::vector<std::string>{"update 2", "update 1"}))
        << "no distance: every frame, the always part from its last slot down";

    g_level->SetSubObjectUpdateRadius(g_subs[0], 5.0f);
    g_level->SetSubObjectUpdateRadius(g_subs[1], 10.0f);
    EXPECT_EQ(s.Middle(), 2u) << "out of the always part at once";
    EXPECT_EQ(s.Back(), 0u);
    struct Step {
        float player[3];
        std::vector<std::string> updated;
        uint32_t front;
    } steps[] = {
        {{100, 0, 0}, {}, 0},
        {{10, 0, 4}, {}, 0},           // inside 1's distance: seen this frame
        {{10, 0, 4}, {"update 1"}, 1}, // updated from the next
        {{0, 0, 25}, {"update 1"}, 1}, // 2 inside, 1 outside: both seen one frame late
        {{0, 0, 25}, {"update 2"}, 1},
        {{10.0f, 0, 5.0f}, {"update 2"}, 1}, // 5 exactly is inside (squared distances)
        {{10.0f, 0, 5.0f}, {"update 1"}, 1},
    };
    for (const Step& step : steps) {
        std::memcpy(g_player, step.player, sizeof step.player);
        EXPECT_EQ(frame(), step.updated) << step.player[0] << " " << step.player[2];
        EXPECT_EQ(s.Front(), step.front);
    }
    // Back to a negative distance: it stays where its range put it until that changes.
    g_level->SetSubObjectUpdateRadius(g_subs[0], -1.0f);
    EXPECT_EQ(s.Back(), 1u) << "kept from main: a negative distance goes to the always part at once";

    // An object that is gone keeps its part; an unscheduled client is not updated.
    g_positions.erase(objects[1]);
    g_player[0] = 0;
    g_player[2] = 30;
    EXPECT_EQ(frame(), (std::vector<std::string>{"update 1"}));
    g_level->UnscheduleSubObject(g_subs[0]);
    EXPECT_EQ(frame(), (std::vector<std::string>{}));

    // A client unscheduled by an earlier "OnUpdate" of the same frame is not called.
    g_level->SetSubObjectUpdateRadius(g_subs[1], -1.0f);
    g_level->ScheduleSubObject(g_subs[0]);
    g_level->SetSubObjectUpdateRadius(g_subs[0], -1.0f);
    lua_register(g_level->state, "UnscheduleOther", [](lua_State* L) {
        const lua_Integer me = luaL_checkinteger(L, 1);
        luaL_argcheck(L, me == 1 || me == 2, 1, "no such sub-object");
        g_level->UnscheduleSubObject(g_subs[2 - me]);
        return 0;
    });
    EXPECT_EQ(frame().size(), 1u);
    g_positions.clear();
}

TEST_F(SubObjectTest, RangesTestedLastFrameMoveClientsChangedSince) {
    // Between two frames a client may leave and come back (out of range again) or change its
    // distance: the last frame's tests still decide where each one goes.
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    InstallPositionHooks(true);
    SubObjectScheduler& s = g_level->scheduler;
    for (int i = 0; i < 2; ++i) {
        g_level->UnscheduleSubObject(g_subs[i]);
        g_subs[i]->object = luatest::World::MakeObject(i + 1);
        g_subs[i]->state = kSubObjectRunning;
        g_level->ScheduleSubObject(g_subs[i]);
        g_level->SetSubObjectUpdateRadius(g_subs[i], 5.0f);
        g_positions[g_subs[i]->object] = {float(i) * 100.0f, 0, 0, 1};
    }
    std::memset(g_player, 0, sizeof g_player);
    auto frame = [&] {
        Order(g_level);
        g_level->UpdateLevel();
        return Order(g_level);
    };
    frame();
    EXPECT_EQ(frame(), (std::vector<std::string>{"update 1"}));
    ASSERT_EQ(s.Front(), 1u);

    g_level->UnscheduleSubObject(g_subs[0]);
    g_level->ScheduleSubObject(g_subs[0]);
    g_level->SetSubObjectUpdateRadius(g_subs[0], 5.0f);
    EXPECT_EQ(s.Front(), 0u) << "back in as out of range";
    EXPECT_EQ(frame(), (std::vector<std::string>{"update 1"})) << "moved by last frame's test";
    EXPECT_EQ(s.Front(), 1u);

    // Out of range without moving: the second frame after leaves the front; nothing else moves.
    g_positions[g_subs[0]->object] = {50, 0, 0, 1};
    EXPECT_EQ(frame(), (std::vector<std::string>{"update 1"}));
    EXPECT_EQ(frame(), (std::vector<std::string>{}));
    EXPECT_EQ(s.Front(), 0u);
    EXPECT_EQ(s.Middle(), 2u);
    g_positions.clear();
}

// Every slot taken: 1,542 clients with a distance (some without an object or a position) and 58
// without (the last word of slots is shared), through both hook forms. After every frame the front is exactly
// the clients whose last test found them in range (the others keep their part) and the always part stands
// still, across player moves, new distances (they count from the next test), a client that leaves and comes
// back, and one that leaves for good.
TEST(SubObjectSchedulerRanges, AFullSchedulerFollowsTheLastTestsInBothHookForms) {
    luatest::StartMemory();
    luatest::SubObjectRecord record("any");
    luatest::TestHeap heap(1 << 20);
    constexpr uint32_t kRanged = 1542, kAlways = SubObjectScheduler::kUpdateSlots - kRanged;
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "one by one");
        InstallPositionHooks(batch);
        auto level = std::make_unique<LuaLevelClient>(nullptr, &heap.heap, nullptr);
        SubObjectScheduler& s = level->scheduler;
        std::vector<std::unique_ptr<LuaSubObjectClient>> clients;
        std::map<LuaSubObjectClient*, bool> near; // the model: listed clients with a distance
        g_positions.clear();
        for (uint32_t i = 0; i < kRanged + kAlways; ++i) {
            goGameObject* object = i % 23 == 5 ? nullptr : luatest::World::MakeObject(int(i) + 1);
            clients.push_back(std::make_unique<LuaSubObjectClient>(record.Parm(), object));
            LuaSubObjectClient* c = clients.back().get();
            ASSERT_TRUE(s.Add(c));
            if (object != nullptr && i % 17 != 3) g_positions[object] = {float(i % 40), float(i % 3), 0, 1};
            // Always: whatever a test said of their slots would find them in range.
            level->SetSubObjectUpdateRadius(c, i >= kRanged ? -100.0f : float(1 + i % 7));
            if (i >= kRanged) continue;
            near[c] = false;
        }
        std::vector<LuaSubObjectClient*> always;
        for (uint32_t i = kRanged; i < SubObjectScheduler::kUpdateSlots; ++i) always.push_back(s.SlotAt(i));
        std::map<LuaSubObjectClient*, bool> tested; // what the last frame's tests found
        auto frame = [&] {
            s.Run(level.get());
            for (auto& [c, in] : tested)
                if (near.count(c) != 0) near[c] = in;
            uint32_t front = 0;
            for (auto& [c, in] : near) {
                EXPECT_EQ((c->slotWord & 0xFFFF) < s.Front(), in) << "client " << c->object;
                EXPECT_EQ((c->flags & kSubObjectUpdateActive) != 0, in);
                front += in ? 1 : 0;
            }
            EXPECT_EQ(s.Front(), front);
            EXPECT_EQ(s.Front() + s.Middle(), near.size());
            for (uint32_t i = 0; i < kAlways; ++i) EXPECT_EQ(s.SlotAt(kRanged + i), always[i]);
            // This frame's tests, as the next Run applies them.
            tested.clear();
            for (auto& [c, in] : near) {
                const auto at = c->object != nullptr ? g_positions.find(c->object) : g_positions.end();
                if (at == g_positions.end()) continue;
                const float x = at->second[0] - g_player[0], y = at->second[1] - g_player[1],
                            z = at->second[2] - g_player[2];
                tested[c] = x * x + y * y + z * z <= c->updateRadius * c->updateRadius;
            }
        };
        const float players[][3] = {{0, 0, 0}, {20, 1, 0}, {20, 1, 0}, {39, 2, 3}, {5, 0, 0}, {5, 0, 0}};
        for (uint32_t step = 0; step < std::size(players); ++step) {
            SCOPED_TRACE(step);
            std::memcpy(g_player, players[step], sizeof players[step]);
            frame();
            if (::testing::Test::HasFailure()) return;
            if (step == 1) {
                // Out and back in between two frames: out of range until its last test moves it.
                level->UnscheduleSubObject(clients[70].get());
                ASSERT_TRUE(s.Add(clients[70].get()));
                near[clients[70].get()] = false;
            }
            if (step == 2) // new distances count from the next test; the tests made stand
                for (uint32_t i = 0; i < kRanged; ++i)
                    level->SetSubObjectUpdateRadius(clients[i].get(), float(2 + i % 5));
            if (step == 3) {
                level->UnscheduleSubObject(clients[64].get());
                near.erase(clients[64].get());
            }
        }
        s.Clear();
    }
    g_positions.clear();
}

TEST(SubObjectSchedulerLimits, The1601stClientIsRefused) {
    luatest::StartMemory();
    luatest::SubObjectRecord record("any");
    std::vector<std::unique_ptr<LuaSubObjectClient>> clients;
    auto scheduler = std::make_unique<SubObjectScheduler>();
    for (uint32_t i = 0; i <= SubObjectScheduler::kUpdateSlots; ++i) {
        clients.push_back(std::make_unique<LuaSubObjectClient>(record.Parm(), nullptr));
        clients.back()->updateRadius = i % 2 == 0 ? -1.0f : 3.0f;
    }
    for (uint32_t i = 0; i < SubObjectScheduler::kUpdateSlots; ++i)
        ASSERT_TRUE(scheduler->Add(clients[i].get()));
    EXPECT_FALSE(scheduler->Add(clients.back().get()));
    EXPECT_FALSE(scheduler->Contains(clients.back().get()));
    EXPECT_EQ(scheduler->Middle() + scheduler->Back(), SubObjectScheduler::kUpdateSlots);
    scheduler->Clear();
}

// More sub-objects than the scheduler has slots, made before the level starts or activated while
// it runs: the first 1,600 start (whatever their place in the context's lists), the rest are
// refused with a message and stay idle, and the level's teardown reaches every one that started.
class SubObjectLimitTest : public luatest::LuaServerFixture {
protected:
    static constexpr uint32_t kSlots = SubObjectScheduler::kUpdateSlots;
    static constexpr uint32_t kMade = kSlots + 40;

    void TearDown() override {
        g_level = nullptr;
        luatest::LuaServerFixture::TearDown();
    }

    void Run(bool beforeStart) {
        wad_ = LoadLevelPackage("return {}", "-- no hooks", "order = {}");
        ASSERT_NE(wad_, nullptr);
        context_ = ContextOf(wad_, 4 << 20); // an environment each
        svrImmediateScope immediate;
        svrClientList* level = AddLevelClient(wad_, context_);
        ASSERT_NE(level, nullptr);
        ASSERT_TRUE(wads->Activate(wad_));
        if (!beforeStart) {
            ASSERT_TRUE(context_->ActivateClient(level));
            LuaServer_AttachAll();
        }
        for (uint32_t i = 0; i < kMade; ++i) {
            auto* sub = static_cast<LuaSubObjectClient*>(
                static_cast<goClient*>(context_->AddClientToContext(record_.Parm(), nullptr)));
            ASSERT_NE(sub, nullptr);
            ASSERT_TRUE(context_->ActivateClient(sub));
            subs_.push_back(sub);
        }
        if (beforeStart) {
            ASSERT_TRUE(context_->ActivateClient(level));
            LuaServer_AttachAll();
        }
        g_level = LuaLevelClientOf(wad_);
        ASSERT_NE(g_level, nullptr);
        ASSERT_TRUE(g_level->IsLive());
        for (int frame = 0; frame < 3; ++frame) g_level->StartPendingSubObjects();
        EXPECT_EQ(Count(kSubObjectRunning), kSlots);
        EXPECT_EQ(Count(kSubObjectIdle), kMade - kSlots);
        EXPECT_EQ(g_level->scheduler.Count(), kSlots);
        EXPECT_EQ(g_level->CountSubObjects(), kMade) << "levelobjs counts every one";
        g_level->Detach();
        EXPECT_EQ(Count(kSubObjectRunning), 0u) << "every started one is torn down with its level";
        for (LuaSubObjectClient* sub : subs_) EXPECT_NE(sub->flags & kSubObjectInactive, 0);
    }

    uint32_t Count(uint8_t state) const {
        uint32_t n = 0;
        for (const LuaSubObjectClient* sub : subs_) n += sub->state == state ? 1 : 0;
        return n;
    }

    luatest::SubObjectRecord record_{"sub.thing"};
    wadContext* wad_ = nullptr;
    LuaContext* context_ = nullptr;
    std::vector<LuaSubObjectClient*> subs_;
};

TEST_F(SubObjectLimitTest, AtTheLevelStartSubObjectsPastTheSchedulerAreRefused) {
    luatest::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Run(true));
    EXPECT_TRUE(log.Contains("40 sub-objects past the 1600 the scheduler holds are not started"))
        << log.All();
    EXPECT_FALSE(log.Contains("update slots are taken")) << "one line, not one a sub-object";
}

TEST_F(SubObjectLimitTest, LateStartsPastTheSchedulerAreRefused) {
    luatest::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Run(false));
    EXPECT_TRUE(log.Contains("40 sub-objects past the 1600 the scheduler holds are not started"))
        << log.All();
    EXPECT_FALSE(log.Contains("update slots are taken")) << "one line, not one a sub-object";
}

// A script name is at most 255 characters; a longer one is refused whole (cut, it could name a
// different module), with a message, and the sub-object runs no script.
TEST_F(SubObjectTest, ScriptNamesLongerThan255CharactersAreRefused) {
    const struct {
        size_t length;
        bool kept;
    } cases[] = {{255, true}, {256, false}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> bytes(kLuaSubObjectNameOffset + c.length + 1, 0);
        std::memcpy(bytes.data(), &kLuaSubObjectRecordWord, 4);
        std::memset(bytes.data() + kLuaSubObjectNameOffset, 'a', c.length);
        const svrClientParm* record = LuaCopyClientRecord(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(record, nullptr);
        {
            luatest::LogCapture log;
            LuaSubObjectClient client(record, nullptr);
            EXPECT_EQ(std::strlen(client.RecordScriptName()), c.kept ? c.length : 0);
            EXPECT_EQ(client.ScriptNameRefused(), !c.kept);
            EXPECT_EQ(log.Contains("longer than 255 characters"), !c.kept);
        }
        Mem_Free(const_cast<svrClientParm*>(record));
        const std::string name(c.length, 'a');
        luatest::LogCapture log;
        svrClientParm* made = LuaSubObjectRecord_New(name.c_str());
        EXPECT_EQ(made != nullptr, c.kept);
        EXPECT_EQ(log.Contains("longer than 255 characters"), !c.kept);
        if (made != nullptr) Mem_Free(made);
    }

    // In a level: no environment, so every hook is skipped; Init says why.
    std::vector<uint8_t> bytes(kLuaSubObjectNameOffset + 300, 0);
    std::memcpy(bytes.data(), &kLuaSubObjectRecordWord, 4);
    std::memcpy(bytes.data() + kLuaSubObjectNameOffset, "sub.thing", 9);
    std::memset(bytes.data() + kLuaSubObjectNameOffset + 9, ' ', 256);
    luatest::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(StartLevel(reinterpret_cast<const svrClientParm*>(bytes.data())));
    EXPECT_TRUE(log.Contains("script name longer than 255 characters: no script runs"));
    EXPECT_STREQ(g_subs[0]->scriptName, "<none>");
    EXPECT_EQ(LuaSubObjectCallHook(g_subs[0], g_level, "Outer"), 0);
    EXPECT_TRUE(Order(g_level).empty());
}

// A record made while the game runs: name length + 13 bytes, header word (server 19, kind 3),
// the name at byte 12; a client made from it runs its script.
TEST_F(SubObjectTest, ARecordMadeWhileTheGameRunsCarriesItsNameAfterTheHeaderWord) {
    svrClientParm* record = LuaSubObjectRecord_New("sub.thing");
    ASSERT_NE(record, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    EXPECT_EQ(LuaSubObjectRecordSize(9), 22u);
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    EXPECT_EQ(word, 0x00030013u);
    EXPECT_EQ(record->ServerId(), kLuaServerId);
    EXPECT_EQ(record->Kind(), kLuaClientSubObject);
    EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 12), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 12, 10), std::string("sub.thing", 10));
    ASSERT_NO_FATAL_FAILURE(StartLevel(record));
    EXPECT_STREQ(g_subs[0]->RecordScriptName(), "sub.thing");
    EXPECT_STREQ(g_subs[0]->scriptName, "sub/thing.lua");
    EXPECT_EQ(LuaSubObjectCallHook(g_subs[1], g_level, "Inner"), 0);
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"inner 2"}));
    {
        svrImmediateScope immediate;
        lua->DestroyAllContexts(); // the clients go before their record
    }
    Mem_Free(record);
}

int g_softSaves = 0;

// The "SubObject" functions called by the level's own script on a sub-object's object: updates
// held and released, the checkpoint and soft-save switches, the soft-save request and the
// update distance; the errors keep their texts.
TEST_F(SubObjectTest, TheSubObjectFunctionsSwitchTheClientTheyAreGiven) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    LuaSubObjectClassInit();
    LuaGameObjectClassInit();
    constexpr int32_t kPool = 29;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    goGameObject* thing = luatest::World::MakeObject(11, "Thing");
    goGameObject* plain = luatest::World::MakeObject(12, "Plain");
    ASSERT_TRUE(GameObjectPool_Register(thing, kPool, nullptr));
    ASSERT_TRUE(GameObjectPool_Register(plain, kPool, nullptr));
    LuaSubObjectClient* sub = g_subs[0];
    g_level->UnscheduleSubObject(sub);
    sub->object = thing;
    sub->state = kSubObjectRunning;
    g_level->ScheduleSubObject(sub);
    goGameObject_AddClient(thing, sub);
    lua_State* L = g_level->state;
    for (uint32_t i = 0; i < g_LuaClassSubObject.m_staticFunctionCount; ++i) {
        lua_pushcfunction(L, g_LuaClassSubObject.m_staticFunctions[i].function);
        lua_setglobal(L, g_LuaClassSubObject.m_staticFunctions[i].name);
    }
    LuaPushGameObjectHandle(L, thing);
    lua_setglobal(L, "thing");
    LuaPushGameObjectHandle(L, plain);
    lua_setglobal(L, "plain");
    g_softSaves = 0;
    LuaSubObject_SetSoftSaveSink([] { ++g_softSaves; });

    auto updated = [&] {
        Order(g_level);
        g_level->UpdateLevel();
        const std::vector<std::string> order = Order(g_level);
        return std::find(order.begin(), order.end(), "update 1") != order.end();
    };
    EXPECT_TRUE(updated());
    ASSERT_EQ(Run("Sleep(thing)"), "");
    EXPECT_FALSE(updated()) << "asleep: no OnUpdate";
    ASSERT_EQ(Run("Wake(thing)"), "");
    EXPECT_TRUE(updated());

    ASSERT_EQ(Run("SetForgetOnCheckpoint(thing)"), "");
    EXPECT_EQ(sub->flags & kSubObjectCheckpointPickled, 0);
    ASSERT_EQ(Run("SetRetainOnCheckpoint(thing)"), "");
    EXPECT_NE(sub->flags & kSubObjectCheckpointPickled, 0);
    ASSERT_EQ(Run("SoftSave(plain) SoftSave()"), "");
    EXPECT_EQ(sub->flags & kSubObjectSoftPickled, 0) << "neither call named the sub-object";
    ASSERT_EQ(Run("SoftSave(thing)"), "");
    EXPECT_NE(sub->flags & kSubObjectSoftPickled, 0);
    EXPECT_EQ(g_softSaves, 3) << "every call asks for the save";

    ASSERT_EQ(Run("SetUpdateDisableDistance(thing, 5)"), "");
    EXPECT_FLOAT_EQ(sub->updateRadius, 5.0f);
    EXPECT_EQ(g_level->scheduler.Middle(), 1u) << "out of the always part";
    for (const auto& [script, message] : std::initializer_list<std::pair<const char*, const char*>>{
             {"SetUpdateDisableDistance(thing, -1)",
              "Invalid distance (-1) in game.SubObject.SetUpdateDisableDistance, must be >= 0"},
             {"SetUpdateDisableDistance(thing, 0/0)",
              "in game.SubObject.SetUpdateDisableDistance, must be >= 0"},
             {"Sleep(plain)", "Object 'Plain' (argument #1) is not running a sub-object script"},
             {"SetUpdateDisableDistance(plain, 1)",
              "Object 'Plain' (argument #1) is not running a sub-object script"},
             {"SetEntityZoneHandler(plain, thing)",
              "Object 'Plain' (argument #1) is not running a sub-object script"},
             {"Wake(5)",
              "Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'number' instead"},
             {"SetEntityZoneHandler(thing, 5)",
              "Failed to unbox argument 2 as a 'GameObject' during method call -- got a 'number' instead"},
         })
        EXPECT_NE(Run(script).find(message), std::string::npos) << script;
    EXPECT_FLOAT_EQ(sub->updateRadius, 5.0f);

    LuaSubObject_SetSoftSaveSink(nullptr);
    goGameObject_RemoveClient(thing, sub);
    sub->object = nullptr;
    GameObjectPool_Unregister(thing);
    GameObjectPool_Unregister(plain);
    GameObjectPool_ReleaseId(kPool, false);
}

// A sub-object whose object moves into a Lua context of another package (a switch-pause context)
// keeps its own package's script, environment and level; that context going first, before the
// client goes home or with it still there, leaves nothing that names it.
TEST_F(SubObjectTest, ASubObjectMovedIntoAnotherPackagesContextKeepsItsLevelAndOutlivesThatContext) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    Write("Perm", Wad("Perm", 1 << 20, 2, [](tools::WadWriter&) {}));
    wadContext* perm = LoadSync("Perm");
    ASSERT_NE(perm, nullptr);
    LuaContext* pause = ContextOf(perm);
    ASSERT_NE(pause, nullptr);
    auto moveTo = [&](LuaSubObjectClient* sub, LuaContext* to) {
        svrImmediateScope immediate;
        lua->PushContext(to);
        lua->MoveClientToCurrent(sub);
        lua->PopContext();
        return lua->ContextAtSlot(sub->ownerIndex) == to;
    };
    for (LuaSubObjectClient* sub : g_subs) {
        ASSERT_TRUE(moveTo(sub, pause));
        EXPECT_TRUE(sub->IsActive()) << "active again in its new context";
        EXPECT_EQ(sub->Level(), g_level) << "still its own package's level";
        EXPECT_EQ(sub->context, context_);
    }
    g_level->StartPendingSubObjects(); // as the level's next update does
    for (LuaSubObjectClient* sub : g_subs) EXPECT_TRUE(g_level->scheduler.Contains(sub));
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"teardown 1", "teardown 2"}))
        << "the moves' deactivations";
    EXPECT_EQ(LuaSubObjectCallHook(g_subs[0], g_level, "Inner"), 0);
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"inner 1"})) << "its environment is the one it had";

    // One goes home, the other stays; the switch-pause context then goes first.
    ASSERT_TRUE(moveTo(g_subs[0], context_));
    EXPECT_EQ(g_subs[0]->Level(), g_level);
    LuaSubObjectClient* gone = g_subs[1];
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(lua->Destroy(pause)) << "inactive, so destroyed at once with the client it holds";
    }
    g_subs[1] = nullptr;
    EXPECT_FALSE(g_level->scheduler.Contains(gone)) << "its level let it go";
    EXPECT_EQ(g_subs[0]->Level(), g_level);
    // The level's own teardown then releases the one at home (the fixture's).
}

// The other way round: its own package's context goes first while it sits in the other one; its
// end later must not read the context it was bound to.
TEST_F(SubObjectTest, ASubObjectWhoseOwnContextWentFirstEndsWithoutIt) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    Write("Perm", Wad("Perm", 1 << 20, 2, [](tools::WadWriter&) {}));
    wadContext* perm = LoadSync("Perm");
    ASSERT_NE(perm, nullptr);
    LuaContext* pause = ContextOf(perm);
    ASSERT_NE(pause, nullptr);
    svrImmediateScope immediate;
    lua->PushContext(pause);
    lua->MoveClientToCurrent(g_subs[1]);
    lua->PopContext();
    ASSERT_EQ(lua->ContextAtSlot(g_subs[1]->ownerIndex), pause);
    LuaSubObjectClient* away = g_subs[1];
    g_subs[0] = g_subs[1] = nullptr;
    ASSERT_TRUE(wads->Deactivate(wad_));
    if (context_->IsActive()) ASSERT_TRUE(lua->Deactivate(context_));
    ASSERT_TRUE(lua->Destroy(context_)) << "with its level and the sub-object at home";
    context_ = nullptr;
    g_level = nullptr;
    EXPECT_EQ(away->Level(), nullptr) << "the context it was bound to is gone";
    ASSERT_TRUE(lua->Destroy(pause));
}

} // namespace
} // namespace sub_object
