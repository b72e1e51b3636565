// The level stream: a level save slot's lists as one save bit stream (the full block of the
// level's record), and the soft Lua state as its own small stream (the soft block). In order:
// six lists (GOState, Entity, Event, Binary, Material, Reactive; each a 17-bit count and the
// items), the marker respawn items of the level's entity contexts (2-bit kind, the context key
// high half first, the item; kind 0 ends them), the encounter waves, the renderer's level
// records, the Lua state (16-bit count, bytes) and the breakables behind the tag "BRKBLS4U".
// Writing returns the GOState, Entity and Event items to their pools: they are captured afresh
// for every save. Reading a level that is loaded also restores it. What the stream needs of the
// level entities, AI, renderer, Lua host and the level restore comes through LevelStreamHooks.
// Main thread.
//
//   SaveBitWriter out(block, sizeof block);
//   SaveLists_Write(slot, out);
//   SaveBitReader in(block, length);
//   if (!SaveLists_Read(slot, in)) ...   // ran past the end: what was read stays, no restore
#pragma once

#include "core/system/save_bit_stream.h"
#include "save/level_save_slot.h"

#include <cstdint>

class svrContextBase;
class UIMarkerElement;
class EntityContext;

constexpr int32_t kSaveListCountBits = 17;
constexpr uint32_t kBreakablesTagHigh = 0x5534534Cu;
constexpr uint32_t kBreakablesTagLow = 0x424B5242u;
/// The flag a marker element gets when it holds an item read from a save.
constexpr uint32_t kMarkerElementFromSave = 0x20;

/// What the stream calls in its neighbours. A null member is its owner's missing work: it does
/// nothing and answers the neutral value written beside it (app/seams.cpp lists them).
struct LevelStreamHooks {
    // Level entities.
    /// Visits the marker elements of the level's entity contexts, the server's active contexts
    /// first, then its second set; nothing.
    void (*forEachMarkerElement)(svrContextBase* level,
                                 void (*visit)(UIMarkerElement*, EntityContext*, void*), void* user);
    /// The item the element holds; null.
    SaveListItem* (*elementItem)(UIMarkerElement* element);
    /// Whether the element has a game object; false.
    bool (*elementHasObject)(UIMarkerElement* element);
    /// A temporary item captured from the element's live object (returned to its pool after it is
    /// written); null.
    SaveListItem* (*captureElementItem)(UIMarkerElement* element);
    /// The identity hash of the game object owning the context; 0.
    uint64_t (*contextKey)(EntityContext* context);
    /// Creates a marker element holding the item on the entity context of the level's object
    /// with that identity hash; null when there is none (the item is then not taken).
    UIMarkerElement* (*attachSaveItem)(svrContextBase* level, uint64_t key, SaveListItem* item);
    void (*setElementFlags)(UIMarkerElement* element, uint32_t flags);
    // AI: the encounter waves of the level id; true (writes nothing, reads nothing). A false
    // read stops the stream there.
    bool (*writeEncounterWaves)(int32_t levelId, SaveBitWriter& out);
    bool (*readEncounterWaves)(int32_t levelId, SaveBitReader& in);
    // Renderer: the level records of the level context. Null: a 9-bit count of 0 written, a
    // 9-bit count read and nothing more.
    bool (*writeRenderState)(svrContextBase* level, SaveBitWriter& out);
    bool (*readRenderState)(svrContextBase* level, SaveBitReader& in);
    /// Applies a breakable item to its breakable; nothing.
    void (*applyBreakable)(LevelSaveSlot* slot, SaveListItem* item);
    // Level restore.
    /// Whether the level's record has bit 0 (wanted) set; false.
    bool (*levelWanted)(const LevelSaveSlot* slot);
    /// Whether a restore is under way; false.
    bool (*restoreUnderWay)();
    void (*restoreBegin)(LevelSaveSlot* slot);
    void (*resolveMaterials)(LevelSaveSlot* slot);
    /// Applies a GOState item to the level's object of kind 1 with its key; nothing.
    void (*applyGOState)(LevelSaveSlot* slot, SaveListItem* item);
    void (*respawnMarkers)(LevelSaveSlot* slot);
    void (*resolveParentLinks)(LevelSaveSlot* slot);
    void (*resetGpuSlotFreeLists)();
    void (*applyEntityTimers)(LevelSaveSlot* slot);
    void (*applyEvents)(LevelSaveSlot* slot);
    void (*restoreEnd)(LevelSaveSlot* slot);
    // Lua host: the level's Lua client, when active, unpickles the state; nothing.
    void (*unpickleLua)(LevelSaveSlot* slot, const uint8_t* bytes, uint32_t count);
    void (*softUnpickleLua)(LevelSaveSlot* slot, const uint8_t* bytes, uint32_t count);
};
/// Installs the neighbours (null: every hook neutral).
void LevelStream_InstallHooks(const LevelStreamHooks* hooks);

/// Sections 1 to 11; false when the writer refused a field.
bool SaveLists_Write(LevelSaveSlot* slot, SaveBitWriter& out);
/// One marker respawn entry: the element's own item, else a temporary capture of its object;
/// nothing for an element with neither. False when the writer refused a field.
bool SaveLists_WriteRespawnItem(UIMarkerElement* element, EntityContext* context, SaveBitWriter& out);
/// Rebuilds sections 1 to 11 into the slot and restores the level when it is wanted; false as
/// soon as a read fails (what was read stays, no restore runs).
bool SaveLists_Read(LevelSaveSlot* slot, SaveBitReader& in);

/// The soft block: the soft Lua state's 16-bit count and bytes.
bool SoftLuaState_Write(const LevelSaveSlot* slot, SaveBitWriter& out);
bool SoftLuaState_Read(LevelSaveSlot* slot, SaveBitReader& in);
