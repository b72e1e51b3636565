// Strafe directions: the quadrant of the focus against the movement, stable while a change blends
// in, with start variants and turns on the spot.
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/locomotion_math.h"

#include <cmath>

namespace ms {
using namespace loco;

namespace {
// Chooses which way a strafing creature faces against its movement. ChooseStrafeDirection works on
// the pair prevStrafeDir and strafeDir: equal means settled, different means a change is blending
// in under sample.transitionWeight. ChooseQuadrant proposes a kind from the yaw of the focus,
// RotateForKind turns the movement into the facing of that kind, and UpdateTurnSign fixes the side
// a change swings through. UpdateFacing calls it after moveDir and focusDir are set for the frame.
constexpr float kRadToDeg = 57.29577951f;

int32_t PlainOf(int32_t kind) {
    switch (kind) {
    case kLSDForwardStart:
    case kLSDForward: return kLSDForward;
    case kLSDLeftStart:
    case kLSDLeft: return kLSDLeft;
    case kLSDRightStart:
    case kLSDRight: return kLSDRight;
    case kLSDBackwardStart:
    case kLSDBackward: return kLSDBackward;
    default: return 0;
    }
}

bool IsStart(int32_t kind) {
    return kind == kLSDForwardStart || kind == kLSDLeftStart || kind == kLSDRightStart || kind == kLSDBackwardStart;
}

bool IsPlain(int32_t kind) {
    return kind == kLSDForward || kind == kLSDLeft || kind == kLSDRight || kind == kLSDBackward;
}

float Sign(float v) {
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}
} // namespace

Vec4 LocalDirection(int32_t kind) {
    switch (PlainOf(kind)) {
    case kLSDLeft: return Vec4_Set(-1, 0, 0, 0);
    case kLSDRight: return Vec4_Set(1, 0, 0, 0);
    case kLSDBackward: return Vec4_Set(0, 0, -1, 0);
    default: return Vec4_Set(0, 0, 1, 0);
    }
}

// Gives the facing that makes the movement this kind of strafe: for kLSDBackward the facing is the
// movement turned by half a circle.
Vec4 RotateForKind(Vec4 direction, int32_t kind) {
    switch (PlainOf(kind)) {
    case kLSDLeft: return RotateDirectionXZ(direction, 1.5707964f);
    case kLSDRight: return RotateDirectionXZ(direction, -1.5707964f);
    case kLSDBackward: return RotateDirectionXZ(direction, 3.14159265f);
    default: return direction;
    }
}

// Kind 0 and the turns on the spot belong to no family, so two of them never match, not even the
// same one.
bool SameFamily(int32_t kind, int32_t other) {
    const int32_t a = PlainOf(kind);
    return a != 0 && a == PlainOf(other);
}

int32_t StartVariantOf(int32_t kind) {
    switch (kind) {
    case kLSDForward: return kLSDForwardStart;
    case kLSDLeft: return kLSDLeftStart;
    case kLSDRight: return kLSDRightStart;
    case kLSDBackward: return kLSDBackwardStart;
    default: return 0;
    }
}

bool LocomotionController::PreviousIsFamilyOf(int32_t kind) const {
    return IsPlain(kind) && SameFamily(prevStrafeDir, kind);
}

bool LocomotionController::IsTurnForward(int32_t kind) const {
    if (SameFamily(kind, prevStrafeDir) || SameFamily(kind, strafeDir)) return false;
    return Dot3(LocalDirection(prevStrafeDir), LocalDirection(kind)) >= 0.0f;
}

int32_t LocomotionController::ChooseQuadrant(Vec4 direction) const {
    const float e = Vec_YawBetween(direction, focusDir) * kRadToDeg;
    const bool stopped = IsStopped();
    // Reduces to stopped, StrafeIdle or sticky: any one of them asks for the start variant.
    const bool start = stopped || stopped != params.StrafeIdle || stopped != (strafeSticky != 0);
    int32_t plain;
    if (e > sample.strafeLeftForward && e < sample.strafeLeftBackward) plain = kLSDLeft;
    else if (e <= sample.strafeLeftForward && e >= sample.strafeRightForward) plain = kLSDForward;
    else if (e >= sample.strafeRightForward || e <= sample.strafeRightBackward) plain = kLSDBackward;
    else plain = kLSDRight;
    return start ? StartVariantOf(plain) : plain;
}

float LocomotionController::UpdateTurnSign(Vec4 reference) {
    const Vec4 m = UnitXZ(moveDir, facing);
    const Vec4 a = UnitXZ(RotateForKind(m, prevStrafeDir), m);
    const Vec4 b = UnitXZ(RotateForKind(m, strafeDir), m);
    const float ab = DotXZ(a, b);
    float yaw;
    // Near parallel or opposite facings give no reliable side, as from forward to backward, so the
    // sign then comes from another pair of directions.
    if (ab > -0.99f && ab < 0.99f) {
        yaw = Vec_YawBetween(a, b);
    } else {
        // With moveDir as the reference, as ChooseStrafeDirection passes it, a unit moveDir gives
        // r = 1 and the side is that of the turn from facing to focusDir.
        const float r = DotXZ(reference, moveDir);
        yaw = r <= -0.99f || r >= 0.99f ? Vec_YawBetween(facing, focusDir) : Vec_YawBetween(reference, moveDir);
    }
    strafeTurnSign = Sign(yaw);
    return yaw;
}

void LocomotionController::ChooseStrafeDirection(Vec4* reference, Vec4* out) {
    const Vec4 desired = PackMoveDir(FrameDesired());
    if (params.StrafeStart) {
        if (IsStart(strafeDir)) prevStrafeDir = strafeDir;
        strafeDir = ChooseQuadrant(desired);
        if (strafeSticky != 0) prevStrafeDir = strafeDir;
        *out = RotateForKind(moveDir, prevStrafeDir);
        strafeReference = *reference;
        (void)UpdateTurnSign(moveDir);
        return;
    }
    if (prevStrafeDir == strafeDir || params.StrafeIdle) {
        prevStrafeDir = strafeDir;
        strafeDir = ChooseQuadrant(desired);
        // The first frame of a change still outputs the old kind's facing; the blend starts next
        // frame, when the pair differs.
        if (!params.StrafeIdle && IsPlain(strafeDir) && strafeDir != prevStrafeDir) {
            *out = *reference = strafeReference = RotateForKind(moveDir, prevStrafeDir);
        } else {
            *out = RotateForKind(moveDir, strafeDir);
            strafeReference = *reference;
            if (params.StrafeIdle && sample.strafeTurnOnSpot) {
                const float yaw = Vec_YawBetween(facing, focusDir) * kRadToDeg;
                // Standing still, a yaw of 60 picks the right 45 turn and -120 the left 135; under
                // 45 degrees the quadrant's kind stays.
                if (yaw >= 45.0f && yaw < 90.0f) strafeDir = kLSDTurnOnSpotRight45;
                else if (yaw <= -45.0f && yaw > -90.0f) strafeDir = kLSDTurnOnSpotLeft45;
                else if (yaw >= 90.0f) strafeDir = kLSDTurnOnSpotRight135;
                else if (yaw <= -90.0f) strafeDir = kLSDTurnOnSpotLeft135;
            }
        }
        if (strafeDir != prevStrafeDir) (void)UpdateTurnSign(moveDir);
        return;
    }
    // A change is blending in.
    const Vec4 rp = RotateForKind(moveDir, prevStrafeDir);
    const float v = sample.transitionWeight;
    *out = RotateForKind(moveDir, strafeDir);
    // Swings from the old facing by the weight on the stored side: a quarter change at weight 0.5
    // stands 45 degrees on.
    if (DotXZ(*out, rp) < 0.99f) {
        *out = *reference = RotateDirectionXZ(rp, std::fabs(Vec_YawBetween(rp, *out)) * strafeTurnSign * v);
    }
    int32_t chosen = ChooseQuadrant(PackMoveDir(FrameDesired()));
    // Blend done: if the new choice equals strafeDir the pair becomes equal and settles, otherwise
    // the next change begins at once.
    if (v >= 1.0f) {
        prevStrafeDir = strafeDir;
        strafeDir = chosen;
        (void)UpdateTurnSign(moveDir);
        strafeReference = *reference;
        return;
    }
    // The focus went back to the old quadrant mid-blend: the pair swaps and the sign flips, so the
    // facing returns the way it came.
    if (IsPlain(chosen) && SameFamily(chosen, prevStrafeDir) && !SameFamily(strafeDir, prevStrafeDir)) {
        if (IsStart(prevStrafeDir)) chosen = StartVariantOf(chosen);
        prevStrafeDir = strafeDir;
        strafeDir = chosen;
        strafeReference = *reference;
        strafeTurnSign = -strafeTurnSign;
        return;
    }
    if (strafeSticky != 0) {
        prevStrafeDir = strafeDir;
        strafeDir = chosen;
        *out = RotateForKind(moveDir, chosen);
    }
}

} // namespace ms
