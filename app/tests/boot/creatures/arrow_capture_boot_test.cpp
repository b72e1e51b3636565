// Arrows in the running game, seen in its frames (the shared run "level", app/tests/sample_run.h):
// with the level's sentinel as shooter, an EmitArrowRequest of the level's "ARW_Bolt" toward an
// open patch of the physics floor makes an arrow that flies, sticks in the floor and tells the
// shooter's script ("OnArrowHitWorld"); a second after it stuck a frame is written as a PNG, and
// again once its stuck time is over and it is gone: the pixels where it stuck differ. The level's
// emitter "AEM_Bolt", fired from the sentinel at the floor's object, makes its one arrow, which
// sticks in the floor too and goes after its stuck time. Both visual objects are effects: their
// monitors free them once the arrows are gone and their fades are over.
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "render/dx11/dx_render_thread.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace arrow_capture_boot {
namespace {

constexpr int kTurn = 117;
constexpr uint32_t kFramesOfTheTurn = 480;
constexpr float kStart[3] = {-3.0f, 2.5f, 3.0f};
constexpr float kTarget[3] = {-3.0f, 0.0f, 6.0f}; // on the physics floor, clear of the boxes
constexpr int32_t kFramesStuckPictured = 30;
constexpr int kWindow = 4; // pixels either side of where the arrow stuck

struct StuckArrow {
    bool made, stuck, gone;
    float x, y, z;
    char hungOn[32];
    float stuckAge;       // seconds stuck at its last update
    uint64_t visual;      // its visual object's id
    bool effect;          // owned by an effect monitor
    bool freed;           // the visual object went after the arrow did, its fade over
    int32_t framesFading; // frames between the arrow's end and its visual object's
};

struct ArrowCaptureRun {
    bool done;
    bool found; // both records, the sentinel and the floor
    StuckArrow requested, emitted;
    int32_t emittedCount;
    int32_t hooks; // "OnArrowHitWorld" calls the sentinel's script heard during the turn
    bool projected;
    float screenX, screenY; // where the requested arrow stuck, fractions of the frame, y down
    bool picturedStuck, picturedGone;
    uint32_t pictureWidth, pictureHeight;
    uint32_t changedPixels, windowPixels;
};
ArrowCaptureRun g_run{};
char g_stuckPath[512], g_gonePath[512];
goGameObject* g_prop = nullptr;
arrows::Impl* g_requested = nullptr;
arrows::Impl* g_emitted = nullptr;
int32_t g_hooksBefore = 0;
int32_t g_stuckFrames = 0, g_goneFrames = 0;
uint32_t g_frame = 0;

int32_t PropScriptHits() {
    LuaSubObjectClient* sub = g_prop != nullptr ? LuaSubObjectClientOf(g_prop) : nullptr;
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return 0;
    const int top = lua_gettop(L);
    int32_t hits = 0;
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, sub);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "arrowWorldHits");
            if (lua_isnumber(L, -1)) hits = int32_t(lua_tointeger(L, -1));
        }
    }
    lua_settop(L, top);
    return hits;
}

// Follows one arrow: where it stuck and what it hangs on, until it is gone.
void Follow(arrows::Impl** arrow, StuckArrow* seen) {
    if (seen->gone && !seen->freed) {
        if (GameObjectId_Resolve(seen->visual) == nullptr)
            seen->freed = true;
        else
            ++seen->framesFading;
    }
    if (*arrow == nullptr) return;
    if (!arrows::Arrow_IsLive(*arrow)) {
        *arrow = nullptr;
        seen->gone = true;
        return;
    }
    const arrows::ArrowFlight& flight = (*arrow)->Flight();
    if (!flight.stuck) return;
    if (!seen->stuck) {
        seen->stuck = true;
        seen->x = flight.stuckPoint.x, seen->y = flight.stuckPoint.y, seen->z = flight.stuckPoint.z;
        goGameObject* visual = (*arrow)->GetGameObject();
        goGameObject* host = visual != nullptr ? visual->Parent() : nullptr;
        seen->visual = GameObjectId_Of(visual);
        seen->effect = visual != nullptr && visual->controller != nullptr &&
                       visual->controller->kind == kGoControllerEffect;
        if (host != nullptr) std::snprintf(seen->hungOn, sizeof seen->hungOn, "%s", host->GetName());
    }
    seen->stuckAge = flight.age;
}

