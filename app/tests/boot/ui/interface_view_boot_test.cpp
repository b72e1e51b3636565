// The interface camera in the running sample game (the shared run "level", app/tests/sample_run.h):
// camera set 2's "UICam" reaches the renderer as its screen view, whose frame adds the interface
// pass ("UIOrthoHUD", 50). "GO_Shrine"'s element is given the "ICN_ShrineIcon" entry; once the
// placement has put the icon object on screen, the screen view's projection takes the icon's matrix
// back to where the shrine's anchor (1.5 above it) falls in the main view, so what the interface
// pass draws at the icon stands over the shrine. Two presents are captured as PNG: one with the
// icon shown, whose white quad covers the pixels there, and one a few frames after the entry was
// removed, where the level shows through again.
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "script/entity/entity_system.h"
#include "ui/world/markers.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace interface_view_boot {
namespace {

constexpr int kTurn = 79;
constexpr uint32_t kFramesOfTheTurn = 40;
constexpr int32_t kInterfacePass = 50;
constexpr int32_t kFramesGone = 4; // after the removal, before the second capture

struct InterfaceViewRun {
    bool done;
    bool added;
    bool placed;
    bool screenSetUp; // the renderer's screen view was set up this frame
    int32_t viewKind;
    bool interfacePass; // the frame's view list holds pass 50 on the screen view
    int32_t anchorOnMain;
    float anchorNdc[2]; // the shrine's anchor through the main view
    float iconNdc[3];   // the icon's matrix through the screen view
    float iconScale;    // its matrix's scale
    bool shownCaptured, goneCaptured;
};
InterfaceViewRun g_run{};
UIMarkerElement* g_element = nullptr;
int32_t g_frames = 0;
const uint64_t kKey = StringHash64NoCase("ICN_ShrineIcon");

// The captures: 0 none asked, 1 the icon's asked, 2 the icon removed and frames counted, 3 the
// second asked.
int32_t g_capture = 0;
int32_t g_goneFrames = 0;
char g_shownPath[512];
char g_gonePath[512];

void RemoveTheEntry() {
    if (g_element != nullptr && UIMarkerElement_FindEntry(g_element, kKey) != nullptr)
        UIMarkerElement_RemoveEntries(g_element, kKey, true);
    g_element = nullptr;
}

void GiveBack() {
    RemoveTheEntry();
    g_run.done = true;
}

// After the measured frame: the present with the icon, then one without it.
void Capture() {
    switch (g_capture) {
    case 1:
        if (!DxPresentCaptureWritten()) return;
        g_run.shownCaptured = true;
        RemoveTheEntry();
        g_capture = 2;
        return;
    case 2:
        if (++g_goneFrames < kFramesGone) return;
        DxGetRenderThread().WaitAllPresented();
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_gonePath);
        g_capture = 3;
        return;
    case 3:
        if (!DxPresentCaptureWritten()) return;
        g_run.goneCaptured = true;
        DxSetPresentCapture(0, nullptr);
        g_run.done = true;
        return;
    default:
        return;
    }
}

