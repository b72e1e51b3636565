/*
 * Turns a creature's head and chest toward a target, or along the camera's look vector, by
 * steering the effectors of a humanik character and solving it. LookAt_UpdateTargetPoint stores
 * the head position and target matrix in the rig's state; LookAt_SolveIK then reads them, so it
 * goes second. The solve eases a weight in or out, has LookAt_AngleAndRotationSteps turn the
 * direction into limited, damped rotations, and writes those with their weights to the effectors.
 * The state carries neck angles, speeds and blended tunings from frame to frame. The entry
 * functions separately count starts and stops of a set of tuning overrides.
 */
#include "gameplay/pickups/lookat_ik.h"

#include "core/text/string_hash.h"
#include "gameobjects/object_seams.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kZone = 0.4363323f;       // 25 degrees
constexpr float kZoneInverse = 2.291831f; // 1 / kZone
constexpr float kSnap = 0.01f;
constexpr float kTurnCap = 89.0f; // degrees, the yaw limits
constexpr uint32_t kSolveStepMask = 0x6018;

float Radians(float degrees) {
    return degrees * (1.0f / 360.0f) * kTwoPi;
}

// fminf and fmaxf without the library call for two numbers (what the library's minss and maxss
// give, ties included); a NaN takes the library's path, where a quiet NaN gives way to the other
// side.
float Min(float x, float y) {
    if (std::isunordered(x, y)) return std::fmin(x, y);
    return x < y ? x : y;
}
float Max(float x, float y) {
    if (std::isunordered(x, y)) return std::fmax(x, y);
    return x > y ? x : y;
}

// A NaN limit gives way to the other side, so bad tunings end at the cap.
float Clamp(float x, float lo, float hi) {
    return Max(lo, Min(x, hi));
}

// 1 / sqrt(x) for the squared lengths next to 1.0 (x's bits minus 1.0's within +-kNearOne).
// A unit axis with the rounded sine and cosine lands there almost always; the table is made
// with the same root and division, so a looked-up factor has the computed one's bits.
constexpr int32_t kNearOne = 16;
struct InverseRootsNearOne {
    float factor[2 * kNearOne + 1];
    InverseRootsNearOne() {
        for (int32_t i = -kNearOne; i <= kNearOne; ++i) {
            const int32_t bits = vec4_detail::Bits(1.0f) + i;
            float x;
            std::memcpy(&x, &bits, sizeof(x));
            factor[i + kNearOne] = 1.0f / std::sqrt(x);
        }
    }
};
// Filled during static initialisation, so InverseRoot must not be relied on from another file's
// static initialisers.
const InverseRootsNearOne g_inverseRoots;

// Takes a squared length. The unsigned subtraction tests both ends of the range at once: exactly
// 1.0 gives index 16, while 17 steps below 1.0 wraps to a huge number and falls through to the
// computed root.
float InverseRoot(float length) {
    const uint32_t index =
        uint32_t(vec4_detail::Bits(length)) - uint32_t(vec4_detail::Bits(1.0f)) + uint32_t(kNearOne);
    if (index <= uint32_t(2 * kNearOne)) return g_inverseRoots.factor[index];
    return 1.0f / std::sqrt(length);
}

// About a unit axis, normalised.
Quat QuatAxisAngle(Vec4 axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    const float c = std::cos(angle * 0.5f);
    const Vec4 q = Vec4_WithW(Vec4_Scale(Vec4_MaskXYZ(axis), s), c);
    // This is the squared length, as InverseRoot expects. One near zero, or a NaN, leaves the
    // quaternion unscaled and avoids dividing by zero.
    const float length = Vec4_GetX(Vec4_Dot4(q, q));
    return {length > 1e-30f ? Vec4_Scale(q, InverseRoot(length)) : q};
}

Vec4 ToFloat4(const float v[4]) {
    return Vec4_Load(v);
}

void FromVec4(Vec4 v, float out[4]) {
    Vec4_Store(v, out);
}

