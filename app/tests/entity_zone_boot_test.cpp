// Level entities in the running game (the shared run "level", app/tests/sample_run.h): the level
// package's trigger "GO_BoxTrigger" holds a box of collision world 5 (zone 0) where the first
// "GO_PhysBox" comes to rest, with an entry and an exit sensor of that zone; every box carries a
// marker entity, and the level's "ENT_BoxCounts" declares the counters the sensors add to. The
// check names the level script as the trigger's zone handler as soon as the level's script runs,
// sees the falling box's marker enter (the entry sensor once; the handler's "OnMarkerEnterZone"
// queued by the marker pass and run by the frame's request queues right after the entity update,
// in the same step; the variable-change sensor woken once by the counter), then, in a late turn, moves the box off the zone and sees the exit sensor
// and "OnMarkerExitZone" once each, and puts the box back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_zone_flags.h"
#include "lua/api/anim/lua_trigger_volume_callbacks.h"
#include "lua/frame_request_queues.h"
#include "lua/lua_api.h"
#include "lua/lua_level_client.h"
#include "script/entity/entity_system.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The exit moves a box the later parts have done with.
constexpr int kExitTurn = 22;
constexpr uint32_t kEntryFrames = 600;
constexpr uint32_t kExitFrames = 120;
// Frames watched after the last change, so that a second firing would show.
constexpr uint32_t kSettleFrames = 20;
constexpr uint64_t kBoxMarkerId = 42;

struct ZoneEntryRun {
    bool done;
    bool handlerSet;           // the level's script named as the trigger's zone handler
    bool zoneCallbacks;        // the trigger's zone-callback flag after it
    uint32_t handlerFrame;     // the frame it was set in
    uint32_t enteredFrame;     // the frame the script first heard an enter
    int entriesBeforeStep;     // the entry sensor's count and the script's enters before that
    int entersBeforeStep;      // frame's entity step, and after it
    int entriesAfterStep;
    bool queueEmptyAfterStep;  // the frame's queues ran what the marker pass posted
    int entries;               // the entry sensor's counter
    int exits;                 // the exit sensor's counter
    int entryChanges;          // the variable-change sensor's counter
    int scriptEnters;          // the handler's calls
    int scriptExits;
    bool markerFound;          // the first box's marker element, id 42, zone detection on
    bool entrySensorFired;     // its fire time was set
    uint32_t lastChange;       // the frame the counters last changed
};
struct ZoneExitRun {
    bool done;
    bool moved;        // the box's body was placed off the zone
    int entriesBefore; // the counters as the turn began
    int exitsBefore;
    int entries;
    int exits;
    int entryChanges;
    int scriptEnters;
    int scriptExits;
    float movedTo[3]; // where the box's object stood once it had left
    uint32_t lastChange;
};
ZoneEntryRun g_entry{};
ZoneExitRun g_exit{};
uint32_t g_exitFrames = 0;

int LevelCounter(const char* name) {
    uint64_t value = 0;
    return LevelData_GetVariable(name, &value, 0) == 8 ? -1 : static_cast<int>(value);
}

lua_State* LevelScript() {
    wadContext* package = apptest::SampleLevel();
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    return level != nullptr ? level->state : nullptr;
}

// A number of the level script's globals; -1 without it.
int ScriptGlobal(const char* name) {
    lua_State* L = LevelScript();
    if (L == nullptr) return -1;
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    const int value = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : -1;
    lua_settop(L, top);
    return value;
}

physics::RigidBodyClient* BoxBody(goGameObject* box) {
    if (box == nullptr) return nullptr;
    for (goClient* c = box->FirstClient(physics::kPhysicsServerId); c != nullptr; c = c->objectLink)
        if (physics::RigidBodyClient* body = physics::RigidBodyClient_Of(c); body != nullptr && body->InWorld())
            return body;
    return nullptr;
}

bool PlaceBox(goGameObject* box, float x, float y, float z) {
    physics::RigidBodyClient* body = BoxBody(box);
    if (body == nullptr) return false;
    body->SetPosition(Vec4_Set(x, y, z, 1.0f));
    body->SetLinearVelocity(Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f));
    body->SetAngularVelocity(Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f));
    body->ClearSleep();
    return true;
}

