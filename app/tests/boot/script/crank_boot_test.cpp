// The crank in the running game (the shared run "level", app/tests/sample_run.h): a "Reactive"
// behaviour client on the level's pooled "goCrankWheel" with instance data naming "CRT_SampleCrank"
// (interactive settings whose module is the crank, with the level's "CRK_SampleCrank": stops at 0.5
// and 1, notches at 50 and 100, the bank's "Play_Shrine_Chime" as its lock sound) makes an
// interactive object. The sentinel starts working it (the synchronised-move message), pushes along
// its axis until it reaches the second stop and locks, then stops working it: level event 10072 is
// posted at 50 and 100 percent and the lock sound once on the object's emitter.
#include "anim/anm_client.h"
#include "anim/anm_named_driver.h"
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/creatures/machines/hfsm_machines.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "script/services/crank_controller.h"
#include "shim/soundkit/soundkit.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace crank_boot {
namespace {

constexpr int kTurn = 89;
constexpr int kLiveFrames = 3;     // the object live before its machine starts
constexpr int kWaitFrames = 10;    // for the controller and the working to start
constexpr int kPushFrames = 150;   // at most, to reach the end
constexpr int kReleaseFrames = 30; // after letting go
constexpr int kMostEvents = 8;

struct CrankEvent {
    int32_t id;
    uint32_t argument, percent, direction;
    bool fromDriver; // posted for the sentinel's object
};

struct CrankRun {
    bool done;
    bool found;       // the pool's object, the sentinel, "CRK_SampleCrank"
    bool made;        // the client, with its machine
    bool interactive; // its controller a goZadIO with the crank module
    bool ownRecord;   // whose parameters are the level's "CRK_SampleCrank"
    bool bound;       // the crank has a sound emitter
    bool emitter;     // the object's own sound emitter
    bool driven;      // the sentinel took hold through the message
    int pushFrames;
    float value; // when it reached the end
    uint8_t locked;
    bool lockedFlag; // the controller's locked flag
    float settled;   // after letting go
    int events;
    CrankEvent event[kMostEvents];
    bool blendDriver;  // axis A holds the driver its parameters name, in the object's bank
    float driverValue; // the driver's value when the crank reached its end
    uint16_t driverHolds;
    int lockPosts;  // "Play_Shrine_Chime" posts on the object's emitter during the turn
    int otherPosts; // any other post there
};
CrankRun g_run{};

goGameObject* g_wheel = nullptr;
bhvrClient* g_client = nullptr;
goZadIO* g_io = nullptr;
goSoldier* g_sentinel = nullptr;
const dc::tCrankParameters* g_parameters = nullptr;
sound::wwise::WwiseEmitter* g_emitter = nullptr;
size_t g_postsBefore = 0;
int g_frame = 0;
int g_waited = 0;
int g_released = 0;
bool g_holding = false;
goObjectSeamHooks g_saved{};
bool g_listening = false;

void Listen(int32_t event, uint32_t a, uint32_t b, uint32_t c, goGameObject* object) {
    if (event == kCrankProgressEvent && g_run.events < kMostEvents)
        g_run.event[g_run.events++] = {event, a, b, c,
                                       g_sentinel != nullptr && object == g_sentinel->gameObject};
    if (g_saved.postLevelEvent != nullptr) g_saved.postLevelEvent(event, a, b, c, object);
}

HFSM_Reactive::hfsmReactive* Machine() {
    return g_client != nullptr ? static_cast<HFSM_Reactive::hfsmReactive*>(g_client->machine) : nullptr;
}

void CountPosts() {
    if (g_emitter == nullptr) return;
    const soundkit::test::ObjectLog log = soundkit::test::Object(g_emitter->objectId);
    const soundkit::UniqueId chime = soundkit::GetIDFromString("Play_Shrine_Chime");
    for (size_t i = g_postsBefore < log.posts.size() ? g_postsBefore : log.posts.size(); i < log.posts.size();
         ++i)
        (log.posts[i].event == chime ? g_run.lockPosts : g_run.otherPosts) += 1;
    g_emitter = nullptr;
}

void Finish() {
    if (g_holding && g_io != nullptr && g_io->creature != nullptr)
        (void)goCreature_SendMessage(g_io->creature, bhvrEvents::EVT_UNSYNC_AGENT, g_sentinel);
    g_holding = false;
    if (g_listening) goObjectSeams_Install(&g_saved);
    g_listening = false;
    CountPosts();
    if (g_sentinel != nullptr) g_sentinel->GetMoveInput()->direction = Vec4_Zero();
    // The message above has not been taken yet: the sentinel leaves the object's clock here.
    if (g_sentinel != nullptr) g_sentinel->LeaveAsPassenger();
    apptest::EndBehaviourClient(g_client);
    if (g_wheel != nullptr && g_wheel->IsActive()) apptest::DeactivateNow(g_wheel);
    g_wheel = nullptr;
    g_io = nullptr;
    g_run.done = true;
}

void Prepare() {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return Finish();
    const goSpawnPool* pool = goSpawnPool_FindByName("goCrankWheel", level);
    const PooledListNode* node =
        pool != nullptr && pool->objects != nullptr ? PooledList::First(pool->objects) : nullptr;
    g_wheel = node != nullptr && node != pool->objects ? static_cast<goGameObject*>(node->value) : nullptr;
    g_parameters = static_cast<const dc::tCrankParameters*>(BootPackages_FindAsset(
        level, "CRK_SampleCrank", kAssetTypeCrankParameters, sizeof(dc::tCrankParameters)));
    g_sentinel = apptest::LevelSentinel();
    svrContextBase* behaviours = bhvrServer_PackageContext(level);
    g_run.found =
        g_wheel != nullptr && g_parameters != nullptr && g_sentinel != nullptr && behaviours != nullptr;
    if (!g_run.found) return Finish();
    svrImmediateScope immediate;
    if (svrServerBase* server = svrGetServer(g_wheel->ServerId())) (void)server->Activate(g_wheel);
}

// A few frames on, the object's clients live: the machine that makes its controller.
void Start() {
    wadContext* level = apptest::SampleLevel();
    svrContextBase* behaviours = level != nullptr ? bhvrServer_PackageContext(level) : nullptr;
    if (behaviours == nullptr || !g_wheel->IsActive()) return Finish();
    alignas(16) uint8_t instance[HFSM_Reactive::kSpawnRecordSize] = {};
    const uint64_t data = StringHash64NoCase("CRT_SampleCrank");
    std::memcpy(instance, &data, sizeof data);
    {
        goPackageScope scope(level);
        g_client = bhvrContext_CreateNamedClient(behaviours, "Reactive", instance, g_wheel);
    }
    g_run.made = Machine() != nullptr;
    if (!g_run.made) return Finish();
    {
        goPackageScope scope(level);
        svrImmediateScope immediate;
        (void)bhvrServer_Get()->Activate(g_client);
    }
    g_io = dynamic_cast<goZadIO*>(Machine()->reactive);
    g_run.interactive = g_io != nullptr && g_io->Module() == kIOModuleCrank && g_io->creature != nullptr &&
                        g_io->creature->gameObject == g_wheel;
    if (!g_run.interactive) return Finish();
    g_run.ownRecord = g_io->CrankParameters() == g_parameters;
    if (anmClient* client = anmClient_OfObject(g_wheel);
        client != nullptr && client->drivers != nullptr && g_parameters->BlendDriver != 0) {
        auto* held = static_cast<anmNamedDriver*>(g_io->crankAxes[0].animationDriver);
        g_run.blendDriver = held != nullptr && client->drivers->Peek(g_parameters->BlendDriver) == held;
    }

    g_saved = goObjectSeams_Installed();
    goObjectSeamHooks listening = g_saved;
    listening.postLevelEvent = &Listen;
    goObjectSeams_Install(&listening);
    g_listening = true;
    // The sentinel takes hold as a creature does when its synchronised move with the object
    // starts.
    g_holding = goCreature_SendMessage(g_io->creature, bhvrEvents::EVT_SYNC_AGENT, g_sentinel);
}

// The push: the parameters' axis turned by the object's rotation, as the crank tests it.
Vec4 Push() {
    Mat44 world;
    g_wheel->transform.GetWorldMatrix(&world);
    world.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    const Vec4 axis = Mat44_Transform(CrankController::GetAxis(&g_io->crankAxes[0]), world);
    return Vec4_Set(Vec4_GetX(axis), Vec4_GetY(axis), Vec4_GetZ(axis), 1.0f);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const int frame = g_frame++;
    if (frame == 0) return Prepare();
    if (frame < kLiveFrames) return;
    if (frame == kLiveFrames) return Start();
    if (Machine() == nullptr || Machine()->reactive != g_io) return Finish();
    CrankAxis& axis = g_io->crankAxes[0];
    // The controller binds the object's emitter on its first update, which may come after the
    // message (through the event queue) made the sentinel its driver.
    if (!g_run.bound && axis.soundEmitter != nullptr) {
        g_run.bound = true;
        g_emitter = dynamic_cast<sound::wwise::WwiseEmitter*>(axis.soundEmitter);
        goGameObject_ForEachClient(g_wheel, kGoClientTypeSound, [](goClient* c) {
            g_run.emitter = g_run.emitter || (c == g_io->crankAxes[0].soundEmitter && g_emitter != nullptr);
        });
        if (g_emitter != nullptr) g_postsBefore = soundkit::test::Object(g_emitter->objectId).posts.size();
    }
    if (!g_run.driven) {
        g_run.driven = axis.driver == g_sentinel && g_sentinel != nullptr;
        if (!g_run.driven && ++g_waited >= kWaitFrames) return Finish();
        if (!g_run.driven) return;
    }
    if (g_run.pushFrames < kPushFrames && axis.locked == 0 && g_run.value < 1.0f) {
        g_sentinel->GetMoveInput()->direction = axis.parameters != nullptr ? Push() : Vec4_Zero();
        ++g_run.pushFrames;
        g_run.value = axis.value;
        g_run.locked = axis.locked;
        g_run.lockedFlag = (g_io->reactiveFlags & kIOFlagLocked) != 0;
        return;
    }
    g_run.value = axis.value > g_run.value ? axis.value : g_run.value;
    if (const auto* driver = static_cast<const anmNamedDriver*>(axis.animationDriver);
        driver != nullptr && g_released == 0) {
        g_run.driverValue = driver->value[0];
        g_run.driverHolds = driver->holds;
    }
    g_run.locked = axis.locked;
    g_run.lockedFlag = (g_io->reactiveFlags & kIOFlagLocked) != 0;
    g_sentinel->GetMoveInput()->direction = Vec4_Zero();
    if (g_holding) {
        (void)goCreature_SendMessage(g_io->creature, bhvrEvents::EVT_UNSYNC_AGENT, g_sentinel);
        g_holding = false;
    }
    if (++g_released < kReleaseFrames) return;
    g_run.settled = axis.value;
    Finish();
}

const bool kJoined = apptest::JoinSampleRun({"level", "crank", kTurn,
                                             [] {
                                                 g_run = CrankRun{};
                                                 g_frame = g_waited = g_released = 0;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 if (!g_run.done) Finish();
                                                 record.Put("crank.run", g_run);
                                             }});

TEST(CrankBoot, TheLevelsCrankObjectWorkedBySentinelReachesItsSecondStopReportsItsNotchesAndLocksOnce) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const CrankRun run = record.Get<CrankRun>("crank.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the pooled \"goCrankWheel\", \"CRK_SampleCrank\", the sentinel";
    ASSERT_TRUE(run.made) << "a \"Reactive\" client on the object";
    ASSERT_TRUE(run.interactive) << "\"CRT_SampleCrank\" makes an interactive object with the crank module";
    EXPECT_TRUE(run.ownRecord) << "its crank's parameters are the level's \"CRK_SampleCrank\"";
    ASSERT_TRUE(run.bound) << "the crank has the object's sound emitter";
    EXPECT_TRUE(run.emitter) << "the crank posts on the object's own sound emitter";
    ASSERT_TRUE(run.driven) << "the synchronised-move message makes the sentinel its driver";
    ASSERT_LT(run.pushFrames, kPushFrames) << "the push reached the end";
    EXPECT_EQ(run.value, 1.0f) << "pushed, it does not stop at the first stop but goes on to the second";
    EXPECT_EQ(run.locked, 1);
    EXPECT_TRUE(run.lockedFlag) << "the object knows its crank locked";
    EXPECT_EQ(run.settled, 1.0f) << "let go at the second stop, it stays there";
    EXPECT_TRUE(run.blendDriver) << "the crank holds the blend driver \"CrankWheelTurn\" of its object";
    EXPECT_EQ(run.driverValue, 1.0f) << "the driver carries the crank's value";
    EXPECT_NE(run.driverHolds & kAnmDriverSetterHold, 0) << "held as its setter";

    ASSERT_EQ(run.events, 2) << "one event per notch";
    EXPECT_EQ(run.event[0].percent, 50u);
    EXPECT_EQ(run.event[0].direction, 1u) << "moving forward";
    EXPECT_EQ(run.event[1].percent, 100u);
    for (int i = 0; i < run.events; ++i) {
        EXPECT_EQ(run.event[i].id, kCrankProgressEvent);
        EXPECT_TRUE(run.event[i].fromDriver) << "posted for the creature that works it";
    }
    EXPECT_EQ(run.lockPosts, 1) << "the lock sound, once, though the sentinel held it as it locked";
    EXPECT_EQ(run.otherPosts, 0) << "no other sound on the object's emitter";
}

} // namespace
} // namespace crank_boot
