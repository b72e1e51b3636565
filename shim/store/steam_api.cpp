#include "shim/store/steam_api.h"

#include "shim/store/local_store.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace steam {
namespace {

constexpr int kCallbackSlots = 16;
constexpr int kQueueSlots = 32;
constexpr size_t kRecordBytes = 24;
constexpr size_t kDisplayNameSize = 128;
constexpr size_t kDisplayTextSize = 256;
constexpr const char* kFileMagic = "wyrmfall-local-store 1";

struct QueuedCallback {
    int id;
    size_t size;
    uint8_t bytes[kRecordBytes];
};

struct Achievement {
    char apiName[kLocalStoreTextSize];
    char name[kDisplayNameSize];
    char description[kDisplayTextSize];
    bool achieved;
};

bool CopyText(char* out, size_t size, const char* text) {
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

class LocalStore final : public ISteamUser,
                         public ISteamFriends,
                         public ISteamUserStats,
                         public ISteamApps,
                         public ISteamUtils,
                         public ISteamInput {
public:
    bool BLoggedOn() override;
    CSteamID GetSteamID() override;
    const char* GetPersonaName() override;
    bool SetRichPresence(const char* key, const char* value) override;
    bool RequestCurrentStats() override;
    bool GetAchievement(const char* name, bool* achieved) override;
    const char* GetAchievementDisplayAttribute(const char* name, const char* key) override;
    bool SetAchievement(const char* name) override;
    bool StoreStats() override;
    const char* GetCurrentGameLanguage() override;
    AppId_t GetAppID() override;
    const char* GetIPCountry() override;
    bool IsSteamRunningOnSteamDeck() override;
    bool Init(bool explicitlyCallRunFrame) override;
    InputHandle_t GetControllerForGamepadIndex(int index) override;
    ESteamInputType GetInputTypeForHandle(InputHandle_t handle) override;
};

// A controller's handle is its gamepad index + 1.
constexpr int kInputIndices = 4;

// Everything below is guarded by g_lock; callbacks run without it.
std::mutex g_lock;
constinit bool g_selected = false;
constinit bool g_running = false;
constinit LocalStoreConfig g_config{};
constinit LocalStoreRecord g_record = {};
constinit CCallbackBase* g_callbacks[kCallbackSlots] = {};
constinit int g_callbackCount = 0;
constinit QueuedCallback g_queue[kQueueSlots] = {};
constinit int g_queueHead = 0;
constinit int g_queueCount = 0;
constinit Achievement g_achievements[kLocalStoreAchievementCount] = {};
constinit int g_achievementCount = 0;
constinit LocalStore g_store;

Achievement* Find(const char* apiName) {
    if (apiName == nullptr) return nullptr;
    for (int i = 0; i < g_achievementCount; ++i)
        if (std::strcmp(g_achievements[i].apiName, apiName) == 0) return &g_achievements[i];
    return nullptr;
}

Achievement* FindOrAdd(const char* apiName) {
    if (Achievement* found = Find(apiName)) return found;
    if (g_achievementCount == kLocalStoreAchievementCount || apiName == nullptr || apiName[0] == '\0')
        return nullptr;
    Achievement& added = g_achievements[g_achievementCount];
    added = Achievement{};
    if (!CopyText(added.apiName, sizeof added.apiName, apiName)) return nullptr;
    ++g_achievementCount;
    return &added;
}

void Queue(int id, const void* record, size_t size) {
    if (g_queueCount == kQueueSlots) {
        std::fprintf(stderr, "store: the callback queue is full; callback %d dropped\n", id);
        return;
    }
    QueuedCallback& slot = g_queue[(g_queueHead + g_queueCount) % kQueueSlots];
    slot.id = id;
    slot.size = size;
    std::memcpy(slot.bytes, record, size);
    ++g_queueCount;
}

bool IsRegistered(const CCallbackBase* callback) {
    for (int i = 0; i < g_callbackCount; ++i)
        if (g_callbacks[i] == callback) return true;
    return false;
}

// The file: the magic line, then "achievement <name> <0|1>" and "rich_presence <key> <value>".
void LoadFile() {
    if (g_config.filePath[0] == '\0') return;
    // Non-blocking, so a named pipe in the file's place is refused at once instead of waiting.
    const int fd = open(g_config.filePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return; // nothing stored yet
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "store: \"%s\" is not a regular file; it is ignored\n", g_config.filePath);
        close(fd);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return;
    }
    char line[512];
    bool first = true;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        size_t length = std::strlen(line);
        const bool ended = length > 0 && line[length - 1] == '\n';
        if (!ended && !std::feof(file)) {
            // A line longer than the buffer is skipped to its end, never split.
            for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
            }
            std::fprintf(stderr, "store: an over-long line of \"%s\" is skipped\n", g_config.filePath);
            if (first) break; // no magic line: not a store file
            continue;
        }
        if (ended) line[--length] = '\0';
        if (first) {
            first = false;
            if (std::strcmp(line, kFileMagic) != 0) {
                std::fprintf(stderr, "store: \"%s\" is not a store file; it is ignored\n", g_config.filePath);
                break;
            }
            continue;
        }
        char name[kLocalStoreTextSize];
        int achieved = 0;
        char rest = 0;
        if (std::sscanf(line, "achievement %63s %d %c", name, &achieved, &rest) == 2 &&
            (achieved == 0 || achieved == 1)) {
            if (Achievement* entry = FindOrAdd(name)) entry->achieved = achieved == 1;
        } else if (std::strncmp(line, "rich_presence ", 14) == 0) {
            const char* key = line + 14;
            const char* space = std::strchr(key, ' ');
            const size_t keyLength = space != nullptr ? static_cast<size_t>(space - key) : 0;
            if (space != nullptr && keyLength > 0 && keyLength < sizeof g_record.richPresenceKey &&
                CopyText(g_record.richPresenceValue, sizeof g_record.richPresenceValue, space + 1)) {
                std::memcpy(g_record.richPresenceKey, key, keyLength);
                g_record.richPresenceKey[keyLength] = '\0';
            }
        } else {
            std::fprintf(stderr, "store: a line of \"%s\" was not understood and is skipped\n",
                         g_config.filePath);
        }
    }
    std::fclose(file);
}

