/*
 * Keeps the unlocked flags and progress counters of the achievements in one static state, and
 * answers table and stage queries about pickups through hooks. Progress calls end in
 * Trophy_Unlock, which sets the flag and passes store ids on; Trophy_SyncStep goes the other way
 * and copies the store's states into the flags, once after each Trophies_Reset. The pickup queries
 * hold no data of their own: they turn a row into a record, ask the hook and fall back to a fixed
 * value when a hook or record is absent.
 */
#include "cinematics/trophies.h"

#include "core/system/debug_output.h"
#include "gameobjects/go_pool.h"
#include "platform/store/achievements.h"
#include "platform/store/store.h"
#include "resources/wad_context.h"

namespace {

// Ids below kStoreTrophyCount index AchievementTable() directly, both when unlocking and when
// syncing, so the two counts have to agree.
static_assert(kStoreTrophyCount == kAchievementCount);

// A progress entry is either a counter or a set of bits, depending on the function that writes it.
// Use only one of the two for an id: an increment on bits 0 and 1 (3) would give 4, which reads as
// bit 2 alone.
struct TrophyState {
    uint8_t unlocked[kTrophyCount];
    uint16_t progress[kTrophyCount];
    bool syncDone;
};
constinit TrophyState g_trophies{};

bool ValidId(int32_t id) {
    return id >= 0 && id < kTrophyCount;
}

bool StoreStatesIn() {
    const vnTrophies::CSteamAchievements& store = Store_Object();
    return store.appId != 0 && store.statsReceived;
}

// Reports the seam when the pickup hooks aren't there but still returns the table, so callers must
// test each hook they use.
const CineNeighbourHooks& Pickups() {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.pickupCount == nullptr) CineSeam(eCineSeam::kPickups);
    return n;
}

/// The pickup record of a row of table 2; -1 without one.
int32_t PickupRecord(int32_t row) {
    const CineNeighbourHooks& n = Pickups();
    if (row < 0 || n.pickupRecordOfRow == nullptr) return -1;
    return n.pickupRecordOfRow(row);
}

/// The attributes of a stage of a row's pickup; null for a stage of -1 or past the last.
const PickupStageAttribute* StageAttributes(int32_t row, int32_t stage, int32_t* count) {
    *count = 0;
    const CineNeighbourHooks& n = Pickups();
    const int32_t record = PickupRecord(row);
    if (record < 0 || n.pickupStageCount == nullptr || n.pickupStageAttributes == nullptr) return nullptr;
    if (stage < 0 || stage >= n.pickupStageCount(record)) return nullptr;
    const PickupStageAttribute* attributes = n.pickupStageAttributes(record, stage, count);
    // A count of 0 goes with a null result, so loops up to the count never touch the null pointer.
    if (attributes == nullptr || *count < 0) *count = 0;
    return attributes;
}

} // namespace

void Trophy_Unlock(int32_t id) {
    // The check for a flag already set keeps repeated unlocks from reaching the store again.
    if (!Cine_AchievementsEnabled() || !ValidId(id) || g_trophies.unlocked[id] != 0) return;
    g_trophies.unlocked[id] = 1;
    // Ids 37-49 are the game's own; the store hears of the others once its states are in.
    if (id >= kStoreTrophyCount || !StoreStatesIn()) return;
    // Marks the store's record achieved, sets it in the store, stores the statistics and
    // unlocks the summary when the set is complete.
    Store_SetAchievementEntry(&AchievementTable()[id]);
}

void Trophy_SetProgressBit(int32_t id, int32_t bit, int32_t count) {
    if (!Cine_AchievementsEnabled() || !ValidId(id)) return;
    if (bit < 0 || bit >= 16 || count < 1 || count > 16) {
        tb::DebugPrintf("Trophy: progress bit %d of %d refused for achievement %d\n", bit, count, id);
        return;
    }
    uint16_t& progress = g_trophies.progress[id];
    progress = static_cast<uint16_t>(progress | (1u << bit));
    // Bits 0, 1 and 2 give 7, and 7 + 1 equals 1 << 3. The sum is done in 32 bits so that a count
    // of 16 works too: 65535 + 1 is 65536 rather than 0.
    if (int32_t{progress} + 1 == (1 << count)) Trophy_Unlock(id);
}

void Trophy_IncrementProgress(int32_t id, int32_t target) {
    if (!Cine_AchievementsEnabled() || !ValidId(id)) return;
    uint16_t& progress = g_trophies.progress[id];
    progress = static_cast<uint16_t>(progress + 1);
    // Tests for equality, so the unlock is tried on the call that reaches the target and not on
    // those after it, though the counter keeps rising.
    if (int32_t{progress} == target) Trophy_Unlock(id);
}

bool Trophy_IsUnlocked(int32_t id) {
    return ValidId(id) && g_trophies.unlocked[id] != 0;
}

void Trophy_SyncStep() {
    if (g_trophies.syncDone || !StoreStatesIn()) return;
    const AchievementEntry* table = AchievementTable();
    // The id test comes first because the store's table ends at kStoreTrophyCount; ids from there
    // on get 0 without a read.
    for (int32_t id = 0; id < kTrophyCount; ++id)
        g_trophies.unlocked[id] = id < kStoreTrophyCount && table[id].achieved ? 1 : 0;
    g_trophies.syncDone = true;
}

