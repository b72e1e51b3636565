// Saved-state records of creatures: a fuzzed 92-byte record read into a fixture soldier and
// placed from (ReadSavedState, PlaceFromSavedState, WriteSavedState), with collision modes 0-31,
// anchors that name a live object, one that was released, or none, placement links of any kind
// and joint-visibility indices in and out of the data context's sets (clang with libFuzzer only).
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/fuzz/go_fuzz_records.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"

#include <cstring>

namespace {

constexpr int32_t kAnchorPool = 7;

goInstanceRecord Record(const char* name) { return GoFuzz_InstanceRecord(name); }

goInstanceRecord g_anchorRecord;
goInstanceRecord g_goneRecord;
goGameObject* g_anchor = nullptr;
uint16_t g_liveSlot = 0;
uint16_t g_goneSlot = 0;

void Setup() {
    GoFuzz_Start();
    GameObjectPool_CreateWithId(kAnchorPool);
    g_anchorRecord = Record("Anchor");
    g_goneRecord = Record("Gone");
    g_anchor = new goGameObject(reinterpret_cast<const svrClientParm*>(&g_anchorRecord), nullptr, nullptr);
    GameObjectPool_Register(g_anchor, kAnchorPool, nullptr);
    g_liveSlot = uint16_t(g_anchor->slotIndex);
    // An object registered and released again: its slot names nothing.
    auto* gone = new goGameObject(reinterpret_cast<const svrClientParm*>(&g_goneRecord), nullptr, nullptr);
    GameObjectPool_Register(gone, kAnchorPool, nullptr);
    g_goneSlot = uint16_t(gone->slotIndex);
    GameObjectPool_Unregister(gone);
    delete gone;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    if (size < sizeof(SoldierSavedState) + 1) return 0;
    SoldierSavedState record;
    std::memcpy(&record, data, sizeof record);
    const uint8_t control = data[sizeof record];
    // The anchor: the live object, the released one, an absent pool, or the input's own bytes.
    switch (control & 3) {
    case 0:
        record.anchorPool = kAnchorPool;
        record.anchorIndex = g_liveSlot;
        record.anchorArray = 1;
        break;
    case 1:
        record.anchorPool = kAnchorPool;
        record.anchorIndex = g_goneSlot;
        record.anchorArray = 1;
        break;
    case 2:
        record.anchorPool = 0xFFFF;
        break;
    default:
        break;
    }
    CreatureGameFlow& flow = CreatureGameFlow_Get();
    flow.restoreFlags[0] = (control & 4) != 0 ? 1 : 0;
    flow.playerStartSet = (control & 8) != 0;

    const goInstanceRecord parm = Record("CRT");
    goGameObject object(reinterpret_cast<const svrClientParm*>(&parm), nullptr, nullptr);
    alignas(goSoldier) static unsigned char block[sizeof(goSoldier)];
    auto* soldier = new (block) goSoldier(&object, nullptr);
    soldier->ReadSavedState(record);
    soldier->PlaceFromSavedState(soldier->savedState);
    SoldierSavedState written;
    soldier->WriteSavedState(&written);
    if ((control & 16) != 0) soldier->ClearPlacementRequest();
    soldier->ReadSavedState(written);
    soldier->PlaceFromSavedState(soldier->savedState);
    goBody_Destroy(soldier, kGoDestroyInPlace);
    return 0;
}
