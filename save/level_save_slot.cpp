/*
 * Holds the save state of the loaded levels in one table of slots and carries it between live
 * objects and save items. A slot is found by index, level context or level id; within it, items
 * are matched to their objects by a hash of the object's id path, by a client's GUID or by a pool
 * slot index, depending on the kind. Capture functions turn live state into items on the slot's
 * lists; the load, apply and resolve functions hand it back once a level is rebuilt.
 * LevelSaveSlots_Init has to run first: until the table exists, the slot lookups give null.
 */
#include "save/level_save_slot.h"

#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/text/guid.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/server/go_server.h"
#include "resources/wad_context.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Made with the save items' pools, from their zone: a table made on first use would come from
// whatever zone was current then (a level's, or one too small), and could go with it.
std::unique_ptr<LevelSaveSlot[]> g_table;

LevelSaveSlot* Table() {
    return g_table.get();
}

} // namespace

// Leaves the Lua byte counts, the capture arena and the fields that name the level alone;
// LevelSaveSlot_ClearLists and LevelSaveSlot_Place build on this and clear those in turn.
void LevelSaveSlot_Reset(LevelSaveSlot* slot) {
    for (SaveList* list : {&slot->goStateList, &slot->entityList, &slot->eventList, &slot->binaryList,
                           &slot->reactiveList, &slot->materialList, &slot->breakableList})
        SaveList_Clear(list);
    // The index holds plain pointers to the items of breakableList, which have just been released.
    // It has to be emptied together with the list, or Breakable_Find would hand out items that are
    // gone.
    slot->breakableIndex.Clear();
    slot->stateFlags = 0;
    slot->stateFlagWord = 0;
    for (LevelSaveSlotEntry& entry : slot->entries) entry = LevelSaveSlotEntry{};
}

void LevelSaveSlots_ResetAll() {
    if (Table() == nullptr) return;
    for (uint32_t i = 0; i < kLevelSaveSlotCount; ++i) LevelSaveSlot_Reset(&Table()[i]);
}

// Only the two byte counts go to zero. The Lua buffers keep their old bytes, so a reader must go
// by the counts and not by the buffer contents.
void LevelSaveSlot_ClearLists(LevelSaveSlot* slot) {
    LevelSaveSlot_Reset(slot);
    slot->luaStateBytes = 0;
    slot->softLuaStateBytes = 0;
}

// A second call keeps the table it finds, so slots in use are not lost. A null zone makes no
// table, and the result is then false unless a table was there already.
bool LevelSaveSlots_Init(HeapZone* zone) {
    if (g_table == nullptr && zone != nullptr) {
        // Makes the zone the current heap for the allocation below, and ends with this block so
        // that later allocations are not drawn from it.
        ScopedHeap scoped(zone);
        g_table.reset(new (std::nothrow) LevelSaveSlot[kLevelSaveSlotCount]);
    }
    if (g_table == nullptr)
        tb::DebugPrintf("LevelSaveSlots_Init: no room for the %u level save slots (%zu bytes)\n",
                        kLevelSaveSlotCount, sizeof(LevelSaveSlot) * kLevelSaveSlotCount);
    // Run before the return expression on purpose: inside the && it would be skipped when the
    // table is missing, and the pools would not be set up.
    const bool items = SaveItems_Init(zone);
    // An item must not keep a controller that is gone.
    goReactiveController_SetGoneHook(&Reactive_Unlink);
    return g_table != nullptr && items;
}

LevelSaveSlot* LevelSaveSlot_Get(uint32_t index) {
    return index < kLevelSaveSlotCount && Table() != nullptr ? &Table()[index] : nullptr;
}

// The old contents are dropped before the new names are written, so a level does not inherit items
// from the slot's last one. An index out of range, or a missing table, is ignored silently.
void LevelSaveSlot_Place(uint32_t index, svrContextBase* levelContext, int32_t recordIndex, int32_t levelId) {
    LevelSaveSlot* slot = LevelSaveSlot_Get(index);
    if (slot == nullptr) return;
    LevelSaveSlot_ClearLists(slot);
    slot->captureArena = nullptr;
    slot->levelContext = levelContext;
    slot->recordIndex = recordIndex;
    slot->levelId = levelId;
}

