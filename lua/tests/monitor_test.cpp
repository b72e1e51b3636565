// Monitors and triggers through the scripts that make them: the per-frame walk, fire limits,
// stale handles, callbacks that make or end monitors, the three kinds and the table limits.
#include "lua/lua_context.h"
#include "lua/lua_monitor.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using luatest::TestClient;

// What the neighbours answer: the on-screen weight, entity variables and the animation clock.
struct Scene {
    float weight = 0.0f;
    std::map<uint64_t, std::pair<int32_t, uint64_t>> variables;
    bool playing = true;
    float time = 0.0f;
    float length = 2.0f;
    std::map<int, float> objectTimes; // by object number; others read `time`
    bool camera = true;               // the camera position is known
    bool blocked = false;             // the look-at ray hits something
    float castFrom[4] = {}, castTo[4] = {};
    int casts = 0;

    static Scene& Current() {
        static Scene scene;
        return scene;
    }
};

uint64_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

class MonitorTest : public luatest::LuaServerFixture {
protected:
    void SetUpNeighbours() override {
        Scene::Current() = Scene{};
        LuaNeighbourHooks hooks = luatest::World::Hooks();
        hooks.releaseMonitors = nullptr; // the real release
        hooks.onScreenWeight = [](const float*) { return Scene::Current().weight; };
        hooks.cameraPosition = [](float out[4]) {
            const float at[4] = {0.0f, 10.0f, 0.0f, 1.0f};
            std::memcpy(out, at, sizeof at);
            return Scene::Current().camera;
        };
        hooks.castHitsBefore = [](const float eye[4], const float position[4]) {
            Scene& scene = Scene::Current();
            std::memcpy(scene.castFrom, eye, sizeof scene.castFrom);
            std::memcpy(scene.castTo, position, sizeof scene.castTo);
            ++scene.casts;
            return scene.blocked;
        };
        hooks.entityVariable = [](uint32_t hash, uint64_t* value) -> int32_t {
            auto found = Scene::Current().variables.find(hash);
            if (found == Scene::Current().variables.end()) return kMonitorVariableNone;
            *value = found->second.second;
            return found->second.first;
        };
        hooks.animationTime = [](goGameObject* object, float* time, float* length) {
            const auto& times = Scene::Current().objectTimes;
            const auto found = times.find(luatest::World::ObjectNumber(object));
            *time = found != times.end() ? found->second : Scene::Current().time;
            *length = Scene::Current().length;
            return Scene::Current().playing;
        };
        hooks.objectPosition = [](goGameObject*, float out[4]) {
            out[0] = 1.0f;
            out[1] = 2.0f;
            out[2] = 3.0f;
            out[3] = 1.0f;
            return true;
        };
        LuaNeighbours_Set(&hooks);
    }
    void TearDownNeighbours() override { LuaNeighbours_Set(nullptr); }

    void SetUp() override {
        LuaServerFixture::SetUp();
        Monitor_ResetAll();
        wadContext* wad = LoadLevelPackage("return {}", "", "");
        ASSERT_NE(wad, nullptr);
        context = ContextOf(wad);
        client = std::make_unique<TestClient>(&heap.heap, kLuaClientLevel);
        client->Attach(context);
        ASSERT_NE(client->state, nullptr);
        SetLive(true);
        lua_State* L = client->state;
        for (uint32_t i = 0; i < g_LuaClassMonitor.m_staticFunctionCount; ++i) {
            lua_pushcfunction(L, g_LuaClassMonitor.m_staticFunctions[i].function);
            lua_setglobal(L, g_LuaClassMonitor.m_staticFunctions[i].name);
        }
        ASSERT_EQ(client->Run("fired = {} function Count(name) return function() "
                              "fired[name] = (fired[name] or 0) + 1 end end "
                              "obj = {object = 1}"),
                  "");
        luatest::World::MakeObject(1);
    }
    void TearDown() override {
        client.reset();
        Monitor_ResetAll();
        LuaServerFixture::TearDown();
    }

    void SetLive(bool live) {
        const uint8_t active = live ? kSvrStateActive : 0;
        client->stateFlags = static_cast<uint8_t>((client->stateFlags & ~kSvrStateActive) | active);
        context->stateFlags =
            static_cast<uint8_t>((context->stateFlags & ~kSvrStateActive) | kSvrStateActive);
        context->started = true;
    }
    int Fired(const std::string& name) {
        const std::string got = client->Eval("fired['" + name + "'] or 0");
        return std::stoi(got);
    }
    void Set(const char* name, int32_t type, uint64_t value) {
        Scene::Current().variables[StringHash32NoCase(name)] = {type, value};
    }

