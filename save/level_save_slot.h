// The save fields of the levels: one slot per level slot of streaming (64, indexed alike), each
// with the seven lists, the index of the breakable items by key, the capture arena, the Lua state
// and soft Lua state buffers, and what names the level (its record in the level section, its id
// and its level context, set by streaming when it places the level). The identity hash keys the
// items by the object's GUID path. Main thread.
//
//   LevelSaveSlot_Place(index, context, record, wadId);   // streaming loaded a level
//   LevelSaveSlot* slot = LevelSaveSlot_FindByContext(context);
//   slot->breakableIndex.Insert(item->Key(), item);       // the later item of a key wins
#pragma once

#include "core/math/mat44.h"
#include "framework/containers/fixed_dictionary.h"
#include "save/save_list.h"

#include <cstdint>

class goGameObject;
class svrContextBase;
struct HeapZone;
namespace tb {
class AllocatorInterface;
}

constexpr uint32_t kLevelLuaStateCapacity = 18432;
/// Breakable items keyed modulo 1463, key 0 beside the slots.
constexpr uint64_t kBreakableIndexSlots = 1463;
/// One per level slot of streaming.
constexpr uint32_t kLevelSaveSlotCount = 64;

using BreakableIndex = FixedDictionary<uint64_t, SaveListItem*>;

constexpr uint32_t kLevelSaveSlotEntryCount = 15;
/// The slot's entry records, read by streaming, the save list, banter, the HUD and the map.
struct LevelSaveSlotEntry {
    int64_t key = -1;
    uint64_t words[2] = {};
    uint8_t flags = 0; // bits 0 and 1
};

// PackageStateSlot: the per-package state slot of the Lua world API is this record.
struct LevelSaveSlot {
    LevelSaveSlot() : breakableIndex(breakableSlots, kBreakableIndexSlots - 1, breakableTags) {}
    LevelSaveSlot(const LevelSaveSlot&) = delete;
    LevelSaveSlot& operator=(const LevelSaveSlot&) = delete;

    uint8_t stateFlags = 0;     // bit 0
    uint32_t stateFlagWord = 0; // bit 0
    LevelSaveSlotEntry entries[kLevelSaveSlotEntryCount];

    SaveList goStateList;
    SaveList entityList;
    SaveList eventList;
    SaveList binaryList;
    SaveList reactiveList;
    SaveList materialList;
    SaveList breakableList;
    BreakableIndex::Slot breakableSlots[kBreakableIndexSlots];
    // A hash tag per slot: at the fill a level reaches the runs are long, and a find past its
    // home slot (every miss) compares 16 tags at once instead of walking the run's keys.
    uint8_t breakableTags[BreakableIndex::TagBytes(kBreakableIndexSlots - 1)];
    BreakableIndex breakableIndex;
    /// The frame allocator while the level's state is taken; the part arrays of the captures.
    tb::AllocatorInterface* captureArena = nullptr;
    uint32_t luaStateBytes = 0;
    uint32_t softLuaStateBytes = 0;
    uint8_t luaState[kLevelLuaStateCapacity];
    uint8_t softLuaState[kLevelLuaStateCapacity];
    int32_t recordIndex = -1;
    int32_t levelId = -1;
    svrContextBase* levelContext = nullptr;
};

/// The seven lists returned to their pools, the index emptied, the flags and entry records at
/// their start state.
// PackageStateSlot_Init: this reset.
void LevelSaveSlot_Reset(LevelSaveSlot* slot);
/// The start-up's reset of every slot: nothing before LevelSaveSlots_Init made the table (it
/// makes them in this state).
void LevelSaveSlots_ResetAll();
/// The reset, and both Lua states emptied; what names the level stays.
void LevelSaveSlot_ClearLists(LevelSaveSlot* slot);

/// Engine start: the table and the save items' pools made in `zone`, once. False when any of
/// them has no room (logged); the slots then find nothing.
bool LevelSaveSlots_Init(HeapZone* zone);
/// Slot `index` of the table (null past its end, or before the table is made).
LevelSaveSlot* LevelSaveSlot_Get(uint32_t index);
/// Streaming placed a level in its slot `index`: the slot emptied and named after it.
void LevelSaveSlot_Place(uint32_t index, svrContextBase* levelContext, int32_t recordIndex, int32_t levelId);
/// The level left slot `index`: emptied, no context.
void LevelSaveSlot_Free(uint32_t index);
/// Engine shutdown: every slot freed, the table and the item pools destroyed.
void LevelSaveSlots_Shutdown();
/// The slot of the level context; null for null or a context in no slot.
LevelSaveSlot* LevelSaveSlot_FindByContext(const svrContextBase* levelContext);
/// The slot whose level carries the id; null when none.
LevelSaveSlot* LevelSaveSlot_FindByLevelId(int32_t levelId);