// The direction in the frame's rotation (w 0), and back.
Vec4 RotateBy(Vec4 v, const Mat44& m) {
    return Mat44_Transform(Vec4_MaskXYZ(v), m);
}
// Dotting with the rows multiplies by the transpose, which undoes RotateBy only while the rows are
// unit length and at right angles; a scaled matrix would scale the result.
Vec4 RotateByInverse(Vec4 v, const Mat44& m) {
    const Vec4 x = Vec4_Dot3(v, m.r[0]), y = Vec4_Dot3(v, m.r[1]), z = Vec4_Dot3(v, m.r[2]);
    return Vec4_Set(Vec4_GetX(x), Vec4_GetX(y), Vec4_GetX(z), 0.0f);
}

Vec4 Flatten(Vec4 v) {
    return Vec4_Normalize3ZeroW(Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f));
}

// The tuning blend's factor for a frame time. Every creature of a frame has the same time, so
// the power is taken once per time a thread meets.
float TuningBlendFactor(float dt) {
    // The starting pair is already a correct answer: a zero time gives 1 - 0.9^0 = 0.
    thread_local float lastDt = 0.0f;
    thread_local float lastFactor = 0.0f;
    if (dt != lastDt) { // a NaN time never matches
        // Closes a tenth of the gap per thirtieth of a second at any frame rate: 1/30 s gives 0.1
        // and 1/60 s about 0.051, which taken twice is 0.1 again.
        lastFactor = Clamp(1.0f - std::pow(0.9f, dt * 0.5f * 60.0f), 0.0f, 1.0f);
        lastDt = dt;
    }
    return lastFactor;
}

// One neck axis: the error to the wanted angle, the zone speed latched at 25 degrees, the snap
// within 0.01 on the same side, acceleration outside the zone and proportional speed inside.
void NeckStep(float want, float* angle, float* velocity, float* zoneSpeed, float maxVelocity, float accel,
              float rate) {
    // The difference is wrapped to the short way round. With both angles within 89 degrees it is
    // at most 178, so adding half a turn keeps fmod's argument positive and the error comes out as
    // the plain difference.
    const float error = std::fmod(want - *angle + kPi, kTwoPi) - kPi;
    const float size = std::fabs(error);
    // Outside the zone the neck's current speed is recorded, so braking starts from the speed it
    // enters with. A neck that starts at rest inside the zone has no such speed and takes the
    // maximum, or it would not move. The last case drops the sign that copysign left on the
    // previous step.
    if (size > kZone)
        *zoneSpeed = std::fabs(*velocity);
    else if (*zoneSpeed == 0.0f)
        *zoneSpeed = maxVelocity;
    else
        *zoneSpeed = std::fabs(*zoneSpeed);
    // The product is positive only when both angles are non-zero and on one side, so a wanted
    // angle of 0 does not snap; the limited move below lands on it. Velocity and zone speed are
    // left as they were.
    if (want * *angle > 0.0f && std::fabs(*angle - want) < kSnap) {
        *angle = want;
        return;
    }
    // An error of 12.5 degrees gives 0.5, half the latched speed. The floor of 0.1 keeps the neck
    // from slowing without end as the error shrinks.
    const float f = Clamp(size * kZoneInverse, 0.1f, 1.0f);
    if (f >= 1.0f) {
        *velocity += (error >= 0.0f ? accel : -accel) * rate;
    } else {
        *zoneSpeed = std::copysign(*zoneSpeed, error);
        *velocity = f * *zoneSpeed;
    }
    *velocity = Clamp(*velocity, -maxVelocity, maxVelocity);
    float move = rate * *velocity;
    // The move can neither pass the wanted angle nor go away from it. With an error of 0.1 a move
    // of 0.15 becomes 0.1, and a velocity still pointing the other way after the target changed
    // sides gives no move at all.
    move = error > 0.0f ? Clamp(move, 0.0f, error) : Clamp(move, error, 0.0f);
    *angle += move;
}

