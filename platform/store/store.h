// The store integration: the one store object with its two callbacks (statistics received,
// overlay shown or hidden), the boot-time start of the store client with the save location
// and the early read of the options record, the start-up proper (game language, statistics
// request, application and user ids) and the shutdown. Every store feature tests the
// application id first: it stays 0 when the client did not start (the default on this host),
// and then nothing reaches the store. Main thread; callbacks arrive in Store_RunCallbacks.
//
//   Store_Construct();                 // start-up table, before the early boot
//   Store_EarlyBoot(&early);           // false: the save location cannot be used
//   Store_Start();                     // game initialisation
//   Store_RunCallbacks();              // once a frame
//   Store_Shutdown();                  // engine shutdown
#pragma once

#include "platform/save/save_layout.h"
#include "shim/store/steam_api.h"

#include <cstddef>
#include <cstdint>

namespace vnTrophies {

class CSteamAchievements {
public:
    /// The statistics callback's handler (achievements.cpp).
    void OnUserStatsReceived(steam::UserStatsReceived_t* record);
    /// Clears the window layer's raw keyboard-and-mouse state, then notes whether the overlay
    /// shows.
    void OnOverlayActivated(steam::GameOverlayActivated_t* record);

    class CCallbackInternal_OnOverlayActivated : public steam::CCallbackImpl<1> {
    public:
        void Register() {
            steam::SteamAPI_RegisterCallback(this, steam::GameOverlayActivated_t::k_iCallback);
        }
        void Run(void* param) override;
    };

    int32_t appId = 0;
    char appIdText[11] = {};
    char userIdText[32] = {};
    bool statsReceived = false;
    steam::ISteamUserStats* userStats = nullptr;
    steam::CCallback<CSteamAchievements, steam::UserStatsReceived_t> statsCallback;
    CCallbackInternal_OnOverlayActivated overlayCallback;
};

} // namespace vnTrophies

/// The 32 game-language names of the store client, in system-language-index order.
inline constexpr const char* StoreLanguageNames[] = {
    "japanese",  "english",   "french",   "spanish",  "german",     "italian",    "dutch",    "portuguese",
    "russian",   "koreana",   "tchinese", "schinese", "finnish",    "swedish",    "danish",   "norwegian",
    "polish",    "brazilian", "british",  "turkish",  "latam",      "arabic",     "cafrench", "czech",
    "hungarian", "greek",     "romanian", "thai",     "vietnamese", "indonesian", "croatian", "bulgarian"};
static_assert(sizeof StoreLanguageNames / sizeof StoreLanguageNames[0] == 32);

/// The system language index the store's game language gives; -1 (unknown) until it does.
extern int32_t SystemLanguageIndex;
/// True while the store overlay shows.
extern bool StoreOverlayActive;

/// The process's store object.
vnTrophies::CSteamAchievements& Store_Object();

/// Clears the object and registers both callbacks (ids 1101 and 331). A row of the start-up
/// table; the client itself may start later.
void Store_Construct();
/// Unregisters both callbacks (an exit action).
void Store_DestroyCallbacks();

/// What the early boot read for the options record.
struct StoreEarlyBoot {
    bool storeStarted;
    /// The container header's mark was 4, so the record below was read (all zero when its
    /// version is not 27).
    bool optionsRead;
    uint8_t options[kSaveOptionsSize];
};
/// Starts the store client (when a chosen store fails "SteamAPI_Init() failed.\n" goes to the
/// debug output; with none chosen, the default, nothing does; the game goes on without a store), prepares the
/// save location, and reads the container header and the options record. False when the save location cannot
/// be used; the user has been told.
bool Store_EarlyBoot(StoreEarlyBoot* out);
/// The start-up: the game language, the statistics request, the application and user ids. False
/// when the client does not start (appId stays 0).
bool Store_Start();
/// Stops the client when it was started.
void Store_Shutdown();
/// Delivers the store's callbacks when the client started. Once a frame.
void Store_RunCallbacks();

/// 0 store absent, 1 started, 2 statistics received.
int32_t Store_GetState();
const char* Store_GetAppIdText();
const char* Store_GetUserIdText();
/// True when a statistics request went out.
bool Store_RequestStats();
/// The user's display name, "" without a store.
const char* Store_GetPersonaName();
/// The country of the user's address, "" without a store.
const char* Store_GetIPCountry();
/// The low 32 bits of the user's store id; 0 when there is no store user to ask.
uint32_t Store_GetAccountId();
/// The utilities' yes/no query about the machine (no without a running store client): with
/// yes the atmosphere quality reads and is stored as 0.
bool Store_UtilsQuery();

/// The window layer's clear of its raw keyboard-and-mouse state and pending input events,
/// called when the overlay opens or closes. Null: nothing to clear.
void Store_SetRawInputClear(void (*clear)());
