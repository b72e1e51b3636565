// The freezing and burning nodes: SCR_ApplyFreezing (feeds stone, ice and life-cycle freeze amounts
// into its creature once; a node with the same amounts takes the running one over),
// SCR_ApplyFreezingToTarget (the same into a near target in line of sight), SCR_FrozenPose
// (tells the freezing machinery the move handles the frozen state, suspends the cloth, ends when
// the frozen time runs out and thaws the creature when the move is left early) and
// SCR_BurningCustomFlag (answers the burning query while it lives). The listener nodes link one
// listener into the creature's list; it leaves with the helper. Main thread.
#pragma once

#include "script/msg_listener.h"
#include "script/script_node.h"

#include <cstdint>

namespace msg {
/// Broadcast by the freezing update: thawed false while a frozen player is asked, true once a
/// frozen creature's time ran out.
struct FrozenPose {
    int32_t type = kFrozenPose;
    bool thawed = false;
};
struct BurningCustomFlag {
    int32_t type = kBurningCustomFlag;
};
} // namespace msg

class SCR_ApplyFreezing : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
    bool CanReplace(HelperBase* other) override;
};

class SCR_ApplyFreezingToTarget : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
    bool CanReplace(HelperBase* other) override;
};

class SCR_FrozenPose : public ms::script::Helper, public msg::EmbeddedListener<msg::FrozenPose> {
public:
    SCR_FrozenPose() : EmbeddedListener(msg::kFrozenPose) {}
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
    bool OnMessage(const msg::FrozenPose& message) override;
};

class SCR_BurningCustomFlag : public ms::script::Helper,
                              public msg::EmbeddedListener<msg::BurningCustomFlag> {
public:
    SCR_BurningCustomFlag() : EmbeddedListener(msg::kBurningCustomFlag) {}
    void OnFirstStart(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
    bool OnMessage(const msg::BurningCustomFlag&) override { return true; }
};
