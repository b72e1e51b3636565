// Level state capture and restore: a level's save slot taken into the two blocks of its record
// (the full block: the level stream of its lists, then its spawn records; the soft block: the
// soft Lua state alone), and the blocks handed back when the level is built again. Streaming
// loads a record's blocks into the pending buffers before "Constructing GOs" and applies them
// after it; it captures a built level when it unloads it, and the level section captures every
// built level that is still loaded. Main thread.
//
//   LevelState_LoadPendingFull(&record->saved[kWadSavedFull]);
//   LevelState_LoadPendingSoft(&record->saved[kWadSavedSoft]);
//   ...                                       // the objects are constructed
//   LevelState_ApplyPending(record->id);
//
// What a capture takes from the objects, the entities, the controllers, the Lua host and the
// spawn queue comes through LevelCaptureHooks (app/seams.cpp lists the missing ones).
#pragma once

#include "core/system/save_bit_stream.h"
#include "save/level_save_slot.h"
#include "save/save_stream.h"

#include <cstdint>

class EntityContext;
class SaveListItem;
class UIMarkerElement;
class svrContextBase;

/// The full block's bit stream is at most this many words; its byte count is 16 bits.
constexpr uint32_t kLevelFullBlockWords = 16384;
constexpr uint32_t kLevelFullBlockBytes = kLevelFullBlockWords * 4;
/// A soft block: the 16-bit soft Lua count and the bytes.
constexpr uint32_t kLevelSoftBlockBytes = kLevelLuaStateCapacity + 2;

struct LevelCaptureHooks {
    // Game-object core: GOState items for the level's saveable objects of kind 1 in ascending
    // key order. Null: GOState_CaptureLevel.
    void (*captureObjects)(LevelSaveSlot* slot);
    // Level entities: the entity timers into the entity list, the delayed events into the
    // event list; nothing.
    void (*captureEntities)(LevelSaveSlot* slot);
    // Creatures and materials: every reactive item's controller stores its fresh state, every
    // material item's client its animation state. Null: the materials' Material_CaptureAnim
    // and Reactive_CaptureLevel.
    void (*captureControllers)(LevelSaveSlot* slot);
    // Lua host: the level's Lua client pickled (or its stored pickle copied) into `buffer`, at
    // most `limit` bytes, its length into `length`; false when the level has no Lua client
    // (buffer and length unchanged). Null: false.
    bool (*pickleLua)(svrContextBase* level, uint8_t* buffer, uint32_t limit, uint32_t* length, bool soft);
    // Spawn queue: the level's spawn records written after its lists and read back; true,
    // writing and reading nothing.
    bool (*writeSpawnRecords)(int32_t levelId, SaveBitWriter& out);
    bool (*readSpawnRecords)(int32_t levelId, SaveBitReader& in);
    // Boot options: the two version strings (null: the boot options').
    void (*versionStrings)(const char** first, const char** second);
    // Level entities: the entity clock (null: 0), and the times and count of the level's entity
    // (kind 17) with the identity hash; false when there is none. Null: nothing.
    float (*entityClock)();
    bool (*setEntityTimers)(svrContextBase* level, uint64_t key, float lastTrigger, float previousTrigger,
                            uint16_t count);
};
/// Null: every hook its neutral form.
void LevelCapture_InstallHooks(const LevelCaptureHooks* hooks);

/// Takes the state of the level in streaming's slot `slotIndex` into its record. Refused (false)
/// for a slot without a record, and for a record not built (bit 11) or already unloaded with
/// its state taken (bit 13).
bool LevelState_Capture(int32_t slotIndex, bool softOnly);
/// Every loaded level whose record is built and not unloaded.
void LevelState_CaptureAll(bool softOnly);
/// The full block of the level in the slot into `span`: a 16-bit byte count, then the stream;
/// 0 when the lists or the spawn records do not fit or fail (logged; the level then restores
/// from its package state). Toggles the record's change marks.
void LevelState_WriteFullBlock(int32_t slotIndex, SaveSpan* span);
void LevelState_WriteSoftBlock(int32_t slotIndex, SaveSpan* span);
/// The Lua pickle of the level within the slot's buffer limits.
void LevelState_PickleLua(svrContextBase* level, uint8_t* buffer, uint32_t* length, bool soft);
/// The nine capture statistics of the slot: Lua and soft Lua byte counts, the GOState items,
/// then those carrying each of the six change aspects.
void LevelState_WriteStats(uint32_t stats[9], const LevelSaveSlot* slot);
/// The version stamp of the two version strings (characters 0, 1, 3 and 4 of each as decimal
/// nibbles, first string first); false when either is empty.
bool LevelState_VersionStamp(const char* first, const char* second, uint32_t* stamp);

