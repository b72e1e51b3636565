// The running sample (the shared run "pixels", app/tests/sample_run.h): the shrine's script moves
// its object through the game-object API at its 30th update (SetWorldPosition), hides its model at its
// 60th (HideModel) and shows it again at its 90th (ShowModel). Each frame the test reads the script's
// update count and what GO_Shrine has become: its world translation is (-4, 0, 20) until the 30th update
// and (-4, 0, 21) after it; its render models are active until the 60th update, inactive from then to the
// 90th and active again after it, its materials active throughout. Around the 60th and the 90th update the
// test reads the frame each frame drew through the game camera ("CAM_Zez100_Overview", camera view 1), in the
// region where the view projects the shrine and its static ring set: each frame drawn with the models active
// shows the set's rings there in the frame buffer and the scene depth (the shrine's own model, some 30 units
// away, is under the models' screen-size limit), each one drawn with them inactive shows nothing there, and
// the rest of the picture stays as it was. A present captured before the 60th update shows the rings in that
// region, one captured between the two does not, and one captured after the 90th shows them again: the level
// left to run (the gallery's pictures, a capture at frame 250) shows its shrine's rings. The script is held
// until the part's turn (after the parts that read the shrine and its rings), so its updates count from
// there.
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "app/tests/view_region.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/views/ren_targets.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace shrine_script_boot {
namespace {

constexpr int32_t kMaterialType = 10;
constexpr int32_t kUpdatesWatched = 100;
constexpr int32_t kMoveUpdate = 30;
constexpr int32_t kHideUpdate = 60;
constexpr int32_t kShowUpdate = 90;
constexpr int32_t kCaptureBefore = 50; // presents captured at these updates
constexpr int32_t kCaptureAfter = 66;
constexpr int32_t kCaptureShown = 96;
// The updates around the hide and the show whose frames are read, and the targets read.
constexpr int32_t kFramesReadBefore = 3;
constexpr int32_t kFramesReadAfter = 4;
constexpr uint32_t kFramesRead = 48;
constexpr int32_t kFrameBuffer = 0;
constexpr int32_t kSceneDepth = 2;

/// One frame as it was drawn: the shrine's state it was drawn with, and the texels that differ
/// from what the frame's clears left (the top-left element): in the region view 1 projects the
/// shrine and its static ring set to, and in the rest of the frame, leaving out the region of the
/// hero, whose walk changes its own pixels from frame to frame, and that of the lantern's sprites,
/// which fly.
struct DrawnFrame {
    int32_t updates;
    bool modelsActive, modelsInactive;
    uint64_t ringsFramePixels, ringsDepthTexels;
    uint64_t restFramePixels, restDepthTexels;
};
/// The rings' region of the frame (fractions, y down), from their box through view 1.
struct Region {
    bool valid;
    float x0, x1, y0, y1;
};

struct ShrineRun {
    bool found;
    int32_t lastUpdates;
    // Frames seen at each side of the two updates, and those where the object was not as it
    // should be.
    uint32_t framesBeforeMove, framesAfterMove, wrongBeforeMove, wrongAfterMove;
    uint32_t framesBeforeHide, framesAfterHide, modelsOffBeforeHide, modelsOnAfterHide;
    uint32_t materialsOffAfterHide;
    uint32_t framesAfterShow, modelsOffAfterShow, materialsOffAfterShow;
    int32_t models, materials;
    float lastTranslation[3];
    bool capturedBefore, capturedAfter, capturedShown;
    DrawnFrame drawn[kFramesRead];
    uint32_t drawnCount;
    Region captureRegion; // the rings' region when the capture after the hide was asked for
    // Where the lantern's sprites flew over the frames before the first read (fractions, x0, x1,
    // y0, y1), left out of every read: the same region for all of them.
    float lanternRegion[4];
    int32_t updatesAtRelease; // the script's count when its hold ended (-1: none yet)
    uint32_t releasedAt;      // the frame it ended in
};
ShrineRun g_run{};
goGameObject* g_shrine = nullptr;
char g_beforePath[512];
char g_afterPath[512];
char g_shownPath[512];

// The shrine script's count of its updates, from its sub-object's environment; -1: none yet.
int32_t ShrineUpdates(goGameObject* shrine) {
    LuaSubObjectClient* sub = LuaSubObjectClientOf(shrine);
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return -1;
    const int top = lua_gettop(L);
    int32_t updates = -1;
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, sub);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "shrineUpdates");
            if (lua_isnumber(L, -1)) updates = static_cast<int32_t>(lua_tointeger(L, -1));
        }
    }
    lua_settop(L, top);
    return updates;
}

