// The level-script natives in the running sample (the shared run "level", app/tests/sample_run.h):
// the hero start's EventTransmitter "ENT_ShrineNatives" is fired once; its "Execute" starts the
// level timer "ShrineTimer" of 2 s, hides the shrine after 1 s, fades the shrine's model alpha
// to 0.5 over 1 s and plays "Play_Shrine_Chime" on the level scripts' emitter. The part watches
// the shrine go, the alpha arrive (read back through "GetModelAlpha") and the EventSensor
// "ENT_ShrineTimerDone" hear event 10073 when the timer runs out; then it shows the shrine again
// at alpha 1, as the later turns and the pixel run expect it. In the fire's frame it also puts a
// zero force on the bodies of marker 42's objects (the three boxes) and stops it again.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_restore.h"
#include "cinematics/alpha_fades.h"
#include "cinematics/game_module.h"
#include "cinematics/script_timers.h"
#include "cinematics/visibility.h"
#include "core/text/string_hash.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/go_game_object.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "shim/soundkit/soundkit.h"
#include "shim/soundkit/test_view.h"
#include "sound/builtin_emitters.h"
#include "sound/emitter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <initializer_list>

namespace level_natives_boot {
namespace {

constexpr int kTurn = 54;
constexpr uint32_t kFramesOfTheTurn = 300;

struct NativesRun {
    bool done;
    bool entityFound, sensorFound, shrineFound;
    bool shownAtStart;
    float alphaAtStart;
    // Right after the fire.
    int32_t timerSlot; // 1..16, 0 when no slot carries the name
    float timerTotal;
    bool timerRunning;
    bool hidePending;
    bool fadeRunning;
    // Frames after the fire.
    uint32_t hiddenFrame, alphaFrame, eventFrame, chimeFrame;
    float alphaRead; // "GetModelAlpha" once the fade ended
    bool restored;
    // ApplyForce(77) on marker 42's objects (the three boxes), then StopForce(77) in one frame.
    int32_t forcedBodies, forcesLeft;
};
NativesRun g_run{};
uint32_t g_frames = 0;
EntityClient* g_entity = nullptr;
const EntityClient* g_sensor = nullptr;
float g_sensorFiredAt = 0.0f; // the sensor's last fire time before the timer

// "GetModelAlpha"("Shrine") as the entity's own script would call it.
float ReadAlphaThroughTheNative() {
    const sliRunScope running(g_entity, nullptr, nullptr);
    EntityClient* saved = Entity_SetCurrentEntity(g_entity);
    bhvrExprContext context(sliModules_List(kSliLevelEntityModules), Entity_GetWadContext(g_entity));
    context.entity = g_entity;
    static const char kName[] = "\0_Shrine"; // a constant: the byte before it is the (unused) count
    context.stack[0] = {reinterpret_cast<uintptr_t>(kName + 1), kSliString};
    context.stack[1] = {1, kSliInt};
    context.top = 2;
    uint64_t result = 0;
    const int32_t type =
        GameModule_Instance().CallFunction(&context, StringHash32NoCase("GetModelAlpha"), &result);
    Entity_SetCurrentEntity(saved);
    return type == kSliFloat ? std::bit_cast<float>(static_cast<uint32_t>(result)) : -1.0f;
}

int32_t CallNative(const char* name, std::initializer_list<sliValue> arguments) {
    sliInterpreter interp{};
    for (const sliValue& v : arguments) interp.stack[interp.top++] = v;
    interp.stack[interp.top] = {static_cast<uint32_t>(interp.top), kSliInt};
    ++interp.top;
    uint64_t result = 0;
    return GameModule_Instance().CallFunction(&interp, StringHash32NoCase(name), &result);
}

// The boxes' rigid bodies holding a force of that id.
int32_t BodiesWithForce(int32_t id) {
    int32_t n = 0;
    for (const char* name : {"GO_PhysBox1", "GO_PhysBox2", "GO_PhysBox3"}) {
        const goGameObject* box = apptest::SampleLevelObject(name);
        for (goClient* c = box != nullptr ? box->FirstClient(physics::kPhysicsServerId) : nullptr;
             c != nullptr; c = c->objectLink)
            if (const physics::RigidBodyClient* body = physics::RigidBodyClient_Of(c))
                for (const physics::PendingForce& f : body->pendingForces) n += f.id == id ? 1 : 0;
    }
    return n;
}

void ForceTheBoxes() {
    const auto i = [](int32_t v) { return sliValue{static_cast<uint32_t>(v), kSliInt}; };
    const auto f = [](float v) { return sliValue{std::bit_cast<uint32_t>(v), kSliFloat}; };
    const auto b = [](bool v) { return sliValue{v ? 1u : 0u, kSliBool}; };
    // A zero force: nothing moves, and it is stopped before the next physics step.
    (void)CallNative("ApplyForce", {i(77), i(42), b(false), b(false), f(0.5f), f(0), f(0), f(0), b(false),
                                    f(0), f(0), f(0), b(false)});
    g_run.forcedBodies = BodiesWithForce(77);
    (void)CallNative("StopForce", {i(77), i(42)});
    g_run.forcesLeft = BodiesWithForce(77);
}

bool ChimePosted() {
    const sound::wwise::WwiseEmitter* emitter = sound::wwise::DefaultEmitter();
    if (emitter == nullptr) return false;
    const uint32_t chime = soundkit::GetIDFromString("Play_Shrine_Chime");
    for (const soundkit::test::Post& post : soundkit::test::Object(emitter->objectId).posts)
        if (post.event == chime) return true;
    return false;
}

void Restore(goGameObject* shrine) {
    g_run.restored = apptest::RestoreShrine(shrine);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    const uint32_t frame = ++g_frames;
    if (frame == 1) {
        g_entity = Entity_FindByPlainName("ShrineNatives", "Zez100_Uzazi");
        g_sensor = Entity_FindByPlainName("ShrineTimerDone", "Zez100_Uzazi");
        g_run.entityFound = g_entity != nullptr;
        g_run.sensorFound = g_sensor != nullptr;
        g_run.shrineFound = shrine != nullptr;
        if (g_entity == nullptr || g_sensor == nullptr || shrine == nullptr) {
            g_run.done = true;
            return;
        }
        bool shown = false;
        g_run.shownAtStart = Go_IsShown(shrine, &shown) && shown;
        g_run.alphaAtStart = Go_GetAlpha(shrine);
        g_sensorFiredAt = Entity_GetFireState(g_sensor).lastFireTime;
        EntityClient_Fire(g_entity, nullptr);
        ForceTheBoxes();
        const uint64_t name = StringHash64NoCase("ShrineTimer");
        for (int32_t i = 0; i < kLevelTimerCount; ++i)
            if (LevelTimers()[i].nameHash == name) {
                g_run.timerSlot = i + 1;
                g_run.timerTotal = LevelTimers()[i].total;
                g_run.timerRunning = (LevelTimers()[i].flags & kLevelTimerRunning) != 0;
            }
        for (DelayedShowEntry* e = DelayedShow_First(); e != nullptr; e = DelayedShow_Next(e))
            g_run.hidePending |= e->key == shrine && (e->flags & kDelayedShowFlag) == 0 && e->delay == 1.0f;
        for (AlphaFade* f = AlphaFade_First(); f != nullptr; f = AlphaFade_Next(f))
            g_run.fadeRunning |= f->object == shrine && f->endAlpha == 0.5f && f->duration == 1.0f;
        return;
    }
    bool shown = true;
    if (g_run.hiddenFrame == 0 && Go_IsShown(shrine, &shown) && !shown) g_run.hiddenFrame = frame;
    if (g_run.chimeFrame == 0 && ChimePosted()) g_run.chimeFrame = frame;
    if (g_run.alphaFrame == 0) {
        bool fading = false;
        for (AlphaFade* f = AlphaFade_First(); f != nullptr; f = AlphaFade_Next(f))
            fading |= f->object == shrine;
        if (!fading) {
            g_run.alphaFrame = frame;
            g_run.alphaRead = ReadAlphaThroughTheNative();
        }
    }
    if (g_run.eventFrame == 0 && Entity_GetFireState(g_sensor).lastFireTime != g_sensorFiredAt)
        g_run.eventFrame = frame;
    const bool seen =
        g_run.hiddenFrame != 0 && g_run.alphaFrame != 0 && g_run.eventFrame != 0 && g_run.chimeFrame != 0;
    if (seen || frame >= kFramesOfTheTurn - 2) {
        Restore(shrine);
        g_run.done = true;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "level natives", kTurn,
     [] {
         g_run = NativesRun{};
         g_frames = 0;
         g_entity = nullptr;
         g_sensor = nullptr;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("level natives.run", g_run); }});

TEST(LevelNativesBoot, TheTransmittersExecuteTimesHidesFadesAndChimesTheShrine) {
    WYRM_SAMPLE_RUN(record, "level");
    const NativesRun run = record.Get<NativesRun>("level natives.run");
    ASSERT_TRUE(run.entityFound && run.sensorFound && run.shrineFound);
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.shownAtStart);
    EXPECT_EQ(run.alphaAtStart, 1.0f);
    EXPECT_GE(run.timerSlot, 1) << "no level timer carries the name \"ShrineTimer\"";
    EXPECT_EQ(run.timerTotal, 2.0f);
    EXPECT_TRUE(run.timerRunning);
    EXPECT_TRUE(run.hidePending) << "DelayedHide(1, \"Shrine\") left no entry";
    EXPECT_TRUE(run.fadeRunning) << "AlphaFade(\"Shrine\", 1, 0.5) left no fade";
    // One second is 60 frames of the fixed step; two are 120.
    EXPECT_GE(run.hiddenFrame, 55u);
    EXPECT_LE(run.hiddenFrame, 66u);
    EXPECT_GE(run.alphaFrame, 55u);
    EXPECT_LE(run.alphaFrame, 66u);
    EXPECT_FLOAT_EQ(run.alphaRead, 0.5f);
    EXPECT_GE(run.eventFrame, 115u) << "event 10073 reached \"ENT_ShrineTimerDone\"";
    EXPECT_LE(run.eventFrame, 128u);
    EXPECT_NE(run.chimeFrame, 0u) << "\"Play_Shrine_Chime\" among the level emitter's posts";
    EXPECT_TRUE(run.restored);
    EXPECT_EQ(run.forcedBodies, 3) << "ApplyForce on marker 42: each box's body one slot";
    EXPECT_EQ(run.forcesLeft, 0) << "StopForce freed them";
}

} // namespace
} // namespace level_natives_boot
