/*
 * Predicts when two creatures will meet on the ground plane, and works out how far a traversal
 * animation will miss its target. The first part reduces positions and velocities to a distance, a
 * direction and a cone test. The second walks a tree of animation nodes, sums their weighted root
 * motion, places the average in the creature's frame and returns the remaining offset. Nothing is
 * kept between calls: results are returned or written through the caller's pointers.
 */
#include "gameplay/pickups/pure/creature_intersection.h"

#include "core/math/geometry_segments.h"
#include "core/text/string_hash.h"

#include <cmath>
#include <xmmintrin.h>

namespace {

constexpr float kLookAhead = 1.5f;
constexpr float kTouchMargin = 0.01f;
constexpr int32_t kMaxTreeDepth = 32;
constexpr uint64_t kStrafeRunStop = StringHash64NoCase("OV_Strafe_Run_Stop");
constexpr uint64_t kStrafeWalkStop = StringHash64NoCase("OV_Strafe_Walk_Stop");
constexpr uint64_t kDeltaTranslation = StringHash64NoCase("DeltaTranslation");

// y and w cleared by a mask: the same values as rebuilding the vector, without the lane moves.
Vec4 Flat(Vec4 v) {
    return Vec4_MaskXZ(v);
}

// The refined reciprocal square root of a squared length, splatted; 0 below the smallest normal
// float, so a zero vector gives zero lengths and directions instead of NaNs.
Vec4 InverseLength(Vec4 squared) {
    const __m128 normal = _mm_cmpge_ps(squared.m, _mm_set1_ps(1.1754944e-38f));
    return Vec4{_mm_and_ps(normal, vec4_detail::RsqrtRefined(squared.m))};
}

bool PlaysStrafeStop(const IntersectionCreature& c) {
    for (int32_t i = 0; i < c.runningMoveCount && c.runningMoves != nullptr; ++i)
        if (c.runningMoves[i] == kStrafeRunStop || c.runningMoves[i] == kStrafeWalkStop) return true;
    return false;
}

void Sum(const RootMotionNode* node, RootMotionSum* sum, const RootMotionExclusions& excluded,
         int32_t depth) {
    // The root is depth 0, so 33 levels are visited; the limit also ends the walk if children form
    // a cycle.
    if (node == nullptr || depth > kMaxTreeDepth) return;
    if (node->kind == kRootMotionClipPlayer) {
        for (int32_t i = 0; i < node->channelCount && node->channels != nullptr; ++i) {
            if (node->channels[i].nameHash != kDeltaTranslation) continue;
            sum->translation =
                Vec4_Add(sum->translation, Vec4_Scale(Vec4_MaskXYZ(node->channels[i].value), node->weight));
            sum->weight += node->weight;
            sum->time += node->weight * node->remainingTime;
            // Only the first matching channel counts, so a clip adds its weight and time once.
            break;
        }
    }
    for (int32_t i = 0; i < node->childCount && node->children != nullptr; ++i) {
        const RootMotionNode* child = node->children[i];
        if (child == nullptr) continue;
        // Skips the blend with everything below it. The test is on children, so a root of an
        // excluded type is still walked.
        if (child->kind == kRootMotionBlend &&
            (child->blendType == excluded.first || child->blendType == excluded.second))
            continue;
        Sum(child, sum, excluded, depth + 1);
    }
}

} // namespace

// Codes are 0 front left, 1 front right, 2 back right, 3 back left. Zero counts as right and as
// front, so a zero offset gives 1.
int32_t CreatureSide_Code(Vec4 offset, Vec4 right, Vec4 forward) {
    const bool isRight = Vec4_GetX(Vec4_Dot3(offset, right)) >= 0.0f;
    const bool inFront = Vec4_GetX(Vec4_Dot3(offset, forward)) >= 0.0f;
    if (isRight) return inFront ? 1 : 2;
    return inFront ? 0 : 3;
}

IntersectionResult DetectCreatureIntersection(const IntersectionCreature& a, const IntersectionCreature& b,
                                              float tolerance) {
    const Vec4 pa = Flat(a.position), pb = Flat(b.position);
    // The first velocity keeps its vertical part. The direction u is flat, so that part adds
    // nothing to the dot product below but does lengthen the relative velocity, which lowers the
    // closing cosine.
    const Vec4 va = Vec4_MaskXYZ(a.velocity), vb = Flat(b.velocity);
    const Vec4 d = Vec4_Sub(pa, pb);
    const Vec4 dd = Vec4_LengthSquared3(d), iw = InverseLength(dd);
    // Squared length times inverse length gives the distance without a separate square root.
    const float w = Vec4_GetX(Vec4_Mul(dd, iw));
    const Vec4 u = Vec4_Mul(d, iw);

    // The time of -1 stands until a meeting is found. The offset runs from b to a, so b straight
    // ahead of a gives code 2.
    IntersectionResult result{-1.0f, CreatureSide_Code(u, a.right, a.forward), 0};
    // Each moved along its velocity for the look-ahead; the target only horizontally.
    const Vec4 ahead = Vec4_Sub(Vec4_Add(d, Vec4_Scale(va, kLookAhead)), Vec4_Scale(vb, kLookAhead));
    result.sideSoon = CreatureSide_Code(Flat(ahead), a.right, a.forward);

    const float touch = a.radius + b.radius + kTouchMargin;
    if (w <= touch || w == 0.0f) { // coincident creatures touch too
        result.time = 0.0f;
        return result;
    }
    // A target that stands still, or is playing a strafe stop, gets no predicted time; only
    // touching is reported for it.
    if (Vec4_GetX(Vec4_LengthSquared3(vb)) > 0.0f && !PlaysStrafeStop(b)) {
        const Vec4 r = Vec4_Sub(vb, va);
        const Vec4 irs = InverseLength(Vec4_LengthSquared3(r));
        const float inverseSpeed = Vec4_GetX(irs);
        if (inverseSpeed > 0.0f) {
            const float closing = Vec4_GetX(Vec4_Mul(Vec4_Dot3(r, u), irs));
            // The cosine of the angle that the tolerance spans at this distance. At distance 4
            // with tolerance 3 it is 4 / 5 = 0.8, so the relative velocity must point within about
            // 37 degrees of the line to a. At a relative speed of 2 the time is then (4 - 3) / 2 =
            // 0.5.
            const float cone = w * Vec4_GetX(InverseLength(Vec4_Splat(w * w + tolerance * tolerance)));
            if (closing >= cone) result.time = (w - tolerance) * inverseSpeed;
        }
    }
    return result;
}