    luatest::TestHeap heap{4 << 20};
    LuaContext* context = nullptr;
    std::unique_ptr<TestClient> client;
};

TEST_F(MonitorTest, AFireLimitStopsCallbacksAndZeroMeansNone) {
    Set("Counter", kMonitorVariableInt, 0);
    ASSERT_EQ(client->Run("limited = CreateEntityVariableMonitor('counter') limited:SetTriggerCountLimit(2) "
                          "limited:OnVariableChange(Count('a')) limited:OnVariableChange(Count('a')) "
                          "free = CreateEntityVariableMonitor('COUNTER') free:SetTriggerCountLimit(0) "
                          "free:OnVariableChange(Count('b')) free:OnVariableChange(Count('b'))"),
              "");
    for (int frame = 1; frame <= 3; ++frame) {
        Set("Counter", kMonitorVariableInt, static_cast<uint64_t>(frame));
        MonitorsUpdate();
    }
    EXPECT_EQ(Fired("a"), 2);
    EXPECT_EQ(Fired("b"), 6);
}

TEST_F(MonitorTest, AStaleHandleIsRefusedAfterItsSlotIsReusedAndOldTriggersStayBehind) {
    Set("V", kMonitorVariableInt, 0);
    ASSERT_EQ(client->Run("old = CreateEntityVariableMonitor('V') old:OnVariableChange(Count('old')) "
                          "old:Terminate() new = CreateEntityVariableMonitor('V') "
                          "new:OnVariableChange(Count('new'))"),
              "");
    EXPECT_EQ(Monitor_Slots()[0].kind, kMonitorKindEntityVariable) << "the new monitor took slot 0 again";
    EXPECT_NE(client->Run("old:Start()").find("Failed to unbox argument 1 as a 'Monitor'"),
              std::string::npos);
    EXPECT_EQ(client->Eval("old == new"), "false");
    Set("V", kMonitorVariableInt, 1);
    MonitorsUpdate();
    EXPECT_EQ(Fired("old"), 0);
    EXPECT_EQ(Fired("new"), 1);
    EXPECT_EQ(Monitor_TriggersInUse(), 2) << "the old trigger is freed, then dropped at the next sort";
    MonitorsUpdate();
    EXPECT_EQ(Monitor_TriggersInUse(), 1);
}

TEST_F(MonitorTest, AMonitorMadeByACallbackIsFirstEvaluatedTheNextFrame) {
    Set("V", kMonitorVariableInt, 0);
    ASSERT_EQ(
        client->Run("maker = CreateEntityVariableMonitor('V') maker:SetTriggerCountLimit(1) "
                    "maker:OnVariableChange(function() fired.made = (fired.made or 0) + 1 "
                    "late = CreateEntityVariableMonitor('V') late:OnVariableChange(Count('late')) end)"),
        "");
    Set("V", kMonitorVariableInt, 1);
    MonitorsUpdate();
    EXPECT_EQ(Fired("made"), 1);
    EXPECT_EQ(Fired("late"), 0);
    Set("V", kMonitorVariableInt, 2);
    MonitorsUpdate();
    EXPECT_EQ(Fired("late"), 1);
}

TEST_F(MonitorTest, ACallbackThatEndsItsMonitorEndsItsTriggerWalk) {
    Set("V", kMonitorVariableInt, 0);
    ASSERT_EQ(client->Run("m = CreateEntityVariableMonitor('V') "
                          "m:OnVariableChange(function() fired.first = 1 m:Terminate() end) "
                          "m:OnVariableChange(Count('second')) "
                          "other = CreateEntityVariableMonitor('V') other:OnVariableChange(Count('other'))"),
              "");
    Set("V", kMonitorVariableInt, 5);
    MonitorsUpdate();
    EXPECT_EQ(Fired("first"), 1);
    EXPECT_EQ(Fired("second"), 0);
    EXPECT_EQ(Fired("other"), 1) << "the walk goes on with the next monitor";
    EXPECT_EQ(Monitor_InUse(), 1);
}

