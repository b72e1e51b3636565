// The profile: one fixed record of class loadouts, two scores and per-pickup upgrade values,
// kept as JSON beside the save container (the user profile, "profile.user.<version>.sp.<set>.json")
// and started from a default profile that ships in "/exec" ("profile.default.sp.<set>.json").
// Profiles are outside data: read only as regular files of at most 4 MiB, every member's kind
// and range checked, and written through a temporary file renamed over the old one. Loads and
// saves are synchronous; Profile_Update lets a caller wait one frame for the outcome. Main
// thread.
//
//   Profile_Load();                          // at game start: result 3, 4 or 1
//   Profile_GetForChange()->lastClass = 2;   // marks it dirty
//   Profile_SaveIfChanged();                 // then Profile_Update() once a frame
#pragma once

#include "save/json_document.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
namespace dc {
struct tActionBlock;
}

constexpr int32_t kProfileClassCount = 12;
constexpr int32_t kProfilePickupSlots = 64;
constexpr int32_t kProfileScoreCount = 2;
constexpr int32_t kProfileUpgradeCount = 1026;
constexpr size_t kProfileClassNameSize = 64; // 63 characters and the NUL
constexpr size_t kProfileContentSetSize = 16;
constexpr uint64_t kProfileFileMax = 4ull << 20;
/// The last profile text kept in memory. [Limit: 512 KiB]
constexpr size_t kProfileTextCopySize = 512u << 10;
constexpr const char* kProfileKind = "sp";
constexpr const char* kProfileDefaultContentSet = "none";
constexpr const char* kProfileUserPattern = "%s%cprofile.user.%i.%s.%s.json";
constexpr const char* kProfileDefaultPattern = "profile.default.%s.%s.json";
constexpr char kProfileSeparator = '/';
/// Behaviour event raised with 1 when a save starts and 0 a frame later.
constexpr int32_t kProfileSavingEvent = 343;

struct ProfileClass {
    int32_t id; // 0: an empty class
    float money;
    char name[kProfileClassNameSize];
    int32_t pickups[kProfilePickupSlots]; // pickup-database indexes, -1 empty
};
static_assert(sizeof(ProfileClass) == 328);

struct ProfileUpgrade {
    int32_t xp;
    int32_t money;
    int32_t shards;
    int32_t stage; // -1 none
    int32_t flags;
};
static_assert(sizeof(ProfileUpgrade) == 20);

struct Profile {
    int32_t version;
    int32_t lastClass;
    int32_t tutorialComplete;
    ProfileClass classes[kProfileClassCount];
    int32_t scores[kProfileScoreCount];
    ProfileUpgrade upgrades[kProfileUpgradeCount]; // by pickup-database index
};
static_assert(sizeof(Profile) == 24476);

enum eProfileResult : int32_t {
    kProfileResultNone = 0,
    kProfileResultFailed = 1,
    kProfileResultSaved = 2,
    kProfileResultLoadedUser = 3,
    kProfileResultLoadedDefault = 4,
};
enum eProfileIo : int32_t { kProfileIdle = 0, kProfileLoading = 1, kProfileSaving = 2 };

/// A caller's view of an asynchronous load.
struct ProfileLoadStatus {
    uint8_t done;
    uint8_t failed;
};

/// What the profile asks of the pickups, the profile version's table and the UI. Null members
/// answer none (app installs its seams).
struct ProfileServices {
    /// "GBL_Global"'s ProfileVersion.
    int32_t (*profileVersion)();
    /// Pickup-database index of a name; -1 when absent.
    int32_t (*pickupIndexByName)(const char* name);
    /// The name of a pickup-database index; null when none.
    const char* (*pickupName)(int32_t index);
    /// The loadout slot the pickup database gives a pickup; -1 when it has none.
    int32_t (*pickupSlot)(int32_t index);
    /// Behaviour event 343 with its byte.
    void (*sendEvent343)(uint8_t value);
};
void Profile_SetServices(const ProfileServices& services);

/// The record's defaults: version -1; classes id 0, money 0, no name, pickups -1; scores 0;
/// upgrades 0 with stage -1.
void Profile_SetDefaults(Profile* profile);

Profile& Profile_Get();
/// The same, marked dirty.
Profile* Profile_GetForChange();
/// The second change mark and the dirty flag.
void Profile_MarkChanged();

// Files.

/// The user profile's folder (null or empty: the save container's folder). False, the folder
/// unchanged, when it does not fit a path.
bool Profile_SetFolder(const char* folder);
/// The content-set word of the file names: 1 to 15 letters, digits or '_' (null: "none"). False
/// for anything else, the word unchanged.
bool Profile_SetContentSet(const char* word);
const char* Profile_ContentSet();
/// The user or the default profile's file. False, `out` empty, when it does not fit or the
/// user profile has no folder.
bool Profile_BuildPath(char* out, size_t size, bool user);
/// Where a default-profile name is read: unchanged when it is a drive path ("X:\" or "X:/"),
/// host-absolute or begins with "/host/"; else under "/exec".
bool Profile_PlaceDefaultName(const char* name, char* out, size_t size);