// Placing a null context is what marks a slot as free: both find functions pass over such a slot,
// and the -1 values match the slot's start state.
void LevelSaveSlot_Free(uint32_t index) {
    LevelSaveSlot_Place(index, nullptr, -1, -1);
}

void LevelSaveSlots_Shutdown() {
    // The items go back to their pools while both the table and the pools still exist, which is
    // why SaveItems_Shutdown comes last.
    if (g_table != nullptr)
        for (uint32_t i = 0; i < kLevelSaveSlotCount; ++i) LevelSaveSlot_Free(i);
    g_table.reset(); // from the engine's heap: given back before it is checked
    goReactiveController_SetGoneHook(nullptr);
    SaveItems_Shutdown();
}

LevelSaveSlot* LevelSaveSlot_FindByContext(const svrContextBase* levelContext) {
    // Free slots carry a null context, so without this test a null argument would match the first
    // free slot.
    if (levelContext == nullptr || Table() == nullptr) return nullptr;
    for (uint32_t i = 0; i < kLevelSaveSlotCount; ++i)
        if (Table()[i].levelContext == levelContext) return &Table()[i];
    return nullptr;
}

LevelSaveSlot* LevelSaveSlot_FindByLevelId(int32_t levelId) {
    if (Table() == nullptr) return nullptr;
    for (uint32_t i = 0; i < kLevelSaveSlotCount; ++i) {
        LevelSaveSlot& slot = Table()[i];
        // The context test keeps free slots out. They hold level id -1, so a search for -1 would
        // otherwise return one of them.
        if (slot.levelContext != nullptr && slot.levelId == levelId) return &slot;
    }
    return nullptr;
}

// Only the first kGuidListCapacity GUIDs count: two longer paths that differ only beyond that
// point get the same key. With 24 GUIDs of 16 bytes, 384 bytes are hashed.
uint64_t SaveIdentity_OfGuids(const void* guids, uint32_t count) {
    if (count > kGuidListCapacity) count = kGuidListCapacity;
    return BytesHash64(guids, size_t(count) * sizeof(Guid));
}

uint64_t SaveIdentity_OfObject(const goGameObject* object) {
    // 0 is also a usable key (the breakable index can store it), so it does not mark a missing
    // object. The object overloads below test for null themselves before they ask for a key.
    if (object == nullptr) return 0;
    // The id path, the object's own id included: the GUID path alone is empty for every object
    // placed at a package's top, and all of them would share one key. Reading it changes nothing.
    GuidList path{};
    const_cast<goGameObject*>(object)->GetIdPath(&path);
    return SaveIdentity_OfGuids(path.entries, path.count);
}

// Walks the run of index nodes that share the key, since several clients may be filed under one
// hash, and returns the first that passes every test. The context must really be a wadContext, as
// the cast is not checked.
goGameObject* SaveIdentity_FindObject(svrContextBase* levelContext, uint64_t key) {
    auto* level = static_cast<wadContext*>(levelContext);
    if (level == nullptr) return nullptr;
    // A client with an id is indexed in its package under the hash of its id path as it stood
    // then, which is the identity; the object's path now is checked as well.
    for (HashIdNode* n = level->clientsByPath.Find(key);
         n != nullptr && n != HashIdTree_Nil() && n->key == key; n = HashIdTree_Next(n)) {
        auto* client = static_cast<goClient*>(static_cast<svrClient*>(n->value));
        if (client->ServerId() != kGoServerId || !client->IsGameObject()) continue;
        auto* object = static_cast<goGameObject*>(client);
        // The index keeps the hash from when the client was filed. An object whose id path has
        // changed since then no longer has this identity and is passed over.
        if (SaveIdentity_OfObject(object) == key) return object;
    }
    return nullptr;
}

