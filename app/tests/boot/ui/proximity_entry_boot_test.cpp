// The compass's proximity entry on a live marker element (the shared run "level",
// app/tests/sample_run.h): the compass's show, given "GO_Shrine" at its own place and the UI
// package's "ICN_ShrineIcon", puts that icon's entry on the shrine's element, its icon object from
// the template's pool of one, and leaves the shrine where it stands; the object's entry asked for
// again by key (Marker_SetEntryForObject) is that same entry; the compass's stop removes it, and
// the icon object is back in its pool a frame later.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/compass/compass_host.h"
#include "script/entity/entity_system.h"
#include "ui/ui_context.h"
#include "ui/ui_frame.h"
#include "ui/world/markers.h"

#include <gtest/gtest.h>

namespace proximity_entry_boot {
namespace {

constexpr int kTurn = 60;
constexpr uint32_t kFramesOfTheTurn = 20;

struct ProximityEntryRun {
    bool done;
    bool element;
    bool hooks; // the compass's show and stop are installed
    bool added;
    bool iconObject;
    bool unmoved; // the shrine's translation as it was
    bool sameEntryByObject;
    bool unknownAddsNothing;
    int32_t freeEntriesWith;
    bool removed;
    int32_t freeEntriesAfter;
    bool poolBack;
};
ProximityEntryRun g_run{};
bool g_stopped = false;
const uint64_t kKey = StringHash64NoCase("ICN_ShrineIcon");

void ShowAndStop() {
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    UIMarkerElement* element = shrine != nullptr ? Marker_FindForGameObject(shrine) : nullptr;
    g_run.element = element != nullptr;
    const CompassHost& host = Compass_Host();
    g_run.hooks = host.showProximityEffect != nullptr && host.stopProximityEffect != nullptr;
    if (element == nullptr || !g_run.hooks) {
        g_run.done = true;
        return;
    }
    const Vec4 before = shrine->transform.local.r[3];
    const float at[4] = {Vec4_GetX(before), Vec4_GetY(before), Vec4_GetZ(before), 1.0f};
    host.showProximityEffect(shrine, at, StringHash64NoCase("ICN_NoSuchIcon"));
    g_run.unknownAddsNothing =
        UIMarkerElement_FindEntry(element, StringHash64NoCase("ICN_NoSuchIcon")) == nullptr;
    host.showProximityEffect(shrine, at, kKey);
    UIMarkerEntry* entry = UIMarkerElement_FindEntry(element, kKey);
    g_run.added = entry != nullptr;
    g_run.iconObject = entry != nullptr && entry->iconObject != nullptr;
    const Vec4 after = shrine->transform.local.r[3];
    g_run.unmoved = Vec4_GetX(after) == at[0] && Vec4_GetY(after) == at[1] && Vec4_GetZ(after) == at[2];
    g_run.sameEntryByObject =
        entry != nullptr && Marker_SetEntryForObject(shrine, kKey, 0, kMPIconNoButton) == entry;
    g_run.freeEntriesWith = UI_FrameState().markerEntries.freeCount;
    host.stopProximityEffect(0);
    g_run.removed = UIMarkerElement_FindEntry(element, kKey) == nullptr;
    g_run.freeEntriesAfter = UI_FrameState().markerEntries.freeCount;
    g_stopped = true;
    if (!g_run.added) g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (!g_stopped) return ShowAndStop();
    // The released icon object's deactivation ran with the frame: its pool gives it again.
    if (goGameObject* again = UI_SpawnObject(StringHash64NoCase("TPL_ShrineIcon"))) {
        g_run.poolBack = true;
        UIObject_Release(again);
    }
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "proximity entry", kTurn,
     [] {
         g_run = ProximityEntryRun{};
         g_stopped = false;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         // A turn cut short still takes the entry off the shrine.
         if (!g_stopped && Compass_Host().stopProximityEffect != nullptr)
             Compass_Host().stopProximityEffect(0);
         record.Put("proximity entry.run", g_run);
     }});

TEST(ProximityEntryBoot, TheCompassesProximityEntryIsAddedOnALiveElementAndRemovedByItsStop) {
    WYRM_SAMPLE_RUN(record, "level");
    const ProximityEntryRun run = record.Get<ProximityEntryRun>("proximity entry.run");
    ASSERT_TRUE(run.element) << "\"GO_Shrine\" has a marker element";
    ASSERT_TRUE(run.hooks) << "the compass services are installed";
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.unknownAddsNothing) << "a key without a definition adds no entry";
    ASSERT_TRUE(run.added) << "\"ICN_ShrineIcon\" on the shrine's element";
    EXPECT_TRUE(run.iconObject) << "spawned from \"TPL_ShrineIcon\"'s pool";
    EXPECT_TRUE(run.unmoved) << "shown at the shrine's own place";
    EXPECT_TRUE(run.sameEntryByObject) << "the object's entry of the key is the one the show added";
    EXPECT_TRUE(run.removed) << "the stop removes the entry the show added";
    EXPECT_EQ(run.freeEntriesAfter, run.freeEntriesWith + 1) << "the entry back in its pool";
    EXPECT_TRUE(run.poolBack) << "the icon object back in its template's pool";
}

} // namespace
} // namespace proximity_entry_boot