// Counts of the type's clients and of those active.
void CountClients(goGameObject* object, int32_t type, int32_t* all, int32_t* active) {
    *all = *active = 0;
    for (goClient* c = object->FirstClient(type); c != nullptr; c = c->objectLink) {
        ++*all;
        *active += c->IsActive() ? 1 : 0;
    }
}

// Where view 1 draws the shrine's rings (apptest::ShrineRingsRegion).
Region RingsRegion(const float at[3]) {
    float r[4];
    if (!apptest::ShrineRingsRegion(at, r)) return Region{false, 1.0f, 0.0f, 1.0f, 0.0f};
    return Region{true, r[0], r[1], r[2], r[3]};
}

// Where view 1 draws the hero (apptest::WalkingBodyRegions); not valid when it sees none.
Region HeroRegion() {
    const std::vector<std::array<float, 4>> boxes = apptest::WalkingBodyRegions({apptest::SampleHero()});
    if (boxes.empty()) return Region{false, 1.0f, 0.0f, 1.0f, 0.0f};
    return Region{true, boxes[0][0], boxes[0][1], boxes[0][2], boxes[0][3]};
}

// The texels of a region of a target that differ from its top-left element, those in the valid
// regions `aside` left out; -1: unread.
int64_t BandTexels(int32_t target, const Region& region, const std::vector<Region>& aside = {}) {
    const DxRenderTarget* descriptor = renGetTargetDescriptor(target, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return -1;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint8_t* bytes = texture->Bytes();
    if (layout == nullptr || bytes == nullptr || layout->width == 0) return -1;
    const uint32_t element = layout->rowPitch / layout->width;
    const uint8_t* first = bytes + layout->offset;
    int64_t changed = 0;
    const auto x0 = static_cast<uint32_t>(region.x0 * float(layout->width)),
               x1 = static_cast<uint32_t>(region.x1 * float(layout->width));
    const auto y0 = static_cast<uint32_t>(region.y0 * float(layout->height)),
               y1 = static_cast<uint32_t>(region.y1 * float(layout->height));
    const auto asideAt = [&](uint32_t x, uint32_t y) {
        const float fx = (float(x) + 0.5f) / float(layout->width),
                    fy = (float(y) + 0.5f) / float(layout->height);
        for (const Region& r : aside)
            if (r.valid && fx >= r.x0 && fx < r.x1 && fy >= r.y0 && fy < r.y1) return true;
        return false;
    };
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            changed +=
                !asideAt(x, y) &&
                std::memcmp(first + size_t{y} * layout->rowPitch + size_t{x} * element, first, element) != 0;
    return changed;
}

void Capture(const char* path) {
    // The present this frame hands over.
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, path);
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel()) return;
    // Done: later parts may hide the shrine again (the entity capture's event 500).
    if (g_run.lastUpdates >= kUpdatesWatched && g_run.capturedShown) return;
    if (g_shrine == nullptr) g_shrine = apptest::SampleLevelObject("GO_Shrine");
    if (g_shrine == nullptr) return;
    g_run.found = true;
    const int32_t updates = ShrineUpdates(g_shrine);
    if (updates < 0) return;
    g_run.lastUpdates = updates;
    Mat44 world;
    g_shrine->transform.GetWorldMatrix(&world);
    float t[4];
    Vec4_Store(world.r[3], t);
    std::memcpy(g_run.lastTranslation, t, sizeof g_run.lastTranslation);
    const auto at = [&](float z) {
        return std::fabs(t[0] + 4.0f) < 1e-4f && std::fabs(t[1]) < 1e-4f && std::fabs(t[2] - z) < 1e-4f;
    };
    // The updates' requests run when the level's update ends: at the count of the update itself
    // the frame may be seen either way.
    if (updates < kMoveUpdate) {
        ++g_run.framesBeforeMove;
        g_run.wrongBeforeMove += at(20.0f) ? 0 : 1;
    } else if (updates > kMoveUpdate) {
        ++g_run.framesAfterMove;
        g_run.wrongAfterMove += at(21.0f) ? 0 : 1;
    }
    int32_t models = 0, modelsActive = 0, materials = 0, materialsActive = 0;
    CountClients(g_shrine, kGoClientTypeModel, &models, &modelsActive);
    CountClients(g_shrine, kMaterialType, &materials, &materialsActive);
    g_run.models = models;
    g_run.materials = materials;
    if (updates < kHideUpdate) {
        ++g_run.framesBeforeHide;
        g_run.modelsOffBeforeHide += modelsActive == models ? 0 : 1;
    } else if (updates > kHideUpdate && updates < kShowUpdate) {
        ++g_run.framesAfterHide;
        g_run.modelsOnAfterHide += modelsActive == 0 ? 0 : 1;
        g_run.materialsOffAfterHide += materialsActive == materials ? 0 : 1;
    } else if (updates > kShowUpdate) {
        ++g_run.framesAfterShow;
        g_run.modelsOffAfterShow += modelsActive == models ? 0 : 1;
        g_run.materialsOffAfterShow += materialsActive == materials ? 0 : 1;
    }
    // Read at the start of a frame, the shrine is as the previous frame's update left it, which is
    // what that frame drew; once that frame is presented its targets hold what it drew.
    const auto near = [&](int32_t update) {
        return updates >= update - kFramesReadBefore && updates <= update + kFramesReadAfter;
    };
    if (updates < kHideUpdate - kFramesReadBefore && g_run.drawnCount == 0)
        (void)apptest::AddLanternParticlesRegion(g_run.lanternRegion);
    if ((near(kHideUpdate) || near(kShowUpdate)) && g_run.drawnCount < kFramesRead) {
        DxGetRenderThread().WaitAllPresented();
        const Region region = RingsRegion(t);
        const Region hero = HeroRegion();
        const float* l = g_run.lanternRegion;
        const Region lantern{l[0] < l[1] && l[2] < l[3], l[0], l[1], l[2], l[3]};
        const Region whole{true, 0.0f, 1.0f, 0.0f, 1.0f};
        const int64_t ringsFrame = region.valid ? BandTexels(kFrameBuffer, region) : -1,
                      ringsDepth = region.valid ? BandTexels(kSceneDepth, region) : -1;
        const int64_t restFrame = BandTexels(kFrameBuffer, whole, {region, hero, lantern}),
                      restDepth = BandTexels(kSceneDepth, whole, {region, hero, lantern});
        const auto count = [](int64_t n) { return n < 0 ? ~uint64_t{0} : uint64_t(n); };
        g_run.drawn[g_run.drawnCount++] = {updates,           modelsActive == models, modelsActive == 0,
                                           count(ringsFrame), count(ringsDepth),      count(restFrame),
                                           count(restDepth)};
    }
    if (updates == kCaptureBefore && !g_run.capturedBefore) {
        g_run.capturedBefore = true;
        Capture(g_beforePath);
    }
    if (updates == kCaptureAfter && !g_run.capturedAfter) {
        g_run.capturedAfter = true;
        g_run.captureRegion = RingsRegion(t);
        Capture(g_afterPath);
    }
    if (updates == kCaptureShown && !g_run.capturedShown) {
        g_run.capturedShown = true;
        Capture(g_shownPath);
    }
}

