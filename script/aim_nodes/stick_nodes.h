// The stick aim and lean nodes: "SCR_AimWithStickDirect" turns a stick of the player's pad into
// aim values in the aim animation's reference range (rate-limited with a speed floor) and four
// drivers; "SCR_AimTwinStick" stores the signed angle between the camera-relative stick
// direction and the creature's facing, as a fraction of a half turn; "SCR_Lean" stores a lean
// from the angle between the facing and the movement, and copies it to a synchronised partner.
// Main thread.
#pragma once

#include "script/aim_nodes/aim_nodes.h"

#include <cstddef>
#include <cstdint>

/// Header `Flags` bit of the stick node: honour the vertical-invert option.
constexpr uint8_t kStickFlagInvert = 0x2;

struct ActionAimWithStickDirect {
    uint8_t header[24];
    uint8_t Stick;
    uint8_t reserved0[3];
    float AnimRefHMinAngle, AnimRefHMaxAngle, AnimRefVMinAngle, AnimRefVMaxAngle;
    float HMinAngle, HMaxAngle, VMinAngle, VMaxAngle;
    float Damping;
    float MinimumLinearRate;
    uint8_t reserved1[4];
    uint64_t StickMagDriverOut;
    uint64_t StickDirDriverOut;
    uint64_t StickXDriverOut;
    uint64_t StickYDriverOut;
};
struct ActionAimTwinStick {
    uint8_t header[24];
    uint8_t Stick;
    uint8_t reserved[3];
    float Damping;
    float MinimumLinearRate;
    uint8_t reserved1[4];
};
struct ActionLean {
    uint8_t header[24];
    float LeanFactor;
    float Damping;
};
static_assert(sizeof(ActionAimWithStickDirect) == 104 && offsetof(ActionAimWithStickDirect, Damping) == 60 &&
              offsetof(ActionAimWithStickDirect, StickMagDriverOut) == 72 &&
              offsetof(ActionAimWithStickDirect, StickYDriverOut) == 96);
static_assert(sizeof(ActionAimTwinStick) == 40 && offsetof(ActionAimTwinStick, MinimumLinearRate) == 32);
static_assert(sizeof(ActionLean) == 32);

/// One step of `n` values from `current` toward `wanted`: there at once when the floor u =
/// dt x rate covers the distance d, else max(u, k d) of the way with k = 1 - (1 - damping)^(60 dt).
void Aim_BlendStep(float* current, const float* wanted, int32_t n, float dt, float minimumRate, float damping);
/// A stick deflection in degrees, expressed in a reference range: clamped to [minimum,
/// maximum], then divided by the bound of its side (a zero bound gives 0).
float Aim_ToReferenceRange(float angle, float minimum, float maximum);

class SCR_AimWithStickDirect final : public SCR_AimBase {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool CanReplace(ms::script::HelperBase* other) override;

    AimDriver x, y, direction, magnitude;
    float previous[2] = {0.0f, 0.0f};
};

class SCR_AimTwinStick final : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_Lean final : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
