// Level entities in the running game (the shared run "level", app/tests/sample_run.h): the level
// package's trigger "GO_BoxTrigger" holds a box of collision world 3, the entity zones (zone 0),
// where the first "GO_PhysBox" comes to rest, with an entry and an exit sensor of that zone; every
// box carries a marker entity and two event sensors of its own marker's on-screen events (113,
// 114), and the level's "ENT_BoxCounts" and "ENT_BoxViewCounts" declare the counters the sensors
// add to. The check names the level script as the trigger's zone handler as soon as the level's
// script runs, sees the falling box's marker enter (the entry sensor once; the handler's
// "OnMarkerEnterZone" queued by the marker pass and run by the frame's request queues right after
// the entity update, in the same step; the variable-change sensor woken once by the counter),
// then, in a late turn, moves the box off the zone and sees the exit sensor and
// "OnMarkerExitZone" once each, and puts the box back. Meanwhile it tracks the first box's marker
// on screen (as the level script's TrackOnScreen would: the whole screen, with a clear line of
// sight) and sees the game camera's view show it once (event 113 to its sensor); in the last turn
// it turns the camera away, tracking the marker again, and sees it hidden once (114).
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_zone_flags.h"
#include "lua/api/anim/lua_trigger_volume_callbacks.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "lua/requests/frame_request_queues.h"
#include "script/entity/entity_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace entity_zone_boot {
namespace {

// The exit moves a box the later parts have done with.
constexpr int kExitTurn = 22;
// The camera turns away once the others have done with what it shows.
constexpr int kHiddenTurn = 23;
constexpr uint32_t kSeenFrames = 600;
constexpr uint32_t kHiddenFrames = 120;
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
// The marker seen by the game camera.
struct MarkerSeenRun {
    bool done;
    bool tracked;      // the first box's marker given a visibility radius and the line-of-sight test
    uint32_t trackedFrame;
    uint32_t seenFrame; // the frame its sensor first counted 113
    int seen;           // the sensors' counters: "boxSeen" (113), "boxHidden" (114)
    int hidden;
    bool visibleFlag;   // the element's visible flag at the end
    int32_t placed;     // the main view's answer for the box (-1 no view, 0 culled, 1 placed)
    float ndc[2];
    uint32_t lastChange;
};
// The camera turned away from it.
struct MarkerHiddenRun {
    bool done;
    bool turned;        // the game camera's fixed view away from the boxes
    int seenBefore;
    int hiddenBefore;
    int seen;
    int hidden;
    bool visibleFlag;
    int32_t placed;     // the main view's answer for the box once hidden
    uint32_t lastChange;
};
ZoneEntryRun g_entry{};
ZoneExitRun g_exit{};
MarkerSeenRun g_seen{};
MarkerHiddenRun g_hidden{};
uint32_t g_exitFrames = 0;
uint32_t g_hiddenFrames = 0;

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

UIMarkerElement* FirstBoxMarker() {
    UIMarkerElement* marker = Marker_FindForGameObject(apptest::SampleLevelObject("GO_PhysBox1"));
    return marker != nullptr && marker->markerId == kBoxMarkerId ? marker : nullptr;
}

int32_t PlaceOnView(const UIMarkerElement* marker, float ndc[2]) {
    Mat44 world;
    marker->object->transform.GetWorldMatrix(&world);
    float at[4];
    Vec4_Store(world.r[3], at);
    return CameraServices_ProjectToMainView(at, ndc);
}

void Track(UIMarkerElement* marker, bool on) {
    marker->visibilityRadius = on ? 1.0f : 0.0f;
    if (on) marker->flags |= kMarker_LineOfSight;
    else marker->flags &= ~kMarker_LineOfSight;
}

void ObserveSeen(const char* list, const char* step) {
    if (g_seen.done || !apptest::AtTheLevelsFrame(list, step)) return;
    UIMarkerElement* marker = FirstBoxMarker();
    if (marker == nullptr) return;
    const uint32_t frame = Frame_Number();
    if (!g_seen.tracked) {
        Track(marker, true);
        g_seen.tracked = true;
        g_seen.trackedFrame = g_seen.lastChange = frame;
        return;
    }
    const int seen = LevelCounter("boxSeen"), hidden = LevelCounter("boxHidden");
    if (seen != g_seen.seen || hidden != g_seen.hidden) g_seen.lastChange = frame;
    if (seen > 0 && g_seen.seenFrame == 0) g_seen.seenFrame = frame;
    g_seen.seen = seen;
    g_seen.hidden = hidden;
    g_seen.visibleFlag = (marker->flags & kMarker_Visible) != 0;
    g_seen.placed = PlaceOnView(marker, g_seen.ndc);
    if (seen > 0 && frame >= g_seen.lastChange + kSettleFrames) {
        // Untracked, the marker keeps its last answer (visible) while the boxes are moved.
        Track(marker, false);
        g_seen.done = true;
    }
}

void ObserveHidden(const char* list, const char* step) {
    if (g_hidden.done || !apptest::AtTheLevelsFrame(list, step)) return;
    UIMarkerElement* marker = FirstBoxMarker();
    if (marker == nullptr) return;
    const uint32_t frame = Frame_Number();
    if (++g_hiddenFrames == 1) {
        g_hidden.seenBefore = LevelCounter("boxSeen");
        g_hidden.hiddenBefore = LevelCounter("boxHidden");
        // From the overview camera's place, looking back, away from the boxes.
        const float eye[3] = {-4.0f, 6.0f, -9.0f}, at[3] = {-4.0f, 6.0f, -20.0f};
        g_hidden.turned = CameraServices_SetFixedView(eye, at);
        Track(marker, true);
        g_hidden.lastChange = frame;
        return;
    }
    const int seen = LevelCounter("boxSeen"), hidden = LevelCounter("boxHidden");
    if (seen != g_hidden.seen || hidden != g_hidden.hidden) g_hidden.lastChange = frame;
    g_hidden.seen = seen;
    g_hidden.hidden = hidden;
    g_hidden.visibleFlag = (marker->flags & kMarker_Visible) != 0;
    float ndc[2];
    g_hidden.placed = PlaceOnView(marker, ndc);
    if (hidden > g_hidden.hiddenBefore && frame >= g_hidden.lastChange + kSettleFrames) {
        Track(marker, false);
        CameraServices_ClearFixedView();
        g_hidden.done = true;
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

const bool kJoinedSeen = apptest::JoinSampleRun(
    {"level", "entity marker seen", 0, [] { g_seen = MarkerSeenRun{}; }, &ObserveSeen,
     [] { return g_seen.done || apptest::FramesOfTurn(0) >= kSeenFrames; },
     [](apptest::SampleRecord& record) { record.Put("entityZone.seen", g_seen); }});

const bool kJoinedHidden = apptest::JoinSampleRun(
    {"level", "entity marker hidden", kHiddenTurn,
     [] {
         g_hidden = MarkerHiddenRun{};
         g_hiddenFrames = 0;
     },
     &ObserveHidden, [] { return g_hidden.done || apptest::FramesOfTurn(kHiddenTurn) >= kHiddenFrames; },
     [](apptest::SampleRecord& record) {
         // A run cut short still gives the game camera back.
         if (!g_hidden.done && g_hidden.turned) CameraServices_ClearFixedView();
         record.Put("entityZone.hidden", g_hidden);
     }});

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

TEST(EntityZoneBoot, TheGameCameraSeesTheBoxsMarkerOnceAndItsSensorHearsIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const MarkerSeenRun run = record.Get<MarkerSeenRun>("entityZone.seen");
    ASSERT_TRUE(run.tracked) << "the first box's marker of id 42";
    ASSERT_TRUE(run.done) << "seen " << run.seen << ", the main view's answer " << run.placed << " at ("
                          << run.ndc[0] << ", " << run.ndc[1] << ")";
    EXPECT_EQ(run.seen, 1) << "event 113 reached the box's own sensor once";
    EXPECT_EQ(run.hidden, 0);
    EXPECT_TRUE(run.visibleFlag);
    EXPECT_EQ(run.placed, 1) << "the overview camera shows the box";
    EXPECT_LT(std::fabs(run.ndc[0]), 1.0f);
    EXPECT_LT(std::fabs(run.ndc[1]), 1.0f);
    EXPECT_GT(run.seenFrame, run.trackedFrame);
}

TEST(EntityZoneBoot, TheCameraTurnedAwayHidesTheBoxsMarkerOnce) {
    WYRM_SAMPLE_RUN(record, "level");
    const MarkerHiddenRun run = record.Get<MarkerHiddenRun>("entityZone.hidden");
    ASSERT_TRUE(run.turned) << "the game camera's fixed view";
    ASSERT_TRUE(run.done) << "hidden " << run.hidden << ", the main view's answer " << run.placed;
    EXPECT_EQ(run.seenBefore, 1);
    EXPECT_EQ(run.hiddenBefore, 0) << "untracked, the moved box posted nothing";
    EXPECT_EQ(run.hidden, 1) << "event 114 reached the box's own sensor once";
    EXPECT_EQ(run.seen, 1);
    EXPECT_FALSE(run.visibleFlag);
    EXPECT_EQ(run.placed, 0) << "behind the camera: culled";
}

} // namespace
} // namespace entity_zone_boot
