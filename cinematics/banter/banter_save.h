// The save game's three banter blocks: the banter memory (24-byte facts as they are in memory),
// the story-time count (one i32) and the game statistics (version 5, 27 counters). Loads read
// outside data: sizes are checked before anything is copied. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kBanterMemoryFactBytes = 24;
constexpr uint32_t kBanterMemoryMaxFacts = 400;
constexpr int32_t kGameStatsCount = 27;
constexpr uint32_t kGameStatsVersion = 5;
constexpr uint32_t kGameStatsBytes = 4 + 4 * kGameStatsCount; // 112

/// What loading asks of the save game (missing members are counted seams answering false).
struct BanterSaveHooks {
    bool (*repairFlag)();
    /// Whether the memory repair should run for the cinematic number.
    bool (*repairCheck)(int32_t completedCineNumber);
    void (*repair)();
    bool (*fullRestore)();
};
void BanterSave_Install(const BanterSaveHooks* hooks);
uint64_t BanterSave_SeamCalls();

uint32_t BanterMemory_SaveSize();
uint32_t BanterMemory_FactSize();
/// Copies count × 24 bytes (at most `capacity`); answers the bytes written.
uint32_t BanterMemory_Save(uint8_t* destination, size_t capacity);
/// Taken only when the size is a multiple of 24 and at most 400 facts; else ignored (logged).
bool BanterMemory_Load(const uint8_t* source, size_t bytes);
void BanterMemory_Clear();

uint32_t StoryTime_Save(uint8_t* destination, size_t capacity);
bool StoryTime_Load(const uint8_t* source, size_t bytes);
int32_t StoryTime_GetCount();

/// The 27 counters; counters 2-25 survive a partial restore.
struct GameStats {
    int32_t counters[kGameStatsCount] = {};
    static bool Kept(int32_t index) { return index >= 2 && index <= 25; }
};
GameStats& GameStats_Get();
/// The counters as the game flow's statistics hook reads them.
const int32_t* GameStats_Counters();
void GameStats_Add(int32_t index, int32_t amount);
void GameStats_Clear();
uint32_t GameStats_Save(uint8_t* destination, size_t capacity);
/// Ignored (false) when shorter than 112 bytes or of another version.
bool GameStats_Load(const uint8_t* source, size_t bytes);
