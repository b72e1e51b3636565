// The pickup-slot table every creature controller owns: 64 slot records (a name, the owning
// controller, the index and the slot's feature object) and 64 packed slot words, with the
// creature it serves. It comes from the "Inventory" class pool of the package that is current
// when the controller is made, and goes back to the pool of the heap that owns it. What the
// pickups do with the slots (assigning, activating, the table's summary) is theirs; the
// controller only makes, empties and frees the table and asks its features. Main thread.
#pragma once

#include "gameobjects/go_class_pool.h"

#include <cstdint>

class goCreatureController;
class goSoldier;
class Inventory;

namespace pickup {

/// The base of the pickup features a slot may carry.
class PickupFeature {
public:
    virtual ~PickupFeature() = default;
    /// The feature leaves its slot as the slot is emptied; the base has nothing to undo.
    virtual void RemoveFromSlot(Inventory* inventory, int32_t slot) { (void)inventory, (void)slot; }

    int32_t pickupIndex = -1;
    int32_t level = 0;
    uint8_t available = 0;
    uint8_t flag = 0;
};

/// A pickup feature that blocks; freed through the engine heap.
class BlockFeature : public PickupFeature {
public:
    /// The deleting form: destroys, then frees with bit 0 unless bit 2 is set.
    static void Destroy(BlockFeature* feature, uint32_t flags);
};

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
    char name[kInventoryNameSize];
    goCreatureController* owner;
    int32_t index;
    pickup::PickupFeature* feature; // null: the slot carries none
    uint8_t inUse;
};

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

/// Every activated slot's feature leaves it, every entry becomes empty (giver 0) and the
/// table's summary is recomputed.
void PickupSlots_ClearAll(Inventory* inventory);