namespace {

// The walk does not stop at a match, so a lookup costs the whole list; the null test on the result
// keeps the first item when a key occurs twice.
SaveListItem* FindKey(const SaveList* list, uint64_t key) {
    SaveListItem* found = nullptr;
    list->ForEach([&](SaveListItem* item) {
        if (found == nullptr && item->Key() == key) found = item;
    });
    return found;
}

} // namespace

// Safe to repeat: setting a key that is present adds no second item, and removing one that is
// absent succeeds. The item is unlinked before it is released, so the list does not keep a link to
// a returned item.
bool Binary_Set(SaveList* list, uint64_t key, bool remove) {
    SaveListItem* item = FindKey(list, key);
    if (item != nullptr) {
        if (remove) {
            list->Unlink(item);
            SaveItems_Release(item);
        }
        return true;
    }
    if (remove) return true;
    auto* added = new Binary_SaveListItem(key);
    if (added == nullptr) {
        SaveItems_LogEmpty(eSaveItemKind::kBinary);
        return false;
    }
    list->Append(added);
    return true;
}

bool Binary_Set(SaveList* list, const goGameObject* object, bool remove) {
    return object != nullptr && Binary_Set(list, SaveIdentity_OfObject(object), remove);
}

bool Binary_Find(const SaveList* list, uint64_t key) {
    return FindKey(list, key) != nullptr;
}

bool Binary_Find(const SaveList* list, const goGameObject* object) {
    return object != nullptr && Binary_Find(list, SaveIdentity_OfObject(object));
}

// The cast holds as long as nothing but Breakable_SaveListItem objects go into the index, which is
// what Sync puts there.
Breakable_SaveListItem* Breakable_Find(const LevelSaveSlot* slot, uint64_t key) {
    if (slot == nullptr) return nullptr;
    SaveListItem* const* found = slot->breakableIndex.Find(key);
    return found != nullptr ? static_cast<Breakable_SaveListItem*>(*found) : nullptr;
}

// The three outputs are written only when an item exists; on false they keep what the caller put
// in them.
bool Breakable_GetFlags(const LevelSaveSlot* slot, uint64_t key, bool* bit0, bool* bit1, bool* bit2) {
    const Breakable_SaveListItem* item = Breakable_Find(slot, key);
    if (item == nullptr) return false;
    *bit0 = (item->stateBits & 1) != 0;
    *bit1 = (item->stateBits & 2) != 0;
    *bit2 = (item->stateBits & 4) != 0;
    return true;
}

// Brings the slot's item in line with the breakable as it is now: makes one when there is
// something to save, refreshes it, or drops it when the breakable is back in its plain state or is
// kept out of saves. Outside the live controller state nothing is touched, so an earlier item
// survives.
void Breakable_SaveListItem::Sync(LevelSaveSlot* slot, BreakableSaveState* breakable) {
    if (slot == nullptr || breakable->controllerState != kBreakableLiveState) return;
    const uint8_t flags = breakable->stateFlags;
    // Bit 1 marks a breakable of a level entity: the entity saves it.
    const bool saveable = (flags & kBreakableFromLevelEntity) == 0 && !breakable->excluded;
    // An intact, visible breakable needs no item, as its package state already describes it.
    const bool wanted = saveable && (flags & (kBreakableBroken | kBreakableDisposed | kBreakableHidden)) != 0;
    Breakable_SaveListItem* item = Breakable_Find(slot, breakable->key);
    if (wanted && item == nullptr) {
        // A full index would stop the program: the breakable keeps its package state instead.
        if (breakable->key != 0 && slot->breakableIndex.Count() >= kBreakableIndexSlots) {
            tb::DebugPrintf("Breakable_SaveListItem::Sync: the breakable index is full; not saved\n");
        } else if ((item = new Breakable_SaveListItem(breakable->key)) == nullptr) {
            SaveItems_LogEmpty(eSaveItemKind::kBreakable);
        } else {
            slot->breakableList.Append(item);
            // List and index must change together: the list owns the place in the save and is what
            // the reset releases, while the index is how later syncs find the item. The removal
            // below undoes both.
            slot->breakableIndex.Insert(breakable->key, item);
        }
    }
    // Reached by an item just made as well as by one found, so every call rewrites all three bits
    // and none is left over from an earlier sync.
    if (wanted && item != nullptr) {
        item->SetStateBit0((flags & kBreakableBroken) != 0);
        item->SetStateBit1((flags & kBreakableDisposed) != 0);
        item->SetStateBit2((flags & kBreakableHidden) != 0);
    }
    if (!wanted && item != nullptr) {
        slot->breakableList.Unlink(item);
        slot->breakableIndex.Remove(breakable->key);
        SaveItems_Release(item);
    }
    if (saveable) {
        // Closes the gap at bit 1, which is not saved: bit 0 stays, and bits 2 and 3 move down to
        // 1 and 2. State flags of 9 (bits 0 and 3) give 1 | (8 >> 1) = 5. This is the layout
        // Breakable_ApplySaved writes back from the item.
        breakable->savedBits =
            uint8_t((flags & kBreakableBroken) | ((flags & (kBreakableDisposed | kBreakableHidden)) >> 1));
        breakable->stateFlags |= kBreakableSavedStateHeld;
    }
}

