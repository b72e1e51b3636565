// Telemetry: the service configuration, the gates that decide whether anything is recorded,
// the event object, the 16 pending slots and their batched flush. Any thread may raise an
// event; the re-entrant "Telemetry Mutex" is held from an event's construction to its
// destruction, and a flush runs under it too.
//
//   if (Telemetry_Sample(TelemetryConfig_Get().scales[kScaleQuestProgressed])) {
//       TelemetryEvent event("QuestProgressed", false);
//       event.AddText("Name", name);
//       event.Finish();
//   }
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>

/// The per-event sampling scales, in the order the configuration keeps them.
enum eTelemetryScale : int32_t {
    kScaleGameStartEnd,
    kScaleNewWadTraversed,
    kScalePlayerPositionSample,
    kScalePlayerDeath,
    kScaleResource,
    kScaleEncounterSummary,
    kScalePickupActivated,
    kScaleBoat,
    kScaleQuestProgressed,
    kScaleCinematicViewed,
    kScaleChest,
    kScaleSettingsChanged,
    kScaleRestartFromCheckpoint,
    kScaleNewGamePlus,
    kScaleInfiniteSkipLoading,
    kTelemetryScaleCount
};

/// The service configuration. The service values are deployment settings, empty by default,
/// and never logged.
struct TelemetryConfig {
    int32_t firstWord = 0;
    bool enabled = false;
    int32_t bucketMin = 0;    // lowest user bucket recorded
    int32_t bucketMax = 1000; // first user bucket not recorded
    char host[256] = {};
    char clientKey[37] = {};  // GUID text
    char signingKey[60] = {}; // Base64 text, used as stored
    char gameId[37] = {};     // GUID text
    int32_t port = 443;
    bool useHttps = true;
    float sampleScale = 1.0f;
    float scales[kTelemetryScaleCount] = {1.0f, 1.0f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                          1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float skipLoadingThreshold = 15.0f; // seconds
};

/// The four deployment values as read (environment WYRM_TELEMETRY_HOST, _CLIENT_KEY,
/// _SIGNING_KEY, _GAME_ID); null members are missing.
struct TelemetryServiceSettings {
    const char* host;
    const char* clientKey;
    const char* signingKey;
    const char* gameId;
};
/// Checks and copies the service values into `config`: a plain host name (letters, digits,
/// '-' and '.'), GUID texts for the keys and game id, Base64 text of 1-59 characters for the
/// signing key. False, and `config` untouched, when any is missing or malformed.
[[nodiscard]] bool TelemetryConfig_ApplyService(const TelemetryServiceSettings& settings,
                                                TelemetryConfig* config);
/// The settings from the environment (members null when unset).
TelemetryServiceSettings TelemetryConfig_ReadEnvironment();
/// True for "localhost" and 127.x.x.x, the only hosts plain http may reach.
bool Telemetry_IsLoopbackHost(const char* host);
/// GUID text: 36 characters, hex digits and hyphens at 8, 13, 18 and 23.
bool Telemetry_IsGuidText(const char* text);

const TelemetryConfig& TelemetryConfig_Get();
/// Copies a whole configuration over the current one (plain http is refused for all but
/// loopback hosts, which leaves telemetry off), then sends the profiles.
void TelemetryConfig_Set(const TelemetryConfig& config);

/// What the set-up is given by the program (one block, so tests can give their own).
struct TelemetryStartup {
    const char* sessionId;     // 36-character GUID text; "" outside package builds
    const char* accountBuffer; // the 64-byte account-number buffer of the save location
    const char* saveFolder;    // where the per-installation address key lives; null: none kept
    int32_t versionMajor, versionMinor;
    bool isPackage;
    const char* environment; // the distribution channel
    /// The service values; a package build enables telemetry only when they are valid.
    TelemetryServiceSettings service;
};

/// Creates the buffers and the body pool, finds the network identity, the user bucket and the
/// build version, and in a package build with valid service settings turns telemetry on.
/// Then sends the profiles. Main thread, once.
void Telemetry_Setup(const TelemetryStartup& startup);
/// Frees what the set-up made once no request still uses a body block, and forgets all state.
/// Raises nothing: the game end is raised and flushed by the caller (Telemetry_GameEnd,
/// Telemetry_Flush). Main thread.
void Telemetry_Shutdown();
bool Telemetry_IsSetUp();

// Gates.
/// Set up, enabled, the bucket inside [bucketMin, bucketMax), and consent or `forced`.
bool Telemetry_IsRecording(bool forced);
/// Draws u in [0, 1) from the telemetry generator (serialised) and answers sampleScale x
/// scale > u.
bool Telemetry_Sample(float scale);
/// The user's stable bucket 0-999 from the account buffer (64 bytes).
int32_t Telemetry_UserBucket(const char* accountBuffer);
int32_t Telemetry_GetUserBucket();
/// The user's answer to the data-collection question, from the options record.
bool Telemetry_IsDataCollectionAllowed();
/// Sets the consent in the options record (allowed and answered), then flushes.
void Telemetry_SetAllowDataCollection(bool allowed);

// Identity.
const char* Telemetry_GetSessionId();
const char* Telemetry_GetIpAddress();
/// The keyed hash of the hardware address (hex), never the address itself.
const char* Telemetry_GetMacAddress();
const char* Telemetry_GetBuildVersion();
const char* Telemetry_GetPlatformName();
bool Telemetry_IsPackageBuild();
/// The bias in minutes (UTC = local time + bias), without daylight saving.
int32_t Telemetry_TimezoneBias();

/// Hex HMAC-SHA1 of the six address bytes under `key` (20 bytes): 40 characters and a NUL.
void Telemetry_HashAddress(const uint8_t key[20], const uint8_t address[6], char text[41]);
/// The per-installation key "<folder>/telemetry.key" (20 bytes, mode 0600), made when missing
/// or malformed. False when it can be neither read nor made.
bool Telemetry_LoadAddressKey(const char* folder, uint8_t key[20]);

/// The player's position and package as of the last position sample.
void Telemetry_SetPlayerPosition(float x, float y, float z);
const char* Telemetry_GetCurrentWad();
void Telemetry_SetCurrentWad(const char* name);

// Slots and flushing.
constexpr int32_t kTelemetrySlotCount = 16;
constexpr size_t kTelemetryArenaSize = 5u << 20;
constexpr size_t kTelemetryEventChunk = 64u << 10;
constexpr int64_t kTelemetryFlushIntervalMs = 10000;

int32_t Telemetry_PendingCount();
/// Sends every pending event in batches that fit a body block, then empties the slots and
/// resets the arena. Needs set-up, enabled, the bucket window and consent (forced events wait).
void Telemetry_Flush();
/// The frame's flush: with the gates open, flushes when more than 10,000 ms passed since the
/// last periodic flush (the first passing call flushes). `now` and `frequency` are counter
/// ticks and ticks per second.
void Telemetry_PeriodicFlush(int64_t now, uint64_t frequency);
/// Whether the next event of `length` bytes closes the batch that holds `count` events
/// totalling `total` bytes: the body's wrapper and separators are budgeted.
bool Telemetry_BatchIsFull(size_t total, int32_t count, size_t length);

/// The base allocator of an event's JSON pool: chunks come from the arena; when the arena is
/// full the event is spoilt (its chunks come from the heap and are freed with it).
class TelemetryChunkAllocator {
public:
    static const bool kNeedFree = true;
    void* Malloc(size_t size);
    void* Realloc(void* block, size_t oldSize, size_t newSize);
    static void Free(void* block);
    bool spoilt = false;
};
using TelemetryPool = rapidjson::MemoryPoolAllocator<TelemetryChunkAllocator>;
using TelemetryValue = rapidjson::GenericValue<rapidjson::UTF8<>, TelemetryPool>;

/// One event, built on the stack of the code that raises it.
class TelemetryEvent {
public:
    /// Takes the telemetry lock; when recording, reserves a slot (flushing first when all 16
    /// are in use) and writes the header. `name` may be null.
    TelemetryEvent(const char* name, bool forced);
    ~TelemetryEvent();
    TelemetryEvent(const TelemetryEvent&) = delete;
    TelemetryEvent& operator=(const TelemetryEvent&) = delete;

    // Each adds to "data" only while the event's gate holds. Null text is the empty text.
    void AddText(const char* name, const char* text);
    void AddInt(const char* name, int32_t value);
    void AddUInt64(const char* name, uint64_t value);
    void AddBool(const char* name, bool value);
    void AddFloat(const char* name, double value);
    void AddEnemiesKilled(int32_t value);
    /// Adds the player's position and package, then moves the event into its slot.
    void Finish();

    int32_t Slot() const { return slot_; }
    bool Recording() const;

private:
    bool CanAdd() const;
    TelemetryChunkAllocator base_;
    TelemetryPool pool_;
    int32_t slot_ = -1;
    TelemetryValue header_;
    TelemetryValue data_;
    bool finished_ = false;
    bool forced_ = false;
};

/// Adds the nine header fields to `object`.
void Telemetry_AddHeaderFields(TelemetryValue* object, TelemetryPool& pool);

/// Tests: how many times the telemetry lock has been taken since the start.
uint32_t Telemetry_LockTakes();
/// Tests: the pending slot's value (null when empty).
const TelemetryValue* Telemetry_PendingEvent(int32_t slot);
/// Tests and the frame: the flush's clock for Telemetry_PeriodicFlush.
void Telemetry_ResetPeriodicClock();