// The rows (right, up, v) of a direction with its right from the world up.
Mat44 FrameOfDirection(Vec4 v, Quat roll, bool withRoll) {
    Vec4 right = Vec4_Normalize3ZeroW(Vec4_Cross3(Vec4_UnitY(), v));
    Vec4 up = Vec4_MaskXYZ(Vec4_Cross3(v, right));
    if (withRoll) {
        Quat_RotateVector(&right, right, roll);
        Quat_RotateVector(&up, up, roll);
    }
    return Mat44_FromRows(right, up, Vec4_MaskXYZ(v), Vec4_UnitW());
}

// Both callers of this and WriteEffector hold a humanik::ScopedControlWord around the calls.
void ReadEffector(const humanik::EffectorSetState* effectors, int32_t id, Vec4* translation, Quat* rotation,
                  Vec4* scale) {
    float t[4], r[4], s[4];
    humanik::GetEffectorTranslation(effectors, id, t);
    humanik::GetEffectorRotation(effectors, id, r);
    humanik::GetEffectorScale(effectors, id, s);
    *translation = ToFloat4(t);
    *rotation = {ToFloat4(r)};
    *scale = ToFloat4(s);
}

void WriteEffector(humanik::EffectorSetState* effectors, int32_t id, Vec4 translation, Quat rotation,
                   Vec4 scale) {
    float t[4], r[4], s[4];
    FromVec4(translation, t);
    FromVec4(rotation.v, r);
    FromVec4(scale, s);
    humanik::SetEffectorTranslation(effectors, id, t);
    humanik::SetEffectorRotation(effectors, id, r);
    humanik::SetEffectorScale(effectors, id, s);
}

} // namespace

// The quaternion must be of unit length. The vector comes by value, so out may point at the same
// variable, as FrameOfDirection does. The result's w is 0.
void Quat_RotateVector(Vec4* out, Vec4 vector, Quat q) {
    // q v q* as v + w t + u × t with u the vector part and t = 2 u × v.
    const Vec4 u = Vec4_MaskXYZ(q.v);
    const Vec4 v = Vec4_MaskXYZ(vector);
    const Vec4 t = Vec4_Scale(Vec4_Cross3(u, v), 2.0f);
    *out = Vec4_MaskXYZ(Vec4_Add(Vec4_Add(v, Vec4_Mul(Vec4_SplatW(q.v), t)), Vec4_Cross3(u, t)));
}

// Joint indices, dampings and stored rotations stay as they are. Clearing TargetObject is enough
// for the joint, because a valid handle is never 0 and so counts as a new target; LookAt_SolveIK
// reloads the dampings when a look starts.
void LookAt_ResetState(LookAtIKState* state) {
    state->TargetObject = 0;
    state->Weight = state->ChestInfluence = state->HeadInfluence = 0.0f;
    state->SavedChestInfluence = state->SavedHeadInfluence = state->TargetAngleOffset = 0.0f;
    state->Yaw = state->Pitch = state->TargetYaw = state->TargetPitch = 0.0f;
    state->YawVelocity = state->PitchVelocity = state->YawZoneSpeed = state->PitchZoneSpeed = 0.0f;
}

// The rig must not already hold a kit, since its pointers are overwritten without being destroyed.
// If any part fails, the others are destroyed and all four pointers end null, so a false return
// leaves nothing to free.
bool LookAtRig_CreateKit(LookAtRig* rig) {
    rig->character = humanik::CreateCharacter();
    rig->characterState = humanik::CreateCharacterState(rig->character);
    rig->effectors = humanik::CreateEffectorSetState(rig->character);
    rig->properties = humanik::CreatePropertySetState(rig->character);
    LookAt_ResetState(&rig->lookAt);
    rig->lookAt.TargetJointIndex = -1;
    rig->lookAt.HeadJointIndex = -1;
    if (rig->character != nullptr && rig->characterState != nullptr && rig->effectors != nullptr &&
        rig->properties != nullptr)
        return true;
    LookAtRig_DestroyKit(rig);
    return false;
}

// The three states were made from the character, so they go before it. Clearing the pointers keeps
// the rig from holding destroyed objects.
void LookAtRig_DestroyKit(LookAtRig* rig) {
    humanik::DestroyPropertySetState(rig->properties);
    humanik::DestroyEffectorSetState(rig->effectors);
    humanik::DestroyCharacterState(rig->characterState);
    humanik::DestroyCharacter(rig->character);
    rig->properties = nullptr;
    rig->effectors = nullptr;
    rig->characterState = nullptr;
    rig->character = nullptr;
}