/// The key items find their object by after a rebuild: the system name hash (no case folding)
/// over the object's id path (its GUID path and, unless the record says the path is the id, its
/// own id), 16 bytes a GUID.
uint64_t SaveIdentity_OfObject(const goGameObject* object);
/// The same over `count` (at most 24, more are not taken) GUIDs of 16 bytes.
uint64_t SaveIdentity_OfGuids(const void* guids, uint32_t count);
/// The level's first game object whose identity is the key (the package's index of its
/// clients' id paths); null for none, a null level or another kind of client.
goGameObject* SaveIdentity_FindObject(svrContextBase* levelContext, uint64_t key);

// Presence items: one item of the key while the flag is set.
/// Appends an item of the key when there is none and `remove` is clear; unlinks and destroys
/// it when there is one and `remove` is set. False only when a wanted item could not be made.
bool Binary_Set(SaveList* list, uint64_t key, bool remove);
bool Binary_Set(SaveList* list, const goGameObject* object, bool remove);
bool Binary_Find(const SaveList* list, uint64_t key);
bool Binary_Find(const SaveList* list, const goGameObject* object);

/// The controller state of a live breakable; only those are synced.
constexpr int32_t kBreakableLiveState = 3;

/// What the sync needs of a breakable: its object's identity hash and exclusion marks, its
/// controller state, its state flags (goBreakable::stateFlags: bit 0 broken, bit 1 keeps it out
/// of saves, bits 2 and 3 saved with it, bit 6 set once saved) and its saved-state byte.
struct BreakableSaveState {
    uint64_t key;
    int32_t controllerState;
    uint8_t stateFlags;
    uint8_t savedBits;
    bool excluded; // the object's save-exclusion marks
};

/// The slot's item of the key (key 0 beside the index entries); null when none.
Breakable_SaveListItem* Breakable_Find(const LevelSaveSlot* slot, uint64_t key);
/// False without an item; else its three state bits.
bool Breakable_GetFlags(const LevelSaveSlot* slot, uint64_t key, bool* bit0, bool* bit1, bool* bit2);
/// A read item given back to the level's breakable of its key: the saved bits from the item's
/// three bits, then the state flags 0, 2 and 3 from them and flag 6 (held); the other flags stay.
/// Nothing for an object that is no live breakable, one of a level entity or one kept out of
/// saves. True when applied.
bool Breakable_ApplySaved(const Breakable_SaveListItem* item, svrContextBase* levelContext);

/// The slot of the level that owns the object's pool; null when its level has none.
LevelSaveSlot* LevelSaveSlot_OfObject(const goGameObject* object);

// Reactive controller items, keyed by the object's slot index in its pool (16 bits compared).
/// The first item of the slot's reactive list with that pool slot index; null when none.
Reactive_SaveListItem* Reactive_Find(LevelSaveSlot* slot, int32_t poolSlot);
Reactive_SaveListItem* Reactive_Find(const goGameObject* object);
/// With `reuse`, an existing item is linked to the controller; else a cleared item is appended
/// and linked. False only without a slot (or when the pool is empty).
bool Reactive_Register(LevelSaveSlot* slot, int32_t poolSlot, goReactiveController* controller, bool reuse);
bool Reactive_Register(const goGameObject* object, goReactiveController* controller, bool reuse);
/// The state copied into the item, which is unlinked and marked loaded; false without an item.
bool Reactive_Store(LevelSaveSlot* slot, int32_t poolSlot, const CreatureSaveState& state);
bool Reactive_Store(const goGameObject* object, const CreatureSaveState& state);
/// Links the item to the controller; true with its state copied out when it holds one.
bool Reactive_Load(LevelSaveSlot* slot, int32_t poolSlot, CreatureSaveState* stateOut,
                   goReactiveController* controller);
bool Reactive_Load(const goGameObject* object, CreatureSaveState* stateOut, goReactiveController* controller);
/// A level's capture: every item linked to a controller takes the controller's fresh record
/// (goReactiveController::FillSaveRecord over a reset one) and is marked loaded; the link stays.
/// The count of items filled.
uint32_t Reactive_CaptureLevel(LevelSaveSlot* slot);
/// A controller going away: every item of every slot linked to it loses the link (its last
/// record stays).
void Reactive_Unlink(const goReactiveController* controller);

