#include "script/interact_nodes/hud_nodes.h"

#include "script/interact_nodes/interact_node_fields.h"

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
    MarkNodeFinished();
}

void SCR_FlashSprite::OnStop(goSoldier* creature) {
    if (HudFlashSlot* slot = InteractNodes().flashSlot(creature)) *slot = HudFlashSlot{0, 0, 0, kFlashSlotIdle};
}

void SCR_NoPlayerBars::OnExecute(goSoldier*) {
    if (uint8_t* bars = InteractNodes().playerBarFlags()) *bars = uint8_t(*bars & ~1u);
}

void SCR_ForceHUDState::OnFirstStart(goSoldier*) {
    const auto block = ActionRecord_As<tActionForceHUDState>(Definition());
    state = block.ForceOn != 0;
    for (int i = 0; i < 5; ++i) elements[i] = (block.HudElements >> i & 1) != 0;
    InteractNodes().forceHudState(state, elements);
}

void SCR_ForceHUDState::OnStop(goSoldier*) {
    // A quit to the menu or a restart brings the HUD back by itself.
    if (!InteractNodes().gameResetting()) InteractNodes().forceHudState(!state, elements);
}