TEST_F(MonitorTest, ACallbackThatRaisesIsUnrecoverableLikeAnyHookCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Set("V", kMonitorVariableInt, 0);
    ASSERT_EQ(client->Run("m = CreateEntityVariableMonitor('V') "
                          "m:OnVariableChange(function() builtin_error('from a callback') end)"),
              "");
    Set("V", kMonitorVariableInt, 1);
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the report goes to standard output
            MonitorsUpdate();
        },
        "Unrecoverable Lua error\n.*from a callback");
}

TEST_F(MonitorTest, FramesFireOncePerLoopAcrossTheWrap) {
    ASSERT_EQ(client->Run("a = CreateAnimFrameMonitor(obj) a:OnFrame(0, Count('start')) "
                          "a:OnFrameForward(30, Count('forward')) a:OnFrameBackward(30, Count('backward'))"),
              "");
    // A clip of 60 frames: 54, 59, wrap to 2, 15, 45, 58, wrap to 3; 3 to 45 reads as a wrap
    // backwards, then 45 back to 20 passes 30 backwards.
    for (float t : {1.8f, 1.97f, 0.07f, 0.5f, 1.5f, 1.93f, 0.1f, 1.5f, 0.67f}) {
        Scene::Current().time = t;
        MonitorsUpdate();
    }
    EXPECT_EQ(Fired("start"), 2);
    EXPECT_EQ(Fired("forward"), 1);
    EXPECT_EQ(Fired("backward"), 1);
    // No player: nothing fires, the last frame stays.
    Scene::Current().playing = false;
    MonitorsUpdate();
    EXPECT_EQ(Monitor_Slots()[0].lastFrame, 20);
}

// Monitors of one object in a row share one read of its clock in a frame; yet the next one after
// a callback that moved the clock sees where it stands now, each object has its own clock, and
// each monitor passes the frames from the one it saw last.
TEST_F(MonitorTest, EachMonitorSeesItsObjectsClockWhereItStandsAtItsTurn) {
    luatest::World::MakeObject(2);
    lua_State* L = client->state;
    lua_pushcfunction(L, [](lua_State* S) {
        Scene::Current().objectTimes[static_cast<int>(lua_tointeger(S, 1))] =
            static_cast<float>(lua_tonumber(S, 2) / 30.0);
        return 0;
    });
    lua_setglobal(L, "SetFrame");
    ASSERT_EQ(client->Run("obj2 = {object = 2} "
                          "a = CreateAnimFrameMonitor(obj) "
                          "a:OnFrameForward(12, function() SetFrame(1, 50) end) "
                          "c = CreateAnimFrameMonitor(obj) c:OnFrameForward(40, Count('c')) "
                          "b = CreateAnimFrameMonitor(obj2) b:OnFrameForward(45, Count('b')) "
                          "d = CreateAnimFrameMonitor(obj) d:OnFrameForward(51, Count('d'))"),
              "");
    Scene::Current().length = 10.0f; // no step here reads as a wrap
    Scene::Current().objectTimes = {{1, 10.0f / 30.0f}, {2, 40.0f / 30.0f}};
    MonitorsUpdate();
    // Next to d (which fires nothing), but it has seen no frame yet: it passes frame 5 as well.
    ASSERT_EQ(client->Run("e = CreateAnimFrameMonitor(obj) e:OnFrameForward(5, Count('e'))"), "");
    Scene::Current().objectTimes = {{1, 12.0f / 30.0f}, {2, 46.0f / 30.0f}};
    MonitorsUpdate();
    const int32_t frames[] = {12, 50, 46, 50, 50};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Monitor_Slots()[i].lastFrame, frames[i]) << "slot " << i;
    EXPECT_EQ(Fired("c"), 1) << "the clock the callback moved";
    EXPECT_EQ(Fired("b"), 1);
    EXPECT_EQ(Fired("d"), 0);
    EXPECT_EQ(Fired("e"), 1);
}

