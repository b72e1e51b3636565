// SCR_InteractLerpToJoint: carries the object of the creature's interaction onto a creature joint
// (its own object joint landing there) with a smoothstep blend over the node's action window, the
// orientation turned incrementally so it meets the joint's at the blend's end; it may hide the
// object once the action has ended. Its bodies leave the simulation at the start and come back
// when the interaction ends aborted. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/quat.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct tActionInteractLerpToJoint {
    ActionScript head;
    uint64_t TemplateSymbol;
    float Arrive; // the blend's end as a fraction of the run
    uint8_t Arrive_IsNull; // 1: the action end is the blend's end
    uint8_t reserved0[3];
    uint64_t CreatureJoint; // joint name hashes
    uint8_t CreatureJoint_IsNull;
    uint8_t reserved1[7];
    uint64_t InteractJoint;
    uint8_t InteractJoint_IsNull;
    uint8_t reserved2[7];
    uint64_t InteractPhysicsObjectJoint;
    uint8_t InteractPhysicsObjectJoint_IsNull;
    uint8_t HideOnFinish;
    uint8_t HideOnFinish_IsNull;
    uint8_t reserved3[5];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionInteractLerpToJoint, Arrive) == 32 &&
              offsetof(tActionInteractLerpToJoint, CreatureJoint) == 40 &&
              offsetof(tActionInteractLerpToJoint, CreatureJoint_IsNull) == 48 &&
              offsetof(tActionInteractLerpToJoint, InteractJoint) == 56 &&
              offsetof(tActionInteractLerpToJoint, InteractPhysicsObjectJoint) == 72 &&
              offsetof(tActionInteractLerpToJoint, HideOnFinish) == 81 && sizeof(tActionInteractLerpToJoint) == 88);
#pragma GCC diagnostic pop

/// The smoothstep blend at progress p for the window start s, end e and blend end h.
float LerpToJoint_Blend(float p, float s, float e, float h);

class SCR_InteractLerpToJoint : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    Mat44 offset = Mat44_Identity(); // the object relative to its object joint
    Vec4 start = Vec4_Zero();
    Quat orientation = Quat_Identity();
    float blend = 0.0f;
    int16_t creatureJoint = -1;
    int16_t objectJoint = -1;
    bool hidden = false;
    uint64_t creatureId = 0; // whose interaction holds the bodies this node took out
};
