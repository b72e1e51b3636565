/*
 * Answers geometric questions about a MoveReqState with small integer codes or a bool. The
 * quadrant and side tests all measure the negated direction, but only the side tests require the
 * engaged bits. The joint test asks an installed pose query first and falls back to the skeleton
 * of the current entry.
 */
#include "gameplay/movement/move_requirements.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/math/scalar.h"
#include "gameobjects/go_game_object.h"

#include <cmath>
#include <xmmintrin.h>

namespace {

MoveReqPoseQuery g_poseQuery = nullptr;

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// One estimate refined by one Newton step, as the check's vector code does.
float ReciprocalSqrt(float x) {
    // An input of 0 gives an infinite estimate, and the Newton step then makes it NaN (0 times
    // infinity), so x must be above zero.
    const float estimate = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return estimate * (1.5f - 0.5f * x * estimate * estimate);
}

} // namespace

void MoveReq_SetPoseQuery(MoveReqPoseQuery query) {
    g_poseQuery = query;
}

bool MoveReqState_IsEngaged(const MoveReqState& state) {
    return (state.stateFlags & 0x02) != 0 && (state.modeFlags & 0x01) != 0;
}

int32_t MoveReqState_DirectionQuadrant(const MoveReqState& state) {
    const float* n = state.normal;
    // A nearly vertical normal is almost parallel to up, so the cross product below would shrink
    // towards zero; the answer is then fixed without reading the direction.
    if (n[1] > 0.99f) return 1;
    if (n[1] < -0.99f) return 2;
    const float d[3] = {-state.direction[0], -state.direction[1], -state.direction[2]};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    float t[3];
    Cross(n, up, t);
    const float length2 = Dot3(t, t);
    // For a unit normal length2 is at least about 1 - 0.99 * 0.99 = 0.0199 here, so the guard
    // matters only for a normal close to zero.
    if (length2 > 1e-30f) {
        const float scale = ReciprocalSqrt(length2);
        for (float& c : t) c *= scale;
    }
    float u[3];
    Cross(t, n, u);
    // t and u span the plane of the surface. With normal (0, 0, 1), t is (-1, 0, 0) and u is (0,
    // 1, 0): direction (0, -1, 0) gives angle 0 and code 1, direction (1, 0, 0) gives 90 degrees
    // and code 3.
    const float y = Dot3(d, t), x = Dot3(d, u);
    if (std::isnan(y) || std::isnan(x)) return 2; // an undefined angle; Math_Atan2 would answer one
    const float a = Math_Atan2(y, x) * 57.29578f;
    if (a <= -135.0f) return 2;
    if (a <= -45.0f) return 4;
    if (a <= 45.0f) return 1;
    if (a <= 135.0f) return 3;
    return 2; // above 135, and NaN
}

int32_t MoveReqState_VerticalSide(const MoveReqState& state) {
    if (!MoveReqState_IsEngaged(state) || state.hasSurface == 0) return 0;
    return -state.direction[1] >= 0.0f ? 2 : 1;
}

int32_t MoveReqState_FacingSide(const MoveReqState& state) {
    if (!MoveReqState_IsEngaged(state) || state.hasFacing == 0) return 0;
    const float d[3] = {-state.direction[0], -state.direction[1], -state.direction[2]};
    return Dot3(state.facing, d) >= 0.0f ? 2 : 1;
}

bool MoveReqState_JointPointsDown(const goSoldier* creature, const MoveReqState& state) {
    bool pointsDown = false;
    // A false return means the query has no answer, not that the joint points up; the answer
    // itself is in pointsDown.
    if (g_poseQuery != nullptr && creature != nullptr && g_poseQuery(creature, &pointsDown))
        return pointsDown;
    if (state.currentEntry < 0) return true;
    // A bad index or a vanished skeleton answers as no entry would.
    if (state.entries == nullptr || state.currentEntry >= state.entryCount) return true;
    const MoveReqEntry& entry = state.entries[state.currentEntry];
    anmSkeleton* skeleton = entry.object != nullptr ? entry.object->skeleton : nullptr;
    if (skeleton == nullptr) return true;
    Mat44 world;
    skeleton->GetJointWorldMatrix(&world, entry.joint);
    return Vec4_GetY(world.r[2]) < 0.0f;
}