// The ends of a step: a forward frame fires when the clock reaches it, not when it leaves it; a
// backward frame when the clock comes back onto it, not when it leaves it downwards. Frame 0 is
// passed forwards by the first frame seen.
TEST_F(MonitorTest, FrameTriggersFireAtOneEndOfTheStepOnly) {
    ASSERT_EQ(client->Run("a = CreateAnimFrameMonitor(obj) a:OnFrameForward(10, Count('f')) "
                          "a:OnFrameBackward(10, Count('b')) a:OnFrameForward(0, Count('f0')) "
                          "a:OnFrameBackward(0, Count('b0'))"),
              "");
    struct Step {
        int frame;
        int forward, backward, forward0, backward0; // the counts after the step
    };
    const Step steps[] = {{9, 0, 0, 1, 0},  {10, 1, 0, 1, 0}, {11, 1, 0, 1, 0},
                          {10, 1, 1, 1, 0}, {9, 1, 1, 1, 0},  {10, 2, 1, 1, 0},
                          {1, 2, 1, 1, 0},  {0, 2, 1, 1, 1},  {1, 2, 1, 1, 1}};
    for (const Step& step : steps) {
        Scene::Current().time = static_cast<float>(step.frame) / 30.0f;
        MonitorsUpdate();
        EXPECT_EQ(Monitor_Slots()[0].lastFrame, step.frame);
        EXPECT_EQ(Fired("f"), step.forward) << "at frame " << step.frame;
        EXPECT_EQ(Fired("b"), step.backward) << "at frame " << step.frame;
        EXPECT_EQ(Fired("f0"), step.forward0) << "at frame " << step.frame;
        EXPECT_EQ(Fired("b0"), step.backward0) << "at frame " << step.frame;
    }
}

// Without a clock hook an anim-frame monitor reads as a clip that does not play: nothing fires
// and its last frame stays, and the walk still reaches the monitors after it.
TEST_F(MonitorTest, WithoutAClockHookAnimFrameMonitorsFireNothing) {
    Set("V", kMonitorVariableInt, 0);
    ASSERT_EQ(client->Run("a = CreateAnimFrameMonitor(obj) a:OnFrameForward(10, Count('f')) "
                          "v = CreateEntityVariableMonitor('V') v:OnVariableChange(Count('v'))"),
              "");
    Scene::Current().time = 5.0f / 30.0f;
    MonitorsUpdate();
    LuaNeighbourHooks hooks = LuaNeighbours();
    hooks.animationTime = nullptr;
    LuaNeighbours_Set(&hooks);
    Scene::Current().time = 12.0f / 30.0f;
    Set("V", kMonitorVariableInt, 7);
    MonitorsUpdate();
    EXPECT_EQ(Fired("f"), 0);
    EXPECT_EQ(Monitor_Slots()[0].lastFrame, 5);
    EXPECT_EQ(Fired("v"), 1);
}

// floor(t x 30 + 0.5) for any clock: halves round up, negative times floor downwards, NaN is
// "no frame", times past the int range stand at the largest frame, and a step between two frames
// may be wider than the int range.
TEST_F(MonitorTest, TheClockReadsAsFramesAtAnyTime) {
    ASSERT_EQ(client->Run("a = CreateAnimFrameMonitor(obj)"), "");
    const std::pair<float, int32_t> cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.0f / 60.0f, 1},
        {0.05f, 2},
        {-0.1f, -3},
        {-1.0f, -30},
        {1.0e12f, INT32_MAX / 2},
        {-1.0e12f, -1},
        {std::numeric_limits<float>::quiet_NaN(), -1},
        {1.0e6f, 30000000},
        {7.0e7f, INT32_MAX / 2},
        {-6.0e7f, -1800000000}, // steps of more than the int range between frames
        {3.0e7f, 900000000},
    };
    for (const auto& [time, frame] : cases) {
        Scene::Current().time = time;
        MonitorsUpdate();
        EXPECT_EQ(Monitor_Slots()[0].lastFrame, frame) << "time " << time;
    }
}

// The wrap is judged by the clip's length of this frame: 30 to 3 in a clip of 15 frames wrapped
// forwards (a backward frame 20 is not passed); judged by the 60 frames of before, it would be.
TEST_F(MonitorTest, AClipThatChangesItsLengthWrapsByTheNewLength) {
    ASSERT_EQ(client->Run("a = CreateAnimFrameMonitor(obj) a:OnFrameBackward(20, Count('back'))"), "");
    Scene::Current().time = 1.0f;
    MonitorsUpdate();
    Scene::Current().length = 0.5f;
    Scene::Current().time = 0.1f;
    MonitorsUpdate();
    EXPECT_EQ(Monitor_Slots()[0].lastFrame, 3);
    EXPECT_EQ(Fired("back"), 0);
}

