// Which store client answers the steam:: calls, and the in-process store. The default is no
// store: SteamAPI_Init fails. The in-process store keeps one user's achievements and rich
// presence in memory and, when a file is named, in that file (rewritten whole on StoreStats and
// SetRichPresence); its callbacks queue in order and are delivered by SteamAPI_RunCallbacks.
// Choose before SteamAPI_Init; main thread. The store calls themselves may come from any thread.
//
//   steam::LocalStoreConfig config;
//   config.userId = 76561197960265729ull;
//   steam::UseLocalStore(config);
//   steam::SteamAPI_Init();                     // true
//   steam::LocalStore_QueueOverlay(true);       // delivered at the next SteamAPI_RunCallbacks
#pragma once

#include "shim/store/steam_api.h"

#include <cstddef>

namespace steam {

constexpr size_t kLocalStoreTextSize = 64;
constexpr size_t kLocalStorePathSize = 1024;
/// A rich-presence value, terminator included (a longer one is refused, as the store does).
constexpr size_t kLocalStoreValueSize = 256;
/// Achievements the in-process store can hold; a name beyond them is refused.
constexpr int kLocalStoreAchievementCount = 64;

struct LocalStoreConfig {
    AppId_t appId = 1;
    uint64_t userId = 76561197960265729ull;
    bool loggedOn = true;
    char language[kLocalStoreTextSize] = "english";
    char personaName[kLocalStoreTextSize] = "Player";
    char country[kLocalStoreTextSize] = "GB";
    /// Where achievements and rich presence persist; empty keeps them in memory only.
    char filePath[kLocalStorePathSize] = {};
    /// What a statistics request answers in its callback.
    EResult statsResult = k_EResultOK;
    /// The controller model behind gamepad indices 0-3 (unknown: no controller there).
    ESteamInputType controllerTypes[4] = {};
    /// What the utilities' yes/no query answers (ISteamUtils::IsSteamRunningOnSteamDeck).
    bool handheld = false;
};

/// The in-process store, with its state read from the configured file (if any).
void UseLocalStore(const LocalStoreConfig& config);
/// No store (the default): the running client, if any, stops and its queue and state go.
void UseNoStore();
bool LocalStore_Selected();

/// The setting: WYRM_STORE=local chooses the in-process store, with WYRM_STORE_APP_ID,
/// WYRM_STORE_USER_ID, WYRM_STORE_LANGUAGE, WYRM_STORE_FILE and WYRM_STORE_HANDHELD ("yes" or
/// "no": the utilities' yes/no query) over the defaults; unset or "none" keeps no store. A value
/// that does not parse is reported on standard error and the default kept (for the query: no).
/// Returns whether the in-process store was chosen.
bool ConfigureStoreFromEnvironment();

// Tests drive and read the in-process store through these.

/// Queues an overlay callback.
void LocalStore_QueueOverlay(bool active);
/// Queues a statistics callback as the store would send it.
void LocalStore_QueueStatsReceived(uint64_t gameId, EResult result);
/// The display texts of an achievement ("name" and "desc"); its API name and "" otherwise.
void LocalStore_SetAchievementDisplay(const char* apiName, const char* name, const char* description);
/// Presets whether the user holds an achievement, as if earned earlier.
void LocalStore_SetAchieved(const char* apiName, bool achieved);

/// The controller model behind a gamepad index 0-3 from now on (unknown: none).
void LocalStore_SetControllerType(int index, ESteamInputType type);

struct LocalStoreRecord {
    int initCount;
    int inputInitCount;
    int shutdownCount;
    int requestStatsCount;
    int setAchievementCount;
    int storeStatsCount;
    int richPresenceCount;
    char lastAchievement[kLocalStoreTextSize];
    char richPresenceKey[kLocalStoreTextSize];
    char richPresenceValue[kLocalStoreValueSize];
};
LocalStoreRecord LocalStore_GetRecord();
/// Whether the in-process store holds the achievement as unlocked.
bool LocalStore_IsAchieved(const char* apiName);

} // namespace steam
