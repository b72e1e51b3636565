/*
 * Works out the numbered animation drivers of each unit from its frame record, pose and tuning.
 * The pass makes three sweeps over the batch: headings and local move input, then pose copies from
 * sync leaders to their partners, then the driver update. Within the update the order counts,
 * since some steps read slots set earlier in the same call, while the smoothed ones start from the
 * value their slot held before. The turn override flag is settled last, so a change to it takes
 * effect in the next update.
 */
#include "gameobjects/creatures/soldier/creature_anim_drivers.h"

#include "core/math/geometry.h"
#include "core/math/scalar.h"

#include <cmath>

namespace {

constexpr float kDrvPi = 3.14159265358979f;
constexpr float kDrvDegrees = 57.295776f;
constexpr float kDrvTiny = 1.17549435e-38f; // lengths below the smallest normal float count as 0

struct DrvV3 {
    float x, y, z;
};

DrvV3 DrvRow(const AnimDriverFrame& f, int i) { return {f.world[i][0], f.world[i][1], f.world[i][2]}; }
DrvV3 DrvLoad(const float* p) { return {p[0], p[1], p[2]}; }
float DrvDot(DrvV3 a, DrvV3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DrvV3 DrvSub(DrvV3 a, DrvV3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DrvV3 DrvScale(DrvV3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Normalised, or the fallback when too short.
DrvV3 DrvNormalise(DrvV3 v, DrvV3 fallback) {
    const float lengthSquared = DrvDot(v, v);
    // The limit applies to the squared length, so vectors shorter than about 1e-19 take the
    // fallback. Written as a negated test, it sends NaN there as well.
    if (!(lengthSquared > kDrvTiny)) return fallback;
    return DrvScale(v, 1.0f / std::sqrt(lengthSquared));
}

float DrvClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Rounding can push the dot product of two unit vectors slightly past 1, where acos would return
// NaN; the clamp prevents that.
float DrvAcos(float v) { return std::acos(DrvClamp(v, -1.0f, 1.0f)); }
float DrvAsin(float v) { return std::asin(DrvClamp(v, -1.0f, 1.0f)); }

// The quadrant-folded angle: 0 straight ahead or behind, +-1 to the sides.
float DrvFold(float theta) {
    // w is the nearest whole number of half turns. 45 degrees has w = 0 and gives 0.5; 135 degrees
    // has w = 1, leaves -45, and the negative factor makes it 0.5 again; -135 gives -0.5.
    const float w = std::floor(theta / kDrvPi + 0.5f);
    return (theta - w * kDrvPi) * (w == 0.0f ? 2.0f / kDrvPi : -2.0f / kDrvPi);
}

float DrvWrapPi(float d) {
    // Brings an angle into -pi up to pi. 270 degrees becomes 450 after the shift, 90 after the
    // whole turn is taken off, and -90 at the end. floor, unlike truncation, also handles negative
    // angles.
    d += kDrvPi;
    d -= std::floor(d / (2.0f * kDrvPi)) * 2.0f * kDrvPi;
    return d - kDrvPi;
}

void DrvSmoothed(AnimDriverSlots* s, int32_t index, float target, float a, float dt) {
    AnimDriver_SetScalar(s, index, AnimDriver_Smooth(AnimDriver_Get(*s, index), target, a, dt));
}

// The damp factors of the creature's responsiveness values, each worked out once a frame.
struct DrvDamp {
    const AnimDriverTuning& tuning;
    float dt;
    float k[11];
    bool known[11] = {};
    float operator()(int32_t index) {
        // Indexes 21 to 31 map to entries 0 to 10. There is no range check, so callers must stay
        // within them. k holds nothing usable until the known flag of its entry is set.
        const int32_t i = index - 21;
        if (!known[i]) {
            k[i] = Math_DampFactor(tuning.responsiveness[i], dt);
            known[i] = true;
        }
        return k[i];
    }
};

void DrvSmoothedK(AnimDriverSlots* s, int32_t index, float target, float k) {
    // Moves the slot by the fraction k of the remaining distance: 0 keeps the old value, 1 lands
    // on the target.
    const float old = AnimDriver_Get(*s, index);
    AnimDriver_SetScalar(s, index, old + (target - old) * k);
}

// Maps 0 to -1 and 255 to 1. No byte gives exactly 0: 127 and 128 land about 0.004 to either side.
float DrvPadSigned(uint8_t p) { return float(p) * (2.0f / 255.0f) - 1.0f; }
float DrvPadSignedInverted(uint8_t p) { return 1.0f - float(p) * (2.0f / 255.0f); }

DrvV3 DrvForward(const AnimDriverFrame& f) {
    // Forward is the negated third row, flattened to the ground. A creature facing straight up or
    // down gets the X axis.
    const DrvV3 z = DrvRow(f, 2);
    return DrvNormalise({-z.x, 0.0f, -z.z}, {1.0f, 0.0f, 0.0f});
}

} // namespace

// Sets second to the same value, so a step that needs a different second has to write it after
// this call. value[1] to value[3] keep what they held.
void AnimDriver_SetScalar(AnimDriverSlots* slots, int32_t index, float value) {
    AnimDriverSlot& slot = slots->slot[index];
    slot.value[0] = value;
    slot.second = value;
    slot.kind = kAnimDriverScalar;
}

// Leaves second as it was, unlike the scalar form.
void AnimDriver_SetVector(AnimDriverSlots* slots, int32_t index, float x, float y, float z, float w) {
    AnimDriverSlot& slot = slots->slot[index];
    slot.value[0] = x;
    slot.value[1] = y;
    slot.value[2] = z;
    slot.value[3] = w;
    slot.kind = kAnimDriverVector;
}

float AnimDriver_Smooth(float old, float target, float a, float dt) {
    return old + (target - old) * Math_DampFactor(a, dt);
}

// Gives a signed angle in radians. The locomotion direction, when set, wins over the camera and is
// used as given; with neither the result is 0.
float SoldierAnimDrivers_YawToViewDirection(const AnimDriverFrame& f) {
    DrvV3 reference;
    if (f.locomotionDirected) {
        reference = DrvLoad(f.locomotionDirection);
    } else {
        if (!f.hasCamera) return 0.0f;
        reference = DrvNormalise({f.cameraView[0], 0.0f, f.cameraView[2]}, {0.0f, 0.0f, 1.0f});
    }
    const DrvV3 z = DrvRow(f, 2);
    const float angle = DrvAcos(DrvDot(z, reference));
    // acos tells how far but not to which side, so the sign comes from the creature's first row.
    return DrvDot(reference, DrvRow(f, 0)) < 0.0f ? -angle : angle;
}

void SoldierAnimDrivers_ShapeStickInput(AnimDriverSlots* slots, SoldierDriverPose* pose, const AnimDriverTuning& t,
                                        float dt0, float* x, float* z, float previous) {
    const float theta = -std::atan2(*x, *z);
    const float r = std::sqrt(*x * *x + *z * *z);
    // The previous direction is still in slot 104 at this point, so the caller must shape the
    // input before it stores the new one.
    const float previousZ = AnimDriver_Get(*slots, 104);
    const float phi = -std::atan2(previous, previousZ);
    const float u = pose->animValues[8];
    const float w = pose->animValues[15];
    // zones: 0 = 1252, 1 = 1256, 2 = 1260, 3 = 1264, 4 = 1268, 5 = 1272.
    const float first = u < 1.0f ? (w <= 0.0f ? t.zones[2] : t.zones[5]) : t.zones[0];
    const float second = u < 1.0f ? t.zones[3] : (w <= 0.0f ? t.zones[1] : t.zones[4]);
    // Each zone lies between its tuned angle and 90 or -90 degrees, and the min and max let that
    // angle fall on either side: 60 gives 60 to 90, 120 gives 90 to 120.
    const float zoneLo[2] = {std::fmin(first, 90.0f), std::fmin(second, -90.0f)};
    const float zoneHi[2] = {std::fmax(first, 90.0f), std::fmax(second, -90.0f)};
    const float value10 = pose->animValues[10];
    if ((pose->poseFlags & kPoseFlagTurnOverride) == 0) {
        AnimDriver_SetScalar(slots, 118, phi);
        // Slot 17 takes just the end values. While value10 is in between, the slot keeps the last
        // end it was given.
        if (value10 == 0.0f || value10 == 1.0f) AnimDriver_SetScalar(slots, 17, value10);
    }
    const float unshapedX = *x;
    const float unshapedZ = *z;
    if ((pose->poseFlags & kPoseFlagShapingBlend) == 0) {
        for (int zone = 0; zone < 2; ++zone) {
            const float lo = zoneLo[zone] * (kDrvPi / 180.0f);
            const float hi = zoneHi[zone] * (kDrvPi / 180.0f);
            const bool inside = theta > lo && theta < hi;
            // Inside a zone the stick is turned fully sideways but keeps its length. With a zone
            // from 60 to 90 degrees, an angle of 70 at length 1 becomes x = -1, z = 0.
            if (inside) {
                *x = zone == 0 ? -r : r;
                *z = 0.0f;
            }
            // Stands before the break and outside the inside test, so a value10 between 0 and 1
            // starts the blend even when the stick is in neither zone.
            if (value10 > 0.0f && value10 < 1.0f) pose->poseFlags |= kPoseFlagShapingBlend;
            if (inside) break;
        }
        // With no blend running, the snapped or untouched input is final. Otherwise the same call
        // goes on to the blend below.
        if ((pose->poseFlags & kPoseFlagShapingBlend) == 0) return;
    }
    const float thetaNow = -std::atan2(*x, *z);
    // The wrap picks the shorter way round: from 170 to -170 degrees d is 20, not -340. The input
    // then covers 1 - k of it, starting from the previous direction.
    const float d = DrvWrapPi(thetaNow - phi);
    const float k = Math_DampRemainder(0.65f, dt0);
    const float angle = DrvWrapPi(phi + d * (1.0f - k));
    // Back in the input's own sign convention (theta = -atan2(x, z)).
    *x = -r * std::sin(angle);
    *z = r * std::cos(angle);
    const float dx = *x - unshapedX;
    const float dz = *z - unshapedZ;
    // The blend ends once its result is within 0.01 of the input as it came in. Until then the
    // flag stays set and the zones are not tested.
    if (dx * dx + dz * dz <= 0.01f * 0.01f) pose->poseFlags &= uint8_t(~kPoseFlagShapingBlend);
}

void SoldierAnimDrivers_UpdateInputDrivers(AnimDriverSlots* s, SoldierDriverPose* pose, const AnimDriverTuning& t,
                                           const AnimDriverFrame& f, float x, float z) {
    const float s1 = DrvPadSigned(f.pad22);
    const float s2 = DrvPadSignedInverted(f.pad23);
    const float mPad = std::sqrt(s1 * s1 + s2 * s2);
    // The first matching test wins, so the two thresholds have to be in rising order. The chosen
    // value sets the smoothing of slots 122 and 123 at the end.
    const float r = mPad <= t.stickThresholds[0]   ? t.stickResponsiveness[0]
                    : mPad <= t.stickThresholds[1] ? t.stickResponsiveness[1]
                                                   : t.stickResponsiveness[2];
    const float scale = f.uniformScale;
    // A cap of 0 means there is none and leaves the value alone. Any other cap replaces it,
    // limited to between 0 and the scale.
    if (f.speedCap != 0.0f) pose->animValues[1] = DrvClamp(f.speedCap, 0.0f, scale);
    // Both old components are read before slots 103 and 104 are overwritten, as the shaping and
    // the turn smoothing below start from them.
    const float previousX = AnimDriver_Get(*s, 103);
    const float previousZ = AnimDriver_Get(*s, 104);
    if (t.stickShaping) SoldierAnimDrivers_ShapeStickInput(s, pose, t, f.dt0, &x, &z, previousX);
    AnimDriver_SetScalar(s, 103, x);
    AnimDriver_SetScalar(s, 104, z);
    const float m = std::sqrt(x * x + z * z);
    const float theta = std::atan2(x, z);
    const float q = DrvFold(theta);
    AnimDriver_SetScalar(s, 7, q);
    const bool held = (pose->poseFlags & kPoseFlagTurnOverride) != 0;
    // With the turn override on, k is 1 and the smoothed direction jumps straight to the input.
    const float k = held ? 1.0f : Math_DampFactor(0.2f, f.dt);
    // This value lasts just until beta is stored in the same slot below. It matters while
    // blendTimer runs, when it is the centre of beta's limits.
    AnimDriver_SetScalar(s, 109, AnimDriver_Get(*s, 109) + (q - AnimDriver_Get(*s, 109)) * k);
    const float oldAngle = std::atan2(previousX, previousZ);
    // Just the direction is smoothed, along the shorter arc. The length m is this frame's, so
    // slots 101 and 102 follow a released stick at once.
    const float angle = oldAngle + DrvWrapPi(theta - oldAngle) * k;
    AnimDriver_SetScalar(s, 101, m * std::sin(angle));
    AnimDriver_SetScalar(s, 102, m * std::cos(angle));

    // The direction against the facing.
    const DrvV3 forward = DrvForward(f);
    DrvV3 d;
    // With bit 0x4 set, the stick is turned into world space by the creature's rows; z is
    // subtracted because forward is minus the third row. Otherwise the horizontal velocity gives
    // the direction.
    if ((f.moveStateFlags & 0x4) != 0) {
        const DrvV3 rx = DrvRow(f, 0), rz = DrvRow(f, 2);
        d = {rx.x * x - rz.x * z, 0.0f, rx.z * x - rz.z * z};
    } else {
        d = {f.velocity[0], 0.0f, f.velocity[2]};
    }
    // The limit is on the square, so a vector of length 0.1 or less counts as no direction.
    // Forward then stands in and both angles come out as 0.
    if (d.x * d.x + d.z * d.z <= 0.01f) d = forward;
    d = DrvNormalise({d.x, 0.0f, d.z}, forward);
    float alpha = DrvAcos(DrvDot(d, forward));
    // Angles past the side fold back: 135 degrees counts as 45 and gives 0.5, so ahead and behind
    // both read 0.
    float beta = (alpha > kDrvPi * 0.5f ? kDrvPi - alpha : alpha) * (2.0f / kDrvPi);
    if (DrvDot(d, DrvRow(f, 0)) < 0.0f) {
        alpha = -alpha;
        beta = -beta;
    }
    float alphaDegrees = alpha * kDrvDegrees;
    // While the timer runs, both values may move just a limited step from the ones in their slots.
    // With dt0 = 0.02 that is 5 degrees for alpha and 0.028 for beta.
    if (s->blendTimer > 0.0f) {
        const float a0 = AnimDriver_Get(*s, 68);
        const float b0 = AnimDriver_Get(*s, 109);
        alphaDegrees = DrvClamp(alphaDegrees, a0 - 250.0f * f.dt0, a0 + 250.0f * f.dt0);
        beta = DrvClamp(beta, b0 - 1.4f * f.dt0, b0 + 1.4f * f.dt0);
    }
    AnimDriver_SetScalar(s, 68, alphaDegrees);
    AnimDriver_SetScalar(s, 109, beta);
    // The timer is not stopped at 0; the test above treats a negative value as run out.
    s->blendTimer -= f.dt0;

    // Clamped again because the value may not have come from the cap above. This keeps slot 53
    // between 0 and 1 for a positive scale, and a scale of 0 gives 0.
    pose->animValues[1] = DrvClamp(pose->animValues[1], 0.0f, scale);
    AnimDriver_SetScalar(s, 53, scale != 0.0f ? pose->animValues[1] / scale : 0.0f);
    const float stickK = Math_DampFactor(r, f.dt);
    DrvSmoothedK(s, 122, s1, stickK);
    DrvSmoothedK(s, 123, s2, stickK);
}

void SoldierAnimDrivers_UpdateTurnOverride(SoldierDriverPose* pose, const AnimDriverTuning& t,
                                           const AnimDriverFrame& f) {
    // A set flag is dropped once the special motion state is over, unless a player's creature is
    // told to keep it. The return keeps the test below from raising it again in the same call.
    if ((pose->poseFlags & kPoseFlagTurnOverride) != 0 && !f.motionSpecialState) {
        if (f.playerDriven && f.keepTurnOverride) return;
        pose->animValues[15] = t.defaultLean;
        pose->poseFlags &= uint8_t(~kPoseFlagTurnOverride);
        return;
    }
    // Bit 0 of the player's flags raises the override, but just while animValues[1] is above 0.
    if (f.playerDriven && (f.playerFlagWord & 1u) != 0 && pose->animValues[1] > 0.0f)
        pose->poseFlags |= kPoseFlagTurnOverride;
}

void SoldierAnimDrivers_Update(AnimDriverSlots* s, SoldierDriverPose* pose, const AnimDriverTuning& t,
                               const AnimDriverFrame& f) {
    const float dt = f.dt;
    DrvDamp damp{t, dt, {}};
    // v points into the live pose and is not a copy. Steps that read it after the input drivers
    // have run would see their change to animValues[1].
    const float* v = pose->animValues;
    // 1
    AnimDriver_SetScalar(s, 31, t.driver31Divisor > 0.0001f ? pose->driver31Value / t.driver31Divisor : 0.0f);
    // 3, 4
    AnimDriver_SetScalar(s, 49, v[0]);
    AnimDriver_SetScalar(s, 110, v[4]);
    AnimDriver_SetScalar(s, 105, v[5]);
    AnimDriver_SetScalar(s, 77, v[6]);
    AnimDriver_SetScalar(s, 119, v[7]);
    AnimDriver_SetScalar(s, 117, v[8]);
    AnimDriver_SetScalar(s, 23, SoldierAnimDrivers_YawToViewDirection(f) * (360.0f / (2.0f * kDrvPi)));
    AnimDriver_SetScalar(s, 69, v[2]);
    // 5: the driver keeps the look vector from before the refresh.
    if (f.hasCamera) {
        const float* look = pose->lookVector;
        if (f.locomotionDirected)
            AnimDriver_SetVector(s, 24, f.locomotionDirection[0], f.locomotionDirection[1], f.locomotionDirection[2],
                                 0.0f);
        else
            AnimDriver_SetVector(s, 24, look[0], look[1], look[2], look[3]);
        // The camera view replaces the look vector after slot 24 has been set, so that driver runs
        // one update behind the camera. A look vector pointing almost straight up or down is not
        // replaced.
        if (std::fabs(look[1]) < 0.9999999f) {
            pose->lookVector[0] = f.cameraView[0];
            pose->lookVector[1] = f.cameraView[1];
            pose->lookVector[2] = f.cameraView[2];
            pose->lookVector[3] = 0.0f;
        }
    }
    // 6
    AnimDriver_SetScalar(s, 29, f.healthMaximum != 0.0f ? f.healthCurrent / f.healthMaximum : 0.0f);
    // 7
    const DrvV3 forward = DrvForward(f);
    const DrvV3 axisX = DrvRow(f, 0);
    // In other modes slots 30 and 35 keep their last values. The minus sign makes a slope that
    // rises ahead positive: a normal with -0.5 along forward gives 30 degrees.
    if (f.collisionMode == 1 || f.collisionMode == 2) {
        const DrvV3 normal = DrvLoad(f.contactNormal);
        DrvSmoothedK(s, 30, DrvAsin(DrvDot(normal, forward)) * -kDrvDegrees, damp(23));
        const DrvV3 x = DrvNormalise(axisX, {1.0f, 0.0f, 0.0f});
        DrvSmoothedK(s, 35, DrvAsin(DrvDot(normal, x)) * -kDrvDegrees, damp(24));
    }
    // 8
    const DrvV3 velocity = DrvLoad(f.velocity);
    DrvSmoothedK(s, 48, std::sqrt(DrvDot(velocity, velocity)), damp(22));
    // Must follow the smoothing, which writes the speed into second as well.
    s->slot[48].second = f.uniformScale;
    // 9: the velocity in the creature's frame (orthonormal rows scaled uniformly).
    // The velocity along the creature's normalised axes, then in units of its scale.
    const DrvV3 rows[3] = {DrvRow(f, 0), DrvRow(f, 1), DrvRow(f, 2)};
    const float scale = f.uniformScale != 0.0f ? f.uniformScale : 1.0f;
    const DrvV3 axes[3] = {DrvNormalise(rows[0], {1.0f, 0.0f, 0.0f}), DrvNormalise(rows[1], {0.0f, 1.0f, 0.0f}),
                           DrvNormalise(rows[2], {0.0f, 0.0f, 1.0f})};
    float local[3];
    // At scale 2, a velocity of 4 along an axis reads as 2.
    for (int i = 0; i < 3; ++i) local[i] = DrvDot(velocity, axes[i]) / scale;
    const DrvV3 moveDir = DrvLoad(f.moveDirection);
    // The axes are taken in X, Y, Z order, but the slots for them are 27, 28 and 26.
    const int32_t axisDriver[3] = {27, 28, 26};
    for (int i = 0; i < 3; ++i) {
        const float desired = f.moveSpeed * DrvDot(axes[i], moveDir);
        // 0.5 means the creature moves as asked. Moving at 1 with nothing asked gives 1, and
        // standing still with 1 asked gives 0; the result is not clamped.
        const float value = (local[i] + 1.0f - desired) * 0.5f;
        DrvSmoothedK(s, axisDriver[i], value, damp(21));
        s->slot[axisDriver[i]].second = 1.0f;
    }
    // 10
    const DrvV3 n = DrvNormalise({local[0], local[1], local[2]}, {0.0f, 0.0f, 1.0f});
    // Ahead is minus Z, so moving straight ahead gives acos(1) = 0. Without velocity the fallback
    // points along plus Z and the slot reads 180.
    const float signedAngle = DrvAcos(-n.z) * kDrvDegrees;
    AnimDriver_SetScalar(s, 41, n.x >= 0.0f ? signedAngle : -signedAngle);
    // 11
    const DrvV3 aim = DrvLoad(f.aimPoint);
    const DrvV3 target = DrvLoad(f.targetPoint);
    float distance = 0.0f;
    if (f.hasTarget) {
        const DrvV3 up = axes[1];
        DrvV3 d = DrvSub(target, aim);
        // Takes out the part along the creature's up axis, so a target straight above counts as
        // distance 0. Without a target the slot eases towards 0.
        d = DrvSub(d, DrvScale(up, DrvDot(d, up)));
        distance = std::sqrt(DrvDot(d, d));
    }
    DrvSmoothed(s, 82, distance, 0.15f, dt);
    // 12
    if (!f.playerDriven) {
        const float* m = f.useAltMoveDirection ? f.moveDirectionAlt : f.moveDirection;
        float angle = 0.0f;
        if (!(m[3] < 0.0001f)) {
            const DrvV3 d = DrvLoad(m);
            angle = DrvAcos(DrvDot(d, forward)) * kDrvDegrees;
            // The sign is the reverse of the one in slots 41 and 68: a direction on the plus X
            // side is negative here.
            if (DrvDot(d, axisX) >= 0.0f) angle = -angle;
        }
        AnimDriver_SetScalar(s, 11, angle);
        DrvSmoothedK(s, 12, angle, damp(27));
    }
    // 13, 14
    float yaw = 0.0f;
    // Slot 30 was refreshed in step 7, so that step has to come first. A target replaces this
    // slope with its own pitch.
    float pitch = f.collisionMode == 1 || f.collisionMode == 2 ? AnimDriver_Get(*s, 30) : 0.0f;
    if (f.hasTarget) {
        const DrvV3 d = DrvSub(target, aim);
        yaw = Vec_YawBetween(Vec4_Set(forward.x, 0.0f, forward.z, 0.0f), Vec4_Set(d.x, 0.0f, d.z, 0.0f)) *
              kDrvDegrees;
        const DrvV3 up = axes[1];
        // A target at the aim point normalises to zero, which makes the pitch 0.
        pitch = DrvAsin(DrvDot(DrvNormalise(d, {0.0f, 0.0f, 0.0f}), up)) * kDrvDegrees;
    }
    DrvSmoothedK(s, 15, yaw, damp(26));
    AnimDriver_SetScalar(s, 16, pitch);
    // 15
    AnimDriver_SetScalar(s, 51, v[10]);
    AnimDriver_SetScalar(s, 52, v[11]);
    AnimDriver_SetScalar(s, 32, 0.5f);
    AnimDriver_SetScalar(s, 36, f.uniformScale);
    AnimDriver_SetScalar(s, 93, v[12]);
    AnimDriver_SetScalar(s, 91, v[12]);
    AnimDriver_SetScalar(s, 94, v[13]);
    AnimDriver_SetScalar(s, 92, v[13]);
    // 16
    const float h0 = f.heading[0], h1 = f.heading[1];
    DrvSmoothedK(s, 1, h0, damp(29));
    DrvSmoothedK(s, 2, h1, damp(29));
    // The angle comes from the two smoothed components, so it has to follow them. Smoothing the
    // angle itself would jump where it wraps at half a turn.
    AnimDriver_SetScalar(s, 0, DrvFold(std::atan2(AnimDriver_Get(*s, 1), AnimDriver_Get(*s, 2))));
    AnimDriver_SetScalar(s, 3, h0);
    AnimDriver_SetScalar(s, 4, h1);
    // 17: the event of this or the previous frame.
    if (s->eventStamp != 0 && f.frameNumber - s->eventStamp <= 1u) {
        AnimDriver_SetScalar(s, 88, s->eventValues[0]);
        AnimDriver_SetScalar(s, 89, s->eventValues[1]);
        AnimDriver_SetScalar(s, 90, s->eventValues[2]);
    }
    // 18, 19, 20
    AnimDriver_SetScalar(s, 112, float(f.layer + 1));
    AnimDriver_SetScalar(s, 127, float(f.pad22) / 255.0f);
    AnimDriver_SetScalar(s, 128, float(f.pad23) / 255.0f);
    AnimDriver_SetScalar(s, 124, DrvPadSigned(f.pad22));
    AnimDriver_SetScalar(s, 125, DrvPadSignedInverted(f.pad23));
    AnimDriver_SetScalar(s, 78, f.globalInputs[0]);
    AnimDriver_SetScalar(s, 80, f.globalInputs[1]);
    AnimDriver_SetScalar(s, 72, f.globalInputs[2]);
    AnimDriver_SetScalar(s, 75, f.globalInputs[3]);
    // 21, 23, 24
    DrvSmoothedK(s, 73, h0, damp(30));
    DrvSmoothedK(s, 76, h1, damp(30));
    const float uLengthSquared = h0 * h0 + h1 * h1;
    // Without move input the factor is 0, so slots 107 and 108 ease to 0 and nothing is divided by
    // 0.
    const float uScale = uLengthSquared > 1e-30f ? 1.0f / std::sqrt(uLengthSquared) : 0.0f;
    DrvSmoothedK(s, 107, h0 * uScale, damp(30));
    DrvSmoothedK(s, 108, h1 * uScale, damp(30));
    // 25, 26
    DrvSmoothedK(s, 79, DrvPadSigned(f.pad22), damp(31));
    DrvSmoothedK(s, 81, DrvPadSignedInverted(f.pad23), damp(31));
    AnimDriver_SetScalar(s, 65, f.moveSpeed);
    DrvSmoothedK(s, 70, f.moveSpeed, damp(30));
    // 27, 28, 29
    SoldierAnimDrivers_UpdateInputDrivers(s, pose, t, f, h0, h1);
    AnimDriver_SetScalar(s, 135, f.probeValue);
    AnimDriver_SetScalar(s, 136, f.probeDistance);
    const float* th = f.probeThresholds;
    // Two ramps meet at th[1]. With thresholds 1, 2 and 4 and probeA at 3, slot 99 is full at 1
    // and slot 98 is at 0.5. Equal thresholds give 0.
    AnimDriver_SetScalar(s, 99, th[1] != th[0] ? DrvClamp((f.probeA - th[0]) / (th[1] - th[0]), 0.0f, 1.0f) : 0.0f);
    AnimDriver_SetScalar(s, 98, th[2] != th[1] ? DrvClamp((f.probeA - th[1]) / (th[2] - th[1]), 0.0f, 1.0f) : 0.0f);
    const float c = f.probeRange;
    // Comes down to probeB / c, clamped: a range of 4 with probeB at 2 gives 6 * 2 / 8 - 1 = 0.5.
    AnimDriver_SetScalar(s, 100, c != 0.0f ? DrvClamp((c + f.probeB) * 2.0f / (2.0f * c) - 1.0f, -1.0f, 1.0f) : 0.0f);
    // 31: the camera's view against the creature's axes.
    if (f.hasCamera) {
        const DrvV3 view = DrvNormalise({-f.cameraView[0], -f.cameraView[1], -f.cameraView[2]}, {0.0f, 0.0f, -1.0f});
        const DrvV3 up = axes[1];
        const DrvV3 right = axes[0];
        const DrvV3 facing = axes[2];
        // The view is flattened against the creature's up axis. Looking straight along that axis
        // leaves nothing, so facing stands in and the yaw target is 0.
        const DrvV3 flat = DrvNormalise(DrvSub(view, DrvScale(up, DrvDot(view, up))), facing);
        const float yawToView = DrvAcos(DrvDot(facing, flat)) * kDrvDegrees;
        DrvSmoothedK(s, 9, DrvDot(view, right) >= 0.0f ? yawToView : -yawToView, damp(28));
        DrvSmoothedK(s, 10, DrvAsin(DrvDot(view, up)) * kDrvDegrees, damp(28));
    }
    // 32, 33, 34, 35
    AnimDriver_SetScalar(s, 96, f.specialCombatState ? 1.0f : 0.0f);
    AnimDriver_SetScalar(s, 97, 0.0f);
    AnimDriver_SetVector(s, 67, f.moveDirection[0], f.moveDirection[1], f.moveDirection[2], f.moveDirection[3]);
    float localMove[3];
    for (int i = 0; i < 3; ++i) {
        const float lengthSquared = DrvDot(rows[i], rows[i]);
        // Dividing by the squared row length gives the move in the creature's own scaled units: at
        // scale 2, a unit move along a row reads 0.5.
        localMove[i] = lengthSquared > kDrvTiny ? DrvDot(moveDir, rows[i]) / lengthSquared : 0.0f;
    }
    AnimDriver_SetVector(s, 66, localMove[0], localMove[1], localMove[2], f.moveDirection[3]);
    AnimDriver_SetVector(s, 116, -7.429f, 0.0f, 3.85f, 1.0f);
    AnimDriver_SetScalar(s, 115, -2.35659f);
    AnimDriver_SetScalar(s, 106, f.locomotionValues[0]);
    AnimDriver_SetScalar(s, 133, f.locomotionValues[1]);
    // 37, 38
    if (f.hasTarget) {
        const DrvV3 d = DrvNormalise({target.x - aim.x, 0.0f, target.z - aim.z}, {0.0f, 0.0f, 0.0f});
        AnimDriver_SetVector(s, 143, d.x, d.y, d.z, 0.0f);
    }
    SoldierAnimDrivers_UpdateTurnOverride(pose, t, f);
}

// The sweeps must stay separate. Were they merged, a partner placed before its leader would be
// updated with its own old pose, and one placed after it with a pose the leader's update had
// already changed.
void Soldiers_AnimationDriverPass(AnimDriverUnit* units, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        AnimDriverUnit& unit = units[i];
        // A unit whose time stands still, or whose step is NaN, keeps its heading. One without a
        // heading block keeps the heading values its frame record came with.
        if (!(unit.frame->dt > 0.0f) || unit.heading == nullptr) continue;
        // The heading is updated first because the local move input is measured against it. The
        // result goes into the frame record, where the last sweep reads it.
        CreatureHeading_Update(unit.heading, *unit.headingFrame, *unit.headingTuning);
        float lengthSquared = 0.0f;
        CreatureHeading_LocalMoveInput(*unit.heading, unit.headingFrame->moveInput, &unit.frame->heading[0],
                                       &unit.frame->heading[1], &lengthSquared);
        unit.frame->heading[2] = lengthSquared;
    }
    for (int32_t i = 0; i < count; ++i) {
        const AnimDriverUnit& leader = units[i];
        if (!leader.leadsSync) continue;
        for (int32_t partner : leader.partners) {
            // Partners are indexes into this batch, so they can't name a soldier of another one.
            // Values outside it, and the leader itself, are passed over.
            if (partner < 0 || partner >= count || partner == i) continue;
            SoldierDriverPose* to = units[partner].pose;
            const SoldierDriverPose& from = *leader.pose;
            for (int32_t k = 0; k < kSoldierPoseValues; ++k) to->animValues[k] = from.animValues[k];
            for (int32_t k = 0; k < 3; ++k) to->poseBytes[k] = from.poseBytes[k];
            for (int32_t k = 0; k < 4; ++k) {
                to->lookVector[k] = from.lookVector[k];
                to->lookVector2[k] = from.lookVector2[k];
            }
            // driver31Value is not copied, so slot 31 of a partner still follows its own value.
            to->poseFlags = from.poseFlags;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        AnimDriverUnit& unit = units[i];
        // The heading is not tested here, so a unit without a heading block still has its drivers
        // updated.
        if (unit.frame->dt > 0.0f) SoldierAnimDrivers_Update(unit.slots, unit.pose, *unit.tuning, *unit.frame);
    }
}
