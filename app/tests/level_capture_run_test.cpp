// The running sample game's level state (the shared run "level", app/tests/sample_run.h): in the
// run's seventh turn, three of its objects are changed
// (one hidden through the engine's visibility service, one moved, one faded), the level's state
// is captured (the moved one is put back within the frame), and the GOState items its save slot made, with
// its presence and breakable items, come back unchanged from the level's full block through the bit stream.
#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/level_capture.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/visibility.h"
#include "core/memory/frame_stack.h"
#include "core/reflection/half_float.h"
#include "core/system/save_bit_stream.h"
#include "core/text/hash_id_tree.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "save/go_state_capture.h"
#include "save/object_respawn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace level_capture_run {
namespace {

// What an item holds, kept beside the pools (items are destroyed as the block is written).
struct Held {
    uint64_t key;
    uint32_t bindingGuid[4];
    uint16_t hiddenKinds;
    uint8_t opacity;
    uint32_t objectFlags;
    uint8_t visibility;
    CompactTransform transform;
    int32_t animMode;

    static Held Of(const GOState_SaveListItem& item) {
        Held h{
            item.key,       {},           item.hiddenKinds, item.opacity, item.objectFlags, item.visibility,
            item.transform, item.animMode};
        std::memcpy(h.bindingGuid, item.bindingGuid, sizeof h.bindingGuid);
        return h;
    }
    bool operator==(const Held& o) const {
        return key == o.key && std::memcmp(bindingGuid, o.bindingGuid, sizeof bindingGuid) == 0 &&
               hiddenKinds == o.hiddenKinds && opacity == o.opacity && objectFlags == o.objectFlags &&
               visibility == o.visibility && std::memcmp(&transform, &o.transform, sizeof transform) == 0 &&
               animMode == o.animMode;
    }
};

struct CaptureRun {
    bool done = false;
    int32_t candidates = 0;
    int32_t foundByIdentity = 0; // of the candidates
    uint64_t keys[3] = {};
    // Fixed arrays: what the run's heaps hold at its end counts as a leak.
    Held captured[64]; // GOState_CaptureLevel's items, in list order
    uint32_t capturedCount = 0;
    Held readBack[64]; // the same read from the level's full block
    uint32_t blockItems = 0;
    bool blockRead = false;
    bool binaryBack = false;
    bool breakableBack = false;
    bool breakableBits[3] = {};
    bool ascending = true;
    Held moved{};
    float movedX = 0.0f;
    // A prop spawned from a pool, captured, written, read back and spawned again.
    bool spawned = false;
    bool propCaptured = false;
    bool itemBack = false;
    bool respawned = false;
    bool noNumberRefused = false;
    bool sameTemplate = false;
    int32_t slotBefore = -1;
    int32_t slotAfter = -2;
    float placed[3] = {};
    float respawnedAt[3] = {};
    uint64_t ownerKey = 0;
};
CaptureRun g_run;

int32_t SampleSlot() {
    for (uint32_t i = 0; i < kLevelSaveSlotCount; ++i) {
        const LevelSaveSlot* slot = LevelSaveSlot_Get(i);
        auto* level = static_cast<wadContext*>(slot->levelContext);
        if (level != nullptr && std::strcmp(level->name, "Zez100_Uzazi") == 0) return int32_t(i);
    }
    return -1;
}

/// Objects of the level its package placed from a template, in a level pool.
std::vector<goGameObject*> Placed(wadContext* level) {
    std::vector<goGameObject*> found;
    for (HashIdNode* n = HashIdTree_First(&level->objectsByPath); n != HashIdTree_Nil();
         n = HashIdTree_Next(n)) {
        auto* object = static_cast<goGameObject*>(n->value);
        const goInstanceRecord* instance = goRecord_AsInstance(object->parameters);
        if ((object->saveWordA & kGoSaveCaptured) != 0 && instance != nullptr &&
            instance->templateRecord != nullptr && object->poolId >= kGoSaveFirstLevelPool &&
            object->Parent() == nullptr)
            found.push_back(object);
    }
    return found;
}

void SpawnCaptureAndRespawn(wadContext* level) {
    wadServer_Get()->PushContext(level);
    const auto* stand = static_cast<const svrClientParm*>(wadLookupByName("TPL_Stand"));
    if (stand != nullptr) (void)goSpawnPool_Reserve(goSpawnPoolSet_Of(level, true), stand, 2);
    goGameObject* prop = stand != nullptr ? goSpawnPool_Spawn(stand) : nullptr;
    wadServer_Get()->PopContext();
    g_run.spawned = prop != nullptr;
    if (prop == nullptr) return;
    prop->transform.local.r[3] = Vec4_Set(3.0f, 0.5f, 7.0f, 1.0f);
    prop->transform.node.Touch();
    goSpawnRequest request{0, 17};
    (void)GameObjectPool_Register(prop, level->wadId, &request);
    g_run.slotBefore = prop->slotIndex;
    Mat44 world;
    prop->transform.GetWorldMatrix(&world);
    g_run.placed[0] = Vec4_GetX(world.r[3]);
    g_run.placed[1] = Vec4_GetY(world.r[3]);
    g_run.placed[2] = Vec4_GetZ(world.r[3]);

    Object_SaveListItem* item = Object_SaveListItem_Capture(prop, 4, 0xA11CEu);
    g_run.propCaptured = item != nullptr;
    // The pool may hand the same object back: it must not keep the placement by chance.
    prop->transform.local.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    prop->transform.node.Touch();
    goGameObject_Release(prop);
    if (item == nullptr) return;
    uint8_t bytes[256] = {};
    SaveBitWriter out(bytes, sizeof bytes);
    const bool written = item->WriteBits(out);
    SaveItems_Release(item);
    auto* back = new Object_SaveListItem;
    if (back == nullptr) return;
    SaveBitReader in(bytes, sizeof bytes);
    g_run.itemBack = written && back->ReadBits(in);

    // A saved place that is no number brings nothing back.
    const float x = back->transform.x;
    back->transform.x = std::numeric_limits<float>::quiet_NaN();
    uint64_t key = 0;
    goGameObject* nowhere = back->Respawn(level, &key);
    g_run.noNumberRefused = nowhere == nullptr;
    if (nowhere != nullptr) goGameObject_Release(nowhere);
    back->transform.x = x;

    goGameObject* again = back->Respawn(level, &g_run.ownerKey);
    SaveItems_Release(back);
    g_run.respawned = again != nullptr;
    if (again == nullptr) return;
    g_run.sameTemplate = goRecord_TemplateOf(again->parameters) == goRecord_TemplateOf(stand);
    g_run.slotAfter = again->slotIndex;
    again->transform.GetWorldMatrix(&world);
    g_run.respawnedAt[0] = Vec4_GetX(world.r[3]);
    g_run.respawnedAt[1] = Vec4_GetY(world.r[3]);
    g_run.respawnedAt[2] = Vec4_GetZ(world.r[3]);
    goGameObject_Release(again);
}

// Where the moved object stood, to put it back: the run's later turns stand creatures on it (the
// physics floor, as the path order falls), and its fixed body follows it.
struct Moved {
    goGameObject* object = nullptr;
    Vec4 from = Vec4_Zero();
};
Moved g_moved;

void PutBack() {
    if (g_moved.object != nullptr) {
        g_moved.object->transform.local.r[3] = g_moved.from;
        g_moved.object->transform.node.Touch();
    }
    g_moved = Moved{};
}

void Capture() {
    const int32_t index = SampleSlot();
    if (index < 0) return;
    LevelSaveSlot* slot = LevelSaveSlot_Get(uint32_t(index));
    std::vector<goGameObject*> objects = Placed(static_cast<wadContext*>(slot->levelContext));
    g_run.candidates = int32_t(objects.size());
    for (goGameObject* object : objects)
        if (SaveIdentity_FindObject(slot->levelContext, SaveIdentity_OfObject(object)) == object)
            ++g_run.foundByIdentity;
    if (objects.size() < 3) return;

    Go_SetVisible(objects[0], false, true, 0);
    goGameObject* moved = objects[1];
    g_moved = {moved, moved->transform.local.r[3]};
    moved->transform.local.r[3] = Vec4_Set(12.5f, 1.0f, -4.0f, 1.0f);
    moved->transform.node.Touch();
    GoSave_MarkChanged(moved, kGoSaveAspectPlacement, 0);
    goGameObject* faded = objects[2];
    faded->factors[0] = HalfFromFloat(0.5f);
    GoSave_MarkChanged(faded, 1, 0);
    for (int i = 0; i < 3; ++i) g_run.keys[i] = SaveIdentity_OfObject(objects[size_t(i)]);
    // The kept lists ride along: a presence item and a broken, hidden breakable.
    ASSERT_TRUE(Binary_Set(&slot->binaryList, objects[2], false));
    BreakableSaveState breakable{0xB4EA4AB1Eu, kBreakableLiveState, kBreakableBroken | kBreakableHidden, 0,
                                 false};
    Breakable_SaveListItem::Sync(slot, &breakable);

    {
        tb::ScopedStandardBookmarkAllocator arena;
        slot->captureArena = &arena;
        GOState_CaptureLevel(slot);
        slot->captureArena = nullptr;
    }
    uint64_t last = 0;
    slot->goStateList.ForEach([&](SaveListItem* item) {
        const auto* state = static_cast<const GOState_SaveListItem*>(item);
        g_run.ascending = g_run.ascending && state->key >= last;
        last = state->key;
        if (g_run.capturedCount < std::size(g_run.captured))
            g_run.captured[g_run.capturedCount++] = Held::Of(*state);
        if (state->key == g_run.keys[1]) {
            g_run.moved = Held::Of(*state);
            g_run.movedX = state->transform.x;
        }
    });

    // The level capture takes the objects again and writes its full block; the block's lists
    // are read back into a slot no level uses.
    ASSERT_TRUE(LevelState_Capture(index, false));
    const WadLevelRecord& record = StreamState().levels[slot->recordIndex];
    const SaveSpan& span = record.saved[kWadSavedFull];
    if (span.start == nullptr || span.count < 2) return;
    uint16_t bytes = 0;
    std::memcpy(&bytes, span.start, sizeof bytes);
    LevelSaveSlot* spare = nullptr;
    for (uint32_t i = kLevelSaveSlotCount; i-- > 0 && spare == nullptr;)
        if (LevelSaveSlot_Get(i)->levelContext == nullptr) spare = LevelSaveSlot_Get(i);
    ASSERT_NE(spare, nullptr);
    SaveBitReader in(span.start + 2, bytes);
    g_run.blockRead = LevelState_ReadSlot(spare, in);
    g_run.blockItems = SaveList_Count(&spare->goStateList);
    uint32_t at = 0;
    spare->goStateList.ForEach([&](SaveListItem* item) {
        if (at < std::size(g_run.readBack))
            g_run.readBack[at++] = Held::Of(*static_cast<GOState_SaveListItem*>(item));
    });
    g_run.binaryBack =
        SaveList_Count(&spare->binaryList) == 1 && Binary_Find(&spare->binaryList, g_run.keys[2]);
    g_run.breakableBack = Breakable_GetFlags(spare, breakable.key, &g_run.breakableBits[0],
                                             &g_run.breakableBits[1], &g_run.breakableBits[2]);
    LevelSaveSlot_Reset(spare);
    SpawnCaptureAndRespawn(static_cast<wadContext*>(slot->levelContext));
}

void Drive(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0)
        return;
    if (GameFlow_State().levelStarted == 0) return;
    g_run.done = true;
    Capture();
    PutBack(); // in the same frame, before the physics step moves the floor's body
}

