// The HUD nodes: SCR_FlashSprite fills the player's fifth flash slot while it runs (on every
// attach), SCR_NoPlayerBars hides the player's bars on each tick it executes, SCR_ForceHUDState
// forces a HUD state through the UI script from its first start to its stop (no undo while the
// game quits or restarts). Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct tActionFlashSprite {
    ActionScript head; // Flags bit 0: the mode
    uint64_t Name;     // sprite name hash
};

struct tActionForceHUDState {
    ActionScript head;
    uint8_t ForceOn;
    uint8_t HudElements; // bits 0 to 4
    uint8_t reserved[6];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionFlashSprite, Name) == 24 && sizeof(tActionFlashSprite) == 32);
static_assert(offsetof(tActionForceHUDState, HudElements) == 25 && sizeof(tActionForceHUDState) == 32);
#pragma GCC diagnostic pop

class SCR_FlashSprite : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_NoPlayerBars : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_ForceHUDState : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    bool state = false;
    bool elements[5] = {};
};
