// The running sample (the shared run "level", app/tests/sample_run.h): once its turn comes, a
// sustained material-effect request (switch 550) for the resting "GO_PhysBox3" on the floor's
// "Stone" is filed every frame for one second, as the impact code would. The master table plays
// the chime under Stone's switch once: the request becomes an active effect that its refreshes
// keep alive, and the first mfx_Update after the requests stop removes it.
#include "app/frame/material_fx_frame.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "platform/time/frame_clock.h"
#include "render/fx/mfx/mfx_requests.h"
#include "render/fx/mfx/mfx_tables.h"
#include "shim/soundkit/test_view.h"

#include <gtest/gtest.h>

#include <cstring>

namespace material_fx_boot {
namespace {

constexpr int kTurn = 57;
constexpr float kFilingSeconds = 1.0f;
constexpr uint32_t kFramesAllowed = 120;
constexpr uint16_t kKey = 0x5751; // the request's key part: this check's own effect

struct MaterialFxRun {
    bool box;
    bool tables; // "MFX_Global" and "MFX_MASTER_TABLE" found
    int32_t framesFiled;
    int32_t framesAlive;     // filing frames whose next look found the effect active
    int32_t framesGoneAfter; // frames after the last request until the effect was gone (-1 never)
    uint32_t results;        // results the module executed meanwhile
    uint32_t soundPosts;     // sound events it posted meanwhile
    bool chimeEvent;         // the last post was the chime
    int32_t chimeInKitLog;   // the chime's posts in the kit's log of that emitter
};
MaterialFxRun g_run{};
goGameObject* g_box = nullptr;
MaterialFxFrameStats g_before{};
float g_filedFor = 0.0f;
int32_t g_phase = 0;
uint32_t g_frames = 0;
size_t g_postsBefore = 0;

bool ActiveForBox() {
    const uint64_t id = GameObjectId_Of(g_box);
    for (int32_t i = 0; i < mfx_ActiveCount(); ++i)
        if (mfx_ActiveAt(i).current.source == id && mfx_ActiveAt(i).current.key == kKey) return true;
    return false;
}

void FileRequest() {
    Mat44 world;
    g_box->GetModelWorldMatrix(&world, true);
    mfxRequest request{};
    request.vectors[0] =
        Vec4_Set(Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]) - 0.5f, Vec4_GetZ(world.r[3]), 1.0f);
    request.vectors[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    request.vectors[3] = Vec4_Set(Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3]), 1.0f);
    request.source = GameObjectId_Of(g_box);
    request.material = StringHash64NoCase("Stone"); // the floor's surface
    const float impulse = 4.0f;
    std::memcpy(&request.value, &impulse, sizeof impulse);
    request.key = kKey;
    request.switches[0] = kMfxSustained;
    mfx_QueueRequest(request);
}

size_t ChimePosts(uint64_t emitter) {
    const uint32_t chime = soundkit::GetIDFromString("Play_Shrine_Chime");
    size_t n = 0;
    for (const soundkit::test::Post& post : soundkit::test::Object(emitter).posts) n += post.event == chime;
    return n;
}

void Finish() {
    const MaterialFxFrameStats& now = MaterialFxFrame_Stats();
    g_run.results = now.results - g_before.results;
    g_run.soundPosts = now.soundPosts - g_before.soundPosts;
    g_run.chimeEvent = now.lastSoundEvent == StringHash64NoCase("Play_Shrine_Chime");
    if (now.lastSoundEmitter != 0)
        g_run.chimeInKitLog = int32_t(ChimePosts(now.lastSoundEmitter) - g_postsBefore);
    g_phase = 9;
}

void Observe(const char* list, const char* step) {
    if (g_phase == 9 || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) == 0) return;
    ++g_frames;
    if (g_phase == 0) {
        g_box = apptest::SampleLevelObject("GO_PhysBox3");
        g_run.box = g_box != nullptr;
        g_run.tables = mfx_GetGlobals() != nullptr && mfx_FindMasterTable() != nullptr;
        g_before = MaterialFxFrame_Stats();
        g_postsBefore = g_before.lastSoundEmitter != 0 ? ChimePosts(g_before.lastSoundEmitter) : 0;
        g_run.framesGoneAfter = -1;
        if (!g_run.box) {
            Finish();
            return;
        }
        g_phase = 1;
    }
    if (g_phase == 1) {
        if (g_run.framesFiled > 0 && ActiveForBox()) ++g_run.framesAlive;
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
    if (!ActiveForBox() && g_run.framesGoneAfter < 0) g_run.framesGoneAfter = int32_t(g_frames);
    if (g_run.framesGoneAfter >= 0 || g_frames > kFramesAllowed) Finish();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "materialfx", kTurn,
                            [] {
                                g_run = MaterialFxRun{};
                                g_phase = 0;
                                g_frames = 0;
                                g_filedFor = 0.0f;
                            },
                            &Observe, [] { return g_phase == 9; },
                            [](apptest::SampleRecord& record) { record.Put("materialfx.run", g_run); }});

TEST(MaterialFxBoot, ASustainedRequestPlaysItsSoundOnceAndItsEffectEndsWithTheRequests) {
    WYRM_SAMPLE_RUN(record, "level");
    const MaterialFxRun run = record.Get<MaterialFxRun>("materialfx.run");
    ASSERT_TRUE(run.box) << "the level's GO_PhysBox3";
    ASSERT_TRUE(run.tables) << "MFX_Global and MFX_MASTER_TABLE are loaded";
    EXPECT_GE(run.framesFiled, 20) << "a second of frames";
    EXPECT_EQ(run.framesAlive, run.framesFiled) << "alive after each request";
    EXPECT_EQ(run.framesGoneAfter, 1) << "gone in the mfx_Update after the last request";
    EXPECT_EQ(run.results, 1u) << "refreshes are not resolved again";
    EXPECT_EQ(run.soundPosts, 1u);
    EXPECT_TRUE(run.chimeEvent) << "the sound action under Stone's switch";
    EXPECT_EQ(run.chimeInKitLog, 1) << "the kit's log of the pooled emitter holds the chime once";
}

} // namespace
} // namespace material_fx_boot
