/*
 * Collects telemetry events in a fixed set of pending slots and hands them over in batches when
 * set-up, configuration, user bucket and consent allow it. A TelemetryEvent holds the telemetry
 * lock for its whole life: its constructor claims a slot, the Add methods fill its data, and
 * Finish moves header and data into the slot. The JSON lives in one arena that just grows until
 * Telemetry_Flush has passed on the slots and rewinds it. Telemetry_Setup must have succeeded
 * before anything is recorded, and Telemetry_Shutdown returns the state to its defaults.
 */
#include "platform/telemetry/telemetry.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/system/file_info.h"
#include "core/text/sha1.h"
#include "core/text/string_hash.h"
#include "core/threads/critical_section.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/store/store.h"
#include "platform/telemetry/telemetry_events.h"
#include "platform/telemetry/telemetry_transport.h"

#include <rapidjson/writer.h>

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <new>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Telemetry_Shutdown assigns a fresh object over this one, so the initial values here are also the
// state after shutdown and before a new set-up.
struct TelemetryGlobals {
    bool setUp = false;
    // Between 0 and 999, from Telemetry_UserBucket.
    int32_t userBucket = 0;
    bool profilesSent = false;
    bool isPackage = false;
    // The 36 characters of a GUID and the terminator. The next two hold a dotted IPv4 address and
    // the 40 hex digits of a SHA-1.
    char sessionId[37] = {};
    char ipAddress[16] = {};
    char macAddress[41] = {};
    char buildVersion[40] = {};
    char environment[32] = {};
    float playerPosition[4] = {};
    char currentWad[32] = "unknown";
    uint8_t* arena = nullptr;
    // The offset of the first unused byte. Single blocks are not given back; the offset returns to
    // 0 as a whole when the slots are emptied.
    size_t arenaUsed = 0;
    // Slots 0 up to this count are claimed, whether or not their events were finished.
    int32_t pendingCount = 0;
    // In ticks of the caller's clock, not in milliseconds.
    int64_t lastPeriodicFlush = 0;
};

TelemetryConfig g_telConfig;
TelemetryGlobals g_telTelemetry;
TelemetryValue g_telPending[kTelemetrySlotCount];
// The lock must let its holder enter again: the event constructor calls Telemetry_Flush, which
// takes the lock a second time on the same thread.
sysCriticalSection g_telTelemetryLock;
std::once_flag g_telTelemetryLockOnce;
std::mutex g_telSampleLock; // raisers draw before they take the telemetry lock

// Every taking of the lock goes through TelemetryLock; tests read how often it was taken.
std::atomic<uint32_t> g_telLockTakes{0};

sysCriticalSection* TelemetryLock() {
    g_telLockTakes.fetch_add(1, std::memory_order_relaxed);
    // The lock is initialised on first use, so callers need no set-up order, and call_once makes
    // two first callers wait for one initialisation.
    std::call_once(g_telTelemetryLockOnce, [] {
        CriticalSection_Init(&g_telTelemetryLock, "Telemetry Mutex", kCriticalSectionSpin);
    });
    return &g_telTelemetryLock;
}

bool TelInsideBucket() {
    // The upper bound is exclusive: 0 to 1000 covers every user, and equal bounds cover nobody.
    return g_telConfig.bucketMin <= g_telTelemetry.userBucket &&
           g_telTelemetry.userBucket < g_telConfig.bucketMax;
}

bool TelIsHostName(const char* host) {
    const size_t length = std::strlen(host);
    if (length == 0 || length > 253) return false;
    // Counts the characters of the current label, which must have 1 to 63. "a..b" fails at the
    // second dot, and a colon or slash fails the character test, so a port or path is refused too.
    size_t label = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = host[i];
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && !(c == '-' && label > 0)) return false;
        if (++label > 63) return false;
    }
    // A trailing dot leaves an empty last label and is refused here.
    return label > 0;
}