// The first frame a monitor sees is where the clip is, not the end of a backward run from the
// clip's end: a monitor made at frame 40 of 60 fires nothing that lies behind it.
TEST_F(MonitorTest, TheFirstFrameSeenPassesNoFrame) {
    ASSERT_EQ(client->Run("a = CreateAnimFrameMonitor(obj) a:OnFrameBackward(45, Count('back')) "
                          "a:OnFrameForward(10, Count('forward'))"),
              "");
    for (float t : {1.34f, 1.4f}) { // frames 40, 42
        Scene::Current().time = t;
        MonitorsUpdate();
    }
    EXPECT_EQ(Fired("back"), 0);
    EXPECT_EQ(Fired("forward"), 0);
    // From the start of the clip, frame 0 is passed at once.
    ASSERT_EQ(client->Run("b = CreateAnimFrameMonitor(obj) b:OnFrame(0, Count('start'))"), "");
    Scene::Current().time = 0.0f;
    MonitorsUpdate();
    EXPECT_EQ(Fired("start"), 1);
}

// A kind the walk does not evaluate keeps its triggers, and the monitors after it are reached.
TEST_F(MonitorTest, AMonitorOfAnotherKindKeepsItsTriggersAndTheWalkGoesOn) {
    lua_State* L = client->state;
    lua_getglobal(L, "Count");
    lua_pushliteral(L, "zone");
    lua_call(L, 1, 1);
    Monitor_AddTrigger(Monitor_Create(L, kMonitorKindEntityZone), L, lua_gettop(L));
    lua_pop(L, 1);
    Set("V", kMonitorVariableInt, 0);
    ASSERT_EQ(client->Run("m = CreateEntityVariableMonitor('V') m:OnVariableChange(Count('after'))"), "");
    for (int frame = 1; frame <= 2; ++frame) {
        Set("V", kMonitorVariableInt, static_cast<uint64_t>(frame));
        MonitorsUpdate();
    }
    EXPECT_EQ(Fired("after"), 2);
    EXPECT_EQ(Fired("zone"), 0);
    EXPECT_EQ(Monitor_TriggersInUse(), 2);
    EXPECT_EQ(Monitor_Triggers()[0].monitor, Monitor_Slots()[0].handle);
}

TEST_F(MonitorTest, ValuesOfEachTypeFireWhenTheyAreReached) {
    Set("Flag", kMonitorVariableBool, 1);
    Set("Speed", kMonitorVariableFloat, FloatBits(1.0f));
    ASSERT_EQ(client->Run("f = CreateEntityVariableMonitor('Flag') f:OnValue(false, Count('false')) "
                          "s = CreateEntityVariableMonitor('Speed') s:OnValue(2.5, Count('speed'))"),
              "");
    const std::pair<uint64_t, float> frames[] = {{0, 2.5f}, {1, 2.5f}, {0, 1.0f}, {0, 2.5f}};
    for (const auto& [flag, speed] : frames) {
        Set("Flag", kMonitorVariableBool, flag);
        Set("Speed", kMonitorVariableFloat, FloatBits(speed));
        MonitorsUpdate();
    }
    EXPECT_EQ(Fired("false"), 2);
    EXPECT_EQ(Fired("speed"), 2);
}

TEST_F(MonitorTest, LookAtFollowsTheWeightAndTheFixedPoint) {
    ASSERT_EQ(client->Run("l = CreateLookAtMonitor(obj) l:SetMinPercentFromScreenEdge(50) "
                          "l:OnLookAt(Count('at')) l:OnLookAway(Count('away'))"),
              "");
    EXPECT_EQ(Monitor_Slots()[0].position[2], 3.0f) << "where the object stood";
    for (float weight : {0.4f, 0.6f, 0.7f, 0.2f, 0.9f}) {
        Scene::Current().weight = weight;
        MonitorsUpdate();
    }
    EXPECT_EQ(Fired("at"), 2);
    EXPECT_EQ(Fired("away"), 1);
    EXPECT_EQ(client->Eval("l:IsLookingAt()"), "true");
}