// Written beside the file and renamed over it, so a failed write leaves the old file.
void SaveFile() {
    if (g_config.filePath[0] == '\0') return;
    char temporary[kLocalStorePathSize + 8];
    std::snprintf(temporary, sizeof temporary, "%s.new", g_config.filePath);
    std::FILE* file = std::fopen(temporary, "w");
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fprintf(file, "%s\n", kFileMagic) > 0;
        for (int i = 0; ok && i < g_achievementCount; ++i)
            ok = std::fprintf(file, "achievement %s %d\n", g_achievements[i].apiName,
                              g_achievements[i].achieved ? 1 : 0) > 0;
        if (ok && g_record.richPresenceKey[0] != '\0')
            ok = std::fprintf(file, "rich_presence %s %s\n", g_record.richPresenceKey,
                              g_record.richPresenceValue) > 0;
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok || std::rename(temporary, g_config.filePath) != 0) {
        std::fprintf(stderr, "store: \"%s\" could not be written (%s)\n", g_config.filePath,
                     std::strerror(errno));
        std::remove(temporary);
    }
}

bool LocalStore::BLoggedOn() {
    std::lock_guard guard(g_lock);
    return g_running && g_config.loggedOn;
}

CSteamID LocalStore::GetSteamID() {
    std::lock_guard guard(g_lock);
    return CSteamID(g_config.userId);
}

const char* LocalStore::GetPersonaName() {
    std::lock_guard guard(g_lock);
    return g_config.personaName;
}

bool LocalStore::SetRichPresence(const char* key, const char* value) {
    std::lock_guard guard(g_lock);
    if (key == nullptr || key[0] == '\0' || std::strlen(key) >= sizeof g_record.richPresenceKey) return false;
    if (value == nullptr) value = "";
    if (std::strlen(value) >= sizeof g_record.richPresenceValue) return false;
    CopyText(g_record.richPresenceKey, sizeof g_record.richPresenceKey, key);
    CopyText(g_record.richPresenceValue, sizeof g_record.richPresenceValue, value);
    ++g_record.richPresenceCount;
    SaveFile();
    return true;
}

