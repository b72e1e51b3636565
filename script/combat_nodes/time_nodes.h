// The time nodes: SCR_TimeBubble (every creature and arrow within its radius runs at its time
// scale; it keeps the arrows it slowed and gives them their speed back when they leave or it
// stops), SCR_CreatureSlowdown (slows its creature or its target by a time-scale factor
// until it stops, or until its creature is hit), SCR_Timer (counts its creature's scaled time and raises the
// move's custom trigger once the duration has passed; a timer of the same type takes the running count over
// unless the new one resets it) and SCR_ZeroTimeOnTrigger (placeable, no effect). Main thread.
#pragma once

#include "script/script_node.h"

class SCR_Timer : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier*) override { elapsed = 0.0f; }
    void OnExecute(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
    /// Asked of the running timer by a new one: the count carries on unless the new one resets it.
    bool CanReplace(HelperBase* other) override;

    float elapsed = 0.0f;
};

constexpr uint8_t kFIgnorePlayer = kFUser1;
constexpr uint8_t kFUseSlowdownAudioRTPC = kFUser2;
constexpr int32_t kBubbleArrows = 128;

class SCR_TimeBubble : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    uint64_t slowed[kBubbleArrows] = {}; // arrow handles
    int32_t slowedCount = 0;
    bool loggedFull = false;
};

class SCR_CreatureSlowdown : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    uint64_t target = 0; // the slowed creature's object id, resolved at each use
};

class SCR_ZeroTimeOnTrigger : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier*) override {}
    void OnExecute(goSoldier*) override {}
    void OnStop(goSoldier*) override {}
};
