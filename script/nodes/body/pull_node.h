// SCR_SuckToTarget: pulls the creature playing a move toward its target through its motion
// override. Joint mode (Range 0) steps a joint of the creature toward a joint of the target at
// Speed, between the hold and the tracking distance, freezing the goal once the target is near
// or cannot be aimed at. Root-motion mode samples the move's root motion once at the start and
// every frame closes the gap between where the animation will end and where the target will
// be. Main thread.
#pragma once

#include "script/nodes/body/body_creature.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionSuckToTarget {
    ActionScript head;
    float Range;
    float HoldDistance;
    const float* OverrideScaleAngleList;
    uint32_t OverrideScaleAngleCount;
    uint8_t reserved0[4];
    const float* OverrideScaleDistanceList;
    uint32_t OverrideScaleDistanceCount;
    uint8_t OrientationChange;
    uint8_t reserved1[3];
    float DisableTrackDistance;
    float EnableTrackDistance;
    float Speed;
    uint8_t AllowVertical;
    uint8_t reserved2[3];
    uint64_t SourceJoint;
    uint64_t TargetJoint;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionSuckToTarget, Range) == 24 &&
              offsetof(ActionSuckToTarget, OverrideScaleAngleList) == 32 &&
              offsetof(ActionSuckToTarget, OverrideScaleDistanceList) == 48 &&
              offsetof(ActionSuckToTarget, OrientationChange) == 60 &&
              offsetof(ActionSuckToTarget, DisableTrackDistance) == 64 &&
              offsetof(ActionSuckToTarget, AllowVertical) == 76 &&
              offsetof(ActionSuckToTarget, SourceJoint) == 80 &&
              offsetof(ActionSuckToTarget, TargetJoint) == 88 && sizeof(ActionSuckToTarget) == 96);
#pragma GCC diagnostic pop

/// One frame of sampled root motion.
struct RootSample {
    Quat rotation;
    Vec4 translation;
    Vec4 reserved;
};

/// The range scale of the sectors (angles in degrees, each sector from angles[i] to the next,
/// wrapping): the scale of the first sector holding the angle, 1 when none does.
float SuckToTarget_SectorScale(const float* angles, const float* scales, int32_t count, float angle);
/// The angle in degrees from the camera's horizontal forward to the direction u (0..360, the
/// far side by the cross product's sign).
float SuckToTarget_CameraAngle(F3 cameraForward, F3 u);

class SCR_SuckToTarget : public ms::script::Helper {
public:
    ~SCR_SuckToTarget() override;
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    int32_t state = 0;         // root motion: 0 not started or refused, 1 pulling, 2 finished
    uint64_t targetObject = 0; // root motion: the target's handle at the start
    RootSample* rootSamples = nullptr;
    int32_t sampleCount = 0;
    float sampleFrameTime = 0.0f;
    uint64_t targetHandle = 0; // joint mode
    bool locked = false;
    Vec4 lockedPosition = Vec4_Zero();

private:
    ActionSuckToTarget Record() const;
    bool OutOfRange(goSoldier* creature, goSoldier* target, const ActionSuckToTarget& record) const;
    Mat44 SampleAt(float x) const;
    void ExecuteJoint(goSoldier* creature, const ActionSuckToTarget& record);
    void ExecuteRootMotion(goSoldier* creature, const ActionSuckToTarget& record);
    void Release(goSoldier* creature);
};
