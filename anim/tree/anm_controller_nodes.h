// The post-process controllers that turn the evaluated pose's root about the vertical axis
// toward a driver's direction (steering, camera delta), and the speed-scaling node that sets
// the rate of the player below it from a speed driver. Built by the node factories
// (anim/tree/anm_node_factory.h); touched only by the tick of their client.
//
//   float a = anmHorizontalAngle(facing, target);   // signed, radians
#pragma once

#include "anim/tree/anm_driven_nodes.h"
#include "anim/tree/anm_node_data.h"
#include "anim/tree/anm_play_list.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"

#include <cstdint>

/// The client flag that keeps the camera-delta correction out of the pose for one frame.
constexpr uint32_t kAnmClientNoCameraDelta = 0x4000;

/// The signed horizontal angle from facing `f` to target `t` (four floats each; only x and z
/// count, the target as given): π/2 − acos(side · t), side = up × f's horizontal direction.
float anmHorizontalAngle(const float f[4], const float t[4]);
/// The rotation by `a` about the vertical axis, applied on the left of a joint matrix.
Mat44 anmYawRotation(float a);

/// "UISteeringController": the root toward the driver's direction by the data's gain while
/// the driver's fourth component (its strength) is positive.
class anmSteeringControllerNode : public anmPostProcessControllerNode {
public:
    struct State {
        anmDriverBinding binding;
        float facing[4]; // horizontal direction, and the blended strength in w
    };
    anmSteeringControllerNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmSteeringControllerNode() override;
    void PostProcess(anmPose* pose) override;
    bool Bound() { return Data() != nullptr; }
    const anmSteeringData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }
    void Steer(anmPose* pose);

    static constexpr uint32_t kBlock = StringHash32NoCase("SteeringControllerNodeData");

private:
    anmNodeDataRef<anmSteeringData> data_;
    uint64_t boundHash_ = 0;
};

/// "UICameraDeltaController": the root toward the camera's direction over the turn time (in
/// creature-orientation mode by the object's own facing, at most 5π/4 rad/s), and aligned
/// within a window of the play time when the data asks. Counted in the client while it lives.
class anmCameraDeltaControllerNode : public anmPostProcessControllerNode {
public:
    struct State {
        anmDriverBinding binding;
        float facing[4];
        float previousFacing[4];
    };
    anmCameraDeltaControllerNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmCameraDeltaControllerNode() override;
    void PostProcess(anmPose* pose) override;
    bool Bound() { return Data() != nullptr; }
    const anmCameraDeltaData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }
    void Correct(anmPose* pose);

    static constexpr uint32_t kBlock = StringHash32NoCase("CameraDeltaControllerNodeData");

private:
    anmNodeDataRef<anmCameraDeltaData> data_;
    uint64_t boundHash_ = 0;
    bool counted_ = false;
};

/// "UISpeedScalingBlend": the player below (past any post-process nodes) plays at the driven
/// speed over its natural or the data's reference speed; enclosing driven nodes ask its inputs.
class anmSpeedScalingBlendNode : public anmPostProcessControllerNode {
public:
    struct State {
        anmDriverBinding binding;
        float latched;
        uint8_t latchedFlag;
    };
    anmSpeedScalingBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmSpeedScalingBlendNode() override;
    bool PropagateRate() override;
    bool ReadSpeedScalingInputs(float* desired, float* maximum, float* minimum, float* reference) override;
    bool Bound() { return Data() != nullptr; }
    const anmSpeedScalingData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }

    static constexpr uint32_t kBlock = StringHash32NoCase("SpeedScalingDrivenBlendNodeData");

private:
    anmNodeDataRef<anmSpeedScalingData> data_;
    uint64_t boundHash_ = 0;
};
