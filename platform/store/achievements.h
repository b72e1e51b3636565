// Achievements and rich presence. A local table of the 37 store achievements, refreshed from
// the store when the user's statistics arrive; the summary achievement (row 0) unlocks itself
// once rows 1-36 are all unlocked. Unlocks asked for before the statistics arrive are kept and
// sent when they do, so none is lost. Nothing reaches the store without a started store and
// received statistics. Main thread.
#pragma once

#include <cstdint>

constexpr int32_t kAchievementCount = 37;
constexpr uint32_t kAchievementNameSize = 128;
constexpr uint32_t kAchievementDescriptionSize = 256;
constexpr uint32_t kRichPresenceSize = 128;

struct AchievementEntry {
    int32_t id;
    const char* apiName; // "ACHIEVEMENT_ALL", "ACHIEVEMENT_1" ... "ACHIEVEMENT_36"
    char name[kAchievementNameSize];
    char description[kAchievementDescriptionSize];
    bool achieved;
    int32_t iconImage;
};

/// The table, 37 rows in id order.
AchievementEntry* AchievementTable();
/// Every row locked with its built-in texts, nothing pending (start and tests).
void Achievements_Reset();
/// Unlocks row 0 once rows 1-36 are all unlocked (only after the statistics arrived).
void Achievements_UnlockAllIfComplete();

/// The unlock rule for game code: ids 1-36 (row 0 is this module's). With the statistics in,
/// the row is unlocked, the store told and the statistics stored; before they arrive the id is
/// kept and unlocked when they do. False (nothing kept) for another id or without a store.
bool Store_UnlockAchievement(int32_t id);
/// The row's state once the statistics arrived; false before, and for ids outside 0-36.
bool Store_IsAchievementUnlocked(int32_t id);
/// Unlocks a row given directly (no id rule; nothing before the statistics arrive).
void Store_SetAchievementEntry(AchievementEntry* entry);

/// Sets the store's rich-presence display text to "#" + token (127 characters at most) under
/// "steam_display"; nothing before the statistics arrive.
void RichPresence_SetDisplay(const char* token);
