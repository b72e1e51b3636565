// The combat modifier nodes: SCR_UseHitModifier (holds a hit-modifier slot of its creature's move
// system), SCR_OverrideDamage (the damage of its move's hits), the four tri-state setters of the
// face-impulse redirect and the pendulum permissions (set at the first start, unset at the stop:
// two of a kind share one override, the first stop ends it for both) and SCR_AttachStickyBomb
// (plants a bomb on the target once). Main thread.
#pragma once

#include "script/script_node.h"

#include <cstdint>

class SCR_UseHitModifier : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    int32_t hitModifierSlot = -1;
};

class SCR_OverrideDamage : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_SetAttackerCombatFaceImpulseRedirectPercent : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_SetVictimResistCombatFaceImpulseRedirect : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_SetCanBouncePendulum : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_SetCanHitPendulum : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_AttachStickyBomb : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