bool TelIsBase64Text(const char* text) {
    const size_t length = std::strlen(text);
    // Tests length and character set alone, not whether the text decodes.
    if (length == 0 || length > 59) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '/' && c != '=') return false;
    }
    return true;
}

void TelCopyText(char* destination, size_t size, const char* text) {
    // Null becomes an empty text, and a text that is too long is cut but still terminated.
    std::snprintf(destination, size, "%s", text != nullptr ? text : "");
}

// Finds the address text and the hardware address; the last adapter with an address wins.
void TelFindNetworkIdentity(const char* saveFolder) {
    g_telTelemetry.ipAddress[0] = '\0';
    g_telTelemetry.macAddress[0] = '\0';
    ifaddrs* list = nullptr;
    // Both texts were emptied first, so a failure here leaves them empty and not stale.
    if (getifaddrs(&list) != 0) return;
    uint8_t hardware[6] = {};
    bool haveHardware = false;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read.
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            inet_ntop(AF_INET, &in->sin_addr, g_telTelemetry.ipAddress, sizeof g_telTelemetry.ipAddress);
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // Other link types can have addresses of another length; the hash takes exactly six
            // bytes.
            if (link->sll_halen == 6) {
                std::memcpy(hardware, link->sll_addr, 6);
                haveHardware = true;
            }
        }
    }
    freeifaddrs(list);
    uint8_t key[20];
    // The raw address stays in this function. The globals receive its keyed hash, or stay empty
    // when there is no adapter, no folder or no key.
    if (haveHardware && saveFolder != nullptr && Telemetry_LoadAddressKey(saveFolder, key))
        Telemetry_HashAddress(key, hardware, g_telTelemetry.macAddress);
}

// A body that is not valid outside the arena: the chunk of a spoilt event.
bool TelInArena(const void* block) {
    const auto* p = static_cast<const uint8_t*>(block);
    return g_telTelemetry.arena != nullptr && p >= g_telTelemetry.arena &&
           p < g_telTelemetry.arena + kTelemetryArenaSize;
}

void SendProfilesLocked();

} // namespace

uint32_t Telemetry_LockTakes() {
    return g_telLockTakes.load(std::memory_order_relaxed);
}

// Configuration.