// The way back from Sync, with the same exclusions checked on the live object, since it may differ
// from the one that was captured. A null item or an object that is not found gives false and
// changes nothing.
bool Breakable_ApplySaved(const Breakable_SaveListItem* item, svrContextBase* levelContext) {
    goGameObject* object = item != nullptr ? SaveIdentity_FindObject(levelContext, item->key) : nullptr;
    // A breakable bound to its object is live: no other controller state exists for it.
    goBreakable* breakable = object != nullptr ? goBreakable_OfObject(object) : nullptr;
    if (breakable == nullptr || (breakable->stateFlags & kBreakableFromLevelEntity) != 0 ||
        (object->saveWordA & kGoSaveExcludedA) != 0 || (object->saveWordB & kGoSaveExcludedB) != 0)
        return false;
    // The saved bits and the held flag are set first because RestoreStateBits works from the state
    // stored in the breakable and takes no arguments.
    breakable->savedBits = uint8_t(item->stateBits & 7);
    breakable->stateFlags |= kBreakableSavedStateHeld;
    breakable->RestoreStateBits();
    return true;
}

// May return null for an object whose level has no slot. The object overloads below pass that on
// unchecked, and the slot overloads they call do the test.
LevelSaveSlot* LevelSaveSlot_OfObject(const goGameObject* object) {
    return object != nullptr ? LevelSaveSlot_FindByContext(goGameObject_GetPackageContext(object)) : nullptr;
}

// Both indices are cut to 16 bits before the comparison, so 65537 finds the item of pool slot 1.
// The first match in list order wins.
Reactive_SaveListItem* Reactive_Find(LevelSaveSlot* slot, int32_t poolSlot) {
    if (slot == nullptr) return nullptr;
    Reactive_SaveListItem* found = nullptr;
    slot->reactiveList.ForEach([&](SaveListItem* item) {
        auto* reactive = static_cast<Reactive_SaveListItem*>(item);
        if (found == nullptr && uint16_t(reactive->spawnId) == uint16_t(poolSlot)) found = reactive;
    });
    return found;
}

Reactive_SaveListItem* Reactive_Find(const goGameObject* object) {
    return object != nullptr ? Reactive_Find(LevelSaveSlot_OfObject(object), object->slotIndex) : nullptr;
}

// Without `reuse` no search is made, so a pool slot can end up with two items; Reactive_Find then
// returns the earlier one in the list.
bool Reactive_Register(LevelSaveSlot* slot, int32_t poolSlot, goReactiveController* controller, bool reuse) {
    if (slot == nullptr) return false;
    if (reuse) {
        if (Reactive_SaveListItem* item = Reactive_Find(slot, poolSlot)) {
            item->controller = controller;
            return true;
        }
    }
    auto* item = new Reactive_SaveListItem(poolSlot);
    if (item == nullptr) {
        SaveItems_LogEmpty(eSaveItemKind::kReactive);
        return false;
    }
    item->controller = controller;
    slot->reactiveList.Append(item);
    return true;
}

