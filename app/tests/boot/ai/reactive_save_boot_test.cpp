// A reactive creature's state through its level's capture in the running game (the shared run
// "level", app/tests/sample_run.h): a "Reactive" client on a free pooled prop makes its passive
// controller on first connect, which links it to the level's reactive save item. Moved and hidden
// with remember, the creature is captured with the level; the item read back from the level's
// full block holds its placement and health. The controller's removal unlinks the item, and a new
// "Reactive" client on the same prop finds the saved record on its first connect: its creature
// takes the saved placement back.
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/level_capture.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/vec4.h"
#include "core/system/save_bit_stream.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/hfsm_machines.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "save/level_save_slot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace reactive_save_boot {
namespace {

constexpr int kTurn = 113;
constexpr uint32_t kFramesOfTheTurn = 30;

struct ReactiveSaveRun {
    bool made;         // the first client made its controller on first connect
    bool linked;       // the level's reactive item of the prop links that controller
    float health;      // the creature's health as made
    float savedX;      // where it was moved before the capture (its local x)
    bool captured;     // the level capture ran
    bool hiddenAfter;  // still hidden, with remember, after the capture
    int32_t spanCount; // the full block's span and its byte count
    int32_t blockBytes;
    bool blockRead;      // the block's reactive list read into a spare slot
    bool itemInBlock;    // with the prop's reactive item, loaded
    int32_t blockHealth; // its record's health
    float blockX;        // its record's placement
    bool blockHash;      // its record names the creature data
    bool unlinked;       // the controller's removal left the live item without a link
    bool remade;         // the second client made a controller on first connect
    float restoredX;     // its creature's saved placement
    bool relinked;       // the live item links the new controller
    int32_t items;       // the prop's items in the live list (reused, not added)
    bool done;
};
ReactiveSaveRun g_run{};

goGameObject* g_prop = nullptr;
bhvrClient* g_client = nullptr;
bool g_started = false;

int32_t SampleSlot() {
    for (uint32_t i = 0; i < kLevelSaveSlotCount; ++i) {
        auto* level = static_cast<wadContext*>(LevelSaveSlot_Get(i)->levelContext);
        if (level != nullptr && std::strcmp(level->name, "Zez100_Uzazi") == 0) return int32_t(i);
    }
    return -1;
}

// A "Reactive" client for the sample's passive creature, activated at once: its controller.
goReactiveController* MakeClient(wadContext* level) {
    alignas(16) uint8_t instance[HFSM_Reactive::kSpawnRecordSize] = {};
    const uint64_t data = StringHash64NoCase("CRT_Critter");
    std::memcpy(instance, &data, sizeof data);
    svrContextBase* behaviours = bhvrServer_PackageContext(level);
    if (behaviours == nullptr) return nullptr;
    {
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(g_prop->ServerId())) (void)server->Activate(g_prop);
    }
    {
        goPackageScope scope(level);
        g_client = bhvrContext_CreateNamedClient(behaviours, "Reactive", instance, g_prop);
    }
    auto* machine =
        g_client != nullptr ? static_cast<HFSM_Reactive::hfsmReactive*>(g_client->machine) : nullptr;
    if (machine == nullptr) return nullptr;
    {
        goPackageScope scope(level);
        svrImmediateScope immediate;
        (void)bhvrServer_Get()->Activate(g_client);
    }
    return machine->reactive;
}

int32_t ItemsOfProp(LevelSaveSlot* slot) {
    int32_t count = 0;
    slot->reactiveList.ForEach([&](SaveListItem* item) {
        if (uint16_t(static_cast<Reactive_SaveListItem*>(item)->spawnId) == uint16_t(g_prop->slotIndex))
            ++count;
    });
    return count;
}

void ReadBlockBack(LevelSaveSlot* slot) {
    const WadLevelRecord& record = StreamState().levels[slot->recordIndex];
    const SaveSpan& span = record.saved[kWadSavedFull];
    g_run.spanCount = span.start != nullptr ? int32_t(span.count) : -1;
    if (span.start == nullptr || span.count < 2) return;
    uint16_t bytes = 0;
    std::memcpy(&bytes, span.start, sizeof bytes);
    g_run.blockBytes = bytes;
    LevelSaveSlot* spare = nullptr;
    for (uint32_t i = kLevelSaveSlotCount; i-- > 0 && spare == nullptr;)
        if (LevelSaveSlot_Get(i)->levelContext == nullptr) spare = LevelSaveSlot_Get(i);
    if (spare == nullptr) return;
    // The lists come first in the block; the later sections (the live waves') are the level's own
    // and do not read into a slot no level uses, so only the lists' part is asked of the read.
    SaveBitReader in(span.start + 2, bytes);
    (void)LevelState_ReadSlot(spare, in);
    g_run.blockRead = SaveList_Count(&spare->reactiveList) > 0;
    if (const Reactive_SaveListItem* item = Reactive_Find(spare, g_prop->slotIndex)) {
        g_run.itemInBlock = item->loaded != 0;
        g_run.blockHealth = item->creatureState.soldierValue;
        g_run.blockHash = item->creatureState.templateHash == StringHash64NoCase("CRT_Critter");
        g_run.blockX = item->creatureState.placement.transform.x;
    }
    LevelSaveSlot_Reset(spare);
}

