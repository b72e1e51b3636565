// Creature intersection timing and the traversal adjustment: on which side of a creature
// another one is now and 1.5 s ahead and when they meet (the Lua question
// DetectCreatureIntersection), and where the creature's animation carries its root so that a
// traversal node can slide it onto its point and turn it. Pure functions over the values they
// are given; any thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

/// The quadrant of an offset from a creature's right and forward directions: 1 right and in
/// front, 2 right and behind, 0 left and in front, 3 left and behind.
int32_t CreatureSide_Code(Vec4 offset, Vec4 right, Vec4 forward);

/// What the intersection reads of a creature.
struct IntersectionCreature {
    Vec4 position;
    Vec4 velocity; // the creature's virtual velocity
    Vec4 right;
    Vec4 forward;
    float radius; // collision radius
    /// Name hashes of the creature's running moves (only B's are read).
    const uint64_t* runningMoves;
    int32_t runningMoveCount;
};

struct IntersectionResult {
    float time; // 0 touching, -1 no meeting predicted
    int32_t sideNow;
    int32_t sideSoon;
};

/// When B meets A within the cone the tolerance allows; -1 when B stands, plays a strafe stop,
/// or does not close in.
IntersectionResult DetectCreatureIntersection(const IntersectionCreature& a, const IntersectionCreature& b,
                                              float tolerance);

/// The locomotion adjustment a traversal node gives the creature's locomotion controller.
struct LocomotionAdjustment {
    float desiredHeading; // radians in [-pi, pi)
    float headingBlend;
    int32_t headingMode;
    uint32_t frameNumber;
    float duration; // seconds
    Vec4 velocity;  // per second
};

/// atan2(-x, -z) of the direction wrapped into [-pi, pi), blend 0.15, mode 2, the frame number.
void Traversal_FaceDirection(LocomotionAdjustment* adjustment, Vec4 direction, uint32_t frameNumber);
/// The duration, and the velocity offset / max(duration, 0.0001).
void Traversal_SetAdjustment(LocomotionAdjustment* adjustment, Vec4 offset, float duration);

/// One node of an animation tree as the root-motion sum reads it.
struct RootMotionChannel {
    uint64_t nameHash;
    Vec4 value;
};
struct RootMotionNode {
    int32_t kind; // 4 clip player, 3 blend
    uint32_t blendType;
    float weight;
    float remainingTime; // a clip player's
    const RootMotionChannel* channels;
    int32_t channelCount;
    const RootMotionNode* const* children;
    int32_t childCount;
};
constexpr int32_t kRootMotionClipPlayer = 4;
constexpr int32_t kRootMotionBlend = 3;
/// The two blend types whose children's root motion is left out (the driven blends).
struct RootMotionExclusions {
    uint32_t first;
    uint32_t second;
};
struct RootMotionSum {
    Vec4 translation; // weighted
    float weight;
    float time; // weighted remaining time
};

/// Adds the node's "DeltaTranslation" channel and its children's (depth at most 32).
void AnimRootMotion_Sum(const RootMotionNode* node, RootMotionSum* sum, const RootMotionExclusions& excluded);
/// The weighted average remaining root motion of a tree; zero without a root or weight.
Vec4 AnimRootMotion_Average(const RootMotionNode* root, const RootMotionExclusions& excluded);

/// Rows: x completing the frame, y the world up made orthogonal to z, z = -forward; the
/// translation given (w 1).
void Mat44_FromForward(Mat44* out, Vec4 forward, Vec4 translation);

/// The offset from the predicted end of the creature's root motion (placed in the facing frame at
/// its position) to the target; without root motion the plain difference and 0.5 s.
Vec4 Traversal_ComputeAdjustment(Vec4 target, Vec4 facing, Vec4 creaturePosition, const RootMotionNode* root,
                                 const RootMotionExclusions& excluded, float* remainingTime, Vec4* endPoint);