TEST_F(MonitorTest, AnObstructableLookAtNeedsAClearLineFromTheCamera) {
    struct Case {
        bool obstructable, camera, blocked;
        int casts;
        bool looking;
    } cases[] = {
        {false, true, true, 0, true}, // only obstructable monitors cast
        {true, true, false, 1, true},
        {true, true, true, 1, false},
        {true, false, true, 0, true}, // no camera position: no ray
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.obstructable << c.camera << c.blocked);
        Scene::Current().weight = 0.0f;
        ASSERT_EQ(client->Run(std::string("l = CreateLookAtMonitor(obj) l:SetMinPercentFromScreenEdge(50) "
                                          "l:OnLookAt(Count('at')) l:SetObstructable(") +
                              (c.obstructable ? "true" : "false") + ")"),
                  "");
        Scene::Current().camera = c.camera;
        Scene::Current().blocked = c.blocked;
        Scene::Current().casts = 0;
        Scene::Current().weight = 0.9f;
        MonitorsUpdate();
        EXPECT_EQ(Scene::Current().casts, c.casts);
        EXPECT_EQ(client->Eval("l:IsLookingAt()"), c.looking ? "true" : "false");
        if (c.casts != 0) {
            EXPECT_EQ(Scene::Current().castFrom[1], 10.0f) << "from the camera";
            EXPECT_EQ(Scene::Current().castTo[2], 3.0f) << "to the watched point";
        }
        ASSERT_EQ(client->Run("l:Stop()"), "");
    }
}

TEST_F(MonitorTest, StoppedMonitorsGoWhenCollectedAndInactiveCreatorsFireNothing) {
    Set("V", kMonitorVariableInt, 0);
    ASSERT_EQ(client->Run("do local s = CreateEntityVariableMonitor('V') s:Stop() "
                          "local r = CreateEntityVariableMonitor('V') r:OnVariableChange(Count('r')) end "
                          "collectgarbage() collectgarbage()"),
              "");
    ASSERT_EQ(Monitor_InUse(), 2);
    SetLive(false);
    Set("V", kMonitorVariableInt, 1);
    MonitorsUpdate();
    EXPECT_EQ(Monitor_InUse(), 1) << "the stopped one went, the running one stays";
    EXPECT_EQ(Fired("r"), 0) << "an inactive creator fires nothing";
    SetLive(true);
    Set("V", kMonitorVariableInt, 2);
    MonitorsUpdate();
    EXPECT_EQ(Fired("r"), 1) << "it kept its trigger";
    client->ShutdownVM();
    EXPECT_EQ(Monitor_InUse(), 0) << "released with the VM";
}

TEST_F(MonitorTest, TablesRunOutAndWrongUsesAreRefused) {
    Set("V", kMonitorVariableInt, 0);
    Set("Name", 3, 0);
    ASSERT_EQ(
        client->Run(
            "m = CreateEntityVariableMonitor('V') for i = 1, 512 do m:OnVariableChange(Count('x')) end"),
        "");
    EXPECT_NE(client->Run("m:OnVariableChange(Count('x'))").find("ran out of triggers!"), std::string::npos);
    // The records of a monitor that went make room at once, before any update compacts them.
    ASSERT_EQ(client->Run(
                  "m:Terminate() n = CreateEntityVariableMonitor('V') n:OnVariableChange(Count('n')) m = n"),
              "");
    const std::pair<const char*, const char*> cases[] = {
        {"m:OnLookAt(print)", "expected a look at monitor?"},
        {"m:OnFrame(3, print)", "expected an anim frame monitor?"},
        {"m:MarkForSave()", "only entity zone monitors currently support MarkForSave"},
        {"CreateAnimFrameMonitor(obj):OnValue(1, print)", "expected an entity variable monitor?"},
        {"CreateEntityVariableMonitor('Missing')",
         "entity variable monitor requires variable Missing to exist, cannot resolve it lazily"},
        {"CreateEntityVariableMonitor('Name')",
         "entity variable monitor only supports ints, bools, and floats at this time, variable Name is type "
         "string(3)"},
        {"CreateLookAtMonitor(7)", "Expected one of"},
        {"CreateAnimFrameMonitor({})", "Failed to unbox argument 1 as a 'GameObject'"},
        // An int variable's value must be a number an int can hold.
        {"m:OnValue(1e20, print)", "number has no int value"},
        {"m:OnValue(0/0, print)", "number has no int value"},
    };
    for (const auto& [script, message] : cases)
        EXPECT_NE(client->Run(script).find(message), std::string::npos)
            << script << ": " << client->Run(script);
    Monitor_ResetAll();
    ASSERT_EQ(client->Run("for i = 1, 255 do CreateEntityVariableMonitor('V') end"), "");
    EXPECT_NE(client->Run("CreateEntityVariableMonitor('V')").find("ran out of monitors!"),
              std::string::npos);
}

} // namespace
