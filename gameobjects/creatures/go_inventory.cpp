#include "gameobjects/creatures/go_inventory.h"

#include "gameobjects/creatures/creature_seams.h"

#include <cstdio>

Inventory::Inventory(goCreatureController* controller) {
    for (int32_t i = 0; i < kInventorySlots; ++i) {
        PickupSlotRecord& slot = slots[i];
        const char* name = GlobalGameData_PickupSlotName(i);
        std::snprintf(slot.name, sizeof slot.name, "%s", name != nullptr ? name : "Unnamed");
        slot.owner = controller;
        slot.index = i;
        slot.feature = nullptr;
        slot.inUse = 0;
        slotWords[i] = kPickupSlotEmpty;
        givers[i] = 0;
    }
}

int32_t Inventory::PickupAt(int32_t slot) const {
    if (slot < 0 || slot >= kInventorySlots) return -1;
    const uint32_t index = slotWords[slot] & kPickupSlotIndexMask;
    return index == kPickupSlotIndexMask ? -1 : static_cast<int32_t>(index);
}

void PickupSlots_ClearAll(Inventory* inventory) {
    if (inventory == nullptr) return;
    for (int32_t i = 0; i < kInventorySlots; ++i) {
        pickup::Base* instance = inventory->slots[i].feature;
        if ((inventory->slotWords[i] & kPickupSlotActivated) != 0 && instance != nullptr) {
            goPickupInstance_RemoveFromSlot(instance, inventory, i);
            inventory->slots[i].feature = nullptr; // gone with its slot
        }
        inventory->slotWords[i] = kPickupSlotEmpty;
        inventory->givers[i] = 0;
    }
    PickupSlots_RefreshSummary(inventory);
}
