// The blocks of the three save sections and the order in which they are handed back. Each block
// is built in the scratch buffer and written behind its length form; a reader takes every block
// of the main section into the scratch buffer first, applies some at once and keeps the others
// for MainSection_Apply once the levels are built. A block's bytes are its owner's: owners come
// through SaveSectionServices; a block without one is written empty and ignored when read.
// Main thread.
#pragma once

#include "save/save_game.h"

#include <cstdint>

constexpr int32_t kMainBlockCount = 24;       // M0-M23
constexpr int32_t kProgressionBlockCount = 4; // P1-P4 (P5: the compact level list)
constexpr int32_t kWorldBlockCount = 6;       // W1-W6
constexpr uint32_t kSaveFactRecordSize = 24;
constexpr uint32_t kSaveNotificationSize = 16;
constexpr uint32_t kSaveNotificationCapacity = 512;

/// One entry of the player-counter table.
struct SaveCounterEntry {
    uint64_t key;
    uint32_t value;
};

/// An owner's block: `write` fills at most `capacity` bytes and answers how many (more than
/// `capacity` fails the save); `read` takes the bytes back. Null: an empty block, ignored.
struct SaveBlockHooks {
    uint32_t (*write)(uint8_t* out, uint32_t capacity);
    void (*read)(const uint8_t* bytes, uint32_t length);
};

struct SaveSectionServices {
    SaveBlockHooks main[kMainBlockCount];
    SaveBlockHooks progression[kProgressionBlockCount];
    SaveBlockHooks world[kWorldBlockCount];
    // The level section inside the main section and the compact level list (P5), which takes
    // its own soft captures first.
    void (*writeLevelSection)();
    void (*readLevelSection)();
    void (*writeCompactLevels)();
    void (*readCompactLevels)();
    /// Script nodes: both halves of the event double buffer flushed before P4.
    void (*flushScriptEvents)();
    /// The effect blender's sources told to reset (apply step 7).
    void (*resetBlenderSources)();
    /// The vehicle M16 left pending spawned again once the levels are built (apply step 8).
    void (*spawnPendingVehicle)();
    /// The apply's steps after the dialogue value: the player's level, re-settle, wallets,
    /// health and materials (apply steps 14-18).
    void (*applyPlayer)();
    /// The world-state apply's last step: the wallets' notifications re-keyed.
    void (*rekeyNotifications)();
    // Pickup stages (W3): the pickup database's size and whether a record is saved, and the
    // inventory raising owned pickups. Without `pickupCount` W3 is written empty and a read W3
    // is not applied.
    int32_t (*pickupCount)();
    bool (*pickupSaved)(int32_t index);
    void (*autoUpgradePickups)();
    /// The player-counter table, sorted by key (M17); null: M17 is written empty.
    struct SaveCounterEntry* (*counterTable)(uint32_t* count);
    // Progress hooks (M19): the 512 values, the two name lists (0 and 1) read by index, and
    // their restore. Without `progressValues` the values travel as a count of 0; without it and
    // `progressNameCount` M19 is written empty.
    uint16_t* (*progressValues)();
    uint32_t (*progressNameCount)(int32_t list);
    const char* (*progressName)(int32_t list, uint32_t index, uint32_t* length);
    void (*progressClear)();
    void (*progressAddName)(int32_t list, const char* name, uint32_t length);
    // The game flow's pending UI request record (M11, 48 bytes; null: written empty) and the UI
    // request ring its first pending request is posted to again.
    uint8_t* (*uiRequestRecord)();
    bool (*postMessage)(int32_t messageId, float seconds, int32_t argument);
    bool (*postMenu)(int32_t menuId, int32_t argument);
    bool (*postEx)(int32_t specialId, int32_t a, int32_t b, int32_t c, int32_t d);
    // The thrown weapon (M18): the serialised reference of the object it is embedded in becomes
    // its embed target when it deserialises (false: the current target stays); then its embed
    // flag is cleared.
    bool (*setThrownWeaponTarget)(const uint8_t* reference, uint32_t length);
    void (*clearThrownWeaponEmbed)();
};
/// Null: every block empty.
void SaveSections_SetServices(const SaveSectionServices* services);
/// The services installed (all null before SetServices).
const SaveSectionServices& SaveSections_Services();

