/*
 * Packs play time, idle flags, progress flags and script extras into one fixed save block and
 * applies such a block back; it also holds the current difficulty and unlocks New Game Plus.
 * Values live in the game flow's fields where a pointer is bound and in g_own otherwise. That
 * choice is made afresh on each access, so a bind moves no values across. Difficulty is not part
 * of the block: it travels through its own one-byte functions.
 */
#include "save/game_state.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/quests/quest_manager.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/telemetry/settings_snapshot.h"
#include "platform/telemetry/telemetry_events.h"
#include "save/save_game.h"

#include <cstdio>
#include <cstring>

namespace {

// The fields the game flow does not keep, and stand-ins for those it does while unbound.
struct OwnFields {
    int32_t extras[kGameStateExtraCount];
    uint8_t trophiesActive = 1;
    uint8_t newGamePlus;
    int32_t textIds[kGameStateTextIdCount];
    int32_t textIdCount;
    uint32_t playTime;
};

OwnFields g_own{};
GameStateValues g_values{};
GameStateBinding g_binding{};
GameStateServices g_services{};
int16_t g_difficulty = kDifficultyEasy;

constexpr const char* kEnglishDifficultyNames[kDifficultyCount] = {"Easy", "Normal", "Hard", "Very Hard"};
char g_difficultyNames[kDifficultyCount][kDifficultyNameSize] = {"Easy", "Normal", "Hard", "Very Hard"};

int32_t* Extras() {
    return g_binding.extras != nullptr ? g_binding.extras : g_own.extras;
}
uint8_t& TrophiesActive() {
    return g_binding.trophiesActive != nullptr ? *g_binding.trophiesActive : g_own.trophiesActive;
}
uint8_t& NewGamePlusFlag() {
    return g_binding.newGamePlus != nullptr ? *g_binding.newGamePlus : g_own.newGamePlus;
}
uint32_t PlayTime() {
    return g_binding.playTime != nullptr ? g_binding.playTime() : g_own.playTime;
}
void SetPlayTime(uint32_t seconds) {
    if (g_binding.setPlayTime != nullptr)
        g_binding.setPlayTime(seconds);
    else
        g_own.playTime = seconds;
}

// Rebuilt from every flag, since clearing one says nothing of the rest: with flags 0 and 2 set,
// clearing 0 must leave anyIdle at 1.
void RecomputeAnyIdle() {
    g_values.anyIdle = 0;
    for (uint8_t flag : g_values.idle) g_values.anyIdle |= flag;
}

const void* DifficultyTuning(int32_t difficulty) {
    return g_services.difficultyTuning != nullptr ? g_services.difficultyTuning(difficulty) : nullptr;
}

} // namespace

void GameState_Bind(const GameStateBinding& binding) {
    g_binding = binding;
}

void GameState_SetServices(const GameStateServices& services) {
    g_services = services;
}

GameStateValues& GameState_Values() {
    return g_values;
}

// Layout: bytes 0-3 play time, 4 the idle mask, 5-8 single flags, 9 a constant 1, 10-108 the
// extras; the memset leaves 109-111 zero. GameState_Read uses the same offsets, so the two must
// change together.
uint32_t GameState_Write(uint8_t out[kGameStateBlockSize]) {
    std::memset(out, 0, kGameStateBlockSize);
    const uint32_t seconds = PlayTime();
    std::memcpy(out, &seconds, sizeof seconds);
    out[4] = static_cast<uint8_t>(IdleFlags_GetMask());
    out[5] = g_values.upgradesAllowed;
    out[6] = g_values.gameBeaten;
    out[7] = TrophiesActive();
    out[8] = NewGamePlusFlag();
    out[9] = 1;
    const int32_t* extras = Extras();
    // Each 32-bit extra keeps only its low byte: 300 is written as 44, and -1 comes back from
    // GameState_Read as 255.
    for (int32_t i = 0; i < kGameStateExtraCount; ++i) out[10 + i] = static_cast<uint8_t>(extras[i]);
    return kGameStateBlockSize;
}