void LookAt_CacheHeadJoint(LookAtRig* rig, const anmSkeleton* skeleton) {
    const int32_t joint =
        skeleton != nullptr ? anmSkeleton_FindJointByHash(skeleton, StringHash64NoCase("JOHead1")) : -1;
    rig->lookAt.HeadJointIndex = int16_t(joint);
}

void LookAtEntry_LoadTuning(LookAtEntryTuning* entry, const LookAtSoldierTuning& soldier) {
    float* t = entry->tuning;
    t[kLookAtNeckAngularAccel] = soldier.NeckAngularAccel;
    t[kLookAtNeckMaxAngularVel] = soldier.NeckMaxAngularVel;
    t[kLookAtMaxHeadLeftTurnAngle] = soldier.MaxHeadLeftTurnAngle;
    t[kLookAtMaxHeadRightTurnAngle] = soldier.MaxHeadRightTurnAngle;
    t[kLookAtMaxHeadTiltFwdAngle] = soldier.MaxHeadTiltFwdAngle;
    t[kLookAtMaxHeadTiltBackAngle] = soldier.MaxHeadTiltBackAngle;
    // The soldier record has no value for this one; only an override gives an offset, and
    // reloading the tuning takes it away again.
    t[kLookAtTargetAngleOffset] = 0.0f;
    t[kLookAtChestInfluence] = soldier.ChestLookAtInfluenceFactor;
    t[kLookAtHeadInfluence] = soldier.HeadLookAtInfluenceFactor;
    t[kLookAtHeadRollDamping] = soldier.HeadLookAtRollDamping;
    t[kLookAtHeadPitchDamping] = soldier.HeadLookAtPitchDamping;
    t[kLookAtChestPitchDamping] = soldier.ChestLookAtPitchDamping;
    t[kLookAtEaseInSpeed] = soldier.EaseInSpeed;
    t[kLookAtEaseOutSpeed] = soldier.EaseOutSpeed;
}

// Only the start that finds the count at 0 applies its overrides; a nested one just adds to the
// count and its values are ignored. Entries marked null keep the tuning already there. The count
// rises even without an entry, so that each stop still matches a start.
void LookAtEntry_Enable(int32_t* counter, LookAtEntryTuning* entry,
                        const LookAtOverride (&overrides)[kLookAtTuningCount]) {
    if (*counter == 0 && entry != nullptr) {
        entry->enabled = true;
        for (int32_t i = 0; i < kLookAtTuningCount; ++i)
            if (overrides[i].isNull == 0) entry->tuning[i] = overrides[i].value;
    }
    ++*counter;
}

void LookAtEntry_Disable(int32_t* counter, LookAtEntryTuning* entry, const LookAtSoldierTuning* soldier) {
    if (*counter > 0) --*counter; // a stop without its start leaves the count at 0
    // After two starts the first stop takes the count from 2 to 1 and ends here; the second goes
    // on and puts the soldier's tuning back. A surplus stop finds the entry already disabled and
    // reloads nothing.
    if (*counter != 0 || entry == nullptr || !entry->enabled) return;
    entry->enabled = false;
    if (soldier != nullptr) LookAtEntry_LoadTuning(entry, *soldier);
}