bool Reactive_Register(const goGameObject* object, goReactiveController* controller, bool reuse) {
    return object != nullptr &&
           Reactive_Register(LevelSaveSlot_OfObject(object), object->slotIndex, controller, reuse);
}

// Needs an item registered beforehand; it does not make one.
bool Reactive_Store(LevelSaveSlot* slot, int32_t poolSlot, const CreatureSaveState& state) {
    Reactive_SaveListItem* item = Reactive_Find(slot, poolSlot);
    if (item == nullptr) return false;
    item->creatureState = state;
    // With the link gone, Reactive_CaptureLevel skips this item, so the state stored here is not
    // overwritten by a later capture.
    item->controller = nullptr;
    item->loaded = 1;
    return true;
}

bool Reactive_Store(const goGameObject* object, const CreatureSaveState& state) {
    return object != nullptr && Reactive_Store(LevelSaveSlot_OfObject(object), object->slotIndex, state);
}

// False does not mean that nothing happened: an item without a saved state is still linked to the
// controller, and `stateOut` is left as it was. The loaded mark stays set, so the same state can
// be read again.
bool Reactive_Load(LevelSaveSlot* slot, int32_t poolSlot, CreatureSaveState* stateOut,
                   goReactiveController* controller) {
    Reactive_SaveListItem* item = Reactive_Find(slot, poolSlot);
    if (item == nullptr) return false;
    item->controller = controller;
    if (item->loaded == 0) return false;
    *stateOut = item->creatureState;
    return true;
}

bool Reactive_Load(const goGameObject* object, CreatureSaveState* stateOut,
                   goReactiveController* controller) {
    return object != nullptr &&
           Reactive_Load(LevelSaveSlot_OfObject(object), object->slotIndex, stateOut, controller);
}

// Items without a controller are skipped and keep their last record, so creatures that are gone
// stay in the save beside those still live.
uint32_t Reactive_CaptureLevel(LevelSaveSlot* slot) {
    if (slot == nullptr) return 0;
    uint32_t filled = 0;
    slot->reactiveList.ForEach([&](SaveListItem* item) {
        auto* reactive = static_cast<Reactive_SaveListItem*>(item);
        if (reactive->controller == nullptr) return;
        // Filled in a reset local copy, so a field that the controller does not write holds its
        // reset value and not one from the previous capture.
        CreatureSaveState fresh;
        CreatureSaveState_Reset(&fresh);
        reactive->controller->FillSaveRecord(&fresh);
        reactive->creatureState = fresh;
        reactive->loaded = 1;
        ++filled;
    });
    return filled;
}

// Installed as the controllers' gone hook by LevelSaveSlots_Init. It searches all slots, because
// it is given only the controller and not its level.
void Reactive_Unlink(const goReactiveController* controller) {
    if (controller == nullptr) return;
    for (uint32_t i = 0; i < kLevelSaveSlotCount; ++i) {
        LevelSaveSlot* slot = LevelSaveSlot_Get(i);
        // Within the index range a null slot means there is no table at all, so the remaining
        // slots need no look.
        if (slot == nullptr) return;
        slot->reactiveList.ForEach([&](SaveListItem* item) {
            auto* reactive = static_cast<Reactive_SaveListItem*>(item);
            if (reactive->controller == controller) reactive->controller = nullptr;
        });
    }
}

// Stores ages instead of clock times, so the values do not depend on where the game clock stands
// after a load. At now = 100, a last trigger of 90 and a previous one of -1 give 10 and
// kEntityNoTime.
uint32_t Entity_CaptureLevel(SaveList* list, const EntityTimerView* entities, uint32_t count, float now) {
    SaveList_Clear(list);
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const EntityTimerView& e = entities[i];
        // Written as a negated comparison so that a NaN time is skipped along with the negative
        // ones that mean the entity never fired.
        if (!(e.lastTrigger >= 0.0f)) continue;
        uint32_t fires = e.fireCount;
        if (fires > kEntityMaxCount) {
            tb::DebugPrintf("Entity_CaptureLevel: a fire count of %u does not fit; %u kept\n", fires,
                            kEntityMaxCount);
            fires = kEntityMaxCount;
        }
        const float previous = e.previousTrigger >= 0.0f ? now - e.previousTrigger : kEntityNoTime;
        auto* item = new Entity_SaveListItem(e.key, now - e.lastTrigger, previous, uint16_t(fires));
        if (item == nullptr) {
            SaveItems_LogEmpty(eSaveItemKind::kEntity);
            // The loop releases nothing, so the pool would stay empty; the items made so far are
            // kept and the rest are left out.
            break;
        }
        list->Append(item);
        ++made;
    }
    return made;
}

