// Small fixed containers of the game-object code and the profile's pickup records: an inline
// array of eight pointers, the global list of 512 id-number pairs, a pointer stack, the
// pickup-id dictionaries, loadouts with their per-pickup counters, and a few look-ups by kind.
// Appends to a full container are refused with a log. Main thread unless said otherwise.
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

class goClonePose;
class goGameObject;
class Inventory;
struct goTransformNode;

/// Up to eight pointers inline, then the count.
struct PtrArray8 {
    static constexpr int32_t kCapacity = 8;
    void* items[kCapacity];
    int32_t count = 0;

    void** At(int32_t i) { return &items[i]; }
    void** End() { return items + count; }
    int32_t Count() const { return count; }
    bool IsFull() const { return count >= kCapacity; }
    /// -1 when absent.
    int32_t IndexOf(const void* p) const;
    /// Later items move down; the new count. An index outside the items changes nothing.
    int32_t RemoveAt(int32_t i);
    /// False (logged) when full.
    bool Append(void* p);
    void Clear() { count = 0; }
};

struct IdNumberPair {
    uint64_t id = 0;
    int32_t number = -1;
};

/// The global pair list: filled from saved data and searched by number by the UI.
struct IdNumberPairList {
    static constexpr int32_t kCapacity = 512;
    IdNumberPair pairs[kCapacity];
    int32_t count = 0;

    /// Every pair {0, -1}, count 0.
    void Init();
    IdNumberPair* At(int32_t i) { return &pairs[i]; }
    int32_t Count() const { return count; }
    bool IsFull() const { return count >= kCapacity; }
    void Clear() { count = 0; }
    int32_t RemoveAt(int32_t i);
    /// False (logged) when full: saved data never grows the list past 512.
    bool Append(const IdNumberPair& pair);
};
IdNumberPairList& IdNumberPairList_Global();

/// A stack of pointers over a fixed array; top -1 when empty.
template <int32_t Capacity> struct PointerStack {
    void* items[Capacity];
    int32_t top = -1;

    void** Top() { return &items[top]; }
    bool IsEmpty() const { return top < 0; }
    bool Push(void* p) {
        if (top + 1 >= Capacity) return false;
        items[++top] = p;
        return true;
    }
    /// Later items move down; the new top index.
    int32_t RemoveAt(int32_t i) {
        if (i < 0 || i > top) return top;
        for (int32_t k = i; k < top; ++k) items[k] = items[k + 1];
        return --top;
    }
    void** Clear() {
        top = -1;
        return items;
    }
};

// Pickup-id dictionaries: pickup key -> position in a named pickup list.
using PickupIdDictionary64 = FixedDictionaryStorage<uint64_t, int32_t, 65>;
using PickupIdDictionary32 = FixedDictionaryStorage<uint64_t, int32_t, 33>;

/// One named list of the pickup database.
struct PickupDatabaseList {
    uint64_t nameHash;
    const uint64_t* keys;
    int32_t count;
};

/// Empties the dictionary, then enters each key of the first pickup list named `listName`
/// (case-insensitive) with its position; a key met twice keeps its last position.
void FillFromPickupList(FixedDictionary<uint64_t, int32_t>* dictionary, const char* listName);
/// The global wallet dictionary, from the list "Wallet".
void FillWalletDictionary();
FixedDictionary<uint64_t, int32_t>& WalletDictionary_Global();
/// The wallet dictionary's entries: the zero key first when present, then slot order.
FixedDictionary<uint64_t, int32_t>::Iterator WalletDictionary_Begin();

/// The zero key's value, kept beside the slots; the zero key is present from then on.
void SetZeroKeyValue(FixedDictionary<uint64_t, int32_t>* dictionary, int32_t value);
/// The value of a slot InsertKey named. False (logged) for an index outside the slots: the
/// zero key has no slot (SetZeroKeyValue).
bool SetSlotValue(FixedDictionary<uint64_t, int32_t>* dictionary, int64_t slot, int32_t value);

// The profile's pickup records.
constexpr int32_t kLoadoutPickups = 64;
constexpr int32_t kProfileLoadouts = 12;
constexpr int32_t kPickupDatabaseSize = 1026;

struct ProfileLoadout {
    int32_t key;
    int32_t value;
    uint8_t flags;
    int32_t pickups[kLoadoutPickups]; // pickup database indices, -1 none
};

struct PickupCounters {
    int32_t counters[4]; // 0, 0, 0, -1 at start
    uint32_t flags;
};

struct ProfileBlock {
    int32_t currentLoadout;
    uint64_t word0;
    ProfileLoadout loadouts[kProfileLoadouts];
    uint64_t word1;
    PickupCounters pickups[kPickupDatabaseSize];
};

void InitLoadout(ProfileLoadout* loadout);
void InitPickupCounters(PickupCounters* entries);
void InitProfileBlock(ProfileBlock* block);
/// The global block and its companions, as at start.
void InitProfileGlobals();
ProfileBlock& ProfileBlock_Global();
/// The first loadout with the key, else 0.
int32_t FindLoadoutIndex(int32_t key, const ProfileBlock& block);
/// Empties the player's inventory, then assigns the loadout's pickups in order. Indices from
/// the profile outside the pickup database are skipped with a log. Null inventory (no
/// player): nothing.
void ApplyProfileLoadout(int32_t key, const ProfileBlock& block, Inventory* playerInventory);

/// The object's clone-pose controller, or null (null object, other kind).
goClonePose* GetClonePoseController(goGameObject* object);
/// Advances the transform generation, then marks the object's node changed. Any thread.
void MarkObjectTransformChanged(goGameObject* object);
/// The object's transform node copied into `node` (goTransformNode::CopyFrom: the copy follows
/// the same parent and is marked changed).
void CopyObjectTransformNodeTo(const goGameObject* object, goTransformNode* node);
/// The index of the first of the object's sub-objects that is `pointer`, -1 when none is.
int32_t IndexInObjectPointerList(const goGameObject* object, const void* pointer);