// The length check comes before any write, so a refused block leaves no half-applied state. A
// longer block is accepted and its tail ignored.
bool GameState_Read(const uint8_t* block, uint32_t length) {
    if (block == nullptr || length < kGameStateBlockSize) {
        tb::DebugPrintf("GameState_Read: a block of %u bytes, not %u; the game state stays\n", length,
                        kGameStateBlockSize);
        return false;
    }
    IdleFlags_SetMask(block[4]);
    if (SaveGame_LoadedFromSave()) {
        uint32_t seconds;
        std::memcpy(&seconds, block, sizeof seconds);
        SetPlayTime(seconds);
    }
    g_values.upgradesAllowed = block[5] != 0 ? 1 : 0;
    TrophiesActive() = block[7] != 0 ? 1 : 0;
    g_values.gameBeaten = block[6] != 0 ? 1 : 0;
    NewGamePlusFlag() = block[8] != 0 ? 1 : 0;
    g_values.converted = block[9];
    int32_t* extras = Extras();
    for (int32_t i = 0; i < kGameStateExtraCount; ++i) extras[i] = block[10 + i];
    return true;
}

void GameState_ResetForNewGame() {
    std::memset(Extras(), 0, sizeof(int32_t) * kGameStateExtraCount);
    TrophiesActive() = 1;
    g_values.gameBeaten = 0;
    NewGamePlusFlag() = 0;
    SaveGame_EnableAutoSave(true);
    if (g_binding.resetFlowFlags != nullptr) g_binding.resetFlowFlags();
    g_values.upgradesAllowed = 1;
}

void GameState_ResetForNewGameAndSettings() {
    // The bound list is cleared only when both its pointers are set, so ids and their count are
    // zeroed in the same place.
    if (g_binding.textIds != nullptr && g_binding.textIdCount != nullptr) {
        std::memset(g_binding.textIds, 0, sizeof(int32_t) * kGameStateTextIdCount);
        *g_binding.textIdCount = 0;
    } else {
        std::memset(g_own.textIds, 0, sizeof g_own.textIds);
        g_own.textIdCount = 0;
    }
    Settings_SnapshotInitial();
    GameState_ResetForNewGame();
}

// Idle flags.

void IdleFlags_Set(int32_t index, bool value) {
    if (index < 0 || index >= kIdleFlagCount) return;
    g_values.idle[index] = value ? 1 : 0;
    RecomputeAnyIdle();
}

void IdleFlags_ClearAll() {
    std::memset(g_values.idle, 0, sizeof g_values.idle);
    g_values.anyIdle = 0;
}

void IdleFlags_SetMask(uint32_t mask) {
    // 0x45 sets flags 0, 2 and 6 and clears the other four; IdleFlags_GetMask then answers 0x05,
    // because bit 6 is masked off.
    for (int32_t i = 0; i < kIdleFlagCount; ++i) g_values.idle[i] = (mask >> i) & 1;
    RecomputeAnyIdle();
}

uint32_t IdleFlags_GetMask() {
    uint32_t mask = 0;
    for (int32_t i = 0; i < kIdleFlagCount; ++i) mask |= uint32_t(g_values.idle[i] != 0) << i;
    return mask & kIdleFlagsWrittenMask;
}

// Difficulty.

int32_t Difficulty_Get() {
    return g_difficulty;
}

void Difficulty_Set(int32_t value) {
    // Narrowed before the comparison, so the test sees the value that would be stored: 65536
    // becomes 0 and counts as Easy.
    const int16_t next = static_cast<int16_t>(value);
    if (next == g_difficulty) return;
    // The old tuning is looked up while g_difficulty still names the old level. The new level is
    // stored before the callback, so code that asks Difficulty_Get during the re-apply sees the
    // new one.
    const void* previous = DifficultyTuning(g_difficulty);
    g_difficulty = next;
    if (g_services.reapplyDifficulty != nullptr) g_services.reapplyDifficulty(previous);
}