void Measure(const UIMarkerEntry& entry, goGameObject* shrine) {
    const renView* screen = renGetFixedView(kRenViewScreen);
    g_run.screenSetUp = screen->setUp != 0;
    g_run.viewKind = screen->viewKind;
    for (int32_t i = 0; i < renFrameViewCount(); ++i) {
        const renFrameView* view = renGetFrameView(i);
        if (view != nullptr && view->passId == static_cast<uint32_t>(kInterfacePass) &&
            renFrameViewRecord(*view) == screen)
            g_run.interfacePass = true;
    }
    const Vec4 drawn = Mat44_Transform(entry.iconObject->transform.local.r[3], screen->projection);
    const float w = Vec4_GetW(drawn);
    g_run.iconNdc[0] = Vec4_GetX(drawn) / w;
    g_run.iconNdc[1] = Vec4_GetY(drawn) / w;
    g_run.iconNdc[2] = Vec4_GetZ(drawn) / w;
    g_run.iconScale = Vec4_GetX(entry.iconObject->transform.local.r[0]);
    Mat44 world;
    shrine->transform.GetWorldMatrix(&world);
    const float anchor[4] = {Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]) + 1.5f, Vec4_GetZ(world.r[3]),
                             1.0f};
    g_run.anchorOnMain = CameraServices_ProjectToMainView(anchor, g_run.anchorNdc);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_capture > 0) {
        if (apptest::FramesOfTurn(kTurn) + 2 >= kFramesOfTheTurn) return GiveBack();
        return Capture();
    }
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    if (g_element == nullptr) {
        g_element = shrine != nullptr ? Marker_FindForGameObject(shrine) : nullptr;
        UIMarkerEntry* entry =
            g_element != nullptr ? UIMarkerElement_AddEntry(g_element, kKey, 0, kMPIconNoButton) : nullptr;
        g_run.added = entry != nullptr && entry->iconObject != nullptr;
        if (!g_run.added) return GiveBack();
        g_frames = 0;
        return;
    }
    UIMarkerEntry* entry = UIMarkerElement_FindEntry(g_element, kKey);
    if (entry == nullptr || shrine == nullptr || entry->iconObject == nullptr) return GiveBack();
    ++g_frames;
    // A frame past the placement, so that this frame's render set-up has seen the view.
    if (entry->onScreenVisible == 0 || entry->placement[3] != 1.0f || g_frames < 2) {
        if (g_frames >= 30) GiveBack();
        return;
    }
    g_run.placed = true;
    Measure(*entry, shrine);
    DxGetRenderThread().WaitAllPresented();
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_shownPath);
    g_capture = 1;
}

struct PictureSize {
    int width, height;
};

void PutPicture(apptest::SampleRecord& record, const char* name, const char* path) {
    PictureSize size{};
    int channels = 0;
    unsigned char* pixels = stbi_load(path, &size.width, &size.height, &channels, 4);
    record.Put(std::string(name) + " size", size);
    record.PutArray(name, pixels, pixels != nullptr ? size_t(size.width) * size_t(size.height) * 4 : 0);
    stbi_image_free(pixels);
}

// The pixels of a window of the picture around (x, y) (fractions, y down) whose channels are all
// at least `least`, and the window's pixel count.
struct Window {
    int near, pixels;
};
Window WhiteAround(const std::vector<unsigned char>& rgba, PictureSize size, float x, float y, int half,
                   int least) {
    Window w{0, 0};
    const int cx = static_cast<int>(x * static_cast<float>(size.width));
    const int cy = static_cast<int>(y * static_cast<float>(size.height));
    for (int j = cy - half; j <= cy + half; ++j)
        for (int i = cx - half; i <= cx + half; ++i) {
            if (i < 0 || j < 0 || i >= size.width || j >= size.height) continue;
            const unsigned char* p = &rgba[(size_t(j) * size_t(size.width) + size_t(i)) * 4];
            ++w.pixels;
            if (p[0] >= least && p[1] >= least && p[2] >= least) ++w.near;
        }
    return w;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "interface view", kTurn,
     [] {
         g_run = InterfaceViewRun{};
         g_element = nullptr;
         g_frames = 0;
         g_capture = 0;
         g_goneFrames = 0;
         std::snprintf(g_shownPath, sizeof g_shownPath, "%s/interface_icon_shown.png",
                       apptest::QuietRunSaveDir());
         std::snprintf(g_gonePath, sizeof g_gonePath, "%s/interface_icon_gone.png",
                       apptest::QuietRunSaveDir());
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) GiveBack();
         if (g_capture > 0) DxSetPresentCapture(0, nullptr);
         record.Put("interface view.run", g_run);
         PutPicture(record, "interface view.shown", g_shownPath);
         PutPicture(record, "interface view.gone", g_gonePath);
     }});

