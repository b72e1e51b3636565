/*
 * Carries out script requests on a creature's slot table and on the inventory's stage records.
 * Each flag is tested against the table as the earlier steps left it, so one call can clear
 * everything and then acquire.
 */
#include "gameplay/pickups/pickup_actions.h"

#include "core/system/debug_output.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "save/profile.h"
#include "ui/ui_event.h"

#include <algorithm>

namespace pickup {

void ApplyPickupFlags(Inventory* table, uint8_t flags, int32_t p, int32_t stage) {
    if (table == nullptr) return;
    // Package data: a wild index or stage leaves even the unacquire-all undone.
    if (p >= kPickupFlagsMostPickups || stage >= kPickupFlagsMostStages) {
        tb::DebugPrintf("pickup flags: pickup %d at stage %d refused (at most %d pickups, %d stages)\n", p,
                        stage, kPickupFlagsMostPickups, kPickupFlagsMostStages);
        return;
    }
    if ((flags & kPickupFlagUnacquireAll) != 0) PickupSlots_ResetEntries(table);
    // The limits above have no lower bound, so a negative id gets this far and is stopped here,
    // after the unacquire-all.
    if (!PickupDb_IsValidId(p)) return;
    if ((flags & kPickupFlagDeactivate) != 0 && PickupSlots_HasPickup(table, p))
        PickupSlots_DeactivatePickup(table, p, PickupSlots_GetPickupStage(table, p));
    if ((flags & kPickupFlagDecrement) != 0 && PickupSlots_HasPickup(table, p)) {
        // Held stage 2 becomes 1 and stage 0 removes the pickup; a negative stage takes neither
        // branch.
        const int32_t held = PickupSlots_GetPickupStage(table, p);
        if (held >= 1)
            PickupSlots_AssignPickup(table, p, held - 1, nullptr, kPickupReasonScriptNode);
        else if (held == 0)
            PickupSlots_RemovePickup(table, p, 0);
    }
    if ((flags & kPickupFlagUnacquire) != 0 && PickupSlots_HasPickup(table, p))
        PickupSlots_RemovePickup(table, p, PickupSlots_GetPickupStage(table, p));
    if ((flags & kPickupFlagAcquire) != 0) AcquirePickup(table, p, stage, kPickupReasonScriptNode);
    // Only a record at -1 is unlocked, so a pickup already upgraded is not thrown back to stage 0.
    if ((flags & kPickupFlagUnlock) != 0 && Inventory_GetStage(p) == -1) {
        if (ProfileUpgrade* record = Inventory_Record(p)) { // marks the profile changed
            record->stage = 0;
            BhvrBroadcastEvent(UIScriptEvent::Make(kUiEvtPickupUpgraded, UiWord(p), UiWord(0)));
        }
    }
    if ((flags & kPickupFlagIncrement) != 0) {
        // With 3 stages the last is 2, so a held stage 2 stays 2. The max keeps the limit at 0 for
        // a pickup without stages.
        const int32_t last = std::max(PickupDb_GetStageCount(p) - 1, 0);
        PickupSlots_AssignPickup(table, p, std::min(PickupSlots_GetPickupStage(table, p) + 1, last), nullptr,
                                 kPickupReasonScriptNode);
    }
    // Asked again because the steps above may have added or removed the pickup.
    if ((flags & kPickupFlagActivate) != 0 && PickupSlots_HasPickup(table, p)) {
        PickupSlots_ActivatePickup(table, p, PickupSlots_GetPickupStage(table, p));
        if (const dc::tWeaponPickup* weapon = PickupDb_AsWeapon(p);
            weapon != nullptr && weapon->SelectionSlot != -1)
            BhvrEvent_SetCounter313(p);
    }
}

void ChooseAllegiance(int32_t allegiance) {
    Inventory_SetPendingClass(allegiance);
}

} // namespace pickup
