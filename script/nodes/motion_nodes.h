// The move-control nodes that need no running-move services: SCR_ClearVelocity (stops the
// creature's motion, then finishes), SCR_RestrictTimescale (takes over a running node of its
// type and finishes at once; its MinTimeScale is for other systems) and SCR_TrigCustIfTarLost
// (marks its stretch of the move and finishes). Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionRestrictTimescale {
    ActionScript head;
    float MinTimeScale;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionRestrictTimescale, MinTimeScale) == 24 && sizeof(ActionRestrictTimescale) == 32);
#pragma GCC diagnostic pop

class SCR_ClearVelocity : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_RestrictTimescale : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier*) override { MarkNodeFinished(); }
    void OnStop(goSoldier*) override {}
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_TrigCustIfTarLost : public ms::script::Helper {
public:
    void OnExecute(goSoldier*) override { MarkNodeFinished(); }
};
