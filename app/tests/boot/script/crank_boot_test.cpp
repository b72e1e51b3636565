// The crank in the running game (the shared run "level", app/tests/sample_run.h): the level's
// "CRK_SampleCrank" parameters (stops at 0.5 and 1, notches at 50 and 100, the bank's
// "Play_Shrine_Chime" as its lock sound) drive a crank on "GO_Shrine" with the shrine's sound
// emitter. The sentinel holds it and pushes along its axis until it reaches the second stop, then
// lets go: level event 10072 is posted at 50 and 100 percent and the lock sound once on the
// shrine's emitter.
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/typed_handle.h"
#include "script/services/crank_controller.h"
#include "shim/soundkit/soundkit.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int kTurn = 89;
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
    bool found; // the record, the shrine with its emitter, the sentinel
    int pushFrames;
    float value; // when it reached the end
    uint8_t locked;
    float settled; // after letting go
    int events;
    CrankEvent event[kMostEvents];
    int lockPosts;  // "Play_Shrine_Chime" posts on the shrine's emitter during the turn
    int otherPosts; // any other post there
};
CrankRun g_run{};

const dc::tCrankParameters* g_parameters = nullptr;
goGameObject* g_shrine = nullptr;
sound::wwise::WwiseEmitter* g_emitter = nullptr;
goSoldier* g_sentinel = nullptr;
CrankAxis g_axis{};
TypedHandle g_handle = 0;
size_t g_postsBefore = 0;
int g_frame = 0;
goObjectSeamHooks g_saved{};
bool g_listening = false;

void Listen(int32_t event, uint32_t a, uint32_t b, uint32_t c, goGameObject* object) {
    if (event == kCrankProgressEvent && g_run.events < kMostEvents)
        g_run.event[g_run.events++] = {event, a, b, c,
                                       g_sentinel != nullptr && object == g_sentinel->gameObject};
    if (g_saved.postLevelEvent != nullptr) g_saved.postLevelEvent(event, a, b, c, object);
}

void Finish() {
    if (g_listening) goObjectSeams_Install(&g_saved);
    g_listening = false;
    if (g_emitter != nullptr) {
        const soundkit::test::ObjectLog log = soundkit::test::Object(g_emitter->objectId);
        const soundkit::UniqueId chime = soundkit::GetIDFromString("Play_Shrine_Chime");
        for (size_t i = g_postsBefore < log.posts.size() ? g_postsBefore : log.posts.size();
             i < log.posts.size(); ++i)
            (log.posts[i].event == chime ? g_run.lockPosts : g_run.otherPosts) += 1;
    }
    if (g_handle != 0) TypedHandle_Release(g_handle);
    g_handle = 0;
    g_run.done = true;
}

bool Start() {
    wadContext* level = apptest::SampleLevel();
    g_parameters = level != nullptr ? static_cast<const dc::tCrankParameters*>(BootPackages_FindAsset(
                                          level, "CRK_SampleCrank", 812, sizeof(dc::tCrankParameters)))
                                    : nullptr;
    g_shrine = apptest::SampleLevelObject("GO_Shrine");
    g_emitter = g_shrine != nullptr ? dynamic_cast<sound::wwise::WwiseEmitter*>(
                                          goGameObject_FindSoundClientByName(g_shrine, "Shrine"))
                                    : nullptr;
    g_sentinel = apptest::LevelSentinel();
    g_run.found = g_parameters != nullptr && g_emitter != nullptr && g_sentinel != nullptr;
    if (!g_run.found) return false;
    g_postsBefore = soundkit::test::Object(g_emitter->objectId).posts.size();
    g_saved = goObjectSeams_Installed();
    goObjectSeamHooks listening = g_saved;
    listening.postLevelEvent = &Listen;
    goObjectSeams_Install(&listening);
    g_listening = true;

    GameObject_MakeTypedHandle(&g_handle, g_shrine);
    g_axis = CrankAxis{};
    CrankController_Bind(&g_axis, g_handle, 0);
    g_axis.soundEmitter = g_emitter;
    g_axis.active = 1;
    CrankController::Init(&g_axis, g_parameters, true, 0.0f);
    return true;
}

// The push: the parameters' axis turned by the shrine's rotation, as the crank tests it.
Vec4 Push() {
    Mat44 world;
    g_shrine->transform.GetWorldMatrix(&world);
    world.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    return Mat44_Transform(CrankController::GetAxis(&g_axis), world);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_frame++ == 0) {
        if (!Start()) Finish();
        return;
    }
    if (g_run.pushFrames < kPushFrames && g_axis.locked == 0) {
        g_axis.driver = g_sentinel;
        g_axis.input = Push();
        CrankController::Update(&g_axis);
        ++g_run.pushFrames;
        g_run.value = g_axis.value;
        g_run.locked = g_axis.locked;
        return;
    }
    g_axis.driver = nullptr;
    g_axis.input = Vec4_Zero();
    CrankController::Update(&g_axis);
    if (g_frame - g_run.pushFrames < kReleaseFrames) return;
    g_run.settled = g_axis.value;
    Finish();
}

const bool kJoined = apptest::JoinSampleRun({"level", "crank", kTurn, [] { g_run = CrankRun{}; }, &Observe,
                                             [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 if (!g_run.done) Finish();
                                                 record.Put("crank.run", g_run);
                                             }});

TEST(CrankBoot, TheShrinesCrankReachesItsSecondStopReportsItsNotchesAndLocksOnce) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const CrankRun run = record.Get<CrankRun>("crank.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found)
        << "\"CRK_SampleCrank\" in the level's package, the shrine's emitter, the sentinel";
    ASSERT_LT(run.pushFrames, kPushFrames) << "the push reached the end";
    EXPECT_EQ(run.value, 1.0f) << "pushed, it does not stop at the first stop but goes on to the second";
    EXPECT_EQ(run.locked, 1);
    EXPECT_EQ(run.settled, 1.0f) << "let go at the second stop, it stays there";

    ASSERT_EQ(run.events, 2) << "one event per notch";
    EXPECT_EQ(run.event[0].percent, 50u);
    EXPECT_EQ(run.event[0].direction, 1u) << "moving forward";
    EXPECT_EQ(run.event[1].percent, 100u);
    for (int i = 0; i < run.events; ++i) {
        EXPECT_EQ(run.event[i].id, kCrankProgressEvent);
        EXPECT_TRUE(run.event[i].fromDriver) << "posted for the creature that holds it";
    }
    EXPECT_EQ(run.lockPosts, 1) << "the lock sound once on the shrine's emitter";
    EXPECT_EQ(run.otherPosts, 0);
}

} // namespace