void LookAt_UpdateTargetPoint(LookAtRig* rig, LookAtCreature* creature) {
    LookAtIKState& s = rig->lookAt;
    // Refreshed before the target checks, so the position is current even when there is no target.
    s.HeadPosition = creature->HeadJointWorldMatrix().r[3];
    LookAtParams params{};
    creature->QueryParams(&params);
    const uint64_t target = params.TargetObject;
    // Bit 0 marks a set handle. Forgetting the target here means that the same one, when it
    // returns, has its joint looked up again.
    if ((target & 1) == 0 || !creature->ResolveTarget(target)) {
        s.TargetObject = 0;
        return;
    }
    if (target != s.TargetObject) {
        s.TargetJointIndex = int16_t(creature->TargetHeadJoint(target));
        s.TargetObject = target;
    }
    // The target has no head joint. Its collision centre serves for this update only: the index is
    // now 0, so later updates for the same target skip this branch and follow joint 0.
    if (s.TargetJointIndex == -1) {
        s.TargetJointIndex = 0;
        Vec4 centre;
        if (creature->TargetCollisionCentre(target, &centre)) {
            // The zero rotation rows do no harm, because LookAt_SolveIK reads only the position in
            // row 3.
            s.TargetMatrix = Mat44_FromRows(Vec4_Zero(), Vec4_Zero(), Vec4_Zero(), centre);
        }
        return;
    }
    s.TargetMatrix = creature->TargetJointWorldMatrix(target, s.TargetJointIndex);
}

