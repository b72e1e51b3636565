/*
 * Owns the single store object and wraps the Steam client's interfaces so that queries still have
 * an answer when an interface is absent. Store_EarlyBoot and Store_Start both start the client
 * through StartClient, but only Store_Start fills in appId, the value that lets Store_RunCallbacks
 * deliver anything. The statistics it requests arrive through that delivery and move the state
 * from 1 to 2. Shutdown goes by g_apiStarted instead, since the client can be running before appId
 * is known.
 */
#include "platform/store/store.h"

#include "core/system/debug_output.h"
#include "platform/save/save_data.h"
#include "shim/store/local_store.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

int32_t SystemLanguageIndex = -1;
bool StoreOverlayActive = false;

namespace {

constinit vnTrophies::CSteamAchievements g_store;
constinit bool g_apiStarted = false; // the client library answered its start-up
using RawInputClear = void (*)();
constinit RawInputClear g_rawInputClear = nullptr;

// Leaves the two callback members alone; their registration is handled by Store_Construct and
// Store_DestroyCallbacks.
void ClearObject(vnTrophies::CSteamAchievements& store) {
    store.appId = 0;
    std::memset(store.appIdText, 0, sizeof store.appIdText);
    std::memset(store.userIdText, 0, sizeof store.userIdText);
    // Copies six characters without a terminator; the memset above supplies it.
    std::memcpy(store.userIdText, "steam:", 6);
    store.statsReceived = false;
    store.userStats = nullptr;
}

// Called at early boot and again at the start proper. The flag is only ever raised here, so a
// failed second attempt does not make Store_Shutdown skip a client that the first one started.
bool StartClient() {
    const bool started = steam::SteamAPI_Init();
    g_apiStarted = g_apiStarted || started;
    return started;
}

} // namespace

void vnTrophies::CSteamAchievements::OnOverlayActivated(steam::GameOverlayActivated_t* record) {
    // Keys held when the overlay opened must not stay down after it closes.
    if (g_rawInputClear != nullptr) g_rawInputClear();
    StoreOverlayActive = record->m_bActive != 0;
}

// The callback object keeps no pointer to its owner, so the event goes to g_store directly.
void vnTrophies::CSteamAchievements::CCallbackInternal_OnOverlayActivated::Run(void* param) {
    g_store.OnOverlayActivated(static_cast<steam::GameOverlayActivated_t*>(param));
}

vnTrophies::CSteamAchievements& Store_Object() {
    return g_store;
}

void Store_Construct() {
    // Clears before registering, so the handlers start from an empty object.
    ClearObject(g_store);
    g_store.statsCallback.Register(&g_store, &vnTrophies::CSteamAchievements::OnUserStatsReceived);
    g_store.overlayCallback.Register();
}

void Store_DestroyCallbacks() {
    g_store.statsCallback.Unregister();
    steam::SteamAPI_UnregisterCallback(&g_store.overlayCallback);
}

// A store that fails to start shows only in storeStarted; the return value speaks for the save
// location alone.
bool Store_EarlyBoot(StoreEarlyBoot* out) {
    *out = StoreEarlyBoot{};
    out->storeStarted = StartClient();
    // No store is this host's default, not a failure: the run report says "store: none".
    if (!out->storeStarted && steam::LocalStore_Selected()) tb::DebugPrintf("SteamAPI_Init() failed.\n");
    if (!SaveData_InitLocation()) return false;
    // Zeroed so that, if nothing is read into it, the mark test below fails and the options stay
    // zero.
    SaveContainerHeader header{};
    SaveData_ReadAt(&header, sizeof header, 0);
    // A container without the mark is no error: the boot goes on with optionsRead false.
    if (header.mark != kSaveHeaderMark) return true;
    SaveData_ReadAt(out->options, sizeof out->options, kSaveOptionsOffset);
    int32_t version;
    // Copied out because the record is a plain byte array, which promises no alignment for an
    // int32_t.
    std::memcpy(&version, out->options + kSaveOptionsVersionOffset, sizeof version);
    if (version != kSaveOptionsVersion) std::memset(out->options, 0, sizeof out->options);
    out->optionsRead = true;
    return true;
}

