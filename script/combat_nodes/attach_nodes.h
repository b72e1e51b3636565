// SCR_AttachToTarget parents its creature to a joint of the move's target at first start and lets go
// at stop, keeping the world placement. The puppet forms (the move's target or the last attacker
// carries it) make the creature a puppet of its carrier, or stop its move when nothing carries it.
// SCR_AttachToID snaps onto the nearest object with an id every execute. Main thread.
#pragma once

#include "script/script_node.h"

class SCR_AttachToTarget : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_AttachToTargetAsPuppet : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_AttachToLastAttackerAsPuppet : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

// eAlignMode.
constexpr uint8_t kAM_AlignJoints = 0;
constexpr uint8_t kAM_AlignPositions = 1;

class SCR_AttachToID : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }

private:
    uint64_t targetHandle_ = 0; // resolved at each use: the object may go
};
