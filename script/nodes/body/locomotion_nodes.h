// Locomotion override nodes: SCR_LocomotionParams (a parameter set on the locomotion
// controller's stack for the window), SCR_LocomotionOverrideTargetDir (a target direction from
// the facing and the desired direction: scaled, faded in, clamped and damped),
// SCR_LocomotionSetQuickTurnDir (the player's quick turn) and SCR_RestrictFacingDir (the input
// direction kept within an angle range of the camera's view). Main thread.
#pragma once

#include "script/nodes/body/body_creature.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionLocomotionParams {
    ActionScript head;
    const void* Params;
};
struct ActionLocomotionOverrideTargetDir {
    ActionScript head;
    uint8_t OverrideTargetDirReference; // 0 kCurrentFacingDir; anything else holds the facing
    uint8_t reserved0[3];
    float Scale;
    float MinAngle;
    float MaxAngle;
    float AngleDamping;
    float FanOutStartPercent;
    float FanOutEndPercent;
    uint8_t reserved1[4];
};
struct ActionRestrictFacingDir {
    ActionScript head;
    float MinAngle;
    float MaxAngle;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(ActionLocomotionParams) == 32 && offsetof(ActionLocomotionParams, Params) == 24);
static_assert(offsetof(ActionLocomotionOverrideTargetDir, Scale) == 28 &&
              offsetof(ActionLocomotionOverrideTargetDir, FanOutEndPercent) == 48 &&
              sizeof(ActionLocomotionOverrideTargetDir) == 56);
static_assert(offsetof(ActionRestrictFacingDir, MaxAngle) == 28 && sizeof(ActionRestrictFacingDir) == 32);
#pragma GCC diagnostic pop

/// (cos h, 0, sin h) × the length of `of`, for the heading h = atan2(of.z, of.x) + angle; zero when
/// `of` is shorter than the smallest normal float.
F3 Locomotion_TurnHeading(F3 of, float angle);

class SCR_LocomotionParams : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    uint64_t entryId = 0; // the controller's sequence for the entry
    const void* params = nullptr;
    bool pushed = false;
};

class SCR_LocomotionOverrideTargetDir : public ms::script::Helper {
public:
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
    void OnFirstStart(goSoldier*) override { lastDirection = Vec4_Zero(); }
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    Vec4 lastDirection = Vec4_Zero();
};

class SCR_LocomotionSetQuickTurnDir : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    Vec4 quickTurnDir = Vec4_Zero();
};

class SCR_RestrictFacingDir : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
