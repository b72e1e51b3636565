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
    index = valid ? slot : -1;
    feature = nullptr;
    inUse = 0;
}

bool PickupSlotRecord::IsOwnerUIController() const {
    return owner != nullptr && owner->GetKind() == kCreatureControllerUI;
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