bool Trophy_SyncDone() {
    return g_trophies.syncDone;
}

// Leaves the unlocked flags as they are; the next sync overwrites them.
void Trophies_Reset() {
    for (uint16_t& p : g_trophies.progress) p = 0;
    g_trophies.syncDone = false;
}

// Hands out the live array, so writes through it take effect directly and don't check for an
// unlock.
uint16_t* Trophy_Progress() {
    return g_trophies.progress;
}

void Trophies_ClearUnlocked() {
    for (uint8_t& u : g_trophies.unlocked) u = 0;
}

int32_t DataTable_Count(int32_t table) {
    const CineNeighbourHooks& n = Pickups();
    if (table == kDataTablePickups) return n.pickupCount != nullptr ? n.pickupCount() : 0;
    if (table == kDataTablePickupSlots) return n.pickupSlotCount != nullptr ? n.pickupSlotCount() : 0;
    return 0;
}

// Two different failure values: 0 for another table or a negative argument, -1 for a row without a
// record or when the column hook is absent.
int32_t DataTable_Int(int32_t table, int32_t row, int32_t column) {
    if (table != kDataTablePickups || row < 0 || column < 0) return 0;
    const CineNeighbourHooks& n = Pickups();
    const int32_t record = PickupRecord(row);
    if (record < 0 || n.pickupColumn == nullptr) return -1;
    return n.pickupColumn(record, column);
}

const char* DataTable_String(int32_t table, int32_t row, int32_t column) {
    if (row < 0 || column < 0 || column != 1) return nullptr;
    const CineNeighbourHooks& n = Pickups();
    if (table == kDataTablePickups) {
        const int32_t record = PickupRecord(row);
        return record >= 0 && n.pickupName != nullptr ? n.pickupName(record) : nullptr;
    }
    if (table != kDataTablePickupSlots) return nullptr;
    const char* name = n.pickupSlotName != nullptr ? n.pickupSlotName(row) : nullptr;
    return name != nullptr ? name : "Unnamed";
}

// Looks nothing up: the table's name is only tested for null.
int32_t DataTable_NamedIntDefault(const char* table, int32_t row, int32_t column) {
    return table != nullptr && row >= 0 && column >= 0 ? -1 : 0;
}

int32_t DataTable_NamedIntArrayDefault(const char* table, int32_t row, int32_t column, int32_t index) {
    return table != nullptr && row >= 0 && column >= 0 && index >= 0 ? -1 : 0;
}

int32_t PickupStage_FromXp(int32_t row, int32_t xp) {
    const CineNeighbourHooks& n = Pickups();
    const int32_t record = PickupRecord(row);
    if (record < 0 || n.pickupStageCount == nullptr || n.pickupStageAttributes == nullptr) return 0;
    const int32_t stages = n.pickupStageCount(record);
    for (int32_t stage = 0; stage < stages; ++stage) {
        const PickupStageAttribute* threshold = PickupStage_FindAttribute(row, stage, 4);
        // With thresholds 0, 100 and 250, an xp of 120 stops at stage 2 and gives 1, exactly 100
        // also gives 1, and 300 runs through to the last stage, 2. Stages without a threshold are
        // passed over. If the first threshold is already too high the result is -1, which the
        // stage queries accept as "no stage".
        if (threshold != nullptr && threshold->value > xp) return stage - 1;
    }
    return stages - 1;
}

const PickupStageAttribute* PickupStage_FindAttribute(int32_t row, int32_t stage, uint8_t kind) {
    int32_t count = 0;
    const PickupStageAttribute* attributes = StageAttributes(row, stage, &count);
    for (int32_t i = 0; i < count; ++i)
        if (attributes[i].kind == kind) return &attributes[i];
    return nullptr;
}

int32_t PickupStage_Value(int32_t row, int32_t stage, uint8_t kind) {
    const PickupStageAttribute* attribute = PickupStage_FindAttribute(row, stage, kind);
    return attribute != nullptr ? attribute->value : 0;
}

int32_t PickupStage_RefValue(int32_t row, int32_t stage, uint8_t kind) {
    const PickupStageAttribute* attribute = PickupStage_FindAttribute(row, stage, kind);
    const CineNeighbourHooks& n = CineNeighbours();
    if (attribute == nullptr || n.pickupFindIndexByHash == nullptr || n.pickupStoredValue == nullptr)
        return 0;
    // The kind serves twice: it picks the attribute whose hash names another pickup, then selects
    // which stored value of that pickup is returned.
    const int32_t referenced = n.pickupFindIndexByHash(attribute->pickupHash);
    return referenced >= 0 ? n.pickupStoredValue(referenced, kind) : 0;
}

bool Player_GetLevelPackageId(int32_t* out) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.playerObject == nullptr) CineSeam(eCineSeam::kPlayer);
    goGameObject* player = n.playerObject != nullptr ? n.playerObject() : nullptr;
    // True here leaves *out untouched, whereas a player without a package also gives true but
    // writes -1. A caller that reads the id after true needs to have set it beforehand.
    if (player == nullptr) return true;
    const wadContext* package = goGameObject_GetPackageContext(player);
    const int32_t id = package != nullptr ? package->wadId : -1;
    if (out != nullptr) *out = id;
    return id < 0;
}
