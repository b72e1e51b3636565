// What the two creator kinds of level entity make when they fire: an EnemyCreator instances a
// creature from its creature tweak (or starts an enemy wave for a "WAV_" name), an
// ObjectCreator a prop from its object template ("go" + "GOName") with its animation. Both go
// through the save-list items that re-create them on a reload, so every creation also builds
// the item's saved record. Main thread.
//
//   goGameObject* crate = EntityClient_CreateObject(creator, world, "IO_Crate", 0, 0, "Crate",
//                                                   "!2", 1.0f, 0.0f, false, 1.0f);
//   EnemySaveRecord record;
//   EnemySaveRecord_InitFromValues(&record, StringHash64NoCase("CRT_Guard"), 3, 0, 1);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class EntityClient;
class SaveListItem;
class anmAnimSet;
class goGameObject;
class wadContext;
struct CreatureSaveState;
struct EnemySaveRecord;
struct EnemyWaveEntry;

/// The three things the creators read of a creature tweak (asset type 850).
struct CreatureTweakFacts {
    uint8_t kind;  // 0 nothing is made; 5, 6, 7 reactive creatures; any other an enemy
    uint8_t flags; // bit 2: the saved placement gets flag 0x20
    uint32_t word; // copied into the saved record
};
constexpr int32_t kCreatureTweakAssetType = 850;
constexpr uint8_t kCreatureTweakFlagPlacement = 0x4;

/// What the creators need of modules not built yet. A null member is a seam: it does nothing and
/// answers "none" (app/seams.cpp counts it).
struct EntityCreatorHooks {
    /// The creature tweak of the id. Null: the package asset of type 850 (Wad_FindAsset).
    const void* (*findTweak)(uint64_t tweakId, wadContext* context);
    /// The tweak's facts; false when the asset cannot be read. Null: no tweak is readable.
    bool (*tweakFacts)(const void* tweakAsset, CreatureTweakFacts* out);
    /// Runs the respawn of an Enemy or Reactive item (the entity, or the package context when
    /// there is none); the creature's object or null. Null: nothing is made.
    goGameObject* (*respawnCreature)(SaveListItem* item, EntityClient* entity, wadContext* context);
    /// Runs an Object item's respawn; the prop or null. Null: the item's own respawn in the
    /// context, the prop's element then naming the entity as its creator (a save captures the
    /// prop through that element as it is then).
    goGameObject* (*respawnObject)(SaveListItem* item, EntityClient* entity, wadContext* context);
    /// Starts the enemy wave of the id for its entity; false when there is no such wave. Null:
    /// none.
    bool (*startWave)(uint64_t waveId, EntityClient* entity);
    /// The animation table of an object template ("go" + name); null when it has none. Null: the
    /// template's first animation-set component record.
    const anmAnimSet* (*objectAnimTable)(const char* objectName);
    /// Told of each seam reached (null: nothing).
    void (*unbuilt)(int32_t which);
    /// The enemy wave's entry of a creature (the wave lookup tables); null when it is in none.
    /// Null: no creature is in a wave.
    EnemyWaveEntry* (*waveEntryOf)(const void* creature);
    /// Takes the creature out of the wave lookup tables. Null: nothing.
    void (*forgetWaveCreature)(const void* creature);
};
enum eEntityCreatorSeam : int32_t {
    kCreatorSeam_TweakFacts,
    kCreatorSeam_CreatureRespawn,
    kCreatorSeam_Wave,
    kCreatorSeam_WaveTables,
};
void EntityCreatorHooks_Install(const EntityCreatorHooks* hooks);

// --- saved records ------------------------------------------------------------------------------
// Main's records: tweak id = templateHash, initial-move id = controllerData, tweak word =
// moveWord, the packed transform = placement (at 36).

/// Step 1 only (the 152 bytes cleared, the placement reset).
void ReactiveSaveRecord_Clear(CreatureSaveState* record);
/// From the entity's "TweakName", "InitialMove" and "Instance" (a template's first 128 bytes
/// instead of the two ids when given), then the tweak asset's word and flag unless the name is
/// missing or begins with "WAV_".
void ReactiveSaveRecord_InitFromEntity(CreatureSaveState* record, EntityClient* entity,
                                       const CreatureSaveState* templateRecord);
