// SCR_AttachToTarget: parents its creature to a joint of the move's target at first start and lets
// go at stop, keeping the world placement. Main thread.
#pragma once

#include "script/script_node.h"

class SCR_AttachToTarget : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};
