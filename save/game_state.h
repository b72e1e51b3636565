// The game state a save carries in its 112-byte block (play time, idle flags, the upgrades,
// beaten, trophies and New Game Plus flags, 99 script flags), the difficulty with its names and
// what changing it does, the New Game Plus unlock, and the new-game reset. The values the game
// flow already keeps (its extras, trophies and New Game Plus bytes, the play-time clock, the
// available-message list) are reached through the binding app installs; unbound, the game
// state keeps its own. Main thread.
//
//   uint8_t block[kGameStateBlockSize];
//   GameState_Write(block);   // into the main section
//   GameState_Read(block, sizeof block);
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kGameStateBlockSize = 112;
constexpr int32_t kIdleFlagCount = 7;
/// Idle flag 6 is never written: blocks this program writes read it back as 0.
constexpr uint8_t kIdleFlagsWrittenMask = 0x3F;
constexpr int32_t kGameStateExtraCount = 99;
constexpr int32_t kGameStateTextIdCount = 100;

enum eDifficulty : int16_t {
    kDifficultyEasy = 0,
    kDifficultyNormal = 1,
    kDifficultyHard = 2,
    kDifficultyVeryHard = 3,
};
constexpr int32_t kDifficultyCount = 4;
/// The localised names are texts 3604 to 3607.
constexpr int32_t kDifficultyFirstText = 3604;
constexpr size_t kDifficultyNameSize = 64;

constexpr const char* kNewGamePlusQuest = "Quest_ReturnHome_Parent";
constexpr uint8_t kNewGamePlusQuestState = 4;
constexpr const char* kNewGamePlusUiFunction = "EVT_NewGamePlusMessage";

/// The game flow's own fields and clock (app binds them). Null members: the game state's own.
struct GameStateBinding {
    int32_t* extras; // kGameStateExtraCount
    uint8_t* trophiesActive;
    uint8_t* newGamePlus;
    int32_t* textIds; // kGameStateTextIdCount
    int32_t* textIdCount;
    uint32_t (*playTime)();
    void (*setPlayTime)(uint32_t seconds);
    /// The new-game reset's part in the game flow: its two menu flags and the menu's frame count.
    void (*resetFlowFlags)();
};
void GameState_Bind(const GameStateBinding& binding);

/// What the game state asks of others; null members answer none (app installs its seams).
struct GameStateServices {
    /// The tuning record of a difficulty in the game's tuning tables; null when none.
    const void* (*difficultyTuning)(int32_t difficulty);
    /// Every live creature of both creature lists re-applies the difficulty tuning, the
    /// previous difficulty's record removed first.
    void (*reapplyDifficulty)(const void* previousTuning);
    /// A localised text; false (the text unchanged) when the id has none.
    bool (*lookupText)(int32_t id, char* text, size_t size);
    /// A global function of the user interface's Lua state.
    void (*callUiGlobal)(const char* name);
};
void GameState_SetServices(const GameStateServices& services);

/// The values only the game state keeps.
struct GameStateValues {
    uint8_t idle[kIdleFlagCount];
    uint8_t anyIdle; // the OR of the seven
    uint8_t upgradesAllowed;
    uint8_t gameBeaten;
    /// Set from byte 9 of a loaded block; clear for saves made before it existed.
    uint8_t converted;
};
GameStateValues& GameState_Values();

/// Fills the block; answers 112.
uint32_t GameState_Write(uint8_t out[kGameStateBlockSize]);
/// Applies a block: play time only when a save is being loaded (a checkpoint restart keeps the
/// running one). False, nothing applied, for a block shorter than 112 bytes.
bool GameState_Read(const uint8_t* block, uint32_t length);
/// The 99 extras cleared; trophies on, not beaten, no New Game Plus, autosave on, upgrades
/// allowed; the game flow's menu flags cleared. Also the quit to the menu.
void GameState_ResetForNewGame();
/// The same after clearing the text-id list and taking a first settings snapshot.
void GameState_ResetForNewGameAndSettings();

// Idle flags.
void IdleFlags_Set(int32_t index, bool value);
void IdleFlags_ClearAll();
/// Bits 0-6.
void IdleFlags_SetMask(uint32_t mask);
/// Bits 0-5.
uint32_t IdleFlags_GetMask();

// Difficulty.
int32_t Difficulty_Get();
/// Nothing when it equals the current one.
void Difficulty_Set(int32_t value);
void Difficulty_SetFromByte(const uint8_t* value);
/// The low byte; answers 1.
uint32_t Difficulty_WriteByte(uint8_t* out);
/// The four display names from texts 3604-3607, English where a text is missing.
void Difficulty_LoadNames();
/// "?" outside 0-3.
const char* Difficulty_Name(int32_t value);

/// The highest beaten difficulty from bits 0-3 of the preference flags; -1 when none.
int32_t Profile_GetDifficultyBeaten();

// New Game Plus.
/// The available and cinematic-skip preference flags, a preferences save, the UI's
/// "EVT_NewGamePlusMessage", the sampled "NewGamePlusUnlocked" event.
void NewGamePlus_Unlock();
/// Unlocks once "Quest_ReturnHome_Parent" is in state 4, unless it is available already.
void NewGamePlus_CheckUnlock();

/// Fills the text-id list with the ids in [first, first + count) that have a text (-1 always
/// counts), at most 100; answers how many.
int32_t TextIds_CollectValid(int32_t first, int32_t count);

/// Tests: every value and the difficulty back to their start, the binding and services dropped.
void GameState_Reset();
