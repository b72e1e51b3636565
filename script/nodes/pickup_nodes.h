// The nodes that change a creature's pickups and counters from move and level scripts, each
// acting once at its first start: "SCR_Pickup" applies its pickup flags to the creature's slot
// table and finishes, "SCR_RefreshCooldown" applies its refresh record to a slot's instance,
// "SCR_ChooseAllegiance" records the class the game flow applies next, and "SCR_CounterAdjust"
// changes a player counter. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstdint>

// tActionCounterAdjust CFlags.
constexpr uint8_t kCounterAdjustRelative = 0;
constexpr uint8_t kCounterAdjustAbsolute = 1;
constexpr uint8_t kCounterAdjustInitial = 2;

class SCR_Pickup : public ms::script::Helper {
public:
    /// With a controller its flags go to its slot table; finished either way.
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_RefreshCooldown : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_ChooseAllegiance : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_CounterAdjust : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    /// The counter named by the hash moved by `amount` (relative), to it (absolute) or to its
    /// initial value; any other mode and an unknown counter change nothing.
    static void Apply(uint64_t name, int32_t amount, uint8_t mode);
};

static_assert(sizeof(SCR_Pickup) <= 32 && sizeof(SCR_RefreshCooldown) <= 32 &&
              sizeof(SCR_ChooseAllegiance) <= 32 && sizeof(SCR_CounterAdjust) <= 32);

/// The counter node's registration (under its own name), made once the counters exist.
bool SCR_CounterAdjust_Register(const char* name);