void Traversal_FaceDirection(LocomotionAdjustment* adjustment, Vec4 direction, uint32_t frameNumber) {
    constexpr float kPi = 3.14159265f, kTwoPi = 6.28318531f;
    // Both components are negated, so heading 0 faces along -z. The loops below bring the result
    // into [-pi, pi), which turns +pi into -pi.
    float heading = std::atan2(-Vec4_GetX(direction), -Vec4_GetZ(direction));
    if (std::isfinite(heading)) {
        while (heading >= kPi) heading -= kTwoPi;
        while (heading < -kPi) heading += kTwoPi;
    }
    adjustment->desiredHeading = heading;
    adjustment->headingBlend = 0.15f;
    adjustment->headingMode = 2;
    adjustment->frameNumber = frameNumber;
}

void Traversal_SetAdjustment(LocomotionAdjustment* adjustment, Vec4 offset, float duration) {
    adjustment->duration = duration;
    // The floor guards only the division; the duration is stored as given. An offset of 2 over 0.5
    // gives a velocity of 4.
    adjustment->velocity = Vec4_Scale(offset, 1.0f / std::fmax(duration, 0.0001f));
}

void AnimRootMotion_Sum(const RootMotionNode* node, RootMotionSum* sum,
                        const RootMotionExclusions& excluded) {
    Sum(node, sum, excluded, 0);
}

Vec4 AnimRootMotion_Average(const RootMotionNode* root, const RootMotionExclusions& excluded) {
    RootMotionSum sum{Vec4_Zero(), 0.0f, 0.0f};
    AnimRootMotion_Sum(root, &sum, excluded);
    // Capped at 1, so partial weights are scaled up but totals above 1 are not scaled down: a sum
    // of 3 at weight 0.5 gives 6, and a sum of 6 at weight 2 stays 6.
    const float weight = std::fmin(std::fmax(sum.weight, 0.0f), 1.0f);
    return weight > 0.0f ? Vec4_Scale(sum.translation, 1.0f / weight) : Vec4_Zero();
}

void Mat44_FromForward(Mat44* out, Vec4 forward, Vec4 translation) {
    // The frame's z axis points backwards, so motion along local -z carries the creature forward.
    Vec4 z = Vec4_MaskXYZ(Vec4_Neg(forward));
    Vec4 y = Vec4_UnitY();
    Mat_OrthoBasisFromZY(out, &z, &y);
    out->r[3] = Vec4_WithW(translation, 1.0f);
}

Vec4 Traversal_ComputeAdjustment(Vec4 target, Vec4 facing, Vec4 creaturePosition, const RootMotionNode* root,
                                 const RootMotionExclusions& excluded, float* remainingTime, Vec4* endPoint) {
    RootMotionSum sum{Vec4_Zero(), 0.0f, 0.0f};
    AnimRootMotion_Sum(root, &sum, excluded);
    const float weight = std::fmin(std::fmax(sum.weight, 0.0f), 1.0f);
    const Vec4 average = weight > 0.0f ? Vec4_Scale(sum.translation, 1.0f / weight) : Vec4_Zero();
    // Without usable root motion the whole way to the target is returned, with a fixed time of
    // 0.5. *endPoint is not written on this path, so the caller must give it a value beforehand.
    if (root == nullptr || weight == 0.0f || Vec4_GetX(Vec4_LengthSquared3(average)) == 0.0f) {
        if (remainingTime != nullptr) *remainingTime = 0.5f;
        return Vec4_MaskXYZ(Vec4_Sub(target, creaturePosition));
    }
    if (remainingTime != nullptr) *remainingTime = sum.time;
    Mat44 frame;
    Mat44_FromForward(&frame, facing, creaturePosition);
    // Where the animation alone would leave the creature. With the target 10 ahead and clips that
    // carry it 8, the returned offset is the missing 2.
    const Vec4 end = Mat44_Transform(Vec4_WithW(average, 1.0f), frame);
    if (endPoint != nullptr) *endPoint = end;
    return Vec4_MaskXYZ(Vec4_Sub(target, end));
}