Event_SaveListItem* Event_Add(SaveList* list, uint64_t entityKey, uint32_t markerId, float fireTime) {
    auto* item = new Event_SaveListItem(entityKey, markerId, fireTime);
    if (item == nullptr) {
        SaveItems_LogEmpty(eSaveItemKind::kEvent);
        return nullptr;
    }
    list->Append(item);
    return item;
}

// Unlike the entity items, these keep the fire time exactly as given, on the absolute clock.
// Records that are not of the level are passed over, and the first item that cannot be made ends
// the capture.
uint32_t Event_CaptureLevel(SaveList* list, const DelayedEventView* records, uint32_t count) {
    SaveList_Clear(list);
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!records[i].ofLevel) continue;
        if (Event_Add(list, records[i].entityKey, records[i].markerId, records[i].fireTime) == nullptr) break;
        ++made;
    }
    return made;
}

namespace {

constinit MaterialSaveHooks g_materialHooks{};

// The initializer goes by position, so its order must follow the fields of MaterialAnimation;
// swapping two of the floats would still compile.
MaterialAnimation AnimationOf(const Material_SaveListItem& item) {
    return MaterialAnimation{item.AnimId(),   item.playing != 0, item.animTime,  item.animParamA,
                             item.animParamB, item.animRate,     item.animScale, item.animMode};
}

} // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Null puts every hook
// back to null, which the functions below test for before each call.
void MaterialSave_InstallHooks(const MaterialSaveHooks* hooks) {
    g_materialHooks = hooks != nullptr ? *hooks : MaterialSaveHooks{};
}

// Asking twice for the same client gives the same item, matched by GUID and not by pointer. A new
// item has no animation values of the client yet; Material_CaptureAnim takes them.
Material_SaveListItem* Material_Add(LevelSaveSlot* slot, goClient* client) {
    if (slot == nullptr || client == nullptr) return nullptr;
    uint32_t guid[4];
    std::memcpy(guid, &client->id, sizeof guid);
    Material_SaveListItem* found = nullptr;
    slot->materialList.ForEach([&](SaveListItem* item) {
        auto* material = static_cast<Material_SaveListItem*>(item);
        if (found == nullptr && material->HasGuid(guid)) found = material;
    });
    if (found != nullptr) return found;
    auto* item = new Material_SaveListItem(guid);
    if (item == nullptr) {
        SaveItems_LogEmpty(eSaveItemKind::kMaterial);
        return nullptr;
    }
    item->material = client;
    slot->materialList.Append(item);
    return item;
}

// On failure the item is left untouched, so its saved state is still there for another try once
// the client exists.
bool Material_Resolve(Material_SaveListItem* item) {
    goClient* client = g_materialHooks.find != nullptr ? g_materialHooks.find(item->materialGuid) : nullptr;
    if (client == nullptr) return false;
    item->material = client;
    if (g_materialHooks.apply != nullptr) g_materialHooks.apply(client, AnimationOf(*item));
    item->resolved = 1;
    return true;
}

void Material_CaptureAnim(Material_SaveListItem* item) {
    if (item->material == nullptr) return;
    // The state of a client without a player: nothing playing, rate and scale 1. It is also what
    // gets stored when no animation hook is installed. The assignment after the hook repeats it,
    // in case the hook wrote part of the state before it returned false.
    MaterialAnimation state{0, false, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0};
    if (g_materialHooks.animation != nullptr && !g_materialHooks.animation(item->material, &state))
        state = MaterialAnimation{0, false, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0};
    item->SetAnimId(state.animId);
    item->playing = state.playing ? 1 : 0;
    item->animTime = state.time;
    item->animParamA = state.paramA;
    item->animParamB = state.paramB;
    item->animRate = state.rate;
    item->animScale = state.scale;
    item->animMode = state.mode;
    item->resolved = 1;
}

