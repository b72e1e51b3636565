// The running sample (the shared run "level", app/tests/sample_run.h): once its turn comes, a
// sustained material-effect request (switch 550) for "GO_PhysBox3" onto "GO_PhysFloor" is filed
// every frame for one second, its point sliding along x, against a master table of this check's
// own (pinned for the turn) whose root runs one particle action, "FX_SampleShrineGlow". The
// first resolution spawns the effect once through its monitor and the active entry keeps its
// handle (nothing goes on the release list); each update moves the effect to the current
// request's point; once the requests stop, the entry is removed and its effect released.
#include "app/frame/material_fx_spawner.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "platform/time/frame_clock.h"
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/fx/mfx/mfx_requests.h"
#include "render/fx/mfx/mfx_tables.h"
#include "resources/wad_data_view.h"
#include "script/effects/effect_monitor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace material_fx_sustained_boot {
namespace {

constexpr int kTurn = 142;
constexpr float kFilingSeconds = 1.0f;
constexpr uint32_t kFramesAllowed = 120;
constexpr uint16_t kKey = 0x5752; // the request's key part: this check's own effect
constexpr float kSlide = 0.02f;   // metres a frame along x

// A master table whose root runs the glow for every request.
struct GlowTable {
    dc::tMFXSwitch root{};
    dc::tFXAct_ParticleFX action{};
    dc::tFXAction* actions[1] = {};
    uint64_t names[1] = {};
    WadDataView View() const {
        return {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
    }
};
GlowTable g_table;

struct SustainedRun {
    bool objects; // the box and the floor
    int32_t framesFiled;
    int32_t framesAlive;    // looks after a request that found the entry and its effect alive
    int32_t framesFollowed; // of them, the effect at the last request's point
    float worstOffset;      // the farthest the effect was from that point
    int32_t handlesSeen;    // distinct effect handles the entry held
    uint32_t kept;          // effects kept by sustained results meanwhile
    uint32_t stops;         // kept effects released meanwhile
    int32_t pendingDelta;   // release-list entries added meanwhile
    int32_t entryGoneAfter; // frames after the last request until the entry was gone (-1 never)
    bool effectGone;        // the effect's monitor no longer resolves then
    int32_t effectGoneAfter;
};
SustainedRun g_run{};
goGameObject* g_box = nullptr;
goGameObject* g_floor = nullptr;
MaterialFxSpawnStats g_before{};
int32_t g_pendingBefore = 0;
float g_filedFor = 0.0f;
float g_lastPoint[3] = {};
uint64_t g_handle = 0;
int32_t g_phase = 0;
uint32_t g_frames = 0;

const mfxActiveEffect* Entry() {
    const uint64_t id = GameObjectId_Of(g_box);
    for (int32_t i = 0; i < mfx_ActiveCount(); ++i)
        if (mfx_ActiveAt(i).current.source == id && mfx_ActiveAt(i).current.key == kKey)
            return &mfx_ActiveAt(i);
    return nullptr;
}

void PinTable() {
    g_table = GlowTable{};
    g_table.names[0] = StringHash64NoCase("FX_SampleShrineGlow");
    dc::tFXAct_ParticleFX& a = g_table.action;
    a.ActType = kActParticleFX;
    a.InheritanceType = 1;
    a.ParticleScale_IsNull = a.AttachToJointName_IsNull = a.LODDistance_IsNull = 1;
    a.GameObjectNames.Set(g_table.names, 1);
    g_table.actions[0] = &a;
    g_table.root.Payload.Action.Set(g_table.actions, 1);
    WadDataView globalView{nullptr, nullptr};
    const dc::tMFXGlobal* global = mfx_GetGlobals(&globalView);
    mfx_SetTables(global, globalView, &g_table.root, g_table.View());
}

void FileRequest() {
    Mat44 world;
    g_box->GetModelWorldMatrix(&world, true);
    g_lastPoint[0] = Vec4_GetX(world.r[3]) + kSlide * float(g_run.framesFiled);
    g_lastPoint[1] = Vec4_GetY(world.r[3]) - 0.5f;
    g_lastPoint[2] = Vec4_GetZ(world.r[3]);
    mfxRequest request{};
    request.vectors[0] = Vec4_Set(g_lastPoint[0], g_lastPoint[1], g_lastPoint[2], 1.0f);
    request.vectors[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    request.source = GameObjectId_Of(g_box);
    request.target = GameObjectId_Of(g_floor);
    request.joint = -1;
    request.key = kKey;
    request.switches[0] = kMfxSustained;
    mfx_QueueRequest(request);
}

void Look() {
    const mfxActiveEffect* entry = Entry();
    if (entry == nullptr) return;
    const uint64_t handle = entry->placement.handles[0];
    if (handle != 0 && handle != g_handle) {
        ++g_run.handlesSeen;
        g_handle = handle;
    }
    EffectMonitor* monitor = EffectMonitor::Resolve(handle);
    goGameObject* object = monitor != nullptr ? monitor->Object() : nullptr;
    if (object == nullptr) return;
    ++g_run.framesAlive;
    Mat44 at;
    object->transform.GetWorldMatrix(&at);
    const float dx = Vec4_GetX(at.r[3]) - g_lastPoint[0], dy = Vec4_GetY(at.r[3]) - g_lastPoint[1],
                dz = Vec4_GetZ(at.r[3]) - g_lastPoint[2];
    const float offset = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (offset > g_run.worstOffset) g_run.worstOffset = offset;
    if (offset < 1e-3f) ++g_run.framesFollowed;
}

void Finish() {
    const MaterialFxSpawnStats& now = MaterialFxSpawner_Stats();
    g_run.kept = now.persistent - g_before.persistent;
    g_run.stops = now.persistentStops - g_before.persistentStops;
    g_run.pendingDelta = mfx_PendingSpawned() - g_pendingBefore;
    mfx_SetTables(nullptr, {nullptr, nullptr}, nullptr, {nullptr, nullptr});
    g_phase = 9;
}

void Observe(const char* list, const char* step) {
    if (g_phase == 9 || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) == 0) return;
    ++g_frames;
    if (g_phase == 0) {
        g_box = apptest::SampleLevelObject("GO_PhysBox3");
        g_floor = apptest::SampleLevelObject("GO_PhysFloor");
        g_run.objects = g_box != nullptr && g_floor != nullptr;
        g_run.entryGoneAfter = g_run.effectGoneAfter = -1;
        if (!g_run.objects) {
            g_phase = 9;
            return;
        }
        g_before = MaterialFxSpawner_Stats();
        g_pendingBefore = mfx_PendingSpawned();
        PinTable();
        g_phase = 1;
    }
    if (g_phase == 1) {
        if (g_run.framesFiled > 0) Look();
        if (g_filedFor < kFilingSeconds) {
            FileRequest();
            ++g_run.framesFiled;
            g_filedFor += FrameStep;
        } else {
            g_phase = 2;
            g_frames = 0;
        }
        return;
    }
    if (g_run.entryGoneAfter < 0 && Entry() == nullptr) g_run.entryGoneAfter = int32_t(g_frames);
    if (g_run.effectGoneAfter < 0 && EffectMonitor::Resolve(g_handle) == nullptr)
        g_run.effectGoneAfter = int32_t(g_frames);
    g_run.effectGone = g_run.effectGoneAfter >= 0;
    if ((g_run.entryGoneAfter >= 0 && g_run.effectGone) || g_frames > kFramesAllowed) Finish();
}

const bool kJoined = apptest::JoinSampleRun({"level", "materialfxsustained", kTurn,
                                             [] {
                                                 g_run = SustainedRun{};
                                                 g_phase = 0;
                                                 g_frames = 0;
                                                 g_filedFor = 0.0f;
                                                 g_handle = 0;
                                             },
                                             &Observe, [] { return g_phase == 9; },
                                             [](apptest::SampleRecord& record) {
                                                 if (g_phase != 9) Finish(); // the table is not left pinned
                                                 record.Put("materialfxsustained.run", g_run);
                                             }});

TEST(MaterialFxSustainedBoot, ASustainedRequestSpawnsOnceFollowsItsPointAndItsEffectEndsWithTheRequests) {
    WYRM_SAMPLE_RUN(record, "level");
    const SustainedRun run = record.Get<SustainedRun>("materialfxsustained.run");
    ASSERT_TRUE(run.objects) << "GO_PhysBox3 and GO_PhysFloor";
    EXPECT_GE(run.framesFiled, 20) << "a second of frames";
    EXPECT_EQ(run.kept, 1u) << "spawned once, on the first resolution";
    EXPECT_EQ(run.handlesSeen, 1);
    EXPECT_EQ(run.framesAlive, run.framesFiled) << "the glow alive after every request";
    EXPECT_EQ(run.framesFollowed, run.framesAlive) << "at the current point; worst " << run.worstOffset;
    EXPECT_EQ(run.pendingDelta, 0) << "the entry keeps its effect: nothing on the release list";
    EXPECT_EQ(run.entryGoneAfter, 1) << "removed in the mfx_Update after the last request";
    EXPECT_TRUE(run.effectGone) << "its effect released with it";
    EXPECT_LE(run.effectGoneAfter, 3);
    EXPECT_EQ(run.stops, 1u);
}

} // namespace
} // namespace material_fx_sustained_boot
