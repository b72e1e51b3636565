// The pickup-slot table every creature controller owns: 64 slot records (a name, the owning
// controller, the index and the slot's current pickup instance) and 64 packed slot words, with the
// creature it serves. It comes from the "Inventory" class pool of the package that is current
// when the controller is made, and goes back to the pool of the heap that owns it. What the
// pickups do with the slots (assigning, activating, the table's summary) is theirs; the
// controller only makes, empties and frees the table and asks its instances. Main thread.
#pragma once

#include "gameobjects/go_class_pool.h"

#include <cstdint>

class goCreatureController;
class goSoldier;
class Inventory;
class anmAnimSet;

namespace pickup {
/// The slot's current pickup instance (gameplay/pickups/pickup_instance.h); the controller asks
/// it through the creature seams' instance queries.
class Base;
} // namespace pickup

constexpr int32_t kInventorySlots = 64;
constexpr uint32_t kInventoryNameSize = 64;
constexpr uint32_t kPickupSlotIndexMask = 0xFFF;
constexpr uint32_t kPickupSlotActivated = 1u << 19;
/// An empty slot: pickup index and stage all ones, not activated.
constexpr uint32_t kPickupSlotEmpty = 0x7FFFF;

/// A slot object: its name, the owning controller, its index, the slot's current pickup
/// instance (its pickup id and stage, null when none) and the in-use byte the resource
/// components read (clear at construction).
struct PickupSlotRecord {
    /// Named "Invalid" without a slot (an index outside 0..63, stored as -1), else after the
    /// slot's definition ("Unnamed" without one), cut to 63 characters; empty and not in use.
    void Init(goCreatureController* controller, int32_t slot);
    /// The owner is a UI creature controller (kind 4).
    bool IsOwnerUIController() const;
    /// Not a UI controller's slot, and its presentation entry is the one being edited.
    bool IsEdited() const;
    /// The slot's presentation is not settled: edited, showing another pickup or stage than the
    /// one last applied, or its package's animation group still loading. Never for a UI
    /// controller or without instance.
    bool IsWaitingForAssets();
    /// An applied and active instance gives up its use: its use word cleared and its features of
    /// types 1 and 20 stopped.
    void StopUseFeatures();

    char name[kInventoryNameSize];
    goCreatureController* owner;
    int32_t index;
    pickup::Base* feature; // the slot's current pickup instance; null: none
    uint8_t inUse;
};

/// How a slot is presented (menus show a slot's pickup on a presentation object).
struct PickupSlotPresentationEntry {
    int32_t pickup = -1;
    int32_t stage = -1;
    const char* objectName = nullptr; // the presentation object; null: none
    uint64_t packageGroup = 0;        // name hash of its package's animation group
    uint8_t pending = 0;              // its group has not been checked yet
};
struct PickupSlotPresentation {
    PickupSlotPresentationEntry entries[kInventorySlots];
    const PickupSlotPresentationEntry* edited = nullptr;
    int32_t lastPickup[kInventorySlots];
    int32_t lastStage[kInventorySlots];
    /// The owner's animation set and the group of that name in it; false when there is none.
    bool (*findGroup)(goCreatureController* owner, uint64_t groupName, const anmAnimSet** set,
                      uint32_t* group) = nullptr;
    /// Whether that group's chain is loaded (the animation set's own check; the creatures
    /// library does not link the animation one). None: loaded.
    bool (*groupLoaded)(const anmAnimSet* set, uint32_t group) = nullptr;

    PickupSlotPresentation();
    /// Every entry and last-applied pair empty, nothing edited (the hook is kept).
    void Reset();
};
/// The one table of the game.
PickupSlotPresentation& PickupSlotPresentation_Get();

class Inventory : public goPooledClass<Inventory> {
public:
    /// Every slot named from the pickup slot definitions ("Unnamed" without one), owned by the
    /// controller and empty.
    explicit Inventory(goCreatureController* controller);

    /// The pickup index of the slot; -1 when empty or out of range.
    int32_t PickupAt(int32_t slot) const;

    static inline NamedPoolType* s_kind = nullptr;
    PickupSlotRecord slots[kInventorySlots];
    // The entries: the packed word (pickup bits 0-11, stage 12-18, activated 19, further flags
    // 20-26) and the GameObjectId of the creature that gave the pickup (0: none).
    uint32_t slotWords[kInventorySlots];
    uint64_t givers[kInventorySlots];
    goSoldier* creature = nullptr; // the owner; null while the controller has no creature
    uint8_t loadingSummary = 0;    // the last answer of PickupSlots_IsLoading
};

/// Every activated slot's instance leaves it, every entry becomes empty (giver 0) and the
/// table's summary is recomputed.
void PickupSlots_ClearAll(Inventory* inventory);
