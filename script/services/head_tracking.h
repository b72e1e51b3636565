// Head tracking: turns a creature's joint (its head) toward a look target within yaw and pitch
// limits, blending in and out. The state lives in the SCR_HeadTracking node's block
// (script/nodes/body/joint_nodes.h); this module is its construct and update.
//
//   HeadTrack_Init(state, definition);                   // once, when the node is made
//   HeadTrack_Update(state, node);                       // every frame of the node
//
// Angles: yaw = -atan2(x, -z), pitch = asin(y). Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goScript;
class goSoldier;
class goGameObject;

/// The node's definition (its client data).
struct HeadTrackDefinition {
    uint32_t mode;
    uint8_t upright;    // keep the look frame near vertical
    uint8_t jointClamp; // scale yaw and pitch together
    uint8_t pad[2];
    float yawLimit;   // degrees, the whole angle
    float pitchLimit; // degrees, the whole angle
    float baseWeight;
    float delayWithoutTarget;
    float delayBeyondLimit;
    float fadeInTime;
    float fadeOutTime;
    float damping; // per 60 Hz frame
    float baseFrame[9];
    float lookOffsetFrame[9];
    int32_t joint;
};

struct alignas(16) HeadTrackState {
    uint32_t mode;
    uint8_t upright;
    uint8_t jointClamp;
    uint8_t lookMode; // 0 move target, 1/5 camera forward, 2/3 toward (2 away from) the camera, 4 player look
                      // point
    uint8_t pad;
    float baseWeight;
    float weightRequest; // read and reset by every blend-in
    float multiplier;
    float delayWithoutTarget;
    float delayBeyondLimit;
    float fadeInTime;
    float fadeOutTime;
    float damping;
    uint32_t side; // yaw wrap memory: 0, 1 positive, 2 negative
    int32_t joint;
    Mat44 baseFrame;
    Mat44 lookOffsetFrame;
    float yawLimit;   // radians, half the definition's angle
    float pitchLimit; // radians, half the definition's angle
    float weight;
    float holdTimer;
    Vec4 lastDirection;
    Vec4 lastPoint;
    uint64_t owner; // the owner object's id, resolved each update
};
static_assert(sizeof(HeadTrackState) <= 256, "the node's state block is 256 bytes");

/// What an update sees of the world, resolved by the node's update (or given by a caller).
struct HeadTrackFrame {
    float dt;             // the creature's frame time step
    Mat44 parentWorld;    // the joint's parent's world matrix
    Mat44 jointLocal;     // the joint's animated local matrix
    bool hasTarget;       // a move target, or a look mode's source
    Vec4 targetPoint;     // world point to look at (modes 0, 2, 3, 4)
    Vec4 targetDirection; // world direction (modes 1, 5)
    bool targetIsDirection;
    float cameraWeight; // mode 5's multiplier
};

/// The node's world: its creature, the joint's matrices, the move target and the camera's look
/// modes. Without a source the update does nothing (app/seams lists the row).
struct HeadTrackSources {
    /// False when there is no creature, its time step is 0, or the joint or its parent is out of range.
    bool (*gather)(HeadTrackState* state, goScript* node, HeadTrackFrame* out);
    /// Writes the joint's local matrix and marks the skeleton's world cache dirty.
    void (*writeJoint)(HeadTrackState* state, goScript* node, const Mat44& local);
};
void HeadTrack_InstallSources(const HeadTrackSources* sources);

void HeadTrack_Init(HeadTrackState* state, const HeadTrackDefinition* definition);
/// The node's frame: the creature, its skeleton and the look sources resolved, then HeadTrack_Step.
void HeadTrack_Update(HeadTrackState* state, goScript* node);
/// Steps 2-7 of an update: true when `outLocal` holds the joint's new local matrix.
bool HeadTrack_Step(HeadTrackState* state, const HeadTrackFrame& frame, Mat44* outLocal);
Vec4 HeadTrack_ClampDirection(HeadTrackState* state, Vec4 direction, float* yawExcess, float* pitchExcess);
/// True once faded out.
bool HeadTrack_BlendOut(HeadTrackState* state, float delay, float dt);
void HeadTrack_BlendIn(HeadTrackState* state, float dt);
void HeadTrack_FadeStep(HeadTrackState* state, float dt);
Vec4 HeadTrack_Smooth(Vec4 previous, Vec4 target, float damping, float dt);
/// The node families' names.
void HeadTracking_Construct(void* state, const void* definition);
void HeadTracking_Update(void* state, goScript* node);
/// Makes SCR_HeadTracking's construct and update reach this module.
void HeadTracking_InstallIntoNodes();