void Difficulty_SetFromByte(const uint8_t* value) {
    if (value != nullptr) Difficulty_Set(*value);
}

uint32_t Difficulty_WriteByte(uint8_t* out) {
    *out = static_cast<uint8_t>(g_difficulty);
    return 1;
}

void Difficulty_LoadNames() {
    for (int32_t i = 0; i < kDifficultyCount; ++i) {
        char text[kDifficultyNameSize];
        if (g_services.lookupText != nullptr &&
            g_services.lookupText(kDifficultyFirstText + i, text, sizeof text)) {
            text[sizeof text - 1] = '\0';
            std::memcpy(g_difficultyNames[i], text, sizeof text);
        } else {
            std::snprintf(g_difficultyNames[i], kDifficultyNameSize, "%s", kEnglishDifficultyNames[i]);
        }
    }
}

const char* Difficulty_Name(int32_t value) {
    return value >= 0 && value < kDifficultyCount ? g_difficultyNames[value] : "?";
}

int32_t Profile_GetDifficultyBeaten() {
    const uint64_t bits = Options_Live().progressFlags;
    // Searches from the top, as each bit stands alone: flags 0b0101 answer 2, though bit 1 is
    // clear.
    for (int32_t difficulty = kDifficultyCount - 1; difficulty >= 0; --difficulty)
        if ((bits >> difficulty) & 1) return difficulty;
    return -1;
}

// New Game Plus.

void NewGamePlus_Unlock() {
    OptionsLive& options = Options_Live();
    options.newGamePlus = true;
    options.cineSkip = true;
    SaveData_RequestOptionsSave();
    if (g_services.callUiGlobal != nullptr) g_services.callUiGlobal(kNewGamePlusUiFunction);
    Telemetry_NewGamePlusUnlocked();
}

void NewGamePlus_CheckUnlock() {
    static const uint64_t kQuest = StringHash64NoCase(kNewGamePlusQuest);
    // Once NewGamePlus_Unlock has set this flag, further checks stop here, so the message and
    // event are not repeated while the quest stays in its state.
    if (Options_Live().newGamePlus) return;
    const Quest* quest = QuestManager::Instance().Find(kQuest);
    if (quest != nullptr && quest->state == kNewGamePlusQuestState) NewGamePlus_Unlock();
}

int32_t TextIds_CollectValid(int32_t first, int32_t count) {
    int32_t* ids = g_binding.textIds != nullptr ? g_binding.textIds : g_own.textIds;
    int32_t* used = g_binding.textIdCount != nullptr ? g_binding.textIdCount : &g_own.textIdCount;
    int32_t n = 0;
    // Counted in 64 bits so that first + count cannot overflow. A zero or negative count gives an
    // empty list. With first -1, count 3 and a text only for id 1, the list is -1, 1 and the
    // answer 2; entries past it keep their old contents.
    for (int64_t id = first; id < int64_t(first) + count && n < kGameStateTextIdCount; ++id) {
        char text[8];
        const bool exists = id == -1 || (g_services.lookupText != nullptr &&
                                         g_services.lookupText(static_cast<int32_t>(id), text, sizeof text));
        if (exists) ids[n++] = static_cast<int32_t>(id);
    }
    *used = n;
    return n;
}

// Drops the binding without writing through it, so the game flow's own fields keep their values.
void GameState_Reset() {
    g_own = OwnFields{};
    g_values = GameStateValues{};
    g_binding = GameStateBinding{};
    g_services = GameStateServices{};
    g_difficulty = kDifficultyEasy;
    for (int32_t i = 0; i < kDifficultyCount; ++i)
        std::snprintf(g_difficultyNames[i], kDifficultyNameSize, "%s", kEnglishDifficultyNames[i]);
}