void End() {
    apptest::EndBehaviourClient(g_client);
    if (g_prop != nullptr) apptest::DeactivateNow(g_prop);
    g_run.done = true;
}

// The prop's item goes with the check: later captures do not carry it.
void ForgetItem() {
    LevelSaveSlot* slot = g_prop != nullptr ? LevelSaveSlot_OfObject(g_prop) : nullptr;
    while (Reactive_SaveListItem* item = slot != nullptr ? Reactive_Find(slot, g_prop->slotIndex) : nullptr) {
        slot->reactiveList.Unlink(item);
        SaveItems_Release(item);
    }
    g_prop = nullptr;
}

void Run(wadContext* level) {
    const int32_t index = SampleSlot();
    LevelSaveSlot* slot = LevelSaveSlot_OfObject(g_prop);
    if (index < 0 || slot != LevelSaveSlot_Get(uint32_t(index))) return;
    goReactiveController* first = MakeClient(level);
    g_run.made = first != nullptr && first->creature != nullptr;
    if (!g_run.made) return;
    const Reactive_SaveListItem* item = Reactive_Find(slot, g_prop->slotIndex);
    g_run.linked = item != nullptr && item->controller == first;
    g_run.health = first->creature->GetHealth();
    Vec4& at = first->creature->localTransform.r[3];
    at = Vec4_Add(at, Vec4_Set(2.5f, 0.0f, 0.0f, 0.0f));
    g_run.savedX = Vec4_GetX(at);
    first->SetHidden(true, true);

    g_run.captured = LevelState_Capture(index, false);
    g_run.hiddenAfter = first->IsHidden() && (first->GetFlags() & kReactiveFlagHiddenRemember) != 0 &&
                        (first->creature->stateWord & kCreatureStateHidden) != 0;
    ReadBlockBack(slot);

    apptest::EndBehaviourClient(g_client);
    item = Reactive_Find(slot, g_prop->slotIndex);
    g_run.unlinked = item != nullptr && item->controller == nullptr;

    goReactiveController* second = MakeClient(level);
    g_run.remade = second != nullptr && second->creature != nullptr;
    if (g_run.remade) g_run.restoredX = second->creature->savedState.transform.x;
    item = Reactive_Find(slot, g_prop->slotIndex);
    g_run.relinked = item != nullptr && second != nullptr && item->controller == second;
    g_run.items = ItemsOfProp(slot);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || g_started || !apptest::AtTheLevelsFrame(list, step)) return;
    g_started = true;
    wadContext* level = apptest::SampleLevel();
    g_prop = level != nullptr ? apptest::SampleFreeProp(level) : nullptr;
    if (g_prop != nullptr) Run(level);
    End();
    ForgetItem();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "reactive save", kTurn,
     [] {
         g_run = ReactiveSaveRun{};
         g_started = false;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done && g_started) End();
         ForgetItem();
         record.Put("reactive_save.run", g_run);
     }});

TEST(ReactiveSaveBoot, AReactiveCreaturesStateGoesThroughItsLevelsCaptureAndBackOnTheNextFirstConnect) {
    WYRM_SAMPLE_RUN(record, "level");
    const ReactiveSaveRun run = record.Get<ReactiveSaveRun>("reactive_save.run");
    ASSERT_TRUE(run.made) << "a passive controller for \"CRT_Critter\" on a free prop";
    EXPECT_TRUE(run.linked) << "the first connect links the controller to its level's reactive item";
    ASSERT_TRUE(run.captured);
    EXPECT_TRUE(run.hiddenAfter) << "shown for the save, hidden again after it";
    ASSERT_TRUE(run.blockRead) << "span " << run.spanCount << ", " << run.blockBytes << " bytes";
    EXPECT_TRUE(run.itemInBlock) << "the capture filled the item and the full block carries it";
    EXPECT_EQ(run.blockHealth, int32_t(std::lround(run.health))) << "its health, not -1 (no creature)";
    EXPECT_FLOAT_EQ(run.blockX, run.savedX) << "where it stood";
    EXPECT_TRUE(run.blockHash) << "the record names the creature data it was made from";
    EXPECT_TRUE(run.unlinked) << "the removed controller is no longer linked";
    ASSERT_TRUE(run.remade);
    EXPECT_FLOAT_EQ(run.restoredX, run.savedX) << "the saved record was restored onto the new creature";
    EXPECT_TRUE(run.relinked);
    EXPECT_EQ(run.items, 1) << "the item is reused";
}

} // namespace
} // namespace reactive_save_boot