// Entity timer and event items, rebuilt at every capture. The entity server gives what it holds
// of each entity; the walks over its entities and its delayed-entity list are its own.
/// A level-script entity's triggers on the game clock (below 0: never), its identity hash and
/// its fire count.
struct EntityTimerView {
    uint64_t key;
    float lastTrigger;
    float previousTrigger;
    uint32_t fireCount;
};
/// The list emptied, then one item per entity that has fired: the times since its last and
/// previous triggers at `now` (a trigger that never came stays none) and its count, clamped to
/// what the bit form carries with a log. The number of items made.
uint32_t Entity_CaptureLevel(SaveList* list, const EntityTimerView* entities, uint32_t count, float now);
/// A record of the delayed-entity list: its entity's identity hash, the marker element it carries
/// (0xFFFF none), its absolute fire time, and whether its entity is of the level.
struct DelayedEventView {
    uint64_t entityKey;
    uint32_t markerId;
    float fireTime;
    bool ofLevel;
};
/// One event item appended; null when the pool is empty (logged once).
Event_SaveListItem* Event_Add(SaveList* list, uint64_t entityKey, uint32_t markerId, float fireTime);
/// The list emptied, then an item for each record of the level. The number of items made.
uint32_t Event_CaptureLevel(SaveList* list, const DelayedEventView* records, uint32_t count);

// Material animator items, kept while the slot lives: a material client's animation state,
// found again by the client's GUID once the level is rebuilt.
/// A material client's animation player, as its item keeps it.
struct MaterialAnimation {
    uint64_t animId;
    bool playing;
    float time; // the longest player's time
    float paramA;
    float paramB;
    float rate;
    float scale;
    uint32_t mode; // the combined player flags
};
struct MaterialSaveHooks {
    // Renderer: the material client (asset kind 3) of the GUID in the current package context.
    // Null: none is found.
    goClient* (*find)(const uint32_t guid[4]);
    // Renderer: the client's animation player state; false when it has no player. Null: false.
    bool (*animation)(goClient* client, MaterialAnimation* out);
    // Renderer: the saved state given back to the client's player. Null: nothing.
    void (*apply)(goClient* client, const MaterialAnimation& state);
};
/// Null: every hook its neutral form.
void MaterialSave_InstallHooks(const MaterialSaveHooks* hooks);
/// The slot's item of the client's GUID; a new one holding the client when there is none. Null
/// without a slot or client, or when the pool is empty (logged once).
Material_SaveListItem* Material_Add(LevelSaveSlot* slot, goClient* client);
/// The client found again by the item's GUID: held, given the saved state, and the item marked
/// resolved. False when it is not found.
bool Material_Resolve(Material_SaveListItem* item);
/// With a client: the state cleared, then its player's state taken when it has one; resolved.
void Material_CaptureAnim(Material_SaveListItem* item);
/// Material_Resolve of every item of the slot's material list; answers how many were found.
uint32_t Material_ResolveAll(LevelSaveSlot* slot);

/// What a capture found on an object, as the item's rules read it. Component bits: 0..6 the
/// client types {2, 12, 13, 6, 3, 5, 9}, 8 and 9 the particle kinds 0 and 0x30000, 10..14 the
/// collision shape kinds 0, 2, 3, 1, 5.
struct GOStateCaptureView {
    uint64_t key;
    uint16_t present;
    uint16_t masked;   // off in the object's enabled-type mask
    uint16_t disabled; // switched off
    uint64_t* parts;   // the part entries without bit 0, from the capture arena
    uint32_t partCount;
    float opacity;
    bool animationCaptured; // else the animation values below are the defaults and the mode -1
    uint64_t animId;
    float animTime;
    float animParamA;
    float animParamB;
    float animRate;
    float animScale;
    int32_t animMode;
    uint32_t linkGuid[4];
    uint64_t bindingJoint;
    bool linkIsTemplates; // the link is the template's own GUID and default attach index
    bool placementChanged;
    Mat44 world;
    uint32_t changeAspects; // the six change aspects
    uint8_t visibility;     // the 2-bit visibility mark
};
/// The item for a capture, appended to the slot's GOState list; null when the object is in its
/// package state (no item needed) or the pool is empty (logged once). Values past what the bit
/// form carries (more than 128 parts, a disabled set above 32,768) are clamped with a log.
GOState_SaveListItem* GOState_CaptureView(LevelSaveSlot* slot, const GOStateCaptureView& view);
