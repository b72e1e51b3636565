// The hero's axe thrown and called back in the running game (the shared run "level"). The
// check swaps in the axe's throwable set, throws it with the player package's straight record
// "TMD_HeroStraight" at a point above the shrine, watches it fly, and recalls it with the return
// record "TMD_HeroReturn". The level's "OnPlayerWeaponEvent" keeps the names it hears: the way back
// must bring "StartReturn", "OnCatch" and "BackInHand" in that order, and leave the axe in the hand
// with no mode. The shrine is never moved; the hero gets its hand set back. Halfway out, the
// frame the overview camera drew is read: the scene depth where the axe projects is the axe's own
// (nearer than the shrine behind it), and that frame is written as a PNG, whose pixels there
// differ from those of the PNG of the frame the axe was thrown in (still at the hand).
#include "app/boot/boot_packages.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_depth.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/weapons/throwable.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace throw_flight_boot {
namespace {

constexpr int kTurn = 52;
constexpr uint32_t kFramesOfTheTurn = 200;
constexpr int32_t kFramesOut = 12; // of flight before the recall
constexpr int32_t kFramesBackAllowed = 120;
constexpr int32_t kFramePictured = 6; // of the outward flight
constexpr int32_t kSceneDepth = 2;
// About the axe's pivot, more than its haft and head reach.
constexpr float kAxeReach = 0.6f;
constexpr int kWindow = 3; // texels either side of where the axe projects

/// What the drawn frame shows where the axe was, for one of its two latest positions.
struct AxeSeen {
    bool projected;
    float x, y;                 // fractions of the frame, y down
    float nearDepth, farDepth;  // reversed depths the axe's reach spans there
    float shrineDepth;          // the shrine's own
    uint32_t texels, axeTexels; // texels of the window; those at the axe's depth
};

struct ThrowFlightRun {
    bool hero;
    bool swapped;
    bool throwable;
    bool records; // both records found in the player package at their full size
    bool thrownOut;
    uint16_t statusOut; // the status right after the throw
    float flown;        // distance the axe moved during the outward frames
    float startToShrine, closestToShrine;
    bool recalled;      // the return mode took over
    int32_t framesBack; // frames until the axe was in the hand again (-1 never)
    bool inHandNoMode;
    char heard[256]; // the level's weapon events, one a line
    bool restored;
    bool pictured;   // the frame was read halfway out
    AxeSeen seen[2]; // at the axe's position one frame before and now
    uint32_t pictureWidth, pictureHeight;
    uint32_t changedPixels[2]; // pixels of the windows where the two PNGs differ
};
ThrowFlightRun g_run{};
char g_picturePath[512], g_beforePath[512];
Vec4 g_previous;
goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
attachment::tThrowable* g_axe = nullptr;
const dc::tThrowModeData* g_straight = nullptr;
const dc::tThrowModeData* g_return = nullptr;
const char* g_handSet = nullptr;
int g_phase = 0;
int32_t g_frames = 0;
Vec4 g_start, g_shrine;
bool g_finished = false;
int g_request = 0;

void ClearHeard() {
    apptest::ClearWeaponEventsHeard();
}

void KeepHeard() {
    apptest::ReadWeaponEventsHeard(g_run.heard, sizeof g_run.heard);
}

Vec4 AxeAt() {
    return g_axe->GetObjectTransform().r[3];
}

void Start() {
    g_hero = g_player != nullptr ? g_player->creature : nullptr;
    g_system = attachment::AttachmentSystem_Of(g_hero);
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.hero = g_system != nullptr && g_hero->gameObject != nullptr && shrine != nullptr;
    if (!g_run.hero) {
        g_phase = 9;
        return;
    }
    Mat44 at;
    shrine->transform.GetWorldMatrix(&at);
    g_shrine = Vec4_Add(at.r[3], Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f));
    g_run.swapped = apptest::SwapInHeroAxeThrowable(g_system, &g_handSet);
    wadContext* hero = WadStream_PlayerContext();
    g_straight = static_cast<const dc::tThrowModeData*>(
        BootPackages_FindAsset(hero, "TMD_HeroStraight", 333, sizeof(dc::tThrowModeStraight)));
    g_return = static_cast<const dc::tThrowModeData*>(
        BootPackages_FindAsset(hero, "TMD_HeroReturn", 332, sizeof(dc::tThrowModeReturn)));
    g_run.records = g_straight != nullptr && g_return != nullptr;
    g_phase = g_run.swapped && g_run.records ? 1 : 9;
    g_frames = 0;
}