// It hides, moves and fades objects of the level; the moved one goes back within its frame.
constexpr int kTurn = 7;
constexpr uint32_t kFramesOfTheTurn = 200; // once the level is up, at most

const bool kJoined =
    apptest::JoinSampleRun({"level", "level capture", kTurn, [] { g_run = CaptureRun{}; }, &Drive,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
                            [](apptest::SampleRecord& record) { record.Put("level capture.run", g_run); }});

TEST(LevelCaptureRun, TheSampleLevelsChangedObjectsComeBackFromItsSaveSlotsBlock) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    // The checks below read what the run recorded.
    g_run = record.Get<CaptureRun>("level capture.run");
    ASSERT_TRUE(g_run.done) << "the level came up";
    ASSERT_GE(g_run.candidates, 3) << "the sample level places objects from templates";
    EXPECT_EQ(g_run.foundByIdentity, g_run.candidates) << "each is found again by its identity";
    ASSERT_GE(g_run.capturedCount, 3u);
    EXPECT_TRUE(g_run.ascending) << "items follow ascending identity hash";
    for (uint64_t key : g_run.keys) {
        bool found = false;
        for (uint32_t i = 0; i < g_run.capturedCount; ++i) found = found || g_run.captured[i].key == key;
        EXPECT_TRUE(found) << std::hex << key;
    }
    for (uint32_t i = 0; i < g_run.capturedCount; ++i) {
        const Held& h = g_run.captured[i];
        if (h.key == g_run.keys[0]) EXPECT_EQ(h.visibility, kGoSaveHidden) << "hidden";
        if (h.key == g_run.keys[2]) EXPECT_EQ(h.opacity, 127) << "faded";
    }
    EXPECT_EQ(g_run.moved.transform.valid, 1) << "moved: its placement is saved";
    EXPECT_EQ(g_run.movedX, 12.5f);
    EXPECT_EQ(g_run.moved.objectFlags, kGoSaveAspectPlacement);

    ASSERT_TRUE(g_run.blockRead) << "the full block reads back";
    EXPECT_TRUE(g_run.binaryBack);
    EXPECT_TRUE(g_run.breakableBack);
    EXPECT_TRUE(g_run.breakableBits[0] && !g_run.breakableBits[1] && g_run.breakableBits[2])
        << "broken, hidden";
    ASSERT_EQ(g_run.blockItems, g_run.capturedCount);
    for (uint32_t i = 0; i < g_run.capturedCount; ++i)
        EXPECT_TRUE(g_run.readBack[i] == g_run.captured[i]) << "item " << i << " comes back unchanged";

    ASSERT_TRUE(g_run.spawned) << "the level's prop template spawns from its pool";
    ASSERT_TRUE(g_run.propCaptured) << "the spawned prop is captured into an Object item";
    ASSERT_TRUE(g_run.itemBack) << "the item reads back from its bit form";
    ASSERT_TRUE(g_run.respawned) << "the item spawns the prop again";
    EXPECT_TRUE(g_run.noNumberRefused) << "a saved place that is no number spawns nothing";
    EXPECT_TRUE(g_run.sameTemplate);
    EXPECT_EQ(g_run.slotBefore, 17);
    EXPECT_EQ(g_run.slotAfter, g_run.slotBefore) << "registered in its saved slot";
    EXPECT_EQ(g_run.ownerKey, 0xA11CEu);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g_run.respawnedAt[i], g_run.placed[i], 1e-3f) << "axis " << i;
}

} // namespace
} // namespace level_capture_run