bool LocalStore::RequestCurrentStats() {
    std::lock_guard guard(g_lock);
    if (!g_running || !g_config.loggedOn) return false;
    ++g_record.requestStatsCount;
    UserStatsReceived_t answer{g_config.appId, g_config.statsResult, CSteamID(g_config.userId)};
    Queue(UserStatsReceived_t::k_iCallback, &answer, sizeof answer);
    return true;
}

bool LocalStore::GetAchievement(const char* name, bool* achieved) {
    std::lock_guard guard(g_lock);
    if (name == nullptr || achieved == nullptr) return false;
    const Achievement* entry = Find(name);
    *achieved = entry != nullptr && entry->achieved;
    return true;
}

const char* LocalStore::GetAchievementDisplayAttribute(const char* name, const char* key) {
    std::lock_guard guard(g_lock);
    const Achievement* entry = Find(name);
    if (entry == nullptr || key == nullptr) return "";
    if (std::strcmp(key, "name") == 0) return entry->name;
    if (std::strcmp(key, "desc") == 0) return entry->description;
    return "";
}

bool LocalStore::SetAchievement(const char* name) {
    std::lock_guard guard(g_lock);
    Achievement* entry = FindOrAdd(name);
    if (entry == nullptr) return false;
    entry->achieved = true;
    ++g_record.setAchievementCount;
    CopyText(g_record.lastAchievement, sizeof g_record.lastAchievement, name);
    return true;
}

bool LocalStore::StoreStats() {
    std::lock_guard guard(g_lock);
    if (!g_running) return false;
    ++g_record.storeStatsCount;
    SaveFile();
    return true;
}

const char* LocalStore::GetCurrentGameLanguage() {
    std::lock_guard guard(g_lock);
    return g_config.language;
}

AppId_t LocalStore::GetAppID() {
    std::lock_guard guard(g_lock);
    return g_config.appId;
}

const char* LocalStore::GetIPCountry() {
    std::lock_guard guard(g_lock);
    return g_config.country;
}

bool LocalStore::IsSteamRunningOnSteamDeck() {
    std::lock_guard guard(g_lock);
    return g_config.handheld;
}

bool LocalStore::Init(bool) {
    std::lock_guard guard(g_lock);
    ++g_record.inputInitCount;
    return g_running;
}

InputHandle_t LocalStore::GetControllerForGamepadIndex(int index) {
    std::lock_guard guard(g_lock);
    if (!g_running || index < 0 || index >= kInputIndices) return 0;
    return g_config.controllerTypes[index] != k_ESteamInputType_Unknown
               ? static_cast<InputHandle_t>(index) + 1
               : 0;
}

ESteamInputType LocalStore::GetInputTypeForHandle(InputHandle_t handle) {
    std::lock_guard guard(g_lock);
    if (!g_running || handle == 0 || handle > kInputIndices) return k_ESteamInputType_Unknown;
    return g_config.controllerTypes[handle - 1];
}

void ResetState() {
    g_running = false;
    g_record = LocalStoreRecord{};
    g_queueHead = 0;
    g_queueCount = 0;
    g_achievementCount = 0;
}

bool ParseUnsigned(const char* name, uint64_t maximum, uint64_t* out) {
    const char* text = std::getenv(name);
    if (text == nullptr || text[0] == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > maximum) {
        std::fprintf(stderr, "store: %s=\"%s\" is not a number up to %" PRIu64 "; the default is kept\n",
                     name, text, maximum);
        return false;
    }
    *out = value;
    return true;
}

/// "yes" or "no"; anything else reads "no", with a line saying so.
bool ParseYesNo(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || text[0] == '\0' || std::strcmp(text, "no") == 0) return false;
    if (std::strcmp(text, "yes") == 0) return true;
    std::fprintf(stderr, "store: %s=\"%s\" is neither \"yes\" nor \"no\"; it reads \"no\"\n", name, text);
    return false;
}

