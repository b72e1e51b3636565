// The interface camera in the running sample game (the shared run "level", app/tests/sample_run.h):
// camera set 2's "UICam" reaches the renderer as its screen view, whose frame adds the interface
// pass ("UIOrthoHUD", 50). "GO_Shrine"'s element is given the "ICN_ShrineIcon" entry; once the
// placement has put the icon object on screen, the screen view's projection takes the icon's matrix
// back to where the shrine's anchor (1.5 above it) falls in the main view, so what the interface
// pass draws at the icon stands over the shrine. The entry is removed afterwards.
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "script/entity/entity_system.h"
#include "ui/world/markers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kTurn = 79;
constexpr uint32_t kFramesOfTheTurn = 40;
constexpr int32_t kInterfacePass = 50;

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
};
InterfaceViewRun g_run{};
UIMarkerElement* g_element = nullptr;
int32_t g_frames = 0;
const uint64_t kKey = StringHash64NoCase("ICN_ShrineIcon");

void GiveBack() {
    if (g_element != nullptr && UIMarkerElement_FindEntry(g_element, kKey) != nullptr)
        UIMarkerElement_RemoveEntries(g_element, kKey, true);
    g_element = nullptr;
    g_run.done = true;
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
    Mat44 world;
    shrine->transform.GetWorldMatrix(&world);
    const float anchor[4] = {Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]) + 1.5f, Vec4_GetZ(world.r[3]),
                             1.0f};
    g_run.anchorOnMain = CameraServices_ProjectToMainView(anchor, g_run.anchorNdc);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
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
    GiveBack();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "interface view", kTurn,
     [] {
         g_run = InterfaceViewRun{};
         g_element = nullptr;
         g_frames = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) GiveBack();
         record.Put("interface view.run", g_run);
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

} // namespace