/// The codec of the three sections with their owners' blocks.
const SaveSectionCodec& SaveGame_GameCodec();

// The sections through the game's codec: SaveGame_Write's and the loader's steps.

/// M0-M23 at the open cursor of the main section.
void MainSection_WriteBlocks();
/// M0-M23 into the scratch buffer; the blocks applied at once are handed over.
void MainSection_ReadBlocks();
/// The late restore of the main section once the levels are built (MainSection_Apply's codec
/// step): the camera, the compass and AI table, then the other late blocks in order.
void MainSection_ApplySteps();
/// The progression section (P1-P5) into or from its buffer; its length, or -1.
int32_t ProgressionSection_Write();
int32_t ProgressionSection_Read();
/// The world-state section (W1-W6); its length, or -1 (also when none is held).
int32_t WorldStateSection_Write();
int32_t WorldStateSection_Read();
/// The world-state blocks read last applied in order (WorldStateSection_Read runs it).
void WorldStateSection_Apply();

/// M0's value in the main section read last (1: M8 carries its array count).
uint16_t MainSection_ArrayCountFlag();
/// A block of the main section read last, as the scratch buffer holds it (null when empty).
const uint8_t* MainSection_Block(int32_t index, uint32_t* length);

/// M17: per counter in table order {u64 key, u32 value, 4 reserved bytes}.
uint32_t MainSection_WriteCounters(uint8_t* out, uint32_t capacity);
/// Each saved counter found in the table by bisection takes its value; keys the table no longer
/// has are dropped.
void MainSection_ApplyCounters(const uint8_t* bytes, uint32_t length);

constexpr uint32_t kUiRequestRecordSize = 48;
/// M11 back into the record, keeping its bytes 40 and 41; the first non-zero of message A,
/// message B, the menu and the extended request is posted again and its id zeroed.
void MainSection_ApplyUiRequest(const uint8_t* bytes, uint32_t length);
/// M18's reference (after the 240-byte part when the away flag is set), at most 256 bytes and
/// within the block; null when there is none. A block shorter than 5 bytes holds none.
const uint8_t* MainSection_ThrownWeaponReference(const uint8_t* bytes, uint32_t length, uint32_t* size);

constexpr uint32_t kProgressValueCount = 512;
/// The longest progress-hook name a checkpoint may hold.
constexpr uint32_t kProgressNameMaxLength = 63;
/// M19: u32 count and the values up to the last non-zero one, then each name list as u32 n and
/// n entries of u32 length and the characters.
uint32_t MainSection_WriteProgress(uint8_t* out, uint32_t capacity);
/// The values and lists cleared, then what the block holds: at most 512 values, names as far as
/// the block carries them.
void MainSection_ApplyProgress(const uint8_t* bytes, uint32_t length);

/// W3 from the profile's upgrade stages: u32 n, then n pairs {u32 pickup index, u32 stage}.
uint32_t WorldState_WritePickupStages(uint8_t* out, uint32_t capacity);
/// The profile's upgrades reset, owned pickups raised, then each pair's stage set; pairs whose
/// index is not below 1,026 and the pickup count are dropped (logged). False for a block that
/// does not hold its count.
bool WorldState_ApplyPickupStages(const uint8_t* bytes, uint32_t length);

/// The banter facts of M21 back into the fact store (at most its capacity); then, for a save
/// made before the conversion flag, the story gate over "CompletedCineNumber".
void MainSection_ApplyBanterFacts(const uint8_t* bytes, uint32_t length);