void Throw() {
    g_axe = apptest::OnlyThrowable(g_system);
    g_run.throwable = g_axe != nullptr && g_axe->object != nullptr && g_axe->IsInHand();
    if (!g_run.throwable) {
        if (++g_frames > 30) g_phase = 9;
        return;
    }
    ClearHeard();
    std::snprintf(g_beforePath, sizeof g_beforePath, "%s/axe_thrown.png", apptest::QuietRunSaveDir());
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_beforePath);
    // The throw node's throw at a point: begun, let go, sent out at the point.
    g_axe->BeginThrow(g_straight, &g_request);
    g_axe->ReleaseByMode();
    g_axe->releasePending = 0;
    g_axe->targetPoint = g_shrine;
    g_axe->ThrownOut(0.0f, false);
    g_run.thrownOut = g_axe->mode != nullptr && g_axe->throwModeData == g_straight;
    g_run.statusOut = g_axe->GetStatus();
    g_start = g_previous = AxeAt();
    g_run.startToShrine = g_run.closestToShrine = apptest::Distance3(g_start, g_shrine);
    g_frames = 0;
    g_phase = g_run.thrownOut ? 2 : 8;
}

using apptest::DepthAt;

// The scene depth's texels around where the point projects that lie within the axe's reach of it.
AxeSeen Look(const camera::View& view, const d3d11::ID3D11Resource* depth, Vec4 at) {
    AxeSeen seen{};
    const Vec4 eye = Mat44_Transform(Vec4_WithW(at, 1.0f), view.ViewMatrix);
    if (!(-Vec4_GetZ(eye) > kAxeReach)) return seen;
    const Vec4 s = view.WorldToScreenPoint(Vec4_WithW(at, 1.0f));
    seen.projected = true;
    seen.x = Vec4_GetX(s), seen.y = Vec4_GetY(s);
    // Reversed depth: the near end of the reach has the larger value.
    const Vec4 forward =
        Vec4_Normalize3(Vec4_Sub(Vec4_WithW(at, 1.0f), view.CameraMatrix.r[3]), Vec4_UnitZ());
    seen.nearDepth = Vec4_GetZ(view.WorldToScreenPoint(Vec4_Sub(at, Vec4_Scale(forward, kAxeReach))));
    seen.farDepth = Vec4_GetZ(view.WorldToScreenPoint(Vec4_Add(at, Vec4_Scale(forward, kAxeReach))));
    seen.shrineDepth = Vec4_GetZ(view.WorldToScreenPoint(g_shrine));
    if (depth == nullptr) return seen;
    const d3d11::SubresourceLayout* layout = depth->Layout(0);
    const auto px = static_cast<int64_t>(seen.x * float(layout->width)),
               py = static_cast<int64_t>(seen.y * float(layout->height));
    for (int64_t y = py - kWindow; y <= py + kWindow; ++y)
        for (int64_t x = px - kWindow; x <= px + kWindow; ++x) {
            if (x < 0 || y < 0 || x >= int64_t(layout->width) || y >= int64_t(layout->height)) continue;
            ++seen.texels;
            const float d = DepthAt(depth, uint32_t(x), uint32_t(y));
            if (d >= seen.farDepth && d <= seen.nearDepth) ++seen.axeTexels;
        }
    return seen;
}

// The frame before this one is drawn whole once presented; the next one goes to the PNG.
void Picture() {
    const camera::View* view = camera::GetView(1);
    const DxRenderTarget* descriptor = renGetTargetDescriptor(kSceneDepth, false);
    if (view == nullptr || descriptor == nullptr || descriptor->texture == nullptr) return;
    DxGetRenderThread().WaitAllPresented();
    const d3d11::ID3D11Resource* depth = descriptor->texture;
    if (depth->Bytes() == nullptr || depth->Layout(0) == nullptr || depth->Layout(0)->width == 0) return;
    g_run.pictured = true;
    g_run.seen[0] = Look(*view, depth, g_previous);
    g_run.seen[1] = Look(*view, depth, AxeAt());
    std::snprintf(g_picturePath, sizeof g_picturePath, "%s/axe_in_flight.png", apptest::QuietRunSaveDir());
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_picturePath);
}

// The two PNGs' pixels around both projections that differ: what the axe covers there.
void ReadPicture() {
    int width = 0, height = 0, channels = 0, w = 0, h = 0;
    unsigned char* pixels = stbi_load(g_picturePath, &width, &height, &channels, 4);
    unsigned char* before = stbi_load(g_beforePath, &w, &h, &channels, 4);
    if (pixels == nullptr || before == nullptr || w != width || h != height) {
        stbi_image_free(pixels);
        stbi_image_free(before);
        return;
    }
    g_run.pictureWidth = uint32_t(width), g_run.pictureHeight = uint32_t(height);
    for (int k = 0; k < 2; ++k) {
        const AxeSeen& seen = g_run.seen[k];
        if (!seen.projected) continue;
        const int px = int(seen.x * float(width)), py = int(seen.y * float(height));
        for (int y = std::max(py - kWindow, 0); y <= std::min(py + kWindow, height - 1); ++y)
            for (int x = std::max(px - kWindow, 0); x <= std::min(px + kWindow, width - 1); ++x) {
                const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
                int difference = 0;
                for (int c = 0; c < 3; ++c) difference += std::abs(int(pixels[at + c]) - int(before[at + c]));
                if (difference > 24) ++g_run.changedPixels[k];
            }
    }
    stbi_image_free(pixels);
    stbi_image_free(before);
}

