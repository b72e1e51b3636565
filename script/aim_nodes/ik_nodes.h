// The IK nodes: "SCR_IKTarget" makes the arm holding a throwable reach for a joint of the move
// target, "SCR_IKClearStick" clears an arm's target, "SCR_IKDisableHitReact" keeps hit reactions
// from driving IK while it runs, and "SCR_EnableLowerBodyIK" requests lower-body IK with a weight
// that fades in and out with the node's progress. The IK component is reached through
// IkNodeAccess. Main thread.
#pragma once

#include "core/reflection/half_float.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// One arm's IK target in the IK component.
struct ArmIkTarget {
    uint64_t zero[2] = {0, 0};
    float reach[4] = {0, 0, 0, 1};
    float offset[4] = {0, 0, 0, 1};
    uint64_t targetHandle = 0;
    float duration = 0.0f;
    uint32_t zero2 = 0;
    int16_t targetJoint = -1;
    int16_t weaponJoint = -1;
    int32_t minusOne = -1;
    uint8_t active = 0;
    uint8_t second = 0;
};
static_assert(offsetof(ArmIkTarget, targetHandle) == 48 && offsetof(ArmIkTarget, active) == 72);

/// The lower-body IK request.
struct LowerBodyIkRequest {
    float weight = 0.0f;
    uint8_t footPinning = 0;
    uint8_t noFade = 0;
    uint8_t lock = 0;
    uint8_t spare = 0;
};
static_assert(sizeof(LowerBodyIkRequest) == 8);

/// What the nodes use of a creature's IK component.
struct CreatureIkComponent {
    bool enabled = false;
    bool lowerBodyAvailable = false;
    ArmIkTarget arms[2];
    LowerBodyIkRequest lowerBody;
    float blendFactor = 1.0f;
};

/// The throwable a creature holds, as the arm target reads it.
struct HeldThrowable {
    int16_t handJoint = -1;
    int16_t secondJoint = -1;
    uint32_t state = 0;
    float stateVector[3] = {0, 0, 0}; // the vector it keeps for states 4 and 8
};

struct IkNodeAccess {
    /// The IK component of the creature's object; null without one.
    CreatureIkComponent* (*component)(goSoldier* creature);
    /// The attached throwable of that weapon name (0: any); false when none.
    bool (*findThrowable)(goSoldier* creature, uint64_t weaponName, HeldThrowable* out);
    /// The move system's target creature, its controller handle and a joint's index in its
    /// skeleton (-1: none).
    goSoldier* (*targetCreature)(goSoldier* creature);
    uint64_t (*controllerHandle)(goSoldier* creature);
    int32_t (*jointIndex)(goSoldier* creature, uint64_t jointHash);
    /// The creature's hit-react IK flag; null when it holds none.
    uint8_t* (*hitReactFlag)(goSoldier* creature);
};
void IkNodes_Install(const IkNodeAccess* access);
const IkNodeAccess& IkNodes();

struct ActionIKTarget {
    uint8_t header[24];
    uint8_t Hand;
    uint8_t reserved[7];
    uint64_t TargetJoint;
    uint16_t LocalOffset[3]; // half floats
    uint8_t reserved1[2];
    uint64_t WeaponName;
    float Duration;
    uint8_t reserved2[4];
};
struct ActionIKClearStick {
    uint8_t header[24];
    uint8_t Hand;
    uint8_t reserved[7];
};
struct ActionEnableLowerBodyIK {
    uint8_t header[24];
    float FadeInEnd;
    float FadeOutStart;
    uint8_t EnableFootPinning;
    uint8_t reserved[7];
};
static_assert(sizeof(ActionIKTarget) == 64 && offsetof(ActionIKTarget, WeaponName) == 48 &&
              offsetof(ActionIKTarget, Duration) == 56);
static_assert(sizeof(ActionIKClearStick) == 32 && sizeof(ActionEnableLowerBodyIK) == 40);

/// The arm target back at rest.
void CreatureIK_ClearArmTarget(ArmIkTarget* target);
/// The lower-body weight at progress c (0..1) of a window fading in from `on` to `fadeInEnd`
/// and out from `fadeOutStart` to `off`; in [0, 1]; a zero-width fade is a step; both fade
/// bounds 0 mean no fade (1).
float LowerBodyIk_Weight(float c, float on, float fadeInEnd, float fadeOutStart, float off);

class SCR_IKTarget final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    int32_t arm = 0;
    bool wrote = false;
};

class SCR_IKClearStick final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_IKDisableHitReact final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_EnableLowerBodyIK final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};