bool Telemetry_IsGuidText(const char* text) {
    if (text == nullptr || std::strlen(text) != 36) return false;
    for (int i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Hyphens belong at positions 8, 13, 18 and 23, and hex digits of either case everywhere
        // else.
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool Telemetry_IsLoopbackHost(const char* host) {
    if (host == nullptr) return false;
    if (std::strcmp(host, "localhost") == 0) return true;
    in_addr address{};
    // Accepts the whole 127.x.x.x block by its first byte, once ntohl has put that byte on top.
    // Names are not looked up, so any name other than "localhost" is refused.
    return inet_pton(AF_INET, host, &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool TelemetryConfig_ApplyService(const TelemetryServiceSettings& settings, TelemetryConfig* config) {
    if (settings.host == nullptr || settings.clientKey == nullptr || settings.signingKey == nullptr ||
        settings.gameId == nullptr)
        return false;
    // All four values are checked before the first is copied, so a false result leaves the
    // configuration as it was.
    if (!TelIsHostName(settings.host) || !Telemetry_IsGuidText(settings.clientKey) ||
        !TelIsBase64Text(settings.signingKey) || !Telemetry_IsGuidText(settings.gameId))
        return false;
    TelCopyText(config->host, sizeof config->host, settings.host);
    TelCopyText(config->clientKey, sizeof config->clientKey, settings.clientKey);
    TelCopyText(config->signingKey, sizeof config->signingKey, settings.signingKey);
    TelCopyText(config->gameId, sizeof config->gameId, settings.gameId);
    return true;
}

TelemetryServiceSettings TelemetryConfig_ReadEnvironment() {
    // The pointers belong to the environment and are null for unset variables, which
    // TelemetryConfig_ApplyService refuses.
    return TelemetryServiceSettings{
        std::getenv("WYRM_TELEMETRY_HOST"), std::getenv("WYRM_TELEMETRY_CLIENT_KEY"),
        std::getenv("WYRM_TELEMETRY_SIGNING_KEY"), std::getenv("WYRM_TELEMETRY_GAME_ID")};
}

const TelemetryConfig& TelemetryConfig_Get() {
    return g_telConfig;
}

void TelemetryConfig_Set(const TelemetryConfig& config) {
    ScopedCriticalSection guard(TelemetryLock());
    g_telConfig = config;
    // Plain http would carry the user's ids in the clear: loopback test hosts only.
    if (!g_telConfig.useHttps && !Telemetry_IsLoopbackHost(g_telConfig.host)) g_telConfig.enabled = false;
    // A configuration may arrive after set-up and be the one that opens the gates, so the profiles
    // get their chance here as well as in Telemetry_Setup.
    SendProfilesLocked();
}

// Set-up and shutdown.

void Telemetry_Setup(const TelemetryStartup& startup) {
    ScopedCriticalSection guard(TelemetryLock());
    // A second call changes nothing until Telemetry_Shutdown has run.
    if (g_telTelemetry.setUp) return;
    TelFindNetworkIdentity(startup.saveFolder);
    g_telTelemetry.userBucket = Telemetry_UserBucket(startup.accountBuffer);
    // The first part is fixed at 0, so major 3 and minor 7 give "0.3.7".
    std::snprintf(g_telTelemetry.buildVersion, sizeof g_telTelemetry.buildVersion, "%d.%d.%d", 0,
                  startup.versionMajor, startup.versionMinor);
    TelCopyText(g_telTelemetry.sessionId, sizeof g_telTelemetry.sessionId, startup.sessionId);
    TelCopyText(g_telTelemetry.environment, sizeof g_telTelemetry.environment, startup.environment);
    g_telTelemetry.isPackage = startup.isPackage;

    if (!TelemetryBodyPool_Create()) return;
    g_telTelemetry.arena =
        static_cast<uint8_t*>(::operator new (kTelemetryArenaSize, std::align_val_t{16}, std::nothrow));
    if (g_telTelemetry.arena == nullptr) {
        // Not set up, so no shutdown comes: the pool goes now rather than outlive the process.
        tb::DebugPrintf("Telemetry: no room for its %zu-byte arena; telemetry stays off\n",
                        kTelemetryArenaSize);
        (void)TelemetryBodyPool_Destroy();
        return;
    }
    g_telTelemetry.arenaUsed = 0;
    // Raised after pool and arena exist, because the gates read it as permission to use both, and
    // before SendProfilesLocked, which tests it.
    g_telTelemetry.setUp = true;

    // Service values that are missing or malformed leave telemetry off.
    if (startup.isPackage && TelemetryConfig_ApplyService(startup.service, &g_telConfig))
        g_telConfig.enabled = true;
    SendProfilesLocked();
}

void Telemetry_Shutdown() {
    {
        ScopedCriticalSection guard(TelemetryLock());
        // The slots may point into the arena, so they are emptied before it is deleted below. The
        // lock is released in between, while the pool is destroyed.
        for (TelemetryValue& slot : g_telPending) slot.SetNull();
        g_telTelemetry.pendingCount = 0;
    }
    // Blocks still owned by requests keep the pool (and so the process's memory) alive.
    if (!TelemetryBodyPool_Destroy()) tb::DebugPrintf("Telemetry: requests still in flight at shutdown\n");
    ScopedCriticalSection guard(TelemetryLock());
    ::operator delete (g_telTelemetry.arena, std::align_val_t{16});
    g_telTelemetry = TelemetryGlobals{};
    g_telConfig = TelemetryConfig{};
}

bool Telemetry_IsSetUp() {
    return g_telTelemetry.setUp;
}

// Gates.

bool Telemetry_IsRecording(bool forced) {
    // The forced flag replaces the user's consent and nothing else: set-up, the enabled switch and
    // the bucket still apply.
    return g_telTelemetry.setUp && g_telConfig.enabled && TelInsideBucket() &&
           (Telemetry_IsDataCollectionAllowed() || forced);
}

bool Telemetry_Sample(float scale) {
    // The generator keeps state between draws, so concurrent callers take turns.
    std::lock_guard guard(g_telSampleLock);
    const float u = Ranmar::Next(Ranmar_Telemetry());
    // With both scales at 0.5, the draw must fall below 0.25.
    return g_telConfig.sampleScale * scale > u;
}

int32_t Telemetry_UserBucket(const char* accountBuffer) {
    char buffer[64] = {};
    // Reads 64 bytes whatever the text's length, so the caller's buffer must be that large. Bytes
    // after the terminator count towards the hash, and null hashes as 64 zero bytes.
    if (accountBuffer != nullptr) std::memcpy(buffer, accountBuffer, sizeof buffer);
    return static_cast<int32_t>(BytesHash64(buffer, sizeof buffer, 0) % 1000u);
}

int32_t Telemetry_GetUserBucket() {
    return g_telTelemetry.userBucket;
}

bool Telemetry_IsDataCollectionAllowed() {
    return Options_Live().dataCollectionAllowed;
}

void Telemetry_SetAllowDataCollection(bool allowed) {
    // Consent is stored before the flush, which tests it. Forced events that were waiting can now
    // leave; after a refusal the flush returns at once and they stay.
    Options_Live().dataCollectionAllowed = allowed;
    Options_Live().dataCollectionAnswered = true;
    SaveData_RequestOptionsSave();
    Telemetry_Flush();
}

// Identity.

const char* Telemetry_GetSessionId() {
    return g_telTelemetry.sessionId;
}
const char* Telemetry_GetIpAddress() {
    return g_telTelemetry.ipAddress;
}
const char* Telemetry_GetMacAddress() {
    return g_telTelemetry.macAddress;
}
const char* Telemetry_GetBuildVersion() {
    return g_telTelemetry.buildVersion;
}
const char* Telemetry_GetPlatformName() {
    return "pc";
}
bool Telemetry_IsPackageBuild() {
    return g_telTelemetry.isPackage;
}

int32_t Telemetry_TimezoneBias() {
    // tzset fills timezone with the seconds west of UTC, without daylight saving: one hour east
    // gives -3600 and so -60 minutes.
    tzset();
    return static_cast<int32_t>(timezone / 60);
}

void Telemetry_HashAddress(const uint8_t key[20], const uint8_t address[6], char text[41]) {
    // The text needs room for 40 hex digits and the terminator.
    HmacSha1_Hex(key, 20, address, 6, text);
}

bool Telemetry_LoadAddressKey(const char* folder, uint8_t key[20]) {
    char path[1024];
    // snprintf returns the length it wanted, so a result as large as the buffer means the path was
    // cut.
    if (std::snprintf(path, sizeof path, "%s/telemetry.key", folder) >= static_cast<int>(sizeof path))
        return false;
    // Never waits on a pipe or device put in its place, never follows a link.
    unsigned found = 0;
    const int in = File_OpenRegular(path, O_RDONLY | O_NOFOLLOW, &found);
    if (in >= 0) {
        struct stat info {};
        // The file must hold exactly 20 bytes and all must be read. The same key gives the same
        // hash in the next run; anything else falls through to a new key.
        const bool good = fstat(in, &info) == 0 && info.st_size == 20 && read(in, key, 20) == 20;
        close(in);
        if (good) return true;
        tb::DebugPrintf("telemetry: %s is not a 20-byte key; a new one replaces it\n", path);
    } else if (errno != ENOENT) {
        const char* what = errno == ELOOP ? "a symbolic link" : File_DescribeNonRegular(found);
        // A directory ends the attempt here, since rename cannot put a file in its place. Links
        // and other special files can be replaced and go on.
        if (S_ISDIR(found)) {
            tb::DebugPrintf("telemetry: %s is a directory; no key is made and the hardware address is not "
                            "reported\n",
                            path);
            return false;
        }
        tb::DebugPrintf("telemetry: %s is %s; a new key replaces it\n", path,
                        what != nullptr ? what : std::strerror(errno));
    }
    if (getrandom(key, 20, 0) != 20) return false;
    // Large enough for the longest accepted path with ".tmp" added.
    char temporary[1040];
    std::snprintf(temporary, sizeof temporary, "%s.tmp", path);
    // Made anew: a stale temporary (a link, a pipe, a name shared with a file elsewhere) goes first.
    const int out = File_CreateFresh(temporary, 0600);
    if (out < 0) {
        tb::DebugPrintf("telemetry: %s cannot be made (%s); no key is kept\n", temporary,
                        std::strerror(errno));
        return false;
    }
    // fsync comes before the rename, so the final name is not given to a file whose bytes are not
    // yet on disk.
    const bool written = write(out, key, 20) == 20 && fsync(out) == 0;
    close(out);
    if (!written || rename(temporary, path) != 0) {
        tb::DebugPrintf("telemetry: %s cannot be written (%s); no key is kept\n", path, std::strerror(errno));
        unlink(temporary);
        // The buffer already holds random bytes here, but they were not kept; callers must go by
        // the result and not use the key.
        return false;
    }
    return true;
}

void Telemetry_SetPlayerPosition(float x, float y, float z) {
    g_telTelemetry.playerPosition[0] = x;
    g_telTelemetry.playerPosition[1] = y;
    g_telTelemetry.playerPosition[2] = z;
}
const char* Telemetry_GetCurrentWad() {
    return g_telTelemetry.currentWad;
}
void Telemetry_SetCurrentWad(const char* name) {
    // A null name gives an empty text, not the initial "unknown".
    TelCopyText(g_telTelemetry.currentWad, sizeof g_telTelemetry.currentWad, name);
}

// Slots and flushing.

int32_t Telemetry_PendingCount() {
    return g_telTelemetry.pendingCount;
}

const TelemetryValue* Telemetry_PendingEvent(int32_t slot) {
    // Checked against the number of slots and not the pending count, so an unclaimed slot can be
    // read too.
    return slot >= 0 && slot < kTelemetrySlotCount ? &g_telPending[slot] : nullptr;
}

bool Telemetry_BatchIsFull(size_t total, int32_t count, size_t length) {
    // The body adds {"count":n,"events":[ and ]} (under 32 bytes) and a comma per event after
    // the first; a batch that only counts its events could overrun its block and be lost.
    const size_t separators = count > 0 ? static_cast<size_t>(count) : 0;
    // With 900 bytes collected from 3 events and 100 more to come, the sum is 900 + 100 + 32 + 3 =
    // 1035. Reaching the block size exactly already counts as full.
    return total + length + 32 + separators >= kTelemetryBlockSize;
}

void Telemetry_Flush() {
    ScopedCriticalSection guard(TelemetryLock());
    if (!g_telTelemetry.setUp || !g_telConfig.enabled || !TelInsideBucket() ||
        !Telemetry_IsDataCollectionAllowed() || g_telTelemetry.pendingCount == 0)
        return;
    // Declared outside the inner block so that the values outlive the batch writer, which is
    // destroyed at that block's end.
    TelemetryValue taken[kTelemetrySlotCount];
    {
        TelemetryBatchWriter batches;
        for (int32_t i = 0; i < g_telTelemetry.pendingCount; ++i) {
            taken[i] = g_telPending[i]; // moves; the slot becomes null
            // An empty object marks an event that was dropped or never finished, and is skipped.
            if (taken[i].IsObject() && !taken[i].ObjectEmpty()) batches.Add(taken[i]);
        }
    }
    g_telTelemetry.pendingCount = 0;
    // Rewound only after the writer is gone, because the values it was given still lie in the
    // arena until then.
    g_telTelemetry.arenaUsed = 0;
}

void Telemetry_PeriodicFlush(int64_t now, uint64_t frequency) {
    if (!g_telTelemetry.setUp || !g_telConfig.enabled || !TelInsideBucket() ||
        !Telemetry_IsDataCollectionAllowed())
        return;
    // Guards the division below.
    if (frequency == 0) return;
    const int64_t elapsedMs =
        (now - g_telTelemetry.lastPeriodicFlush) * 1000 / static_cast<int64_t>(frequency);
    if (elapsedMs <= kTelemetryFlushIntervalMs) return;
    // Moved on even when no event is waiting, so the next interval counts from this call.
    g_telTelemetry.lastPeriodicFlush = now;
    Telemetry_Flush();
}

void Telemetry_ResetPeriodicClock() {
    // The next periodic call then measures from tick 0.
    g_telTelemetry.lastPeriodicFlush = 0;
}

// The event.

void* TelemetryChunkAllocator::Malloc(size_t size) {
    if (size == 0) return nullptr;
    // Rounds up to a multiple of 16: 20 bytes used make the next block start at 32. The bound on
    // start is tested before the subtraction, which would otherwise wrap around.
    const size_t start = (g_telTelemetry.arenaUsed + 15) & ~size_t{15};
    if (g_telTelemetry.arena != nullptr && start <= kTelemetryArenaSize &&
        size <= kTelemetryArenaSize - start) {
        g_telTelemetry.arenaUsed = start + size;
        return g_telTelemetry.arena + start;
    }
    // The arena is full: the event is dropped, and its chunks come from the heap meanwhile.
    spoilt = true;
    return std::malloc(size);
}

void* TelemetryChunkAllocator::Realloc(void* block, size_t oldSize, size_t newSize) {
    // Shrinking keeps the block where it is. Growing takes a new block and copies, and an old
    // block in the arena stays used until the next flush.
    if (newSize <= oldSize) return block;
    void* grown = Malloc(newSize);
    if (grown != nullptr && block != nullptr) std::memcpy(grown, block, oldSize);
    Free(block);
    return grown;
}

void TelemetryChunkAllocator::Free(void* block) {
    if (block != nullptr && !TelInArena(block)) std::free(block);
}

TelemetryEvent::TelemetryEvent(const char* name, bool forced)
    : pool_(kTelemetryEventChunk, &base_), forced_(forced) {
    // Entered before any early return, because the destructor leaves the lock in every case. Until
    // then, events on other threads wait.
    CriticalSection_Enter(TelemetryLock());
    if (!Telemetry_IsRecording(forced)) return;
    if (g_telTelemetry.pendingCount >= kTelemetrySlotCount) Telemetry_Flush();
    // Without consent the slots cannot empty: the new event is dropped.
    if (g_telTelemetry.pendingCount >= kTelemetrySlotCount) return;
    slot_ = g_telTelemetry.pendingCount++;
    // An empty object holds the place until Finish, so a flush before then skips it.
    g_telPending[slot_].SetObject();
    header_.SetObject();
    data_.SetObject();
    Telemetry_AddHeaderFields(&header_, pool_);
    data_.AddMember("event_type", TelemetryValue(name != nullptr ? name : "<unknown_event_name>", pool_),
                    pool_);
}

TelemetryEvent::~TelemetryEvent() {
    if (slot_ >= 0 && !finished_) g_telPending[slot_].SetObject(); // never finished: nothing sent
    // The values go before the pool that holds their memory. Clearing the pool returns heap chunks
    // but leaves arena chunks alone, which keeps a finished slot readable until the flush.
    header_.SetNull();
    data_.SetNull();
    pool_.Clear();
    CriticalSection_Leave(&g_telTelemetryLock);
}

bool TelemetryEvent::Recording() const {
    return Telemetry_IsRecording(forced_);
}

bool TelemetryEvent::CanAdd() const {
    // The gates are asked again for each field, so an event stops growing when consent is
    // withdrawn while it is open.
    return slot_ >= 0 && !finished_ && !base_.spoilt && Recording();
}

void TelemetryEvent::AddText(const char* name, const char* text) {
    if (!CanAdd()) return;
    // Name and text are both copied into the pool, so the caller may pass temporary buffers; the
    // other Add methods copy their names likewise.
    data_.AddMember(TelemetryValue(name, pool_), TelemetryValue(text != nullptr ? text : "", pool_), pool_);
}
void TelemetryEvent::AddInt(const char* name, int32_t value) {
    if (!CanAdd()) return;
    data_.AddMember(TelemetryValue(name, pool_), TelemetryValue(value), pool_);
}
void TelemetryEvent::AddUInt64(const char* name, uint64_t value) {
    if (!CanAdd()) return;
    data_.AddMember(TelemetryValue(name, pool_), TelemetryValue(value), pool_);
}
void TelemetryEvent::AddBool(const char* name, bool value) {
    if (!CanAdd()) return;
    data_.AddMember(TelemetryValue(name, pool_), TelemetryValue(value), pool_);
}
void TelemetryEvent::AddFloat(const char* name, double value) {
    if (!CanAdd()) return;
    data_.AddMember(TelemetryValue(name, pool_), TelemetryValue(value), pool_);
}
void TelemetryEvent::AddEnemiesKilled(int32_t value) {
    AddInt("EnemiesKilled", value);
}

void TelemetryEvent::Finish() {
    if (finished_) return;
    // Asked before finished_ is set, since CanAdd refuses a finished event.
    const bool add = CanAdd();
    finished_ = true;
    if (!add) {
        if (slot_ >= 0) g_telPending[slot_].SetObject(); // spoilt or gate closed: sent as nothing
        return;
    }
    data_.AddMember("player_pos_x", TelemetryValue(double{g_telTelemetry.playerPosition[0]}), pool_);
    data_.AddMember("player_pos_y", TelemetryValue(double{g_telTelemetry.playerPosition[1]}), pool_);
    data_.AddMember("player_pos_z", TelemetryValue(double{g_telTelemetry.playerPosition[2]}), pool_);
    data_.AddMember("player_in_wad", TelemetryValue(g_telTelemetry.currentWad, pool_), pool_);
    // Asked a second time because the four fields just added may have filled the arena.
    if (base_.spoilt) {
        g_telPending[slot_].SetObject();
        return;
    }
    TelemetryValue& slot = g_telPending[slot_];
    // AddMember moves header and data into the slot and leaves both members null, so nothing is
    // copied.
    slot.AddMember("header", header_, pool_);
    slot.AddMember("data", data_, pool_);
}

void Telemetry_AddHeaderFields(TelemetryValue* object, TelemetryPool& pool) {
    // Whole seconds since 1970.
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    object->AddMember("user_id", TelemetryValue(Store_GetUserIdText(), pool), pool);
    // The store answers "" for the persona without an application id.
    object->AddMember("vnl_account", TelemetryValue(Store_GetPersonaName(), pool), pool);
    object->AddMember("title_id", TelemetryValue(Store_GetAppIdText(), pool), pool);
    object->AddMember("client_timestamp", TelemetryValue(now), pool);
    object->AddMember("client_timezone", TelemetryValue(Telemetry_TimezoneBias()), pool);
    object->AddMember("session_id", TelemetryValue(g_telTelemetry.sessionId, pool), pool);
    object->AddMember("is_package_build", TelemetryValue(g_telTelemetry.isPackage), pool);
    object->AddMember("environment", TelemetryValue(g_telTelemetry.environment, pool), pool);
    object->AddMember("build_version", TelemetryValue(g_telTelemetry.buildVersion, pool), pool);
}

namespace {

void SendProfilesLocked() {
    // The caller must hold the lock. Consent is not among the conditions here.
    if (g_telTelemetry.profilesSent || !g_telTelemetry.setUp || !g_telConfig.enabled || !TelInsideBucket())
        return;
    // Set before the call, so another pass through here during the sending finds it done. It stays
    // set until shutdown.
    g_telTelemetry.profilesSent = true;
    Telemetry_SendProfiles();
}

} // namespace
