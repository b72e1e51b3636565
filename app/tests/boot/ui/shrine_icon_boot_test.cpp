// An icon over a level object in the running sample game (the shared run "level",
// app/tests/sample_run.h): "GO_Shrine"'s marker element is given an entry of the UI package's
// "ICN_ShrineIcon" (a `tMPIcon` whose icon object comes from the template "TPL_ShrineIcon", a pool
// of one). The frame's placement pass puts it on screen through the main view and writes the icon
// object's matrix; with the game camera turned so that the shrine is behind it, the entry becomes
// an edge arrow on the bottom edge. The camera is given back and the entry removed, which returns
// the icon object to its pool.
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "script/entity/entity_system.h"
#include "ui/ui_context.h"
#include "ui/ui_frame.h"
#include "ui/world/markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace shrine_icon_boot {
namespace {

constexpr int kTurn = 38;
constexpr uint32_t kFramesOfTheTurn = 90;
constexpr int32_t kSettleFrames = 4; // the fixed view reaches the main view within a frame or two

struct ShrineIconRun {
    bool done;
    bool element; // the shrine has a marker element
    bool added;
    bool iconObject;    // the entry's icon object was spawned from the template's pool
    bool secondRefused; // a second element entry of the key is the same entry
    int32_t freeEntriesWith;
    int32_t framesToPlace;
    uint8_t onAhead, arrowAhead;
    float ahead[4];
    float iconOrigin[3]; // the icon object's local matrix as the placement wrote it
    bool turned;
    uint8_t onBehind, arrowBehind;
    float behind[4];
    bool removed;
    int32_t freeEntriesAfter;
    bool poolBack; // the template's pool gives an object again
};
ShrineIconRun g_run{};
UIMarkerElement* g_element = nullptr;
int32_t g_frames = 0;
bool g_givenBack = false;
bool g_viewHeld = false;
const uint64_t kKey = StringHash64NoCase("ICN_ShrineIcon");

// The camera given back and the entry removed; the icon object's pool is tried at the next frame,
// once its deactivation has run.
void GiveBack() {
    if (g_viewHeld) CameraServices_ClearFixedView();
    g_viewHeld = false;
    if (g_element != nullptr && UIMarkerElement_FindEntry(g_element, kKey) != nullptr) {
        UIMarkerElement_RemoveEntries(g_element, kKey, true);
        g_run.removed = UIMarkerElement_FindEntry(g_element, kKey) == nullptr;
    }
    g_run.freeEntriesAfter = UI_FrameState().markerEntries.freeCount;
    g_element = nullptr;
    g_givenBack = true;
}

void CheckThePool() {
    if (goGameObject* again = UI_SpawnObject(StringHash64NoCase("TPL_ShrineIcon"))) {
        g_run.poolBack = true;
        UIObject_Release(again);
    }
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_givenBack) return CheckThePool();
    if (g_element == nullptr) {
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        g_element = shrine != nullptr ? Marker_FindForGameObject(shrine) : nullptr;
        g_run.element = g_element != nullptr;
        UIMarkerEntry* entry =
            g_element != nullptr ? UIMarkerElement_AddEntry(g_element, kKey, 0, kMPIconNoButton) : nullptr;
        g_run.added = entry != nullptr;
        if (entry == nullptr) {
            g_element = nullptr;
            g_run.done = true;
            return;
        }
        g_run.iconObject = entry->iconObject != nullptr;
        g_run.secondRefused = UIMarkerElement_AddEntry(g_element, kKey, 0, kMPIconNoButton) == entry;
        g_run.freeEntriesWith = UI_FrameState().markerEntries.freeCount;
        g_frames = 0;
        return;
    }
    UIMarkerEntry* entry = UIMarkerElement_FindEntry(g_element, kKey);
    if (entry == nullptr) return GiveBack();
    ++g_frames;
    if (!g_run.turned) {
        if (entry->placement[3] != 1.0f && g_frames < 30) return;
        g_run.framesToPlace = g_frames;
        g_run.onAhead = entry->onScreenVisible;
        g_run.arrowAhead = entry->arrowVisible;
        std::memcpy(g_run.ahead, entry->placement, sizeof g_run.ahead);
        if (entry->iconObject != nullptr) {
            const Mat44& local = entry->iconObject->transform.local;
            g_run.iconOrigin[0] = Vec4_GetX(local.r[3]);
            g_run.iconOrigin[1] = Vec4_GetY(local.r[3]);
            g_run.iconOrigin[2] = Vec4_GetZ(local.r[3]);
        }
        // Between the shrine (-4, 0, 20) and the overview camera, looking back towards it.
        const float eye[3] = {-4.0f, 2.0f, 12.0f}, at[3] = {-4.0f, 2.0f, 0.0f};
        g_run.turned = CameraServices_SetFixedView(eye, at);
        g_viewHeld = g_run.turned;
        g_frames = 0;
        if (!g_run.turned) GiveBack();
        return;
    }
    if (g_frames < kSettleFrames) return;
    g_run.onBehind = entry->onScreenVisible;
    g_run.arrowBehind = entry->arrowVisible;
    std::memcpy(g_run.behind, entry->placement, sizeof g_run.behind);
    GiveBack();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "shrine icon", kTurn,
     [] {
         g_run = ShrineIconRun{};
         g_element = nullptr;
         g_frames = 0;
         g_givenBack = false;
         g_viewHeld = false;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         // A turn cut short still gives the camera back and the entry up.
         if (!g_givenBack) GiveBack();
         record.Put("shrine icon.run", g_run);
     }});