TEST(InterfaceViewBoot, TheInterfaceCamerasScreenViewDrawsTheShrinesIconOverTheShrine) {
    WYRM_SAMPLE_RUN(record, "level");
    const InterfaceViewRun run = record.Get<InterfaceViewRun>("interface view.run");
    ASSERT_TRUE(run.added) << "\"ICN_ShrineIcon\" on \"GO_Shrine\" with its icon object";
    ASSERT_TRUE(run.placed) << "placed on screen by the frame's pass";
    EXPECT_TRUE(run.screenSetUp) << "\"UICam\" gives the renderer its screen view";
    EXPECT_EQ(run.viewKind, 2);
    EXPECT_TRUE(run.interfacePass) << "the frame draws the interface pass through it";
    ASSERT_EQ(run.anchorOnMain, 1) << "the shrine's anchor is in the main view";
    EXPECT_NEAR(run.iconNdc[0], run.anchorNdc[0], 0.01f);
    EXPECT_NEAR(run.iconNdc[1], run.anchorNdc[1], 0.01f);
    EXPECT_GE(run.iconNdc[2], 0.0f);
    EXPECT_LE(run.iconNdc[2], 1.0f);
}

// The captured presents: where the icon projects, the one with the entry shows the icon's white
// quad over the level; the one after its removal shows the level there again.
TEST(InterfaceViewBoot, TheCapturedFrameShowsTheShrinesIconWhereItsMarkerProjects) {
    WYRM_SAMPLE_RUN(record, "level");
    const InterfaceViewRun run = record.Get<InterfaceViewRun>("interface view.run");
    ASSERT_TRUE(run.placed);
    ASSERT_TRUE(run.shownCaptured) << "the present with the icon was captured";
    ASSERT_TRUE(run.goneCaptured) << "the present after its removal was captured";
    const PictureSize shownSize = record.Get<PictureSize>("interface view.shown size");
    const PictureSize goneSize = record.Get<PictureSize>("interface view.gone size");
    const std::vector<unsigned char> shown = record.Array<unsigned char>("interface view.shown");
    const std::vector<unsigned char> gone = record.Array<unsigned char>("interface view.gone");
    ASSERT_FALSE(shown.empty());
    ASSERT_FALSE(gone.empty());
    ASSERT_EQ(shownSize.width, goneSize.width);
    ASSERT_EQ(shownSize.height, goneSize.height);
    const float x = 0.5f * (run.iconNdc[0] + 1.0f), y = 0.5f * (1.0f - run.iconNdc[1]);
    // The quad is 0.12 units on a side, the screen 2 units wide: at least 6 pixels on the frame's
    // width of 160, so a 3 x 3 window at its centre lies inside it.
    const Window withIcon = WhiteAround(shown, shownSize, x, y, 1, 245);
    const Window without = WhiteAround(gone, goneSize, x, y, 1, 245);
    EXPECT_EQ(withIcon.near, withIcon.pixels) << "the icon's pixels at " << x << ", " << y;
    EXPECT_EQ(without.near, 0) << "the level at " << x << ", " << y << " once the icon is gone";
    // Its extent: a square of 0.06 of the frame's width times the icon's scale, centred there.
    const float side = 0.06f * run.iconScale * static_cast<float>(shownSize.width);
    const int half = static_cast<int>(side) + 2;
    const Window around = WhiteAround(shown, shownSize, x, y, half, 245);
    const Window aroundGone = WhiteAround(gone, goneSize, x, y, half, 245);
    const int covered = around.near - aroundGone.near;
    std::printf("interface icon: %d pixels for a %.1f-pixel side at %.3f, %.3f\n", covered, side, x, y);
    EXPECT_GE(static_cast<float>(covered), 0.7f * side * side) << "the icon covers a square of " << side;
    EXPECT_LE(static_cast<float>(covered), 1.4f * side * side);
}

} // namespace
} // namespace interface_view_boot
