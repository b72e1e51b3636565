// The procedural rig's body helpers the creature motion code calls while it aligns a creature:
// moving and steering the rig's rigid bodies, bending its chain and head, aiming two limbs at a
// plane, laying two end joints flat, and the fall time of a ballistic drop. Matrices are row
// vectors (rows x, y, z axes and translation; p × M; A × B applies A first). Pure over the rig
// and pose buffer given; the caller's thread, between physics steps.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

/// A rigid body of the rig as these helpers move it.
class ProcRigBody {
public:
    virtual ~ProcRigBody() = default;
    virtual Vec4 Position() = 0;
    virtual void Translate(Vec4 offset) = 0;
    virtual Vec4 LinearVelocity() = 0;
    /// The new velocity handed to the body with the time it is for.
    virtual void SetLinearVelocity(Vec4 velocity, float time) = 0;
    virtual Mat44 WorldMatrix() = 0;
};

struct ProcRigJoint {
    Mat44 bodyOffset; // the body's frame relative to its joint
    ProcRigBody* body;
    uint32_t kind;
};

/// The rig's fields these helpers read. Joint indexes are -1 when absent; the children of j
/// are the childCounts[j] entries of childList from firstChild[j].
struct ProcRig {
    ProcRigJoint* joints;
    uint8_t jointCount;
    const int8_t* parents;
    const uint8_t* childCounts;
    const int8_t* firstChild;
    const int8_t* childList;
    int32_t childListCount; // entries in childList
    int32_t rootJoint;
    int32_t tipJoint;
    int32_t headJoint;
    int32_t upperLimb1, lowerLimb1, upperLimb2, lowerLimb2;
    int32_t endJoint1, endJoint2;
};

/// Kinds 1, 8, 18, 19 and 23 to 31.
bool procAnim_IsKindGroupA(uint32_t kind);

/// One weight per group of body kinds: group A; 15, 20 and 32-40; 9; 10; 2; 3; 12; 13; 5; 6.
struct ProcKindWeights {
    float weights[10];
};
/// The group of a kind, -1 when it has no weight.
int32_t ProcKindWeights_Group(uint32_t kind);
float ProcKindWeights_Get(const ProcKindWeights& w, uint32_t kind);
void ProcKindWeights_Set(ProcKindWeights* w, uint32_t kind, float value);

struct ProcPoseOutput {
    uint32_t leading;
    ProcKindWeights weights;
    uint8_t flags[2];
};

/// The alignment settings the pose steps read (degrees).
struct ProcAlignSettings {
    bool bendEnabled;
    float headAngle0, headAngle1;
    float bendAngle0, bendAngle1;
    ProcPoseOutput outputTemplate;
    float limbTilt, limbBend, limbSwing;
};

/// Mode 0: every body by its kind's weight (root 1, group A weightA, kinds 2-7 none, others
/// weightOther; velocity change scaled by |w|); modes 1 and 2: the parent chain up from the tip
/// (mode 1; the root without a tip) or the root (mode 2), root 1 and weightA otherwise.
void ProcRig_ShiftBodies(ProcRig* rig, Vec4 offset, Vec4 velocityChange, int32_t mode, bool apply, float time,
                         float weightA, float weightOther);
/// From the tip up the chain while above the root: velocity = (target - position without its
/// part along the axis) / dt. The index where the walk stopped.
int32_t ProcRig_SteerChain(ProcRig* rig, Vec4 target, Vec4 axis, float dt, bool apply);
/// The joint's rotation becomes B taken in frame A (translation kept); answers poses[j] × A.
Mat44 ProcRig_SetJointRotationInFrame(int32_t joint, const Mat44& frame, const Mat44& rotation, Mat44* poses);
void ProcRig_BendChain(const ProcRig& rig, const ProcAlignSettings& settings, float blend, Vec4 direction,
                       const Mat44& frame, Mat44* poses);
void ProcRig_PlaceLimbPairs(const ProcRig& rig, const ProcAlignSettings& settings, Vec4 direction, Vec4 point,
                            const Mat44& frame, ProcPoseOutput* output, Mat44* poses);
void ProcRig_FlattenEndJoints(const ProcRig& rig, const ProcAlignSettings& settings, const Mat44& frame,
                              ProcPoseOutput* output, Mat44* poses);
/// (-v.y - sqrt(v.y² - 2gh)) / g; -1 when g is 0 or no real time exists.
float Ballistic_TimeToFall(float height, Vec4 velocity, float gravity);
