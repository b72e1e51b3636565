// Nodes that set a piece of creature state for a stretch of a move: SCR_SetPhase,
// SCR_SetMinCombatDistance, SCR_ResetHealthThreshold, SCR_CircleIcon, SCR_Tag and
// SCR_XXXAllowUseWorldHack. Held forms (kFUser1 of the definition's Flags) keep their change
// while active and undo it in OnDeactivate; the others set once and mark themselves finished.
// Record offsets follow natural alignment after the 24-byte head. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// `eCircleStatus`.
enum eCircleStatus : uint8_t {
    kCircleAuto = 0,
    kCircleOff = 1,
    kCircleOn = 2,
};

struct ActionSetPhase {
    ActionScript head;
    uint8_t PhaseID; // phase + 1 (0 gives 255)
};
struct ActionSetMinCombatDistance {
    ActionScript head;
    uint16_t MinCombatDistance; // half
};
struct ActionResetHealthThreshold {
    ActionScript head;
    int8_t Threshold;
};
struct ActionCircleIcon {
    ActionScript head;
    uint8_t Status;
    int8_t CircleID;
};
struct ActionTag {
    ActionScript head;
    uint32_t Set;
    uint32_t Clear;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionSetPhase, PhaseID) == 24 &&
              offsetof(ActionSetMinCombatDistance, MinCombatDistance) == 24);
static_assert(offsetof(ActionResetHealthThreshold, Threshold) == 24 &&
              offsetof(ActionCircleIcon, CircleID) == 25);
static_assert(offsetof(ActionTag, Set) == 24 && offsetof(ActionTag, Clear) == 28 && sizeof(ActionTag) == 32);
#pragma GCC diagnostic pop

class SCR_SetPhase : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_SetMinCombatDistance : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_ResetHealthThreshold : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    void OnExecute(goSoldier* creature) override;
};

class SCR_CircleIcon : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_Tag : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier*) override {}
    void OnDeactivate(goSoldier* creature) override;

    uint32_t savedTags = 0;
};

class SCR_XXXAllowUseWorldHack : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};
