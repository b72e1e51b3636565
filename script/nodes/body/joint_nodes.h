// Nodes that pose joints and shift stances: SCR_SetJointRotation (a joint's local matrix becomes
// a fixed rotation every frame of the window), SCR_HeadTracking (the host of a head-tracking
// state: a raw node type whose callbacks live in the node's own copy of its record),
// SCR_Breathing (the animation system's three breathing channels at start and stop) and
// SCR_StanceShift (a soldier, AI or combat stance for the window, optionally restored).
// Main thread.
#pragma once

#include "script/nodes/body/body_creature.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionSetJointRotation {
    ActionScript head;
    float X, Y, Z; // degrees
    uint8_t reserved[4];
    uint64_t Joint;
};
struct ActionBreathing {
    ActionScript head;
    float Amplitude;
    float Frequency;
    float BreathingTweenTime;
    uint8_t reserved[4];
};
struct ActionStanceShift {
    ActionScript head;
    const uint8_t* Stance; // a stance record: its eStanceClass byte first
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionSetJointRotation, X) == 24 && offsetof(ActionSetJointRotation, Z) == 32 &&
              offsetof(ActionSetJointRotation, Joint) == 40 && sizeof(ActionSetJointRotation) == 48);
static_assert(offsetof(ActionBreathing, BreathingTweenTime) == 32 &&
              offsetof(ActionStanceShift, Stance) == 24);
#pragma GCC diagnostic pop

/// Rx(x) · Ry(y) · Rz(z) for row vectors (x applied first), radians, zero translation.
Mat44 JointRotation_FromEuler(float x, float y, float z);

class SCR_SetJointRotation : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

/// The head-tracking state's owner (the second script-node part): its construction from the
/// node's parameter record and its per-frame update. The engine's answers do nothing.
struct HeadTrackingServices {
    void (*construct)(void* state, const void* parameters);
    void (*update)(void* state, goScript* node);
    void (*destruct)(void* state);
};
constexpr uint32_t kHeadTrackingStateSize = 256;
void HeadTracking_Install(const HeadTrackingServices* services);
const HeadTrackingServices& HeadTracking();
/// The raw type's registration: create only; create installs execute and destroy in the node's
/// own copy of the record.
bool SCR_HeadTracking_Register(const char* name);
void SCR_HeadTracking_Create(goScript* node);
void SCR_HeadTracking_Execute(goScript* node);
void SCR_HeadTracking_Destroy(goScript* node);

class SCR_Breathing : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_StanceShift : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
    bool CanReplace(ms::script::HelperBase* other) override;

    const uint8_t* previousStance = nullptr;
    // A soldier stance is copied aside: the live storage is overwritten by the new stance.
    uint8_t savedSoldierStance[kSoldierStanceRecordSize] = {};
    bool savedSoldier = false;

private:
    const uint8_t* StanceRecord() const;
};
