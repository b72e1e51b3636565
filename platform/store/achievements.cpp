/*
 * Keeps the achievement rows in one static table and passes unlocks to the Steam client through
 * the userStats pointer of Store_Object. The table gets its built-in texts on first use and is
 * overwritten by the statistics callback, which then sets statsReceived, sends the ids waiting in
 * g_pending and checks the summary row. Before that callback an unlock only sets a bit in
 * g_pending. Afterwards it marks the row, tells the client, stores the statistics and runs the
 * same summary check.
 */
#include "platform/store/achievements.h"

#include "platform/store/store.h"

#include <cstdio>
#include <cstring>

namespace {

// The position is the id, so the order must match the rows: index 0 is the summary, index 36 is
// "ACHIEVEMENT_36".
constexpr const char* kApiNames[kAchievementCount] = {
    "ACHIEVEMENT_ALL", "ACHIEVEMENT_1",  "ACHIEVEMENT_2",  "ACHIEVEMENT_3",  "ACHIEVEMENT_4",
    "ACHIEVEMENT_5",   "ACHIEVEMENT_6",  "ACHIEVEMENT_7",  "ACHIEVEMENT_8",  "ACHIEVEMENT_9",
    "ACHIEVEMENT_10",  "ACHIEVEMENT_11", "ACHIEVEMENT_12", "ACHIEVEMENT_13", "ACHIEVEMENT_14",
    "ACHIEVEMENT_15",  "ACHIEVEMENT_16", "ACHIEVEMENT_17", "ACHIEVEMENT_18", "ACHIEVEMENT_19",
    "ACHIEVEMENT_20",  "ACHIEVEMENT_21", "ACHIEVEMENT_22", "ACHIEVEMENT_23", "ACHIEVEMENT_24",
    "ACHIEVEMENT_25",  "ACHIEVEMENT_26", "ACHIEVEMENT_27", "ACHIEVEMENT_28", "ACHIEVEMENT_29",
    "ACHIEVEMENT_30",  "ACHIEVEMENT_31", "ACHIEVEMENT_32", "ACHIEVEMENT_33", "ACHIEVEMENT_34",
    "ACHIEVEMENT_35",  "ACHIEVEMENT_36"};

// Callers get pointers into this array. A reset rewrites the rows in place, so those pointers stay
// valid.
AchievementEntry g_table[kAchievementCount];
// Ids asked for before the statistics arrived, sent when they do.
constinit uint64_t g_pending = 0;
constinit bool g_tableReady = false;

// Cuts to size - 1 characters and always terminates: a 200-character name keeps 127. Null becomes
// an empty text.
void CopyCut(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// Until the first reset the rows have null API names, so access goes through here.
AchievementEntry* Table() {
    if (!g_tableReady) Achievements_Reset();
    return g_table;
}

bool StatsIn() {
    const vnTrophies::CSteamAchievements& store = Store_Object();
    return store.appId != 0 && store.statsReceived;
}

// Changes the row and the client's copy only. The caller must follow with StoreStats, which lets
// several unlocks share one store call.
void MarkAndSet(AchievementEntry& entry) {
    entry.achieved = true;
    entry.iconImage = 0;
    if (steam::ISteamUserStats* stats = Store_Object().userStats) stats->SetAchievement(entry.apiName);
}

void StoreStats() {
    if (steam::ISteamUserStats* stats = Store_Object().userStats) stats->StoreStats();
}

} // namespace

AchievementEntry* AchievementTable() {
    return Table();
}

// Writes g_table directly: Table() would call back into this function while g_tableReady is still
// false.
void Achievements_Reset() {
    for (int32_t id = 0; id < kAchievementCount; ++id) {
        AchievementEntry& entry = g_table[id];
        entry.id = id;
        entry.apiName = kApiNames[id];
        if (id == 0) {
            CopyCut(entry.name, sizeof entry.name, "Every Achievement");
            CopyCut(entry.description, sizeof entry.description, "Unlock every other achievement.");
        } else {
            std::snprintf(entry.name, sizeof entry.name, "Achievement %d", id);
            entry.description[0] = '\0';
        }
        entry.achieved = false;
        entry.iconImage = 0;
    }
    g_pending = 0;
    g_tableReady = true;
}

void vnTrophies::CSteamAchievements::OnUserStatsReceived(steam::UserStatsReceived_t* record) {
    // The game id is the application id widened with its sign.
    const uint64_t gameId = static_cast<uint64_t>(static_cast<int64_t>(appId));
    // A record for another game or with a failed result changes nothing, and the pending ids keep
    // waiting for a later one.
    if (userStats == nullptr || record->m_nGameID != gameId || record->m_eResult != steam::k_EResultOK)
        return;
    AchievementEntry* table = Table();
    for (int32_t id = 0; id < kAchievementCount; ++id) {
        AchievementEntry& entry = table[id];
        // Starts from the row's own state, which therefore stands if the client does not fill in
        // an answer.
        bool achieved = entry.achieved;
        userStats->GetAchievement(entry.apiName, &achieved);
        entry.achieved = achieved;
        CopyCut(entry.name, sizeof entry.name,
                userStats->GetAchievementDisplayAttribute(entry.apiName, "name"));
        CopyCut(entry.description, sizeof entry.description,
                userStats->GetAchievementDisplayAttribute(entry.apiName, "desc"));
    }
    // Must be set before the summary check at the end, which returns at once while StatsIn is
    // false.
    statsReceived = true;
    bool sent = false;
    for (int32_t id = 1; id < kAchievementCount; ++id) {
        // Id 5 is bit 0x20. Ids reach 36, so the shifted 1 has to be 64 bits wide. Rows the store
        // already reports as unlocked are not sent again.
        if ((g_pending & (uint64_t{1} << id)) == 0 || table[id].achieved) continue;
        MarkAndSet(table[id]);
        sent = true;
    }
    g_pending = 0;
    if (sent) StoreStats();
    Achievements_UnlockAllIfComplete();
}

void Achievements_UnlockAllIfComplete() {
    if (!StatsIn()) return;
    AchievementEntry* table = Table();
    // Once the summary row is unlocked, later unlocks stop here and do not send it again.
    if (table[0].achieved) return;
    for (int32_t id = 1; id < kAchievementCount; ++id)
        if (!table[id].achieved) return;
    MarkAndSet(table[0]);
    StoreStats();
}

bool Store_UnlockAchievement(int32_t id) {
    if (id < 1 || id >= kAchievementCount || Store_Object().appId == 0) return false;
    if (!StatsIn()) {
        // Fills the table first if needed, because that reset clears g_pending and would otherwise
        // wipe the bit set next when the table is first used.
        Table();
        g_pending |= uint64_t{1} << id;
        return true;
    }
    MarkAndSet(Table()[id]);
    StoreStats();
    Achievements_UnlockAllIfComplete();
    return true;
}

bool Store_IsAchievementUnlocked(int32_t id) {
    // The range test comes before the indexing, so an id outside the table is never used as an
    // index.
    return StatsIn() && id >= 0 && id < kAchievementCount && Table()[id].achieved;
}

void Store_SetAchievementEntry(AchievementEntry* entry) {
    if (entry == nullptr || !StatsIn()) return;
    // The summary check reads g_table, so only an entry that is one of its rows counts towards row
    // 0.
    MarkAndSet(*entry);
    StoreStats();
    Achievements_UnlockAllIfComplete();
}

void RichPresence_SetDisplay(const char* token) {
    char text[kRichPresenceSize];
    // The buffer holds "#", up to 126 characters of the token and the terminator; longer tokens
    // are cut.
    std::snprintf(text, sizeof text, "#%s", token != nullptr ? token : "");
    if (!StatsIn()) return;
    if (steam::ISteamFriends* friends = steam::SteamFriends())
        friends->SetRichPresence("steam_display", text);
}