// The next frame presented goes to the PNG.
void Picture(const char* path) {
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, path);
}

void Finish() {
    g_run.hooks = PropScriptHits() - g_hooksBefore;
    g_run.done = true;
}

void Start() {
    wadContext* level = apptest::SampleLevel();
    const auto* arrow = level != nullptr ? static_cast<const dc::tArrow*>(BootPackages_FindAsset(
                                               level, "ARW_Bolt", 308, sizeof(dc::tArrow)))
                                         : nullptr;
    const auto* emitter = level != nullptr ? static_cast<const dc::tArrowEmitter*>(BootPackages_FindAsset(
                                                 level, "AEM_Bolt", 309, sizeof(dc::tArrowEmitter)))
                                           : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    g_prop = sentinel != nullptr ? sentinel->gameObject : nullptr;
    goGameObject* floor = apptest::SampleLevelObject("GO_PhysFloor");
    g_run.found = arrow != nullptr && emitter != nullptr && g_prop != nullptr && floor != nullptr;
    if (!g_run.found) return Finish();
    g_hooksBefore = PropScriptHits();

    arrows::EmitArrowRequest request;
    request.shooter = GameObjectId_Of(g_prop);
    request.useStartTransform = true;
    request.startTransform.p = {kStart[0], kStart[1], kStart[2]};
    request.hasTargetPoint = true;
    request.targetPoint = {kTarget[0], kTarget[1], kTarget[2]};
    request.heap = level;
    request.arrow = arrow;
    RequestContext context;
    request.Execute(&context);
    arrows::Impl* newest = arrows::Arrow_Newest();
    g_requested = newest != nullptr && newest->Desc().arrow == arrow ? newest : nullptr;
    g_run.requested.made = g_requested != nullptr && g_requested->GetGameObject() != nullptr;

    g_run.emittedCount =
        arrows::ArrowEmitter_Fire(emitter, level, GameObjectId_Of(g_prop), GameObjectId_Of(floor), -1);
    newest = arrows::Arrow_Newest();
    g_emitted =
        newest != nullptr && newest != g_requested && newest->Desc().emitter == emitter ? newest : nullptr;
    g_run.emitted.made = g_emitted != nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_frame++ == 0) return Start();
    Follow(&g_requested, &g_run.requested);
    Follow(&g_emitted, &g_run.emitted);
    if (g_run.requested.stuck && !g_run.requested.gone && ++g_stuckFrames == kFramesStuckPictured) {
        if (const camera::View* view = camera::GetView(1)) {
            const Vec4 at = Vec4_Set(g_run.requested.x, g_run.requested.y, g_run.requested.z, 1.0f);
            const Vec4 eye = Mat44_Transform(at, view->ViewMatrix);
            g_run.projected = -Vec4_GetZ(eye) > 0.5f;
            const Vec4 s = view->WorldToScreenPoint(at);
            g_run.screenX = Vec4_GetX(s), g_run.screenY = Vec4_GetY(s);
        }
        std::snprintf(g_stuckPath, sizeof g_stuckPath, "%s/arrow_stuck.png", apptest::QuietRunSaveDir());
        Picture(g_stuckPath);
        g_run.picturedStuck = true;
    }
    // A few frames after it went, so the frame drawn no longer has it.
    if (g_run.requested.gone && g_run.picturedStuck && ++g_goneFrames == 3) {
        std::snprintf(g_gonePath, sizeof g_gonePath, "%s/arrow_gone.png", apptest::QuietRunSaveDir());
        Picture(g_gonePath);
        g_run.picturedGone = true;
    }
    const bool emittedSettled = !g_run.emitted.made || g_run.emitted.freed;
    const bool requestedSettled = g_goneFrames > 8 && g_run.requested.freed;
    if ((requestedSettled && emittedSettled) || g_frame >= kFramesOfTheTurn) Finish();
}