void ParseText(const char* name, char* out, size_t size) {
    const char* text = std::getenv(name);
    if (text == nullptr || text[0] == '\0') return;
    if (!CopyText(out, size, text))
        std::fprintf(stderr, "store: %s is longer than %zu characters; the default is kept\n", name,
                     size - 1);
}

} // namespace

void SteamAPI_RegisterCallback(CCallbackBase* callback, int callbackId) {
    if (callback == nullptr) return;
    std::lock_guard guard(g_lock);
    callback->m_iCallback = callbackId;
    if (IsRegistered(callback)) return;
    if (g_callbackCount == kCallbackSlots) {
        std::fprintf(stderr, "store: no room to register callback %d\n", callbackId);
        return;
    }
    g_callbacks[g_callbackCount++] = callback;
    callback->m_nCallbackFlags |= CCallbackBase::k_ECallbackFlagsRegistered;
}

void SteamAPI_UnregisterCallback(CCallbackBase* callback) {
    std::lock_guard guard(g_lock);
    for (int i = 0; i < g_callbackCount; ++i) {
        if (g_callbacks[i] != callback) continue;
        // Registration order is delivery order, so the rest moves up.
        for (int j = i + 1; j < g_callbackCount; ++j) g_callbacks[j - 1] = g_callbacks[j];
        g_callbacks[--g_callbackCount] = nullptr;
        break;
    }
    if (callback != nullptr) callback->m_nCallbackFlags &= ~CCallbackBase::k_ECallbackFlagsRegistered;
}

bool SteamAPI_Init() {
    std::lock_guard guard(g_lock);
    if (!g_selected) return false;
    if (!g_running) {
        g_running = true;
        LoadFile();
    }
    ++g_record.initCount;
    return true;
}

void SteamAPI_Shutdown() {
    std::lock_guard guard(g_lock);
    if (!g_running) return;
    g_running = false;
    g_queueHead = 0;
    g_queueCount = 0;
    ++g_record.shutdownCount;
}

void SteamAPI_RunCallbacks() {
    for (;;) {
        QueuedCallback next;
        CCallbackBase* targets[kCallbackSlots];
        int targetCount = 0;
        {
            std::lock_guard guard(g_lock);
            if (!g_running || g_queueCount == 0) return;
            next = g_queue[g_queueHead];
            g_queueHead = (g_queueHead + 1) % kQueueSlots;
            --g_queueCount;
            for (int i = 0; i < g_callbackCount; ++i)
                if (g_callbacks[i]->m_iCallback == next.id) targets[targetCount++] = g_callbacks[i];
        }
        for (int i = 0; i < targetCount; ++i) {
            {
                // A handler may have unregistered a later one.
                std::lock_guard guard(g_lock);
                if (!IsRegistered(targets[i])) continue;
            }
            targets[i]->Run(next.bytes);
        }
    }
}

HSteamUser SteamAPI_GetHSteamUser() {
    std::lock_guard guard(g_lock);
    return g_running ? 1 : 0;
}

void* SteamInternal_FindOrCreateUserInterface(HSteamUser user, const char* version) {
    {
        std::lock_guard guard(g_lock);
        if (!g_running || version == nullptr) return nullptr;
    }
    if (std::strcmp(version, kSteamUtilsVersion) == 0) return static_cast<ISteamUtils*>(&g_store);
    if (user == 0) return nullptr;
    if (std::strcmp(version, kSteamUserVersion) == 0) return static_cast<ISteamUser*>(&g_store);
    if (std::strcmp(version, kSteamFriendsVersion) == 0) return static_cast<ISteamFriends*>(&g_store);
    if (std::strcmp(version, kSteamUserStatsVersion) == 0) return static_cast<ISteamUserStats*>(&g_store);
    if (std::strcmp(version, kSteamAppsVersion) == 0) return static_cast<ISteamApps*>(&g_store);
    if (std::strcmp(version, kSteamInputVersion) == 0) return static_cast<ISteamInput*>(&g_store);
    return nullptr;
}