void Fly() {
    const float d = apptest::Distance3(AxeAt(), g_shrine);
    if (d < g_run.closestToShrine) g_run.closestToShrine = d;
    if (g_frames + 1 == kFramePictured) Picture();
    g_previous = AxeAt();
    if (++g_frames < kFramesOut) return;
    g_run.flown = apptest::Distance3(AxeAt(), g_start);
    g_axe->StartReturnWith(true, g_return);
    g_run.recalled = g_axe->mode != nullptr && g_axe->mode->IsReturnMode();
    g_frames = 0;
    g_run.framesBack = -1;
    g_phase = g_run.recalled ? 3 : 8;
}

void ComeBack() {
    ++g_frames;
    if (g_axe->IsInHand() && g_axe->mode == nullptr) {
        g_run.framesBack = g_frames;
        g_run.inHandNoMode = true;
        g_phase = 8;
    } else if (g_frames >= kFramesBackAllowed) {
        g_phase = 8;
    }
}

void Finish() {
    KeepHeard();
    if (g_axe != nullptr && !g_axe->IsInHand()) g_axe->BackInHand();
    if (g_run.hero && g_run.swapped) {
        g_run.restored = apptest::RestoreHeroHandSet(g_system, g_handSet);
    }
    g_hero = nullptr;
    g_system = nullptr;
    g_axe = nullptr;
    g_finished = true;
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    if (apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn && g_phase < 8) g_phase = g_phase == 0 ? 9 : 8;
    switch (g_phase) {
    case 0:
        Start();
        return;
    case 1:
        Throw();
        return;
    case 2:
        Fly();
        return;
    case 3:
        ComeBack();
        return;
    default:
        Finish();
        return;
    }
}

const bool kJoined = apptest::JoinSampleRun({"level", "throw flight", kTurn,
                                             [] {
                                                 g_run = ThrowFlightRun{};
                                                 g_phase = 0;
                                                 g_frames = 0;
                                                 g_handSet = nullptr;
                                                 g_axe = nullptr;
                                                 g_finished = false;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 if (g_run.pictured) ReadPicture();
                                                 record.Put("throwflight.run", g_run);
                                             }});

TEST(ThrowFlightBoot, TheHerosAxeFliesOutStraightAndComesBackToTheHandWithItsEventsInOrder) {
    WYRM_SAMPLE_RUN(record, "level");
    const ThrowFlightRun run = record.Get<ThrowFlightRun>("throwflight.run");
    ASSERT_TRUE(run.hero) << "the hero, its attachments and the shrine";
    ASSERT_TRUE(run.records) << "\"TMD_HeroStraight\" and \"TMD_HeroReturn\" in the player package";
    ASSERT_TRUE(run.swapped);
    ASSERT_TRUE(run.throwable);
    ASSERT_TRUE(run.thrownOut) << "the straight record built its flight";
    EXPECT_EQ(run.statusOut, attachment::kTOSInFlightOut);
    EXPECT_GT(run.flown, 1.0f) << "the axe left the hand";
    EXPECT_LT(run.closestToShrine, run.startToShrine - 1.0f) << "towards the shrine";
    ASSERT_TRUE(run.recalled) << "the return record took over";
    EXPECT_GT(run.framesBack, 0) << "back in the hand; heard:\n" << run.heard;
    EXPECT_TRUE(run.inHandNoMode);
    const char* start = std::strstr(run.heard, "StartReturn\n");
    const char* caught = start != nullptr ? std::strstr(start, "OnCatch\n") : nullptr;
    const char* back = caught != nullptr ? std::strstr(caught, "BackInHand\n") : nullptr;
    EXPECT_NE(back, nullptr) << "\"StartReturn\", \"OnCatch\", \"BackInHand\" in that order; heard:\n"
                             << run.heard;
    EXPECT_TRUE(run.restored);
}

TEST(ThrowFlightBoot, TheFrameHalfwayOutShowsTheAxeBetweenTheCameraAndTheShrine) {
    WYRM_SAMPLE_RUN(record, "level");
    const ThrowFlightRun run = record.Get<ThrowFlightRun>("throwflight.run");
    ASSERT_TRUE(run.thrownOut);
    ASSERT_TRUE(run.pictured) << "the overview camera's view and the scene depth";
    // The drawn frame is the one before or this one's: the axe is at one of its two places.
    int found = -1;
    for (int k = 0; k < 2; ++k) {
        const AxeSeen& s = run.seen[k];
        ASSERT_TRUE(s.projected);
        EXPECT_GT(s.farDepth, s.shrineDepth) << "the axe is nearer the camera than the shrine";
        if (found < 0 && s.axeTexels > 0) found = k;
    }
    ASSERT_GE(found, 0) << "no surface at the axe's depth where it projects: " << run.seen[0].texels
                        << " texels at (" << run.seen[0].x << ", " << run.seen[0].y << ") and ("
                        << run.seen[1].x << ", " << run.seen[1].y << ")";
    EXPECT_GT(run.pictureWidth, 0u) << "the PNGs of both frames";
    EXPECT_GT(run.changedPixels[0] + run.changedPixels[1], 0u)
        << "the axe covers what the throw's frame showed there";
}

} // namespace
} // namespace throw_flight_boot