// The pixels of the window around where the arrow stuck that differ between the two PNGs.
void ReadPictures() {
    if (!g_run.picturedStuck || !g_run.picturedGone || !g_run.projected) return;
    int width = 0, height = 0, channels = 0, w = 0, h = 0;
    unsigned char* stuck = stbi_load(g_stuckPath, &width, &height, &channels, 4);
    unsigned char* gone = stbi_load(g_gonePath, &w, &h, &channels, 4);
    if (stuck != nullptr && gone != nullptr && w == width && h == height) {
        g_run.pictureWidth = uint32_t(width), g_run.pictureHeight = uint32_t(height);
        const int px = int(g_run.screenX * float(width)), py = int(g_run.screenY * float(height));
        for (int y = std::max(py - kWindow, 0); y <= std::min(py + kWindow, height - 1); ++y)
            for (int x = std::max(px - kWindow, 0); x <= std::min(px + kWindow, width - 1); ++x) {
                ++g_run.windowPixels;
                const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
                int difference = 0;
                for (int c = 0; c < 3; ++c) difference += std::abs(int(stuck[at + c]) - int(gone[at + c]));
                if (difference > 24) ++g_run.changedPixels;
            }
    }
    stbi_image_free(stuck);
    stbi_image_free(gone);
}

const bool kJoined = apptest::JoinSampleRun({"level", "arrow capture", kTurn,
                                             [] {
                                                 g_run = ArrowCaptureRun{};
                                                 g_frame = 0;
                                                 g_stuckFrames = g_goneFrames = 0;
                                                 g_requested = g_emitted = nullptr;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 ReadPictures();
                                                 record.Put("arrowcapture.run", g_run);
                                             }});

TEST(ArrowCaptureBoot, ARequestedArrowStuckInTheFloorIsInTheFrameUntilItsStuckTimeIsOver) {
    WYRM_SAMPLE_RUN(record, "level");
    const ArrowCaptureRun run = record.Get<ArrowCaptureRun>("arrowcapture.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "\"ARW_Bolt\", \"AEM_Bolt\", the sentinel and the floor";
    ASSERT_TRUE(run.requested.made) << "the request made an arrow with its visual object";
    EXPECT_TRUE(run.requested.effect) << "an effect, which its monitor fades and frees";
    ASSERT_TRUE(run.requested.stuck) << "it came down";
    EXPECT_NEAR(run.requested.y, 0.0f, 0.05f) << "in the floor's top";
    EXPECT_NEAR(run.requested.x, kTarget[0], 0.5f);
    EXPECT_NEAR(run.requested.z, kTarget[2], 0.5f);
    EXPECT_STREQ(run.requested.hungOn, "GO_PhysFloor");
    EXPECT_GE(run.hooks, 1) << "\"OnArrowHitWorld\" on the shooter's script";
    ASSERT_TRUE(run.requested.gone) << "removed after its stuck time";
    EXPECT_GE(run.requested.stuckAge, 4.9f) << "not before it";
    EXPECT_TRUE(run.requested.freed) << "its visual object freed once its fade was over";
    ASSERT_TRUE(run.projected) << "where it stuck lies before the camera";
    EXPECT_GT(run.screenX, 0.0f);
    EXPECT_LT(run.screenX, 1.0f);
    EXPECT_GT(run.screenY, 0.0f);
    EXPECT_LT(run.screenY, 1.0f);
    ASSERT_TRUE(run.picturedStuck && run.picturedGone);
    ASSERT_GT(run.pictureWidth, 0u) << "both PNGs written";
    EXPECT_GT(run.changedPixels, 0u)
        << "the stuck arrow shows where it stuck; gone, the floor shows there again";
}

TEST(ArrowCaptureBoot, TheLevelsEmitterShootsItsArrowIntoTheFloor) {
    WYRM_SAMPLE_RUN(record, "level");
    const ArrowCaptureRun run = record.Get<ArrowCaptureRun>("arrowcapture.run");
    ASSERT_TRUE(run.found);
    EXPECT_EQ(run.emittedCount, 1) << "its one emit entry";
    ASSERT_TRUE(run.emitted.made);
    ASSERT_TRUE(run.emitted.stuck) << "it reached the floor";
    EXPECT_NEAR(run.emitted.y, 0.0f, 0.05f);
    EXPECT_STREQ(run.emitted.hungOn, "GO_PhysFloor");
    EXPECT_TRUE(run.emitted.gone) << "and went after its stuck time";
    EXPECT_TRUE(run.emitted.freed) << "its visual object after it";
    EXPECT_EQ(run.hooks, 2) << "each arrow's hit told the sentinel's script once";
}

} // namespace
} // namespace arrow_capture_boot