TEST(ShrineIconBoot, TheShrinesIconIsPlacedOnScreenAndAsAnEdgeArrowWithTheShrineBehindTheCamera) {
    WYRM_SAMPLE_RUN(record, "level");
    const ShrineIconRun run = record.Get<ShrineIconRun>("shrine icon.run");
    ASSERT_TRUE(run.element) << "\"GO_Shrine\" has a marker element";
    ASSERT_TRUE(run.added) << "\"ICN_ShrineIcon\" found in \"WAD_R_UI\" with its icon template";
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.iconObject) << "spawned from \"TPL_ShrineIcon\"'s pool";
    EXPECT_TRUE(run.secondRefused) << "the key's existing entry is given back";
    EXPECT_LT(run.framesToPlace, 30) << "placed by the frame's pass";
    EXPECT_EQ(run.onAhead, 1);
    EXPECT_EQ(run.arrowAhead, 0) << "on screen: no arrow";
    EXPECT_LT(std::fabs(run.ahead[0]), 1.0f) << "inside the interface's width";
    EXPECT_LT(std::fabs(run.ahead[1]), 1.0f);
    EXPECT_GT(run.ahead[1], 0.0f) << "1.5 above the shrine, which stands in the picture's middle";
    EXPECT_EQ(run.ahead[3], 1.0f);
    EXPECT_FLOAT_EQ(run.iconOrigin[0], run.ahead[0]) << "the icon object carries the placement";
    EXPECT_FLOAT_EQ(run.iconOrigin[1], run.ahead[1]);
    ASSERT_TRUE(run.turned) << "the game camera's fixed view";
    EXPECT_EQ(run.onBehind, 1);
    EXPECT_EQ(run.arrowBehind, 1) << "off screen: the edge arrow";
    EXPECT_LT(run.behind[1], 0.0f) << "behind the camera counts as the bottom edge";
    EXPECT_TRUE(run.removed);
    EXPECT_EQ(run.freeEntriesAfter, run.freeEntriesWith + 1) << "the entry back in its pool";
    EXPECT_TRUE(run.poolBack) << "the icon object back in its template's pool";
}

} // namespace
} // namespace shrine_icon_boot
