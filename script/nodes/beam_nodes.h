// The straight beam's script node "SCR_BeamAttack" (filed under the hash of "CR_BeamAttack"): it
// claims a beam slot for its creature's object at its first start, never tries again when the
// table is full, and frees its slot when it stops. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstdint>

class SCR_BeamAttack final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    int32_t slot = -1;
    uint32_t generation = 0;
};
static_assert(sizeof(SCR_BeamAttack) <= 64);

bool SCR_BeamAttack_Register(const char* name);