void ReactiveSaveRecord_InitFromValues(CreatureSaveState* record, uint64_t tweakId, int16_t instance,
                                       uint64_t initialMove);
/// The same for the 416-byte enemy record, with "Team" and the 64 empty slot entries.
void EnemySaveRecord_InitFromEntity(EnemySaveRecord* record, EntityClient* entity);
void EnemySaveRecord_InitFromValues(EnemySaveRecord* record, uint64_t tweakId, int16_t instance,
                                    uint64_t initialMove, int32_t team);
/// The empty value of a slot entry (bits 0-18).
constexpr uint32_t kEnemySlotEmpty = 0x7FFFF;
/// Placement flag word values the creators set.
constexpr uint16_t kCreatedPlacementFlag = 0x2;
constexpr uint16_t kCreatedPlacementTweakFlag = 0x20;

// --- lookups --------------------------------------------------------------------------------

/// The creature tweak of a non-zero id in the package (null: the current one), else null.
const void* CreatureTweak_Find(uint64_t tweakId, wadContext* context);
/// The animation table of the object template named: its first animation-set component; null
/// without one.
const anmAnimSet* ObjectPackage_FindAnimTable(const char* objectName);
/// "!n" is index n (0..32767, else -1); otherwise the name's id in the table's available
/// groups (each group's base plus the position in it); -1 for none, a null table or no name.
int32_t Entity_FindAnimIndex(const anmAnimSet* table, const char* name, wadContext* context);

// --- enemy waves ----------------------------------------------------------------------------

/// What a wave keeps of its creatures.
struct EnemyWaveEntry {
    int32_t created;
    int32_t alive;
    int32_t type; // 1: the wave counts deaths
    int32_t deathThreshold;
    bool done;
};
constexpr int32_t kEnemyWaveCountsDeaths = 1;
/// A wave creature's death: out of the lookup tables, one alive fewer, and a wave of type 1 not
/// yet done is done once its created count less its alive count reaches its positive threshold.
/// False (nothing changes) for a creature in no wave.
bool Wave_CountDeath(const void* creature);

// --- creation -------------------------------------------------------------------------------

/// "MaximumCount" (0: no limit): false once that many were made, else one more is counted.
bool EntityClient_TakeCreationSlot(EntityClient* entity);

/// A creature of the tweak: null for id 0, a refused slot, a missing tweak or kind 0. Kinds
/// 5-7 go through a Reactive item, any other through an Enemy item with the restore flag.
goGameObject* Entity_CreateCreature(EntityClient* entity, const Mat44& transform, uint64_t tweakId,
                                    uint64_t markerId, int16_t instance, uint64_t initialMove, int32_t team,
                                    int32_t restoreFlag);
/// Null for no name or a "GEN_" name; a "WAV_" name starts the wave with the whole name's id
/// (null); any other name a creature (both prefixes compared case-sensitively).
goGameObject* EntityClient_CreateEnemy(EntityClient* entity, const Mat44& transform, const char* tweakName,
                                       uint64_t markerId, int16_t instance, uint64_t initialMove,
                                       int32_t team);
/// The longest "GOName" that fits the object-name buffer behind "go".
constexpr int32_t kObjectNameBufferBytes = 64;
constexpr int32_t kObjectNameMaxLength = kObjectNameBufferBytes - 3;
/// A prop of template "go" + name, its axes scaled, through an Object item; null for no name,
/// a name over 61 characters (logged), a refused slot or a failed respawn. "IO_" tweak names
/// make object kind 2, "BRK_" 1 (any letter case).
goGameObject* EntityClient_CreateObject(EntityClient* entity, const Mat44& transform, const char* tweakName,
                                        uint64_t markerId, int16_t instance, const char* objectName,
                                        const char* animName, float animRate, float startTime,
                                        bool destroyAfterAnim, float scale);
/// The creators' ApplyAction: the properties read, placed at the owner's world matrix with
/// normalised axes.
void EntityClient_ApplyCreatorAction(EntityClient* entity);