void ObserveEntry(const char* list, const char* step) {
    if (g_entry.done || std::strcmp(list, "frame") != 0) return;
    const uint32_t frame = Frame_Number();
    if (!g_entry.handlerSet) {
        // As soon as the trigger is made and the level's script runs: before the box can enter.
        goGameObject* trigger = apptest::SampleLevelObject("GO_BoxTrigger");
        wadContext* package = apptest::SampleLevel();
        if (trigger == nullptr || package == nullptr || LevelScript() == nullptr) return;
        g_entry.handlerSet = EntityZoneHandlers_Set(
            trigger, LuaCallbackTarget{LuaCallbackTarget::kLevel, uint64_t(uint32_t(package->wadId))});
        g_entry.zoneCallbacks = (trigger->state & kGoStateZoneCallbacks) != 0;
        g_entry.handlerFrame = frame;
        return;
    }
    // The entity server's update (the marker pass, then the due responses) and the frame's
    // request queues make one step.
    if (g_entry.enteredFrame == 0 && std::strcmp(step, "EntitiesBehaviours") == 0) {
        g_entry.entriesBeforeStep = LevelCounter("boxEntries");
        g_entry.entersBeforeStep = ScriptGlobal("markerZoneEnters");
    }
    if (g_entry.enteredFrame == 0 && std::strcmp(step, "CreaturesAndLateGameplay") == 0 &&
        ScriptGlobal("markerZoneEnters") > 0) {
        g_entry.enteredFrame = frame;
        g_entry.entriesAfterStep = LevelCounter("boxEntries");
        g_entry.queueEmptyAfterStep = LuaTriggerVolumeCallbackQueue().Empty();
    }
    if (!apptest::AtTheLevelsFrame(list, step)) return;
    const int entries = LevelCounter("boxEntries"), changes = LevelCounter("boxEntryChanges");
    const int enters = ScriptGlobal("markerZoneEnters");
    if (entries != g_entry.entries || changes != g_entry.entryChanges || enters != g_entry.scriptEnters)
        g_entry.lastChange = frame;
    g_entry.entries = entries;
    g_entry.exits = LevelCounter("boxExits");
    g_entry.entryChanges = changes;
    g_entry.scriptEnters = enters;
    g_entry.scriptExits = ScriptGlobal("markerZoneExits");
    if (entries > 0 && enters > 0 && changes > 0 && frame >= g_entry.lastChange + kSettleFrames) {
        const UIMarkerElement* marker = Marker_FindForGameObject(apptest::SampleLevelObject("GO_PhysBox1"));
        g_entry.markerFound = marker != nullptr && marker->markerId == kBoxMarkerId &&
                              (marker->flags & kMarker_ZoneDetection) != 0;
        const EntityClient* sensor = Entity_FindByPlainName("BoxEntry", "Zez100_Uzazi");
        g_entry.entrySensorFired = sensor != nullptr && Entity_GetFireState(sensor).lastFireTime > kEntityNeverFired;
        g_entry.done = true;
    }
}