// Expects a unit localDir in the model frame, where forward is -Z, positive yaw turns toward -X
// and positive pitch looks up. The rotations it returns are in world space. While the game is
// paused the neck stands still and the last stored rotations are returned.
void LookAt_AngleAndRotationSteps(LookAtIKState* state, const LookAtParams& params,
                                  const LookAtAngleInputs& in, Quat* headRotation, Quat* chestRotation) {
    LookAtIKState& s = *state;
    const float* p = params.tuning;
    const Mat44& m = in.model;
    const Vec4 dir = in.localDir;

    // The animated head's pitch and roll in the model frame: its rotation, then M's undone.
    const Quat model = Quat_FromMatrix(m);
    // The conjugate, which is the inverse for a unit quaternion.
    const Quat undo =
        Quat_Set(-Vec4_GetX(model.v), -Vec4_GetY(model.v), -Vec4_GetZ(model.v), Vec4_GetW(model.v));
    float animPitch, animRoll;
    Quat_ToEulerXYZ(Quat_Then(in.animatedHead, undo), &animPitch, nullptr, &animRoll);

    const float leftMax = Radians(Min(p[kLookAtMaxHeadLeftTurnAngle], kTurnCap));
    const float rightMax = Radians(Min(p[kLookAtMaxHeadRightTurnAngle], kTurnCap));
    const float upMax = Radians(p[kLookAtMaxHeadTiltBackAngle]);
    const float downMax = Radians(p[kLookAtMaxHeadTiltFwdAngle]);

    const Vec4 flat = Flatten(dir);
    // The angle from forward in the ground plane. A direction of (1, 0, -1), normalised, gives 45
    // degrees, and its positive x makes the yaw -45 under the right limit. The clamp keeps a
    // rounded value just past 1 from turning acos into NaN.
    const float a = std::fabs(std::acos(Clamp(-Vec4_GetZ(flat), -1.0f, 1.0f)));
    float wantYaw = Vec4_GetX(dir) > 0.0f ? -Min(a, rightMax) : Min(a, leftMax);
    // The climb between the direction and its flat part: (0, 0.6, -0.8) against (0, 0, -1) gives
    // acos(0.8), about 36.9 degrees, held to the tilt-back limit because y is positive.
    const float b = std::fabs(std::acos(Clamp(Vec4_GetX(Vec4_Dot3(dir, flat)), -1.0f, 1.0f)));
    const float wantPitch = Vec4_GetY(dir) > 0.0f ? Min(b, upMax) : -Min(b, downMax);

    const float k = TuningBlendFactor(in.dt);
    // The offset is taken at once, while the tunings below drift toward their new values, so that
    // an override starting or ending does not make the head jump.
    s.TargetAngleOffset = p[kLookAtTargetAngleOffset];
    const auto blend = [k](float& x, float target) { x = (1.0f - k) * x + k * target; };
    blend(s.ChestInfluence, p[kLookAtChestInfluence]);
    blend(s.HeadInfluence, p[kLookAtHeadInfluence]);
    blend(s.HeadRollDamping, p[kLookAtHeadRollDamping]);
    blend(s.HeadPitchDamping, p[kLookAtHeadPitchDamping]);
    blend(s.ChestPitchDamping, p[kLookAtChestPitchDamping]);

    // Neck speeds are per thirtieth of a second: the rate is 1 at 30 frames a second and 0.5 at
    // 60.
    const float rate = in.dt * 30.0f;
    if (in.gamePaused) {
        s.TargetYaw = wantYaw;
        s.TargetPitch = wantPitch;
    } else {
        // Added after the limits, so it can carry the yaw beyond them: a limit of 60 degrees and
        // an offset of 10 allow 70.
        wantYaw += Radians(s.TargetAngleOffset);
        const float maxVelocity = p[kLookAtNeckMaxAngularVel];
        const float accel = p[kLookAtNeckAngularAccel];
        NeckStep(wantYaw, &s.Yaw, &s.YawVelocity, &s.YawZoneSpeed, maxVelocity, accel, rate);
        NeckStep(wantPitch, &s.Pitch, &s.PitchVelocity, &s.PitchZoneSpeed, maxVelocity, accel, rate);
        s.TargetYaw = wantYaw;
        s.TargetPitch = wantPitch;
    }

    // Damping 0 follows the neck's pitch fully and 1 keeps the animation's. With an animated pitch
    // of 10 degrees, a neck pitch of 30 and a damping of 0.25, the result is 10 + 0.75 * 20 = 25.
    const float e = s.Pitch - animPitch;
    const float headPitch = animPitch + (1.0f - s.HeadPitchDamping) * e;
    const float chestPitch = animPitch + (1.0f - s.ChestPitchDamping) * e;
    const Quat yaw = QuatAxisAngle(Vec4_UnitY(), s.Yaw);
    const Vec4 forward = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);

    Vec4 v;
    // Pitch comes before yaw, so the head nods about its own side axis. The other way round, the
    // nod would stay about the model's X axis and turn into a sideways tilt as the yaw grows.
    Quat_RotateVector(&v, forward, Quat_Then(QuatAxisAngle(Vec4_UnitX(), headPitch), yaw));
    v = RotateBy(v, m);
    // What is left of the animated roll turns about the look direction itself, so it tilts the
    // head without moving where it looks.
    const Quat roll = QuatAxisAngle(Vec4_Normalize3ZeroW(v), (1.0f - s.HeadRollDamping) * animRoll);
    const Quat head = Quat_FromMatrix(FrameOfDirection(v, roll, true));

    Vec4 c;
    Quat_RotateVector(&c, forward, Quat_Then(QuatAxisAngle(Vec4_UnitX(), chestPitch), yaw));
    c = RotateBy(c, m);
    // The roll is passed but switched off: the chest stays level.
    const Quat chest = Quat_FromMatrix(FrameOfDirection(c, roll, false));

    if (!in.gamePaused) {
        s.HeadTarget = head;
        s.ChestTarget = chest;
        s.SavedChestInfluence = s.ChestInfluence;
        s.SavedHeadInfluence = s.HeadInfluence;
        *headRotation = head;
        *chestRotation = chest;
    } else {
        *headRotation = s.HeadTarget;
        *chestRotation = s.ChestTarget;
        // The blends above have already moved the influences, so they are put back to match the
        // rotations being returned.
        s.ChestInfluence = s.SavedChestInfluence;
        s.HeadInfluence = s.SavedHeadInfluence;
    }
}