// After the shrine's pixels and the decal, which read the shrine and its rings: until then the
// script is held (no "OnUpdate"), so it neither moves nor hides them under those parts.
constexpr int kTurn = 3;
constexpr uint32_t kFramesOfTheTurn = 160; // at most
LuaSubObjectClient* g_held = nullptr;
bool g_released = false;

// From the start, at every step: the shrine's script is held until the turn, then let go.
void HoldTheScript(const char*, const char*) {
    if (g_released) return;
    if (apptest::CurrentSampleRun().turn >= kTurn) {
        if (g_held != nullptr) g_held->flags &= static_cast<uint8_t>(~kSubObjectHeld);
        g_released = true;
        g_run.updatesAtRelease = g_held != nullptr ? ShrineUpdates(g_held->object) : -1;
        g_run.releasedAt = Frame_Number();
        return;
    }
    if (g_held == nullptr) {
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        g_held = shrine != nullptr ? LuaSubObjectClientOf(shrine) : nullptr;
    }
    if (g_held != nullptr) g_held->flags |= kSubObjectHeld;
}

void Prepare() {
    g_run = ShrineRun{};
    g_run.lanternRegion[0] = g_run.lanternRegion[2] = 1.0f;
    g_shrine = nullptr;
    g_held = nullptr;
    g_released = false;
    std::snprintf(g_beforePath, sizeof g_beforePath, "%s/shrine_before.png", apptest::QuietRunSaveDir());
    std::snprintf(g_afterPath, sizeof g_afterPath, "%s/shrine_after.png", apptest::QuietRunSaveDir());
    std::snprintf(g_shownPath, sizeof g_shownPath, "%s/shrine_shown.png", apptest::QuietRunSaveDir());
}