/// Reads one profile file into the record. False for a missing, unreadable or unparsable file
/// (the record untouched), or for a profile that misses a required part or has another version
/// (the record then holds the defaults).
bool Profile_ReadFile(Profile* profile, const char* path);
/// Writes the record (pretty, 4 spaces) through a temporary file; the old file stays on failure.
bool Profile_WriteFile(const Profile& profile, const char* path);

// Loads, saves and their states.

/// The user profile (result 3), else the default profile (4), else the defaults (1).
bool Profile_Load();
bool Profile_LoadDefault();
/// Result 2 or 1.
bool Profile_SaveToUser();
/// Refused unless idle; runs Profile_Load and waits in state 1 for Profile_Update.
bool Profile_BeginLoad(ProfileLoadStatus* status);
/// Refused unless dirty and idle: writes the user profile, raises event 343 with 1, state 2.
bool Profile_SaveIfChanged();
/// Refused unless loaded and idle (a profile not yet read is never written over): writes the
/// user profile whether changed or not (result 2 or 1), state 2, then event 343 with 1.
bool Profile_SaveNow();
/// The per-frame completion step.
void Profile_Update();
void Profile_ReloadNow();
void Profile_LoadDefaultNow();

bool Profile_IsBusy();
bool Profile_IsSaving();
bool Profile_IsLoading();
bool Profile_IsLoaded();
void Profile_ClearLoaded();
int32_t Profile_GetResult();
bool Profile_IsDirty();
/// The last profile text loaded or saved (pretty); empty before any.
const char* Profile_TextCopy(size_t* length);

/// Tests: record, state, folder and content set back to their start.
void Profile_Reset();

// JSON entries. The builders leave out what has no name in the pickup database; the readers
// answer false, with a log, for a missing or wrong part, and refuse counts and indexes past
// the record's arrays. The pickup layer's array readers are the four Read...s below.

void ProfileJson_BuildProfile(JsonValue& object, JsonPool& allocator, const Profile& profile);
void ProfileJson_BuildClass(JsonValue& object, JsonPool& allocator, const ProfileClass& profileClass);
/// False when the pickup has no name.
bool ProfileJson_BuildUpgrade(JsonValue& object, JsonPool& allocator, int32_t index,
                              const ProfileUpgrade& upgrade);
void ProfileJson_BuildScore(JsonValue& object, JsonPool& allocator, int32_t score);
bool ProfileJson_BuildPickupName(JsonValue& value, JsonPool& allocator, int32_t index);
bool ProfileJson_ReadClass(ProfileClass* out, const JsonValue& object);
bool ProfileJson_ReadUpgrade(int32_t* index, ProfileUpgrade* upgrade, const JsonValue& object);
/// {"name": text, "score": integer}.
bool ProfileJson_ReadScore(int32_t* out, const JsonValue& object);
/// A pickup name: its database index and the slot the database gives it (below 64).
bool ProfileJson_ReadPickup(int32_t* slot, int32_t* index, const JsonValue& value);
/// The "profile" object; true only with every required part and the current version.
bool ProfileJson_ReadProfile(Profile* profile, const JsonValue& object);
/// "classes": at most 12 entries, each at its position.
bool ProfileJson_ReadClasses(ProfileClass classes[kProfileClassCount], const JsonValue& profileObject);
/// "pickups" of a class: at most 64 names, each stored at its database slot.
bool ProfileJson_ReadPickups(int32_t pickups[kProfilePickupSlots], const JsonValue& classObject);
/// "scores": the first two {"name", "score"} entries in order; others are passed over.
bool ProfileJson_ReadScores(int32_t scores[kProfileScoreCount], const JsonValue& profileObject);
/// "upgrades": at most 1026 entries, each at its pickup index.
bool ProfileJson_ReadUpgrades(ProfileUpgrade upgrades[kProfileUpgradeCount], const JsonValue& profileObject);

// Block-feature registrations: 16 entries {object handle, block record}, filled by the pickups'
// block features and read by a defender's block selection.

constexpr int32_t kBlockRegistryCount = 16;
constexpr int32_t kBlockRegistryCollectMax = 8;
/// The entry's index, or -1 when all 16 are used (or the block is null).
int32_t BlockRegistry_Add(uint64_t handle, const dc::tActionBlock* block);
/// Frees the entry; an index outside the table does nothing.
void BlockRegistry_Remove(int32_t index);
/// Every entry freed (a level load, the main menu, a checkpoint restart).
void BlockRegistry_Clear();
/// For the object's handle (0 without one, which collects nothing), each matching entry's block
/// in table order, at most 8.
void BlockRegistry_Collect(const goGameObject* object,
                           const dc::tActionBlock* blocks[kBlockRegistryCollectMax], int32_t* count);
void BlockRegistry_CollectForHandle(uint64_t handle, const dc::tActionBlock* blocks[kBlockRegistryCollectMax],
                                    int32_t* count);
