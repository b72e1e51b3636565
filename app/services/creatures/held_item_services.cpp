/*
 * Mirrors a held item into its owner's inventory by finding the pickup's slot and writing its
 * in-use byte, through a callback installed for the weapon hand code.
 */
#include "app/services/creatures/held_item_services.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/weapons/hand_seams.h"

void HeldItemServices_MarkHeld(goCreature* owner, int16_t pickupId, bool held) {
    goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
    Inventory* table = controller != nullptr ? controller->inventory : nullptr;
    // A negative id skips the search and shares the not-found result, -1, so one test covers both.
    const int32_t slot = pickupId >= 0 ? PickupSlots_FindSlotOfPickup(table, pickupId) : -1;
    if (slot < 0) return;
    table->slots[slot].inUse = held ? 1 : 0;
}

void HeldItemServices_Install() {
    WeaponHandSeams_InstallPickupSlot(&HeldItemServices_MarkHeld);
}
