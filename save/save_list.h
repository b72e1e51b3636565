// Save-list items as the level stream and the level save slots see them: the nine kinds, the
// bit form each kind reads and writes, the intrusive circular lists a slot keeps them in, and the
// pools they come from. The kinds' own fields and forms derive from SaveListItem; the pools are
// made once at engine start (until they are, every acquire answers null). Main thread.
//
//   SaveListItem* item = SaveItems_Acquire(eSaveItemKind::kBreakable);   // null: pool empty
//   if (item != nullptr) slot.breakableList.Append(item);
//   while (SaveListItem* first = slot.goStateList.PopFront()) SaveItems_Release(first);
#pragma once

#include "core/system/save_bit_stream.h"

#include <cstdint>

enum class eSaveItemKind : uint8_t {
    kGOState,
    kEntity,
    kEvent,
    kBinary,
    kMaterial,
    kBreakable,
    kReactive,
    kObject,
    kEnemy,
    kCount,
};

/// The 2-bit respawn kind of the marker items of a level stream; 0 ends that section.
enum eSaveRespawnKind : uint32_t {
    kSaveRespawnNone = 0,
    kSaveRespawnEnemy = 1,
    kSaveRespawnReactive = 2,
    kSaveRespawnObject = 3,
};

class SaveListItem {
public:
    explicit SaveListItem(eSaveItemKind itemKind) : kind(itemKind) {}
    virtual ~SaveListItem() = default;
    SaveListItem(const SaveListItem&) = delete;
    SaveListItem& operator=(const SaveListItem&) = delete;

    /// The respawn kind: 1 Enemy, 2 Reactive, 3 Object, 0 for the other kinds.
    virtual uint32_t GetKind() const;
    /// The item in its bit form; false at the first field the writer refuses.
    virtual bool WriteBits(SaveBitWriter& out) const = 0;
    /// Reads the bit form over the item; false at the first field that is not there.
    virtual bool ReadBits(SaveBitReader& in) = 0;

    const eSaveItemKind kind;
    /// The object or record the item belongs to (identity hash, breakable key ...).
    uint64_t key = 0;
    SaveListItem* next = this;
    SaveListItem* prev = this;
};

/// The respawn kind of an item kind (Enemy, Reactive, Object), 0 for the others.
uint32_t SaveItem_RespawnKind(eSaveItemKind kind);
/// The item kind of a respawn kind 1..3; kCount for anything else.
eSaveItemKind SaveItem_KindOfRespawn(uint32_t respawnKind);

/// A circular list of items through their own links, appended at the tail.
struct SaveList {
    SaveListItem* head = nullptr;
    uint32_t count = 0;

    void Append(SaveListItem* item);
    /// Unlinks the first item; null when empty.
    SaveListItem* PopFront();
    /// Unlinks an item of this list.
    void Unlink(SaveListItem* item);
    /// Visits every item in order; the visitor must not change the list.
    template <class Fn> void ForEach(Fn&& fn) const {
        SaveListItem* item = head;
        for (uint32_t i = 0; i < count; ++i, item = item->next) fn(item);
    }
};
/// Returns every item of the list to its pool.
void SaveList_Clear(SaveList* list);

/// The pools of the nine kinds. `acquire` answers a default item of the kind or null when its
/// pool has no block; `scratch` a default item outside the pools (read into and dropped, so a
/// stream stays in step when a pool is empty), or null; `release` takes back either.
struct SaveItemPoolHooks {
    SaveListItem* (*acquire)(eSaveItemKind kind);
    SaveListItem* (*scratch)(eSaveItemKind kind);
    void (*release)(SaveListItem* item);
};
/// Installs the pools (null: none, every acquire answers null).
void SaveItems_InstallPools(const SaveItemPoolHooks* hooks);
SaveListItem* SaveItems_Acquire(eSaveItemKind kind);
SaveListItem* SaveItems_Scratch(eSaveItemKind kind);
void SaveItems_Release(SaveListItem* item);