ISteamUser* SteamUser() {
    return static_cast<ISteamUser*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), kSteamUserVersion));
}
ISteamFriends* SteamFriends() {
    return static_cast<ISteamFriends*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), kSteamFriendsVersion));
}
ISteamUserStats* SteamUserStats() {
    return static_cast<ISteamUserStats*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), kSteamUserStatsVersion));
}
ISteamApps* SteamApps() {
    return static_cast<ISteamApps*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), kSteamAppsVersion));
}
ISteamInput* SteamInput() {
    return static_cast<ISteamInput*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), kSteamInputVersion));
}
ISteamUtils* SteamUtils() {
    return static_cast<ISteamUtils*>(SteamInternal_FindOrCreateUserInterface(0, kSteamUtilsVersion));
}

void UseLocalStore(const LocalStoreConfig& config) {
    std::lock_guard guard(g_lock);
    ResetState();
    g_config = config;
    g_selected = true;
}

void UseNoStore() {
    std::lock_guard guard(g_lock);
    ResetState();
    g_config = LocalStoreConfig{};
    g_selected = false;
}

bool LocalStore_Selected() {
    std::lock_guard guard(g_lock);
    return g_selected;
}

bool ConfigureStoreFromEnvironment() {
    const char* choice = std::getenv("WYRM_STORE");
    if (choice == nullptr || choice[0] == '\0' || std::strcmp(choice, "none") == 0) return false;
    if (std::strcmp(choice, "local") != 0) {
        std::fprintf(stderr, "store: WYRM_STORE=\"%s\" is neither \"local\" nor \"none\"; no store\n",
                     choice);
        return false;
    }
    LocalStoreConfig config;
    uint64_t value = 0;
    if (ParseUnsigned("WYRM_STORE_APP_ID", UINT32_MAX, &value)) config.appId = static_cast<AppId_t>(value);
    if (ParseUnsigned("WYRM_STORE_USER_ID", UINT64_MAX, &value)) config.userId = value;
    ParseText("WYRM_STORE_LANGUAGE", config.language, sizeof config.language);
    ParseText("WYRM_STORE_FILE", config.filePath, sizeof config.filePath);
    config.handheld = ParseYesNo("WYRM_STORE_HANDHELD");
    UseLocalStore(config);
    return true;
}

void LocalStore_QueueOverlay(bool active) {
    std::lock_guard guard(g_lock);
    GameOverlayActivated_t record{static_cast<uint8_t>(active ? 1 : 0)};
    Queue(GameOverlayActivated_t::k_iCallback, &record, sizeof record);
}

void LocalStore_QueueStatsReceived(uint64_t gameId, EResult result) {
    std::lock_guard guard(g_lock);
    UserStatsReceived_t record{gameId, result, CSteamID(g_config.userId)};
    Queue(UserStatsReceived_t::k_iCallback, &record, sizeof record);
}

void LocalStore_SetAchievementDisplay(const char* apiName, const char* name, const char* description) {
    std::lock_guard guard(g_lock);
    if (Achievement* entry = FindOrAdd(apiName)) {
        CopyText(entry->name, sizeof entry->name, name != nullptr ? name : "");
        CopyText(entry->description, sizeof entry->description, description != nullptr ? description : "");
    }
}

void LocalStore_SetAchieved(const char* apiName, bool achieved) {
    std::lock_guard guard(g_lock);
    if (Achievement* entry = FindOrAdd(apiName)) entry->achieved = achieved;
}

void LocalStore_SetControllerType(int index, ESteamInputType type) {
    std::lock_guard guard(g_lock);
    if (index >= 0 && index < kInputIndices) g_config.controllerTypes[index] = type;
}

LocalStoreRecord LocalStore_GetRecord() {
    std::lock_guard guard(g_lock);
    return g_record;
}

bool LocalStore_IsAchieved(const char* apiName) {
    std::lock_guard guard(g_lock);
    const Achievement* entry = Find(apiName);
    return entry != nullptr && entry->achieved;
}

} // namespace steam
