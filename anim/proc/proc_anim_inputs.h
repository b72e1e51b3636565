// The timed inputs of a creature's procedural-animation client: a heading, a target and a point
// input, each kept in force only while its setter renews it every frame. The client itself (its
// solver and pose state) is the procedural-animation subsystem's; these two operations are what
// the pull-to-target node, the player's controller and the solver share. Main thread.
//
//   inputs->SetHeading(angle, 1.0f, kProcHeadingSourcePlayer);   // each frame it applies
//   inputs->ExpireStale();                                       // the solver, with poseOverride
#pragma once

#include <cstdint>

constexpr int32_t kProcHeadingSourcePlayer = 1;
constexpr int32_t kProcHeadingSourceSuckToTarget = 8;

constexpr uint8_t kProcInputPoseOverride = 1u << 4;
constexpr uint8_t kProcInputHasHeading = 1u << 5;
constexpr uint8_t kProcInputHasTarget = 1u << 6;

struct ProcAnimInputs {
    /// The angle wrapped into [-pi, pi) by the creatures' WrapAngle (so pi itself gives -pi), the
    /// amount and source kept, stamped with the current frame.
    void SetHeading(float angle, float amount, int32_t source);
    /// Clears poseOverride; each input whose stamp is neither this frame nor the one before
    /// (unsigned differences: a stamp ahead of the frame counter is stale too) loses its amount.
    void ExpireStale();

    float targetPoint[4] = {};
    float heading = 0.0f;
    float headingAmount = 0.0f;
    float targetAmount = 0.0f;
    int32_t headingSource = 0;
    float pointInput[4] = {};
    float pointAmount[2] = {};
    uint32_t headingFrame = 0;
    uint32_t targetFrame = 0;
    uint32_t pointFrame = 0;
    uint8_t flags = 0;
};
