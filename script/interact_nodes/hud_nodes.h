// The HUD nodes: SCR_FlashSprite fills the player's fifth flash slot while it runs (on every
// attach), SCR_NoPlayerBars hides the player's bars on each tick it executes, SCR_ForceHUDState
// forces a HUD state through the UI script from its first start to its stop (no undo while the
// game quits or restarts); SCR_MPIcon adds or removes an entry of the creature's marker element
// and SCR_MPIconSlotVis hides or shows its entries. Main thread.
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
struct tActionMPIcon {
    ActionScript head;
    uint64_t TweakName; // the entry's definition key
    uint64_t JointName; // 0: the element's anchor
    uint8_t Action;     // 0 adds, any other value removes
    uint8_t reserved[7];
};

struct tActionMPIconSlotVis {
    ActionScript head;
    uint8_t Action; // 0 hide (the listed slots shown again), 1 show
    uint8_t reserved[7];
    const uint64_t* SlotsList; // entry keys
    int32_t SlotsCount;
    uint32_t reserved1;
};

/// More listed slots than this are not read (logged).
constexpr int32_t kMarkerSlotListLimit = 256;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionFlashSprite, Name) == 24 && sizeof(tActionFlashSprite) == 32);
static_assert(offsetof(tActionForceHUDState, HudElements) == 25 && sizeof(tActionForceHUDState) == 32);
static_assert(offsetof(tActionMPIcon, Action) == 40 && sizeof(tActionMPIcon) == 48);
static_assert(offsetof(tActionMPIconSlotVis, SlotsList) == 32 && offsetof(tActionMPIconSlotVis, SlotsCount) == 40 &&
              sizeof(tActionMPIconSlotVis) == 48);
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

class SCR_MPIcon : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_MPIconSlotVis : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
