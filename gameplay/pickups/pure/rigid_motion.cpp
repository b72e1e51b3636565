/*
 * Predicts where a rigid body will be after one step and answers pose and velocity queries from
 * that sample. RigidMotionSample_FromState must fill the sample first; the queries then only read
 * it, blending between its start and predicted poses. The ground probe part is separate: it
 * derives a parameter block from tuning values and decides which candidate bodies the probe
 * ignores.
 */
#include "gameplay/pickups/pure/rigid_motion.h"

#include "core/math/mat44_build.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSmallestSquaredLength = 1.175494e-38f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr int32_t kLinksWalked = 64; // an object chain deeper than this is taken as a loop

/// q x r (Hamilton product; r applied first).
Quat Multiply(Quat q, Quat r) {
    float a[4], b[4];
    Vec4_Store(q.v, a);
    Vec4_Store(r.v, b);
    return Quat_Set(a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                    a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                    a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                    a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]);
}

// A zero quaternion becomes the identity rather than dividing by zero.
Quat Normalize(Quat q) {
    const float length = std::sqrt(Vec4_GetX(Vec4_Dot4(q.v, q.v)));
    return length > 0.0f ? Quat{Vec4_Scale(q.v, 1.0f / length)} : Quat_Identity();
}

Vec4 ClearW(Vec4 v) {
    return Vec4_SetW(v, Vec4_Zero());
}

bool AllZero(Vec4 v) {
    float lanes[4];
    Vec4_Store(v, lanes);
    return lanes[0] == 0.0f && lanes[1] == 0.0f && lanes[2] == 0.0f && lanes[3] == 0.0f;
}

} // namespace

void RigidMotionSample_FromState(RigidMotionSample* out, Vec4 position, Quat orientation, Vec4 linearVelocity,
                                 Vec4 angularVelocity, float timeStep) {
    const Vec4 v = ClearW(linearVelocity), w = ClearW(angularVelocity);
    out->position = position;
    out->orientation = orientation;
    out->timeStep = timeStep;
    out->predictedPosition = Vec4_Add(position, Vec4_Scale(v, timeStep));
    const float squared = Vec4_GetX(Vec4_Dot3(w, w));
    // Treating tiny squares as zero keeps the division by length below away from vanishing values.
    const float length = squared < kSmallestSquaredLength ? 0.0f : std::sqrt(squared);
    if (length > 0.0f) {
        const Vec4 axis = Vec4_Scale(w, 1.0f / length);
        // A quaternion holds half the angle: 2 rad/s over 0.5 s is a turn of 1 radian, so half is
        // 0.5.
        const float half = length * timeStep * 0.5f;
        Quat q = Normalize(Quat{Vec4_SetW(Vec4_Scale(axis, std::sin(half)), Vec4_Splat(std::cos(half)))});
        // The turn is about ω itself, not its opposite.
        if (Vec4_GetX(Vec4_Dot3(q.v, w)) < 0.0f) q = Quat{Vec4_Neg(q.v)};
        // The turn goes on the left because it is about a world axis and applies after the
        // orientation. Normalizing again removes the rounding error of the product.
        out->predictedOrientation = Normalize(Multiply(q, orientation));
    } else {
        out->predictedOrientation = orientation;
    }
    out->linearVelocity = v;
    out->angularVelocity = w;
}

// Exact comparison without a tolerance, so the slightest velocity counts as moving, and so does
// NaN.
bool RigidMotionSample_IsMoving(const RigidMotionSample& sample) {
    return !(AllZero(sample.linearVelocity) && AllZero(sample.angularVelocity));
}

void RigidMotionSample_PointVelocity(const RigidMotionSample& sample, Vec4* out, Vec4 localPoint) {
    const Mat44 rotation = Mat44_FromQuat(sample.orientation);
    const Vec4 arm = Mat44_Transform(localPoint, rotation);
    *out = Vec4_Add(sample.linearVelocity, Vec4_Cross3(sample.angularVelocity, arm));
}

void RigidMotionSample_TransformAt(const RigidMotionSample& sample, Mat44* out, float x) {
    const Quat rotation = Quat_Slerp(sample.orientation, sample.predictedOrientation, Vec4_Splat(x));
    // Beyond the step the translation holds at its end: x 1.5 gives the predicted position.
    const float t = std::clamp(x, 0.0f, 1.0f);
    const Vec4 translation =
        Vec4_Add(sample.position, Vec4_Scale(Vec4_Sub(sample.predictedPosition, sample.position), t));
    Mat44_FromQuatPos(out, rotation, Vec4_SetW(translation, Vec4_Splat(1.0f)));
}

void BodyPointPair_At(Vec4 out[3], float x, const BodyPointPair& pair) {
    Mat44 pose;
    RigidMotionSample_TransformAt(pair.motion, &pose, x);
    // A w of 1 makes the points pick up the pose's translation.
    out[0] = Mat44_Transform(Vec4_SetW(pair.a, Vec4_Splat(1.0f)), pose);
    out[1] = Mat44_Transform(Vec4_SetW(pair.b, Vec4_Splat(1.0f)), pose);
    // The velocity uses the orientation at the start of the step, so this row does not vary with
    // x.
    RigidMotionSample_PointVelocity(pair.motion, &out[2], pair.a);
}

void GroundProbeParams_Init(GroundProbeParams* out, const GroundProbeTuning& tuning, uint32_t ownerFilter) {
    out->collisionFilter = ownerFilter;
    out->radius = tuning.radius;
    // The step height never exceeds the radius, and the minimum never exceeds the maximum: radius
    // 0.3 with step 0.5 gives 0.3 and 0.15, with step 0.1 both are 0.1.
    out->maxStepHeight = std::min(tuning.stepHeight, tuning.radius);
    out->minStepHeight = std::min(out->maxStepHeight, 0.15f);
    out->epsilon = 0.001f;
    out->upperBound = tuning.upperValue + 0.001f;
    out->lowerBound = tuning.lowerValue - 0.001f;
    // The ratio uses the tuning values without the 0.001 margin, and lowerValue must not be zero.
    out->boundRatio = tuning.upperValue / tuning.lowerValue;
    out->valueA = tuning.valueA;
    out->valueB = tuning.valueB;
    out->count = tuning.count;
    // A negative angle yields 1, the same cosine as an angle of zero; 60 degrees yields 0.5.
    out->cosStopAngle = tuning.stopAngle >= 0.0f ? std::cos(tuning.stopAngle * kDegreesToRadians) : 1.0f;
}

int32_t GroundProbe_BodyFilter(const GroundProbeContext& probe, const GroundProbeCandidate& candidate,
                               uint32_t a, uint32_t b) {
    // Acceptance only lifts the owner check: an accepted body still goes through the link walk. An
    // owned candidate without an object is ignored, one with neither takes part.
    if (candidate.ownerGroup != -1) {
        const bool accepted = candidate.object != nullptr && probe.controllerAccepts != nullptr &&
                              probe.controllerAccepts(candidate.object, candidate.body, a, b);
        if (!accepted) return 1;
    }
    const void* object = candidate.object;
    // Starts with the candidate's own object, so the creature itself matches at depth 0. A chain
    // that reaches the limit without a match takes part.
    for (int32_t depth = 0; object != nullptr && depth < kLinksWalked; ++depth) {
        if (object == probe.creatureObject) return 1;
        object = probe.nextLink != nullptr ? probe.nextLink(object) : nullptr;
    }
    return 0;
}