struct CaptureSize {
    int width, height;
};

// The captures are read back in the run's child: its save folder goes with it.
void Finish(apptest::SampleRecord& record) {
    record.Put("shrine script.run", g_run);
    for (const char* path : {g_beforePath, g_afterPath, g_shownPath}) {
        const std::string name = path == g_beforePath  ? "shrine script.before"
                                 : path == g_afterPath ? "shrine script.after"
                                                       : "shrine script.shown";
        CaptureSize size{};
        int channels = 0;
        unsigned char* pixels = stbi_load(path, &size.width, &size.height, &channels, 4);
        record.Put(name + " size", size);
        record.PutArray(name, pixels, pixels != nullptr ? size_t(size.width) * size_t(size.height) * 4 : 0);
        record.PutText(name + " path", path);
        stbi_image_free(pixels);
    }
}

const bool kHoldJoined = apptest::JoinSampleRun({"pixels", "shrine script hold", 0, nullptr, &HoldTheScript,
                                                 [] { return true; }, [](apptest::SampleRecord&) {}});

const bool kJoined =
    apptest::JoinSampleRun({"pixels", "shrine script", kTurn, &Prepare, &Observe,
                            [] {
                                return (g_run.lastUpdates >= kUpdatesWatched && g_run.capturedShown) ||
                                       apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
                            },
                            &Finish});