bool Store_Start() {
    if (!StartClient()) return false;
    if (steam::ISteamApps* apps = steam::SteamApps()) {
        const char* language = apps->GetCurrentGameLanguage();
        // "english" gives index 1. A name not in the list, or none at all, leaves
        // SystemLanguageIndex as it was.
        for (int32_t i = 0; language != nullptr && i < 32; ++i) {
            if (std::strcmp(language, StoreLanguageNames[i]) != 0) continue;
            SystemLanguageIndex = i;
            break;
        }
    }
    // Can go out before userStats is set below: the answer is delivered by Store_RunCallbacks,
    // which does nothing until appId is filled in.
    Store_RequestStats();
    steam::ISteamUtils* utils = steam::SteamUtils();
    // Without the utilities interface the id is 0, and the rest of the code then treats the store
    // as absent.
    const steam::AppId_t appId = utils != nullptr ? utils->GetAppID() : 0;
    g_store.appId = static_cast<int32_t>(appId);
    // Printed from the unsigned id, at most ten digits, which with the terminator exactly fills
    // the 11 bytes.
    std::snprintf(g_store.appIdText, sizeof g_store.appIdText, "%" PRIu32, appId);
    // The prefix, up to 20 digits and the terminator take 27 of the 32 bytes. Without a user the
    // text stays "steam:".
    if (steam::ISteamUser* user = steam::SteamUser())
        std::snprintf(g_store.userIdText, sizeof g_store.userIdText, "steam:%" PRIu64,
                      user->GetSteamID().ConvertToUint64());
    g_store.userStats = steam::SteamUserStats();
    return true;
}

// Lowering the flag makes a second call do nothing.
void Store_Shutdown() {
    if (!g_apiStarted) return;
    steam::SteamAPI_Shutdown();
    g_apiStarted = false;
}

void Store_RunCallbacks() {
    if (g_store.appId != 0) steam::SteamAPI_RunCallbacks();
}

int32_t Store_GetState() {
    if (g_store.appId == 0) return 0;
    return g_store.statsReceived ? 2 : 1;
}

const char* Store_GetAppIdText() {
    return g_store.appIdText;
}

const char* Store_GetUserIdText() {
    return g_store.userIdText;
}

bool Store_RequestStats() {
    // Asks the client for its interfaces rather than using g_store, whose userStats is still null
    // when Store_Start calls this. A user who is not logged on gets no request.
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    steam::ISteamUser* user = steam::SteamUser();
    if (stats == nullptr || user == nullptr || !user->BLoggedOn()) return false;
    return stats->RequestCurrentStats();
}

const char* Store_GetPersonaName() {
    steam::ISteamFriends* friends = g_store.appId != 0 ? steam::SteamFriends() : nullptr;
    // Either the interface or the name may be null; both end as "", so callers never get a null
    // pointer.
    const char* name = friends != nullptr ? friends->GetPersonaName() : nullptr;
    return name != nullptr ? name : "";
}

const char* Store_GetIPCountry() {
    steam::ISteamUtils* utils = g_store.appId != 0 ? steam::SteamUtils() : nullptr;
    const char* country = utils != nullptr ? utils->GetIPCountry() : nullptr;
    return country != nullptr ? country : "";
}

bool Store_UtilsQuery() {
    // Tests the interface instead of appId, so it can already answer between the early boot and
    // Store_Start.
    steam::ISteamUtils* utils = steam::SteamUtils();
    return utils != nullptr && utils->IsSteamRunningOnSteamDeck();
}

uint32_t Store_GetAccountId() {
    steam::ISteamUser* user = steam::SteamUser();
    return user != nullptr ? user->GetSteamID().GetAccountID() : 0;
}

void Store_SetRawInputClear(void (*clear)()) {
    g_rawInputClear = clear;
}