void ObserveExit(const char* list, const char* step) {
    if (g_exit.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goGameObject* box = apptest::SampleLevelObject("GO_PhysBox1");
    const uint32_t frame = Frame_Number();
    if (++g_exitFrames == 1) {
        g_exit.entriesBefore = LevelCounter("boxEntries");
        g_exit.exitsBefore = LevelCounter("boxExits");
        // Off the zone, on the floor, clear of the other boxes.
        g_exit.moved = PlaceBox(box, -11.0f, 0.5f, 6.5f);
        g_exit.lastChange = frame;
        return;
    }
    const int exits = LevelCounter("boxExits"), scriptExits = ScriptGlobal("markerZoneExits");
    if (exits != g_exit.exits || scriptExits != g_exit.scriptExits) g_exit.lastChange = frame;
    g_exit.entries = LevelCounter("boxEntries");
    g_exit.exits = exits;
    g_exit.entryChanges = LevelCounter("boxEntryChanges");
    g_exit.scriptEnters = ScriptGlobal("markerZoneEnters");
    g_exit.scriptExits = scriptExits;
    if (exits > g_exit.exitsBefore && scriptExits > 0 && frame >= g_exit.lastChange + kSettleFrames) {
        Mat44 world;
        box->transform.GetWorldMatrix(&world);
        float at[4];
        Vec4_Store(world.r[3], at);
        std::memcpy(g_exit.movedTo, at, sizeof g_exit.movedTo);
        (void)PlaceBox(box, -8.0f, 0.5f, 1.0f); // back where it rested
        g_exit.done = true;
    }
}

const bool kJoinedEntry = apptest::JoinSampleRun(
    {"level", "entity zone entry", 0, [] { g_entry = ZoneEntryRun{}; }, &ObserveEntry,
     [] { return g_entry.done || apptest::FramesOfTurn(0) >= kEntryFrames; },
     [](apptest::SampleRecord& record) { record.Put("entityZone.entry", g_entry); }});

const bool kJoinedExit = apptest::JoinSampleRun(
    {"level", "entity zone exit", kExitTurn,
     [] {
         g_exit = ZoneExitRun{};
         g_exitFrames = 0;
     },
     &ObserveExit, [] { return g_exit.done || apptest::FramesOfTurn(kExitTurn) >= kExitFrames; },
     [](apptest::SampleRecord& record) { record.Put("entityZone.exit", g_exit); }});

TEST(EntityZoneBoot, TheFallingBoxsMarkerEntersTheTriggerOnceAndItsHandlerRunsInTheFlush) {
    WYRM_SAMPLE_RUN(record, "level");
    const ZoneEntryRun run = record.Get<ZoneEntryRun>("entityZone.entry");
    ASSERT_TRUE(run.handlerSet) << "\"GO_BoxTrigger\" and the level's script";
    EXPECT_TRUE(run.zoneCallbacks);
    ASSERT_TRUE(run.done) << "entries " << run.entries << ", handler calls " << run.scriptEnters << ", changes "
                          << run.entryChanges;
    EXPECT_TRUE(run.markerFound) << "the box's marker entity gives it an element of id 42 with zone detection";
    EXPECT_EQ(run.entries, 1) << "the entry sensor fired once";
    EXPECT_TRUE(run.entrySensorFired);
    EXPECT_EQ(run.exits, 0);
    EXPECT_EQ(run.entryChanges, 1) << "the variable-change sensor woke once, on the entry's count";
    EXPECT_EQ(run.scriptEnters, 1);
    EXPECT_EQ(run.scriptExits, 0);
    EXPECT_GT(run.enteredFrame, run.handlerFrame);
    EXPECT_EQ(run.entriesBeforeStep, 0) << "the entry and its handler's call come in one entity step";
    EXPECT_EQ(run.entersBeforeStep, 0);
    EXPECT_EQ(run.entriesAfterStep, 1);
    EXPECT_TRUE(run.queueEmptyAfterStep) << "the frame's queues ran what the marker pass posted";
}

TEST(EntityZoneBoot, TheBoxMovedOffTheTriggerFiresTheExitSensorOnce) {
    WYRM_SAMPLE_RUN(record, "level");
    const ZoneExitRun run = record.Get<ZoneExitRun>("entityZone.exit");
    ASSERT_TRUE(run.moved) << "the first box's rigid body in its world";
    ASSERT_TRUE(run.done) << "exits " << run.exits << ", handler exits " << run.scriptExits;
    EXPECT_EQ(run.entriesBefore, 1);
    EXPECT_EQ(run.exitsBefore, 0);
    EXPECT_EQ(run.exits, 1) << "the exit sensor fired once";
    EXPECT_EQ(run.scriptExits, 1);
    EXPECT_EQ(run.entries, 1) << "no second entry";
    EXPECT_EQ(run.scriptEnters, 1);
    EXPECT_EQ(run.entryChanges, 1) << "the exit's count wakes no sensor watching the entries";
    EXPECT_NEAR(run.movedTo[0], -11.0f, 0.1f);
    EXPECT_NEAR(run.movedTo[2], 6.5f, 0.1f);
}

} // namespace