// Returns true only when the kit was solved. A dead or dying creature leaves at once with its
// weight untouched; a weight of 0 also ends without a solve.
bool LookAt_SolveIK(LookAtRig* rig, LookAtCreature* creature) {
    LookAtIKState& s = rig->lookAt;
    if (creature->IsDeadOrDying()) return false;
    LookAtParams params{};
    params.TargetObject = 0;
    creature->QueryParams(&params);
    const float* p = params.tuning;

    bool hasDirection = false;
    const bool hasTarget = (params.TargetObject & 1) != 0;
    // Without a target LookDirection keeps its last value, so the head goes on looking that way
    // while the weight eases out. The threshold is a squared length: a target nearer than about
    // 0.22 units gives no usable direction.
    if (hasTarget) {
        s.LookDirection = Vec4_Sub(s.TargetMatrix.r[3], s.HeadPosition);
        hasDirection = Vec4_GetX(Vec4_LengthSquared3(s.LookDirection)) > 0.05f;
    }
    const Mat44 m = creature->RootJointWorldMatrix();
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, m);
    Vec4 localDir = Mat44_Transform(s.LookDirection, inverse);

    const Vec4 flatLook = Flatten(s.LookDirection);
    const Vec4 facing = Flatten(Vec4_Neg(creature->WorldMatrix().r[2]));
    const float cosH = Vec4_GetX(Vec4_Dot3(flatLook, facing));
    // A target more than 120 degrees from the facing (cosine below -0.5) is dropped, so the head
    // does not strain backwards. A forced target is still followed there while the creature stands
    // exactly still.
    const bool allowBehind =
        params.ForcedObjectSet && Vec4_GetX(Vec4_LengthSquared3(creature->MoveOffset())) == 0.0f;
    bool cameraStep = true;
    if ((cosH < -0.5f && !allowBehind) || !hasTarget)
        hasDirection = false;
    else if (hasDirection)
        cameraStep = false;
    // The camera's vector steps in when the target is absent, behind or too near; a usable target
    // keeps it out. The local direction was computed from the old vector and has to be redone.
    if (cameraStep && params.CameraLookActive) {
        s.LookDirection = params.CameraLookVector;
        hasDirection = true;
        localDir = Mat44_Transform(s.LookDirection, inverse);
    }

    // The weight moves at a fifth of its speed near 0 and 1.
    const float dt = rig->frameTime;
    const float rate = dt * 30.0f;
    const float before = s.Weight;
    const float t = Clamp(2.0f * (before < 0.5f ? before : 1.0f - before), 0.0f, 1.0f);
    // At weight 0.25, t is 0.5 and the factor 0.6, so a rate of 1 gives a step of 0.04 before the
    // ease speed. The fifth that remains at the ends matters: without it a weight of 0 would have
    // a step of 0 and could never start.
    const float step = ((1.0f - t) * 0.2f + t) * (1.0f / 15.0f) * rate;
    if (!rig->paused) {
        // Package speeds may be negative or NaN: the weight stays in [0, 1] either way.
        const float moved =
            hasDirection ? s.Weight + p[kLookAtEaseInSpeed] * step : s.Weight - p[kLookAtEaseOutSpeed] * step;
        s.Weight = std::isnan(moved) ? s.Weight : Clamp(moved, 0.0f, 1.0f);
    }
    if (!(s.Weight > 0.0f)) {
        s.Weight = 0.0f;
        // Called only in the frame in which the weight reaches 0, not in each idle frame after it.
        if (before != 0.0f) creature->RestoreEntryEaseOut();
        return false;
    }
    const LookAtSoldierTuning* soldier = creature->Soldier();
    // A look starting from nothing takes the soldier's own values and a neck facing straight
    // ahead, so neither the angles nor the blended tunings of an earlier look show in it.
    if (before == 0.0f) {
        const LookAtSoldierTuning none{};
        const LookAtSoldierTuning& from = soldier != nullptr ? *soldier : none;
        s.ChestInfluence = from.ChestLookAtInfluenceFactor;
        s.HeadInfluence = from.HeadLookAtInfluenceFactor;
        s.HeadRollDamping = from.HeadLookAtRollDamping;
        s.HeadPitchDamping = from.HeadLookAtPitchDamping;
        s.ChestPitchDamping = from.ChestLookAtPitchDamping;
        s.TargetAngleOffset = 0.0f;
        s.Yaw = s.Pitch = s.TargetYaw = s.TargetPitch = 0.0f;
        s.YawVelocity = s.PitchVelocity = s.YawZoneSpeed = s.PitchZoneSpeed = 0.0f;
    }

    Vec4 dir = Vec4_Normalize3ZeroW(localDir);
    Vec4 headT, headS, chestT, chestS;
    Quat headR, chestR;
    {
        humanik::ScopedControlWord word;
        // Read before the writes below replace them: headR supplies the animated pitch and roll,
        // and the translations go back with the body offset added. The effectors must therefore
        // hold the frame's animated pose on entry, or the offset would be added to what the last
        // call wrote.
        ReadEffector(rig->effectors, humanik::HeadEffector, &headT, &headR, &headS);
        ReadEffector(rig->effectors, humanik::ChestEndEffector, &chestT, &chestR, &chestS);
    }

    // Lean compensation: without a head joint there is nothing to compensate.
    Mat44 head;
    if ((soldier == nullptr || !soldier->UprightHeadTrack) && creature->UpdatedHeadJointWorldMatrix(&head)) {
        const Vec4 u = Vec4_Normalize3ZeroW(head.r[1]);
        // The horizontal part of the head's unit up axis is the sine of its lean. A head leaning
        // 30 degrees toward the facing gives 0.5 with side -1, so a level look direction is
        // lowered by 0.5 before it is normalised; leaning back raises it.
        const float h = Vec4_GetX(Vec4_Length3(Vec4_Set(Vec4_GetX(u), 0.0f, Vec4_GetZ(u), 0.0f)));
        const Vec4 worldFacing = Vec4_Neg(creature->WorldMatrix().r[2]);
        const float side = Vec4_GetX(Vec4_Dot3(worldFacing, u)) > 0.0f ? -1.0f : 1.0f;
        Vec4 w = RotateBy(dir, m);
        w = Vec4_Set(Vec4_GetX(w), Vec4_GetY(w) + side * h, Vec4_GetZ(w), 0.0f);
        dir = RotateByInverse(Vec4_Normalize3ZeroW(w), m);
    }

    // This pause comes from the creature's time group, whereas the weight above stops on the rig's
    // own flag; either can hold without the other.
    LookAtAngleInputs in{dir, headR, m, dt, creature->TimeGroup0Step() == 0.0f};
    Quat headRotation, chestRotation;
    LookAt_AngleAndRotationSteps(&s, params, in, &headRotation, &chestRotation);

    {
        humanik::ScopedControlWord word;
        const Vec4 offset = Vec4_MaskXYZ(rig->bodyOffset);
        WriteEffector(rig->effectors, humanik::ChestEndEffector, Vec4_Add(chestT, offset), chestRotation,
                      Vec4_WithW(chestS, 1.0f));
        WriteEffector(rig->effectors, humanik::HeadEffector, Vec4_Add(headT, offset), headRotation,
                      Vec4_WithW(headS, 1.0f));
    }
    // With a head influence of 0.8 and a weight of 0.5, slots 1 and 2 get 0.4 and slot 3 the
    // remaining 0.6, so easing out hands the head back gradually.
    const float headWeight = s.HeadInfluence * s.Weight;
    const float chestWeight = s.ChestInfluence * s.Weight;
    humanik::EffectorSetState* e = rig->effectors;
    humanik::SetEffectorWeight(e, humanik::HeadEffector, 0, 0.0f);
    humanik::SetEffectorWeight(e, humanik::HeadEffector, 1, headWeight);
    humanik::SetEffectorWeight(e, humanik::HeadEffector, 2, headWeight);
    humanik::SetEffectorWeight(e, humanik::HeadEffector, 3, 1.0f - headWeight);
    humanik::SetEffectorWeight(e, humanik::ChestEndEffector, 0, s.Weight);
    humanik::SetEffectorWeight(e, humanik::ChestEndEffector, 1, chestWeight);
    humanik::SetEffectorWeight(e, humanik::ChestEndEffector, 2, chestWeight);
    humanik::SetEffectorWeight(e, humanik::ChestEndEffector, 3, 1.0f - chestWeight);
    humanik::SetEffectorWeight(e, humanik::HipsEffector, 2, 0.0f);
    humanik::SetEffectorWeight(e, humanik::HipsEffector, 3, 1.0f);
    {
        humanik::ScopedControlWord word;
        humanik::SetSolvingStepMask(e, kSolveStepMask);
    }
    // Comes last, since the solve works from the effectors, weights and step mask set above.
    humanik::Solve(rig->character, rig->characterState, e, rig->properties);
    return true;
}
