/*
 * Drives parts of the player's HUD and a creature's marker element through the InteractNodes()
 * table. Pointers to HUD data are fetched again on each call and tested for null, so a node does
 * nothing while the table offers no slot or bar flags. The sprite and marker nodes mark themselves
 * finished at the end of their work, whereas the bar and HUD-state nodes do not.
 */
#include "script/interact_nodes/hud_nodes.h"

#include "core/system/debug_output.h"
#include "script/interact_nodes/interact_node_fields.h"

#include <algorithm>

namespace {
constexpr uint8_t kFlashSlotIdle = 32;
}

void SCR_FlashSprite::OnStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionFlashSprite>(Definition());
    if (HudFlashSlot* slot = InteractNodes().flashSlot(creature)) {
        slot->sprite = block.Name;
        slot->mode = uint8_t(block.head.Flags & 1);
        slot->state = 0;
        slot->idle = kFlashSlotIdle;
    }
    // Finishing here does not empty the slot; that is left to OnStop.
    MarkNodeFinished();
}

void SCR_FlashSprite::OnStop(goSoldier* creature) {
    if (HudFlashSlot* slot = InteractNodes().flashSlot(creature)) *slot = HudFlashSlot{0, 0, 0, kFlashSlotIdle};
}

void SCR_NoPlayerBars::OnExecute(goSoldier*) {
    // Bit 0 is cleared on each execute and is not set again by this node.
    if (uint8_t* bars = InteractNodes().playerBarFlags()) *bars = uint8_t(*bars & ~1u);
}

void SCR_ForceHUDState::OnFirstStart(goSoldier*) {
    const auto block = ActionRecord_As<tActionForceHUDState>(Definition());
    state = block.ForceOn != 0;
    // The shift binds tighter than the mask, so each pass tests bit i: a value of 5 selects
    // elements 0 and 2.
    for (int i = 0; i < 5; ++i) elements[i] = (block.HudElements >> i & 1) != 0;
    InteractNodes().forceHudState(state, elements);
}

void SCR_ForceHUDState::OnStop(goSoldier*) {
    // A quit to the menu or a restart brings the HUD back by itself.
    if (!InteractNodes().gameResetting()) InteractNodes().forceHudState(!state, elements);
}

void SCR_MPIcon::OnExecute(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionMPIcon>(Definition());
    if (creature != nullptr) InteractNodes().markerEntry(creature, block.Action == 0, block.TweakName, block.JointName);
    MarkNodeFinished();
}

void SCR_MPIconSlotVis::OnExecute(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionMPIconSlotVis>(Definition());
    if (creature != nullptr && (block.Action == 0 || block.Action == 1)) {
        // A null list or a negative count reads as an empty list, which is still passed on with
        // the action.
        int32_t count = block.SlotsList != nullptr ? std::max(block.SlotsCount, 0) : 0;
        // The cap keeps the copy inside the fixed array below: 300 listed slots are cut to 256.
        if (count > kMarkerSlotListLimit) {
            tb::DebugPrintf("SCR_MPIconSlotVis: %d slots listed; the first %d are read\n", count,
                            kMarkerSlotListLimit);
            count = kMarkerSlotListLimit;
        }
        // Tested after the cap, so the checked size is exactly what the loop reads, at most 256 *
        // 8 = 2048 bytes.
        if (count > 0 && !ActionRecord_Readable(block.SlotsList, sizeof(uint64_t) * size_t(count))) {
            tb::DebugPrintf("SCR_MPIconSlotVis: the slot list lies outside its package\n");
            count = 0;
        }
        uint64_t keys[kMarkerSlotListLimit];
        for (int32_t i = 0; i < count; ++i) keys[i] = block.SlotsList[i];
        InteractNodes().markerSlots(creature, block.Action, keys, count);
    }
    // Reached for an unknown action or a null creature too, so the node cannot stay running on a
    // bad record.
    MarkNodeFinished();
}