TEST(ShrineScriptBoot,
     TheShrinesScriptMovesItAtItsThirtiethUpdateHidesItsModelAtItsSixtiethAndShowsItAtItsNinetieth) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    // The checks below read what the run recorded.
    g_run = record.Get<ShrineRun>("shrine script.run");
    std::printf("shrine script: held until frame %u at %d updates; %d updates seen\n", g_run.releasedAt,
                g_run.updatesAtRelease, g_run.lastUpdates);
    ASSERT_TRUE(g_run.found) << "GO_Shrine is one of the level's objects";
    ASSERT_GE(g_run.lastUpdates, kUpdatesWatched) << "the shrine's script did not run long enough";
    EXPECT_GT(g_run.framesBeforeMove, 0u);
    EXPECT_EQ(g_run.wrongBeforeMove, 0u) << "the shrine moved before its 30th update";
    EXPECT_GT(g_run.framesAfterMove, 0u);
    EXPECT_EQ(g_run.wrongAfterMove, 0u)
        << "after its 30th update the shrine stands at (-4, 0, 21), not at (" << g_run.lastTranslation[0]
        << ", " << g_run.lastTranslation[1] << ", " << g_run.lastTranslation[2] << ")";
    ASSERT_GT(g_run.models, 0) << "the shrine has render models";
    EXPECT_EQ(g_run.modelsOffBeforeHide, 0u) << "its models went before the 60th update";
    EXPECT_GT(g_run.framesAfterHide, 0u);
    EXPECT_EQ(g_run.modelsOnAfterHide, 0u) << "its models are still active after the 60th update";
    EXPECT_EQ(g_run.materialsOffAfterHide, 0u) << "hiding the model leaves its materials active";
    EXPECT_GT(g_run.framesAfterShow, 0u);
    EXPECT_EQ(g_run.modelsOffAfterShow, 0u) << "after the 90th update the shrine's models are active again: "
                                               "the level left to run shows its rings";
    EXPECT_EQ(g_run.materialsOffAfterShow, 0u);

    // The frames around the hide and the show: drawn with the models, without them, then with them
    // again. The rings' region shows the static set's rings where the models were active and nothing
    // where they were not; the rest of the picture stays the same throughout.
    uint32_t lastShown = kFramesRead, firstShownAgain = kFramesRead;
    for (uint32_t i = 0; i + 1 < g_run.drawnCount; ++i) {
        if (g_run.drawn[i].modelsActive && g_run.drawn[i + 1].modelsInactive) lastShown = i;
        if (g_run.drawn[i].modelsInactive && g_run.drawn[i + 1].modelsActive) firstShownAgain = i + 1;
    }
    ASSERT_LT(lastShown, kFramesRead) << "no frame drawn with the models active followed by one without";
    EXPECT_LT(firstShownAgain, kFramesRead) << "no frame drawn without the models followed by one with them";
    const DrawnFrame& last = g_run.drawn[lastShown];
    // Outside the rings, the walking hero and the lantern's sprites.
    std::printf("shrine script: the lantern's sprites left out in (%.3f-%.3f, %.3f-%.3f)\n",
                g_run.lanternRegion[0], g_run.lanternRegion[1], g_run.lanternRegion[2],
                g_run.lanternRegion[3]);
    const auto rest = [](const DrawnFrame& d, bool depth) {
        return depth ? d.restDepthTexels : d.restFramePixels;
    };
    for (uint32_t i = 0; i < g_run.drawnCount; ++i) {
        const DrawnFrame& f = g_run.drawn[i];
        SCOPED_TRACE(testing::Message() << "the frame of update " << f.updates);
        ASSERT_TRUE(f.modelsActive || f.modelsInactive) << "the shrine's models were half on";
        if (f.modelsActive) {
            EXPECT_GT(f.ringsFramePixels, 100u) << "the frame buffer shows the static set's rings";
            EXPECT_GT(f.ringsDepthTexels, 100u) << "the scene depth holds the static set's rings";
        } else {
            EXPECT_EQ(f.ringsFramePixels, 0u) << "the frame after the hide still shows the shrine's rings";
            EXPECT_EQ(f.ringsDepthTexels, 0u) << "the scene depth keeps the rings of an earlier frame";
        }
        EXPECT_EQ(rest(f, false), rest(last, false))
            << "the hide or the show changed the frame buffer outside the rings";
        EXPECT_EQ(rest(f, true), rest(last, true))
            << "the hide or the show changed the scene depth outside the rings";
    }

    // The captures: the rings in their region before the hide, nothing there after it.
    ASSERT_TRUE(g_run.captureRegion.valid) << "no game camera view when the capture was asked for";
    const std::vector<unsigned char> before = record.Array<unsigned char>("shrine script.before");
    const std::vector<unsigned char> after = record.Array<unsigned char>("shrine script.after");
    const std::vector<unsigned char> shownAgain = record.Array<unsigned char>("shrine script.shown");
    const CaptureSize shown = record.Get<CaptureSize>("shrine script.before size");
    const CaptureSize hidden = record.Get<CaptureSize>("shrine script.after size");
    const CaptureSize again = record.Get<CaptureSize>("shrine script.shown size");
    const int width = shown.width, height = shown.height, width2 = hidden.width, height2 = hidden.height;
    ASSERT_FALSE(before.empty()) << record.Text("shrine script.before path");
    ASSERT_FALSE(after.empty()) << record.Text("shrine script.after path");
    ASSERT_FALSE(shownAgain.empty()) << record.Text("shrine script.shown path");
    ASSERT_EQ(width, width2);
    ASSERT_EQ(height, height2);
    ASSERT_EQ(width, again.width);
    ASSERT_EQ(height, again.height);
    // Pixels of the rings' region that differ from the background (the top-left pixel).
    const Region& r = g_run.captureRegion;
    const auto shrinePixels = [&](const unsigned char* p) {
        uint32_t count = 0;
        for (int y = int(r.y0 * float(height)); y < int(r.y1 * float(height)); ++y)
            for (int x = int(r.x0 * float(width)); x < int(r.x1 * float(width)); ++x) {
                const unsigned char* at = p + (size_t(y) * size_t(width) + size_t(x)) * 4;
                int spread = 0;
                for (int c = 0; c < 3; ++c) spread = std::max(spread, std::abs(int(at[c]) - int(p[c])));
                count += spread > 8 ? 1u : 0u;
            }
        return count;
    };
    const uint32_t beforePixels = shrinePixels(before.data());
    const uint32_t afterPixels = shrinePixels(after.data());
    EXPECT_GT(beforePixels, 100u) << "the capture before the hide shows the static set's rings";
    EXPECT_EQ(afterPixels, 0u) << "the capture after the hide still shows the shrine's rings";
    EXPECT_GT(shrinePixels(shownAgain.data()), 100u)
        << "the capture after the 90th update shows the static set's rings again";
}

} // namespace
} // namespace shrine_script_boot
