// The placement, jump, fade and orb-absorb nodes: SCR_Teleport (Teleport to a fixed position and
// heading), SCR_Align (the same through SetWorldTransform, with the smoothing values), SCR_TeleportToId
// (to the nearest creature of a definition id), SCR_TargetRadiusTeleport (a random reachable point
// around the move target, facing it), SCR_JumpToPosition (a parabolic arc over the window),
// SCR_Fade (the creature's script fade factor) and SCR_AbsorbOrbs (orbs in proportion to the
// window). The four placement nodes place a synchronised partner with the creature and finish in
// their first Execute. Creatures are reached through PlacementCreature(). Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionTeleport {
    ActionScript head;
    uint32_t ArgVal;
    uint8_t reserved0[4];
    const char* POIName;
    uint16_t ExactPos[3]; // half floats, world space
    uint8_t reserved1[2];
    float YRotation; // degrees
    uint8_t reserved2[4];
};
using ActionAlign = ActionTeleport;
struct ActionTeleportToID {
    ActionScript head;
    uint64_t ID;
    float Radius;
    float YRotation;
    float YHeight; // with bit 0 of the head's Flags
    uint8_t reserved[4];
};
struct ActionTargetRadiusTeleport {
    ActionScript head;
    float Radius;
    float Height;
};
struct ActionJumpToPosition {
    ActionScript head;
    uint16_t Position[3]; // half floats, world space
    uint16_t Rotation[3]; // half floats, degrees about x, y and z
    float JumpHeight;
    float Takeoff; // fractions of the node's run
    float Landing;
};
struct ActionAbsorbOrbs {
    ActionScript head;
    uint8_t EmitLocation; // 0 the creature, 1 its move target, other: none
    uint8_t EmitPattern;  // 1 horizontal, other: any direction
    uint8_t reserved0[2];
    float DistributionRadius;
    const void* Orb;
    int16_t OrbsToEmit;
    uint8_t reserved1[6];
    uint64_t AttractJointName;
    float AttractYOffset;
    float AttractZOffset;
    uint64_t EmitJointName;
};
struct ActionFade {
    ActionScript head;
    float FadeTime; // seconds
    uint8_t FadeFlags;
    uint8_t reserved[3];
};
constexpr uint8_t kFadeIn = 0x1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionTeleport, ArgVal) == 24 && offsetof(ActionTeleport, POIName) == 32 &&
              offsetof(ActionTeleport, ExactPos) == 40 && offsetof(ActionTeleport, YRotation) == 48 &&
              sizeof(ActionTeleport) == 56);
static_assert(offsetof(ActionTeleportToID, Radius) == 32 && offsetof(ActionTeleportToID, YHeight) == 40 &&
              sizeof(ActionTeleportToID) == 48);
static_assert(offsetof(ActionTargetRadiusTeleport, Height) == 28 && sizeof(ActionTargetRadiusTeleport) == 32);
static_assert(offsetof(ActionJumpToPosition, Rotation) == 30 && offsetof(ActionJumpToPosition, JumpHeight) == 36 &&
              offsetof(ActionJumpToPosition, Landing) == 44 && sizeof(ActionJumpToPosition) == 48);
static_assert(offsetof(ActionAbsorbOrbs, DistributionRadius) == 28 && offsetof(ActionAbsorbOrbs, Orb) == 32 &&
              offsetof(ActionAbsorbOrbs, OrbsToEmit) == 40 && offsetof(ActionAbsorbOrbs, AttractJointName) == 48 &&
              offsetof(ActionAbsorbOrbs, AttractZOffset) == 60 && offsetof(ActionAbsorbOrbs, EmitJointName) == 64 &&
              sizeof(ActionAbsorbOrbs) == 72);
static_assert(offsetof(ActionFade, FadeFlags) == 28 && sizeof(ActionFade) == 32);
#pragma GCC diagnostic pop

/// The rotation about the vertical axis of a heading in degrees (rows x = (cos h, 0, -sin h),
/// z = (sin h, 0, cos h)) with the translation; the creature faces along -z.
Mat44 Placement_HeadingTransform(float headingDegrees, Vec4 position);
/// Rx × Ry × Rz of three angles in degrees, zero translation.
Mat44 Placement_EulerRotation(float xDegrees, float yDegrees, float zDegrees);
/// The arc height above the straight line at t of a jump of apex `height`: 4 H t (1 - t).
float Placement_ArcOffset(float height, float t);
/// Windows at most this wide act as a step at their start.
constexpr float kPlacementWindowEpsilon = 1e-6f;

class SCR_Teleport : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
class SCR_Align : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
class SCR_TeleportToID : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
class SCR_TargetRadiusTeleport : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
class SCR_JumpToPosition : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    Vec4 start; // the jump start; follows the creature until the window opens
};
class SCR_AbsorbOrbs : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    int32_t spawned = 0;
};
class SCR_Fade : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
    float alpha = 0.0f;
    goScript* owner = nullptr; // the node it ran under last; another one took it over
};
