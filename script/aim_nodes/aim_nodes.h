// The angle aim nodes: "SCR_AimLeftRight", "SCR_AimDownUp", "SCR_Aim8Way", "SCR_AimWithCamera"
// and "SCR_AimMelee". Each Execute measures where the creature's aim target lies in its aim
// frame, maps the clamped angle (or, for the melee node, the offset) to a value, smooths it
// frame-rate independently (m = 0.9^(60 dt)) and writes it into the creature's aim block and
// its named drivers. Drivers are held with the script hold from FirstStart to Stop. Main thread.
//
//   float a = AimAngle_Compute(frame, target, true, -1.0f, 1.0f);   // -1 .. 1
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

#include "gameobjects/creatures/go_anim_system.h"

struct anmNamedDriver;

constexpr float kAimRadiansPerDegree = 0.017453292f;
/// Header `Flags` bit: aim at the tether pair instead of the move target.
constexpr uint8_t kAimFlagTether = 0x1;

struct ActionAimLeftRight {
    uint8_t header[24];
    uint64_t RefJoint;
    float MinAngle;
    float MaxAngle;
    uint64_t DriverName;
};
using ActionAimDownUp = ActionAimLeftRight;
struct ActionAim8Way {
    uint8_t header[24];
    uint64_t RefJoint;
    float HMinAngle, HMaxAngle, VMinAngle, VMaxAngle;
    uint64_t DriverNameLeftRight;
    uint64_t DriverNameUpDown;
};
struct ActionAimWithCamera {
    uint8_t header[24];
    float HMinAngle, HMaxAngle, VMinAngle, VMaxAngle;
    uint64_t CameraYDriverOut;
    uint64_t CameraXDriverOut;
};
struct ActionAimMelee {
    uint8_t header[24];
    uint64_t RefJoint;
    float LeftDistance, RightDistance, UpDistance, DownDistance, NearDistance, FarDistance;
    uint64_t DriverNameLeftRight;
    uint64_t DriverNameUpDown;
    uint64_t DriverNameNearFar;
    uint8_t FreezeBlend;
    uint8_t reserved[7];
};
static_assert(sizeof(ActionAimLeftRight) == 48 && offsetof(ActionAimLeftRight, DriverName) == 40);
static_assert(sizeof(ActionAim8Way) == 64 && offsetof(ActionAim8Way, DriverNameUpDown) == 56);
static_assert(sizeof(ActionAimWithCamera) == 56 && offsetof(ActionAimWithCamera, CameraXDriverOut) == 48);
static_assert(sizeof(ActionAimMelee) == 88 && offsetof(ActionAimMelee, FreezeBlend) == 80);

/// The angle of a target in a frame, clamped to [minimum, maximum] (radians) and mapped to
/// [-1, 1]: a point (w != 0) is taken into the frame's space, a direction (w = 0) is already
/// local; atan2(x or y, -z). Equal limits give 0.
float AimAngle_Compute(const Mat44& frame, Vec4 target, bool horizontal, float minimum, float maximum);
/// The aim block's stamp: the global frame counter.
void Aim_Stamp(tAnimAimBlock* aim);
/// 0.9^(60 dt): the part of the old value kept over a step of dt seconds.
float Aim_Keep(float dt);

/// A held named driver: acquired with the script hold, written only when present.
struct AimDriver {
    anmNamedDriver* record = nullptr;
    void Acquire(goSoldier* creature, uint64_t hash);
    void Release(goSoldier* creature, uint64_t hash);
    void Write(float value) const;
};

/// One axis of an aim node: its limits (degrees), which angle and which slot.
struct AimAxis {
    float minimumDegrees, maximumDegrees;
    bool horizontal, secondSlot;
};

class SCR_AimBase : public ms::script::Helper {
public:
    /// Moves each axis's slot toward its angle of the target (the explicit one, else the aim
    /// target, else straight ahead) and stamps the block with the progress in slot 0. The
    /// target, frame and step are read once for all axes. Returns the block (never null).
    tAnimAimBlock* UpdateAimValues(goSoldier* creature, const AimAxis* axes, int32_t count, uint64_t joint,
                                   bool tether, const Vec4* explicitTarget = nullptr);
    /// 2 x progress - 1 of the node's move clock.
    float Progress() const;
    /// The creature's aim block; the node's own for a creature without an animation system, so
    /// that its drivers still follow.
    tAnimAimBlock* AimBlockOf(goSoldier* creature);
    tAnimAimBlock ownAim;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
};

class SCR_AimLeftRight : public SCR_AimBase {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool CanReplace(ms::script::HelperBase* other) override;

    AimDriver a;

protected:
    // Which angle the node measures: a field, so Execute makes no virtual call for it.
    bool horizontal = true;
};

class SCR_AimDownUp final : public SCR_AimLeftRight {
public:
    SCR_AimDownUp() { horizontal = false; }
};

class SCR_Aim8Way final : public SCR_AimBase {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool CanReplace(ms::script::HelperBase* other) override;

    AimDriver a, b; // up-down, left-right
};

class SCR_AimWithCamera final : public SCR_AimBase {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool CanReplace(ms::script::HelperBase* other) override;

    AimDriver a, b; // camera x, camera y
};

class SCR_AimMelee final : public SCR_AimBase {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool CanReplace(ms::script::HelperBase* other) override;

    AimDriver a, b, c; // up-down, left-right, near-far
    float values[3] = {0.5f, 0.5f, 0.5f};
};

static_assert(sizeof(SCR_AimMelee) <= 256, "the medium helper pool");
