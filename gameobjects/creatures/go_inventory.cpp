/*
 * Keeps a controller's pickup slots and tells when a slot must still wait for its assets. A slot's
 * record, its word and its giver share one index, and the records keep the controller passed at
 * construction. What the slots present lives in a single table shared by all inventories, which
 * records owned by a UI controller do not consult.
 */
#include "gameobjects/creatures/go_inventory.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"

#include <cstdio>

void PickupSlotRecord::Init(goCreatureController* controller, int32_t slot) {
    const bool valid = slot >= 0 && slot < kInventorySlots;
    const char* definition = valid ? GlobalGameData_PickupSlotName(slot) : nullptr;
    std::snprintf(name, sizeof name, "%s",
                  !valid                  ? "Invalid"
                  : definition != nullptr ? definition
                                          : "Unnamed");
    owner = controller;
    // An invalid slot gets index -1, which makes the edit and asset questions below answer false.
    index = valid ? slot : -1;
    feature = nullptr;
    inUse = 0;
}

bool PickupSlotRecord::IsOwnerUIController() const {
    return owner != nullptr && owner->GetKind() == kCreatureControllerUI;
}

bool PickupSlotRecord::IsEdited() const {
    if (index < 0 || index >= kInventorySlots || IsOwnerUIController()) return false;
    const PickupSlotPresentation& table = PickupSlotPresentation_Get();
    return table.edited != nullptr && table.edited == &table.entries[index];
}

bool PickupSlotRecord::IsWaitingForAssets() {
    if (feature == nullptr || index < 0 || index >= kInventorySlots || IsOwnerUIController()) return false;
    PickupSlotPresentation& table = PickupSlotPresentation_Get();
    PickupSlotPresentationEntry& entry = table.entries[index];
    // A slot nothing presents has nothing to wait for; else its pickup would never be made.
    if (entry.objectName == nullptr) return false;
    if (table.edited == &entry) return true;
    // The slot waits until the last pickup and stage match the entry: a pickup of 5 against the
    // reset value of -1 still waits.
    if (entry.pickup != table.lastPickup[index] || entry.stage != table.lastStage[index]) return true;
    if (entry.pending == 0) return false;
    const anmAnimSet* set = nullptr;
    uint32_t group = 0;
    if (table.findGroup == nullptr || !table.findGroup(owner, entry.packageGroup, &set, &group) ||
        set == nullptr) {
        // With no group to be found, pending is cleared, so the slot is not held up for good.
        entry.pending = 0;
        return false;
    }
    // Without the hook a group counts as loaded. The answer is stored in pending, so later calls
    // stop at the test above until it is set again.
    const bool ready = table.groupLoaded == nullptr || table.groupLoaded(set, group);
    entry.pending = ready ? 0 : 1;
    return !ready;
}

void PickupSlotRecord::StopUseFeatures() {
    if (feature != nullptr) goPickupInstance_StopUse(feature);
}

PickupSlotPresentation::PickupSlotPresentation() {
    Reset();
}

void PickupSlotPresentation::Reset() {
    for (int32_t i = 0; i < kInventorySlots; ++i) {
        entries[i] = PickupSlotPresentationEntry{};
        lastPickup[i] = -1;
        lastStage[i] = -1;
    }
    edited = nullptr;
}

PickupSlotPresentation& PickupSlotPresentation_Get() {
    static PickupSlotPresentation table;
    return table;
}

Inventory::Inventory(goCreatureController* controller) {
    for (int32_t i = 0; i < kInventorySlots; ++i) {
        slots[i].Init(controller, i);
        slotWords[i] = kPickupSlotEmpty;
        givers[i] = 0;
    }
}

int32_t Inventory::PickupAt(int32_t slot) const {
    if (slot < 0 || slot >= kInventorySlots) return -1;
    // An index field with all its bits set means no pickup; the word's other bits are masked off
    // first.
    const uint32_t index = slotWords[slot] & kPickupSlotIndexMask;
    return index == kPickupSlotIndexMask ? -1 : static_cast<int32_t>(index);
}

void PickupSlots_ClearAll(Inventory* inventory) {
    if (inventory == nullptr) return;
    for (int32_t i = 0; i < kInventorySlots; ++i) {
        pickup::Base* instance = inventory->slots[i].feature;
        if ((inventory->slotWords[i] & kPickupSlotActivated) != 0 && instance != nullptr) {
            // The removal runs while the slot's word and giver still hold their values; both are
            // cleared only afterwards.
            goPickupInstance_RemoveFromSlot(instance, inventory, i);
            inventory->slots[i].feature = nullptr; // gone with its slot
        }
        inventory->slotWords[i] = kPickupSlotEmpty;
        inventory->givers[i] = 0;
    }
    // Refreshed once, after the loop, so the summary is made from slots that are all empty.
    PickupSlots_RefreshSummary(inventory);
}
