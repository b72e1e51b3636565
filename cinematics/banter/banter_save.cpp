/*
 * Moves the banter memory, the story-time count and the game statistics between live state and
 * save buffers the caller provides. A save answers the bytes written and writes nothing when the
 * buffer is missing or too small; a load checks the block before changing anything, so a refused
 * block leaves the old state. The hook table steers two of the loads: a repair after the memory,
 * and whether the statistics come back whole.
 */
#include "cinematics/banter/banter_save.h"

#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_neighbours.h"
#include "core/system/debug_output.h"
#include "save/fact_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constinit BanterSaveHooks g_saveHooks{};
std::atomic<uint64_t> g_saveSeamCalls{0};
GameStats g_gameStats;

void SaveSeam() {
    g_saveSeamCalls.fetch_add(1, std::memory_order_relaxed);
}

bool SaveAsk(bool (*hook)()) {
    if (hook == nullptr) {
        SaveSeam();
        return false;
    }
    return hook();
}

// Copied byte-wise because the save buffer need not be aligned for a uint32_t; the byte order is
// the machine's own.
void SavePutU32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}
uint32_t SaveGetU32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

// The table is copied, so the caller's may go; null puts back an empty one.
void BanterSave_Install(const BanterSaveHooks* hooks) {
    g_saveHooks = hooks != nullptr ? *hooks : BanterSaveHooks{};
}

uint64_t BanterSave_SeamCalls() {
    return g_saveSeamCalls.load(std::memory_order_relaxed);
}

uint32_t BanterMemory_SaveSize() {
    return FactStore_GetList().count * kBanterMemoryFactBytes;
}

uint32_t BanterMemory_FactSize() {
    return kBanterMemoryFactBytes;
}

uint32_t BanterMemory_Save(uint8_t* destination, size_t capacity) {
    const auto& list = FactStore_GetList();
    const uint32_t bytes = list.count * kBanterMemoryFactBytes;
    // All or nothing: 3 facts need 72 bytes, and a capacity of 71 writes none. An empty list
    // answers 0 as well, so 0 alone does not show a failure.
    if (destination == nullptr || bytes > capacity) return 0;
    if (bytes > 0) std::memcpy(destination, list.items, bytes);
    return bytes;
}

bool BanterMemory_Load(const uint8_t* source, size_t bytes) {
    auto& list = FactStore_GetList();
    const size_t room = static_cast<size_t>(std::min(list.capacity, kBanterMemoryMaxFacts));
    // 48 bytes are two facts, 50 are refused. Zero bytes pass even with a null source and empty
    // the list.
    if (bytes % kBanterMemoryFactBytes != 0 || bytes / kBanterMemoryFactBytes > room ||
        (bytes > 0 && source == nullptr)) {
        tb::DebugPrintf("banter: a memory block of %zu bytes is ignored\n", bytes);
        return false;
    }
    if (bytes > 0) std::memcpy(list.items, source, bytes);
    list.count = static_cast<uint32_t>(bytes / kBanterMemoryFactBytes);
    // The hooks run once the loaded facts are in place, and their outcome does not change the
    // answer.
    if (SaveAsk(g_saveHooks.repairFlag)) {
        int32_t cine = 0;
        const BanterNeighbourHooks& neighbours = BanterNeighbours();
        if (neighbours.completedCineNumber != nullptr && neighbours.completedCineNumber(&cine)) {
            if (g_saveHooks.repairCheck == nullptr || g_saveHooks.repair == nullptr)
                SaveSeam();
            else if (g_saveHooks.repairCheck(cine))
                g_saveHooks.repair();
        }
    }
    return true;
}

void BanterMemory_Clear() {
    FactStore_GetList().Clear();
}

uint32_t StoryTime_Save(uint8_t* destination, size_t capacity) {
    if (destination == nullptr || capacity < 4) return 0;
    SavePutU32(destination, static_cast<uint32_t>(StoryTime_Count()));
    return 4;
}

bool StoryTime_Load(const uint8_t* source, size_t bytes) {
    if (source == nullptr || bytes < 4) {
        tb::DebugPrintf("banter: a story-time block of %zu bytes is ignored\n", bytes);
        return false;
    }
    StoryTime_SetCount(static_cast<int32_t>(SaveGetU32(source)));
    return true;
}

int32_t StoryTime_GetCount() {
    return StoryTime_Count();
}

GameStats& GameStats_Get() {
    return g_gameStats;
}

const int32_t* GameStats_Counters() {
    return g_gameStats.counters;
}

void GameStats_Add(int32_t index, int32_t amount) {
    if (index < 0 || index >= kGameStatsCount) return;
    // Added as unsigned so that overflow wraps, INT32_MAX + 1 giving INT32_MIN, where signed
    // addition would be undefined.
    g_gameStats.counters[index] = static_cast<int32_t>(static_cast<uint32_t>(g_gameStats.counters[index]) +
                                                       static_cast<uint32_t>(amount));
}

void GameStats_Clear() {
    g_gameStats = GameStats{};
}

uint32_t GameStats_Save(uint8_t* destination, size_t capacity) {
    if (destination == nullptr || capacity < kGameStatsBytes) return 0;
    SavePutU32(destination, kGameStatsVersion);
    for (int32_t k = 0; k < kGameStatsCount; ++k)
        SavePutU32(destination + 4 + 4 * k, static_cast<uint32_t>(g_gameStats.counters[k]));
    return kGameStatsBytes;
}

bool GameStats_Load(const uint8_t* source, size_t bytes) {
    if (source == nullptr || bytes < kGameStatsBytes) {
        tb::DebugPrintf("banter: a statistics block of %zu bytes is ignored\n", bytes);
        return false;
    }
    if (SaveGetU32(source) != kGameStatsVersion) return false;
    const bool full = SaveAsk(g_saveHooks.fullRestore);
    // A full restore takes all 27 and brings counter 1 back one higher, a saved 4 becoming 5. A
    // partial one leaves counters 0, 1 and 26 at their running values.
    for (int32_t k = 0; k < kGameStatsCount; ++k) {
        const auto saved = static_cast<int32_t>(SaveGetU32(source + 4 + 4 * k));
        if (full)
            g_gameStats.counters[k] =
                k == 1 ? static_cast<int32_t>(static_cast<uint32_t>(saved) + 1u) : saved;
        else if (GameStats::Kept(k))
            g_gameStats.counters[k] = saved;
    }
    return true;
}