uint32_t Material_ResolveAll(LevelSaveSlot* slot) {
    uint32_t found = 0;
    if (slot != nullptr)
        slot->materialList.ForEach([&](SaveListItem* item) {
            if (Material_Resolve(static_cast<Material_SaveListItem*>(item))) ++found;
        });
    return found;
}

// Compares the object with its package state first and makes an item only for a difference. For
// the disabled set, take present = masked = 6: the expected set is 6, so disabled = 6 needs no
// item, while disabled = 4 means bit 1 was switched on and does need one.
GOState_SaveListItem* GOState_CaptureView(LevelSaveSlot* slot, const GOStateCaptureView& view) {
    if (slot == nullptr) return nullptr;
    // A model switched on while its type is masked off is a change; the other masked
    // components are switched off in the package state.
    const uint16_t packageDisabled =
        uint16_t(view.masked & (view.present | ((view.masked ^ view.disabled) & 0x2)));
    // A moved object differs too, or its placement would be lost with the item.
    const bool packageState = view.visibility == 0 && view.disabled == packageDisabled &&
                              view.partCount == 0 && view.opacity == 1.0f && !view.animationCaptured &&
                              view.linkIsTemplates && !view.placementChanged;
    if (packageState) return nullptr;
    auto* item = new GOState_SaveListItem;
    if (item == nullptr) {
        SaveItems_LogEmpty(eSaveItemKind::kGOState);
        return nullptr;
    }
    item->key = view.key;
    std::memcpy(item->bindingGuid, view.linkGuid, sizeof item->bindingGuid);
    item->bindingJoint = view.bindingJoint;
    // The component bits end at 14, so a set made of them stays below the limit; the clamp guards
    // against values outside that range.
    uint32_t kinds = view.disabled;
    if (kinds > kGOStateMaxHiddenKinds) {
        tb::DebugPrintf("GOState_Capture: a disabled set of 0x%x does not fit; 0x%x kept\n", kinds,
                        kGOStateMaxHiddenKinds);
        kinds = kGOStateMaxHiddenKinds;
    }
    item->hiddenKinds = uint16_t(kinds);
    // Scaled to a byte and cut, not rounded: 0.5 gives 127.5 and is stored as 127. The comparisons
    // keep the value within 0 to 255 before the cast, and a NaN ends up as 0.
    const float opacity = view.opacity * 255.0f;
    item->opacity = uint8_t(opacity > 0.0f ? (opacity < 255.0f ? opacity : 255.0f) : 0.0f);
    if (view.animationCaptured) {
        item->animId = view.animId;
        item->animTime = view.animTime;
        item->animParamA = view.animParamA;
        item->animParamB = view.animParamB;
        item->animRate = view.animRate;
        item->animScale = view.animScale;
        item->animMode = view.animMode;
    }
    // The transform is packed only for a moved object; otherwise the item's transform stays as it
    // was constructed.
    if (view.placementChanged) CompactTransform_Pack(&item->transform, view.world);
    item->objectFlags = view.changeAspects & 63;
    item->visibility = uint8_t(view.visibility & 3);
    // A count without an array is taken as no parts, so the item does not get a count with a null
    // pointer behind it.
    uint32_t parts = view.parts != nullptr ? view.partCount : 0;
    if (parts > kGOStateMaxHiddenJoints) {
        tb::DebugPrintf("GOState_Capture: %u parts, the first %u kept\n", parts, kGOStateMaxHiddenJoints);
        parts = kGOStateMaxHiddenJoints;
    }
    // The array is not copied. The item points into the memory the view was given, so that memory
    // must stay valid for as long as the item's parts are read.
    item->hiddenJoints = parts != 0 ? view.parts : nullptr;
    item->hiddenJointCount = uint8_t(parts);
    slot->goStateList.Append(item);
    return item;
}
