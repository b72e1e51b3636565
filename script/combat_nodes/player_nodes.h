// The player-state nodes: SCR_PlayerMaxPadVelocityOverride (caps the pad-driven velocity until its
// node is deactivated), SCR_FleeceIsActive (holds the fleece flag; a newer node takes the running one
// over), SCR_AlignToStickDir (turns toward, away from or across the stick once), SCR_MarkCurrentPlayerWeapon
// and SCR_RestoreMarkedPlayerWeapon (remember the weapon mode and play it again once) and SCR_SuckPlayerOrbs
// (placeable, no effect). Each does nothing unless its creature's controller is the player's. Main thread.
#pragma once

#include "script/script_node.h"

class SCR_PlayerMaxPadVelocityOverride : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};

// eAdjustRelative.
constexpr uint8_t kFAlignTowardsStick = 0;
constexpr uint8_t kFAlignAwayFromStick = 1;
constexpr uint8_t kFAlignLeftOfStick = 2;
constexpr uint8_t kFAlignRightOfStick = 3;

class SCR_AlignToStickDir : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_FleeceIsActive : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_MarkCurrentPlayerWeapon : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_RestoreMarkedPlayerWeapon : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

// Snaps the creature so its joint sits on the hero's joint, every execute, without parenting.
class SCR_AttachToHero : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_SuckPlayerOrbs : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier*) override {}
    void OnExecute(goSoldier*) override {}
};