/// A record's block into the pending buffer (count 0 when the span is empty or its block does
/// not fit, logged); the span is rewound.
void LevelState_LoadPendingFull(SaveSpan* span);
void LevelState_LoadPendingSoft(SaveSpan* span);
/// The pending blocks applied to the slot of the level id (none for 0 or a level without a
/// slot) and emptied. The lists' reads keep the frame allocator's mark.
void LevelState_ApplyPending(int32_t levelId);
void LevelState_ApplyPendingSoft(int32_t levelId);
/// Byte counts of the pending blocks (tests and the run report).
uint32_t LevelState_PendingFullCount();
uint32_t LevelState_PendingSoftCount();

/// The list reader and writer on a slot, or on the slot of a level id (false without one). The
/// readers keep the current frame allocator's mark and read their arrays into it.
bool LevelState_ReadSlot(LevelSaveSlot* slot, SaveBitReader& in);
bool LevelState_ReadSlotById(int32_t levelId, SaveBitReader& in);
bool LevelState_WriteSlot(LevelSaveSlot* slot, SaveBitWriter& out);
bool LevelState_WriteSlotById(int32_t levelId, SaveBitWriter& out);

// The restore steps the level stream runs once a wanted level's lists are read.

/// The restoring mark set, the level's package pushed, connected when it is not (and then
/// disconnected again by LevelRestore_End).
void LevelRestore_Begin(LevelSaveSlot* slot);
void LevelRestore_End(LevelSaveSlot* slot);
bool LevelRestore_UnderWay();
/// Each entity item's times back as the entity clock minus the elapsed time it stored (no
/// trigger stays no trigger), with its count; the items destroyed.
void LevelRestore_ApplyEntityTimers(LevelSaveSlot* slot);
// The level entities' part of a level's save.

/// The timers of every entity of the level that ever fired into the slot's entity list, keyed by
/// the entity's identity (its id path).
void LevelEntities_CaptureTimers(LevelSaveSlot* slot);
/// The level's pending responses (not cancelled) into the slot's event list: the entity's
/// identity, the due time on the level-script clock, the instigator's marker id.
void LevelEntities_CaptureEvents(LevelSaveSlot* slot);
/// Each event item scheduled again for the level's entity of its identity at its due time, with
/// the level's element of its marker id as instigator; the items destroyed. What an entity had
/// pending before its first item is cancelled.
void LevelRestore_ApplyEvents(LevelSaveSlot* slot);
/// The marker id of an event item without an instigator.
constexpr uint64_t kEventNoMarker = 0xFFFF;
/// The first entity of the level with the identity takes the times and count; false for none.
bool LevelEntities_SetTimers(svrContextBase* level, uint64_t key, float lastTrigger, float previousTrigger,
                             uint16_t count);
/// The key a marker entry of the level stream names its entity context by: the identity of the
/// context package's first object (0 without one).
uint64_t LevelEntities_ContextKey(EntityContext* context);
/// A new element, made while loading and holding the item, in the entity context of the level's
/// object with that identity; null when there is none (the item is then not taken).
UIMarkerElement* LevelEntities_AttachSaveItem(svrContextBase* level, uint64_t key, SaveListItem* item);
/// Every element of the level's entity contexts that holds an item and no object respawns it:
/// the element takes the object (and its spawn entity as creator) and lets the item go.
void LevelRestore_RespawnMarkers(LevelSaveSlot* slot);

/// The level stream's restore hooks: the steps above, the record's wanted bit, the material
/// items resolved and each read breakable item given back to its breakable.
void LevelRestore_InstallStreamHooks();
