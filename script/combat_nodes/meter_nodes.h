// The meter nodes: SCR_MeterAdjust (changes one meter of its creature by an attribute-scaled
// amount once, spread over time, or as an absolute set; a health loss may go through the damage
// pipeline), SCR_ForceShowMeterDisplay (holds a meter's display on while it lives) and
// SCR_MeterPause (placeable, no effect). Definitions are read through the bounds view. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstdint>

namespace dc {
struct tActionMeterAdjust;
}

// eMeterFlags.
constexpr uint8_t kDFAnimGradual = 1;
constexpr uint8_t kDFAbsolute = 2;
// eDamageSource.
enum eDamageSource : uint8_t {
    kDamageSelf = 0,
    kDamageTarget = 1,
    kDamageSyncPartner = 2,
    kDamageHero = 3,
    kDamageLastAttacker = 4
};

class SCR_MeterAdjust : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier*) override { executed = false; }
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;

    /// The creature a damage source names; the creature itself when it names none.
    static goSoldier* ResolveDamageSource(uint8_t source, goSoldier* creature);

    bool executed = false;
};

class SCR_ForceShowMeterDisplay : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { SetDisplay(creature, 1); }
    void OnExecute(goSoldier* creature) override { SetDisplay(creature, 1); }
    void OnStop(goSoldier* creature) override { SetDisplay(creature, 0); }

private:
    void SetDisplay(goSoldier* creature, uint8_t on);
};

class SCR_MeterPause : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    void OnExecute(goSoldier*) override {}
};
