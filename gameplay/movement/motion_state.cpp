/*
 * Works out the velocity a creature would take this frame before anything blocks it, along with
 * the collision mask, shape offset, surface bits and air state of its frame record.
 * MotionState_SetPose must come first, because the direction conversions read the matrices it
 * builds. MotionState_ComputeFreeVelocity then takes the world velocity relative to the platform
 * into the creature's frame, adds the pad, animation, push, gravity, float and impulse terms
 * there, and goes back to world space for the direction limit. The shape channels and the air
 * state carry their history from one call to the next.
 */
#include "gameplay/movement/motion_state.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kStickGroundDistance = 0.15f;
constexpr float kFloatRayLength = 10.0f;

Vec4 WithY(Vec4 v, float y) {
    return Vec4_Set(Vec4_GetX(v), y, Vec4_GetZ(v), Vec4_GetW(v));
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// Leaves ownJoint, blockA and blockB as they are, so a caller that needs those cleared has to do
// it.
void MotionRequestHeader_Reset(MotionRequestHeader* h) {
    h->reference = Mat44_Identity();
    h->sideHysteresis = 0.0f;
    h->sideRangeLimit = 0.0f;
    h->impulseVelocity = Vec4_Zero();
    h->impulseTime = 0.0f;
    h->attachParent = nullptr;
    h->parentJoint = -1;
    h->attachFlags = 0;
    h->moveTarget = Vec4_Zero();
    h->moveTimeLeft = 0.0f;
    h->turnTargetYaw = 0.0f;
    h->turnTimeLeft = 0.0f;
    h->push = Vec4_Zero();
    h->pushTimeLeft = 0.0f;
    h->pushTotal = 0.0f;
    h->value = 9;
    h->mode = 0;
    h->modeRequest = 0;
    // The upper four bits survive: 0xF5 loses 0x01 and 0x04, gains 0x02 and 0x08, and ends as
    // 0xFA.
    h->flags = static_cast<uint8_t>((h->flags & ~(kMotionFlagVerticalOnly | kMotionFlagKeepVerticalAnim)) |
                                    kMotionFlagEnabled | kMotionFlagRegistered);
}

void MotionState_SetPose(MotionState* s, Vec4 position, float yaw) {
    s->position = Vec4_WithW(position, 1.0f);
    s->yaw = yaw;
    s->transform = MotionYaw_Rotation(yaw, position);
    // A yaw rotation's inverse is its transpose; the translation goes back through it.
    const Mat44 r = MotionYaw_Rotation(-yaw, Vec4_Zero());
    // Row 3 of the inverse has to be the negated position expressed in the rotated axes, since a
    // point is rotated before the translation row is added.
    const Vec4 t = Mat44_Transform(Vec4_WithW(Vec4_Neg(position), 0.0f), r);
    s->inverse = Mat44_FromRows(Mat44_Row(r, 0), Mat44_Row(r, 1), Mat44_Row(r, 2), Vec4_WithW(t, 1.0f));
}

Vec4 MotionState_ToLocal(const MotionState& s, Vec4 world) {
    // With w at zero the translation row adds nothing, so only the rotation acts. A point needs
    // the creature's position subtracted first.
    return Mat44_Transform(Vec4_WithW(world, 0.0f), s.inverse);
}

Vec4 MotionState_ToWorld(const MotionState& s, Vec4 local) {
    return Mat44_Transform(Vec4_WithW(local, 0.0f), s.transform);
}

uint32_t MotionLayers_Mask(const MotionRuntimeParams& p) {
    // 28 is 4 + 8 + 16, so each subtraction below removes bits that are certainly present and
    // cannot borrow from others. With all seven values set the sum is 67646, or 0x1083E, the same
    // bits MotionLayers_Apply may change.
    uint32_t mask = 28;
    if (!p.collidesWith[3]) mask -= 12;
    if (!p.collidesWith[4]) mask -= 16;
    // Bit 2 needs both values; either one alone leaves it clear.
    if (p.collidesWith[0] && p.collidesWith[2]) mask += 2;
    if (p.collidesWith[1]) mask += 32;
    if (p.collidesWith[5]) mask += 2048;
    if (p.collidesWith[6]) mask += 65536;
    return mask;
}

bool MotionLayers_Apply(uint32_t* filter, uint32_t definitionFilter, uint32_t shapeFlags, uint32_t mask) {
    if ((shapeFlags & 0x300u) != 0) return false;
    // Only bits the definition itself has can change. With a definition of 0x1C, a filter of 0x11C
    // and a mask of 0x10, bit 0x100 is kept and the result is 0x110.
    const uint32_t owned = definitionFilter & 0x1083Eu;
    const uint32_t value = (*filter & ~owned) | (mask & owned);
    if (value == *filter) return false;
    *filter = value;
    return true;
}

float ShapeChannel::Value() const {
    // A duration of zero means the blend is over, which also avoids the division. From 1 to 3 with
    // a quarter of the time elapsed gives 0.75 * 1 + 0.25 * 3 = 1.5.
    const float t = duration > 0.0f ? Clamp(elapsed / duration, 0.0f, 1.0f) : 1.0f;
    return (1.0f - t) * from + t * to;
}

Vec4 ShapeChannelSet_Update(ShapeChannelSet* set, const MotionRuntimeParams& p, float dt,
                            MotionJointLookup lookup, const void* user) {
    const float targets[7] = {p.environmentRadius, p.shapeOffset[0], p.shapeOffset[1], p.shapeOffset[2], 0.0f,
                              p.creatureRadius,    p.attackRadius};
    // The first update starts every channel on its target with no duration, so a new shape doesn't
    // grow in from zero.
    if (set->initialised == 0) {
        for (int i = 0; i < 7; ++i) set->channels[i] = ShapeChannel{targets[i], targets[i], 0.0f, 0.0f};
        set->joint = set->previousJoint = p.shapeOffsetJoint;
        set->jointBlendTime = set->jointElapsed = 0.0f;
        set->initialised = 1;
    }
    for (int i = 0; i < 7; ++i) {
        if (i == 4) continue;
        ShapeChannel& c = set->channels[i];
        if (targets[i] != c.to) {
            // Value() must be read before the target and times are overwritten. A target that
            // changes halfway through a blend then continues from the present value instead of
            // jumping.
            c.from = c.Value();
            c.to = targets[i];
            c.elapsed = 0.0f;
            c.duration = p.blendTime;
        }
        // Time advances in the same call that starts a blend, so the first frame already moves by
        // dt.
        c.elapsed += dt;
    }
    if (p.shapeOffsetJoint != set->joint) {
        set->previousJoint = set->joint;
        set->joint = p.shapeOffsetJoint;
        set->jointElapsed = 0.0f;
        set->jointBlendTime = p.blendTime;
    }
    set->jointElapsed += dt;
    Vec4 joint = Vec4_Zero();
    if (lookup != nullptr) {
        const Vec4 now = lookup(set->joint, user);
        const float t =
            set->jointBlendTime > 0.0f ? Clamp(set->jointElapsed / set->jointBlendTime, 0.0f, 1.0f) : 1.0f;
        // The previous joint is looked up only while the blend runs; afterwards the current joint
        // alone decides.
        joint = t >= 1.0f ? now : Vec4_Lerp(lookup(set->previousJoint, user), now, Vec4_Splat(t));
    }
    return Vec4_Set(Vec4_GetX(joint) + set->channels[1].Value(), set->channels[2].Value(),
                    Vec4_GetZ(joint) + set->channels[3].Value(), 0.0f);
}

MotionSurfaceBits MotionSurface_Classify(const MotionGroundRecord& g, const MotionContact* contacts,
                                         int32_t count, bool groundVectorsSet) {
    MotionSurfaceBits b;
    b.flat = g.valid != 0 && (g.surfaceFlags & kMotionSurfaceNotFlat) == 0 &&
             Vec4_GetY(g.normal) > kMotionFlatGroundY;
    b.touching = groundVectorsSet;
    for (int32_t i = 0; i < count; ++i) {
        b.touching = b.touching || contacts[i].flags != 0;
        // For a unit normal, 0.5 is 60° from straight up. One such contact is enough, and no
        // contacts leave the bit clear.
        b.steep = b.steep || Vec4_GetY(contacts[i].normal) < 0.5f;
    }
    return b;
}

int32_t MotionContacts_Take(MotionContact* out, const MotionContact* in, int32_t count) {
    // A negative count copies nothing, and entries past the limit are dropped.
    const int32_t n = count < 0 ? 0 : (count > kMotionMaxContacts ? kMotionMaxContacts : count);
    for (int32_t i = 0; i < n; ++i) out[i] = in[i];
    return n;
}

void MotionAirState_Update(MotionAirState* s, const MotionAirInput& in) {
    // The history shifts only on a real change, so repeating a state doesn't push the older ones
    // out.
    auto set = [s](int32_t creature) {
        if (creature == s->creature) return;
        s->beforePrevious = s->previous;
        s->previous = s->creature;
        s->creature = creature;
    };
    if (s->creature == kCreatureLocoOff) {
        s->record = kMotionAirOff;
        return;
    }
    // Leaving the off state uses up one update: the record becomes falling, and ground contact is
    // first looked at on the next call.
    if (s->record == kMotionAirOff) {
        s->record = kMotionAirFalling; // the creature is no longer off
        return;
    }
    if (in.grounded) {
        s->record = kMotionAirGrounded;
        set(in.flat && in.landed ? kCreatureLocoLanded : kCreatureLocoGrounded);
        return;
    }
    s->airTime += in.dt;
    // For sticking creatures, short gaps in the ground keep the old state. With dt 0.033 the sums
    // 0.033 and 0.066 hold it, and 0.099 passes the 0.08 grace.
    if (s->airTime <= kMotionAirGrace && in.sticks) return;
    // Rising, sinking slower than 0.3 or having practically no gravity counts as airborne;
    // anything faster downward is falling.
    if (in.relativeUp >= -0.3f || std::fabs(in.gravity) <= 1.1920929e-7f) {
        set(kCreatureLocoAirborne);
        s->record = kMotionAirAirborne;
    } else {
        set(kCreatureLocoFalling);
        s->record = kMotionAirFalling;
    }
}

Vec4 Motion_PadTranslationDelta(const MotionState& s, const MotionRequestHeader& header, Vec4 current,
                                Vec4 animVelocity, float dt) {
    const MotionRuntimeParams& p = s.params;
    float c = 0.0f;
    if (p.translationFromPad != 0.0f) {
        c = Vec4_GetW(s.pad);
        if (p.forcePadInputBinary) c = c > 0.0f ? 1.0f : 0.0f;
    }
    float speed;
    // The speed source is chosen in this order: animation, then script speed, then pad magnitude.
    if (p.animSpeedFromAnim) {
        speed = Motion_Length3(animVelocity);
    } else if (s.scriptSpeed >= 0.0f && p.animSpeedFromCode) {
        speed = s.scriptSpeed;
    } else {
        // The pad's magnitude is a ratio of the capped maximum (the locomotion controller's
        // speed ratio), so the maximum it scales is capped the same way.
        const float g = Clamp(c, 0.0f, 1.0f);
        float top = Locomotion_MaxSpeedForDirection(p, current);
        if (s.speedCap >= 0.0f) top = std::min(top, s.speedCap);
        // Blends from minSpeed to the capped top. With top 6, minSpeed 2 and g 0.5 the speed is 3
        // + 1 = 4; at g 0 it is minSpeed, not zero.
        speed = top * g + (1.0f - g) * p.minSpeed;
    }
    Vec4 direction;
    if (p.lockPadInputToPrevious) {
        direction = Vec4_WithW(Motion_Normalize3(s.previousPad), 0.0f);
        // A locked direction gives no speed until lockValue exceeds 1, except during an evade.
        if (s.lockValue <= 1.0f && !p.isEvadeMove) speed = 0.0f;
    } else {
        direction = Vec4_WithW(s.pad, 0.0f);
    }
    const Vec4 wanted = MotionState_ToLocal(s, Vec4_Scale(direction, speed));
    Vec4 delta = Vec4_WithW(Vec4_Sub(wanted, current), 0.0f);
    if ((header.mode & kMotionModeVerticalPad) == 0) delta = WithY(delta, 0.0f);
    if (!s.grounded && p.limitPadMotionInAir && !p.animSpeedFromAnim) {
        delta = Vec4_Scale(delta, Locomotion_AirLimitFactor(dt));
    }
    // A change that points along the current motion uses the acceleration, one against it the
    // deceleration.
    const float rate = Motion_Dot3(delta, current) >= 0.0f ? p.acceleration : p.deceleration;
    const float length = Motion_Length3(delta);
    // A negative rate means no limit. At rate 10 and dt 0.1 the change may be 1 long, so a length
    // of 4 is scaled by 0.25.
    if (rate >= 0.0f && length > rate * dt) delta = Vec4_Scale(delta, rate * dt / length);
    return delta;
}

Vec4 Motion_AnimTranslationDelta(const MotionState& s, Vec4 current, float dt, Vec4* animVelocityOut) {
    const MotionRuntimeParams& p = s.params;
    const float k = Locomotion_RotationCompensationScale(p.rotationCompensation, s.animPhase);
    const Vec4 t = Mat44_Row(s.rootDelta, 3);
    // Root motion is a distance per frame, so dividing by dt makes it a velocity; dt must not be
    // zero. The rotation compensation leaves the vertical part alone.
    Vec4 v = Vec4_Set(Vec4_GetX(t) / dt * k, Vec4_GetY(t) / dt, Vec4_GetZ(t) / dt * k, 0.0f);
    if (animVelocityOut != nullptr) *animVelocityOut = v;
    const float length = Motion_Length3(v);
    if (length > 0.0f && p.animSpeedFromCode && s.scriptSpeed >= 0.0f)
        v = Vec4_Scale(v, s.scriptSpeed / length);
    // -1 stands for "no separate vertical scale", and the common one is used.
    const float sy = p.scaleAnimTranslationY != -1.0f ? p.scaleAnimTranslationY : p.scaleAnimTranslation;
    v = Vec4_Set(Vec4_GetX(v) * p.scaleAnimTranslation, Vec4_GetY(v) * sy,
                 Vec4_GetZ(v) * p.scaleAnimTranslation, 0.0f);
    Vec4 delta = Vec4_WithW(Vec4_Sub(v, current), 0.0f);
    // While gravity acts, the vertical speed belongs to it and the animation may not change it.
    if (p.gravity != 0.0f && !s.gravitySuppressed) delta = WithY(delta, 0.0f);
    return delta;
}

Vec4 Motion_ApplyFloatHeight(const MotionState& s, Vec4 v, float dt, MotionDownRay ray, const void* user) {
    const MotionRuntimeParams& p = s.params;
    float e = 0.0f;
    const float u = 0.0f; // support vertical velocity: the record's ground is at rest in its frame
    if (s.groundValid) {
        e = s.groundDistance;
    } else if (ray == nullptr || !ray(s.position, kFloatRayLength, &e, user)) {
        // With nothing below, combat float stops a fall but allows a rise; otherwise the velocity
        // passes unchanged.
        if (s.combatFloat && Vec4_GetY(v) < 0.0f) return WithY(v, 0.0f);
        return v;
    }
    const float vy = Vec4_GetY(v);
    const float predicted = e + dt * vy;
    const float limit = p.floatHeightMaxSpeed;
    if (predicted > p.floatHeight && !s.combatFloat) {
        // Aims to reach the float height within this frame, up to the speed limit. At height 1.2
        // with a float height of 1.0, dt 0.1 and limit 1, the wanted -2 becomes -1.
        return WithY(v, Clamp((p.floatHeight - e) / dt, -limit, limit) + u);
    }
    // The lower bound can't exceed the float height. Between the two the vertical speed is left
    // alone; below it the creature is lifted.
    const float m = std::fmin(p.floatHeightMin, p.floatHeight);
    if (m <= predicted) return WithY(v, vy + u);
    return WithY(v, Clamp((m - e) / dt, -limit, limit) + u);
}

FreeVelocityResult MotionState_ComputeFreeVelocity(const MotionState& s, const MotionRequestHeader& header,
                                                   const LocomotionRates& rates, float dt, bool allowStop,
                                                   MotionDownRay ray, const void* user) {
    const MotionRuntimeParams& p = s.params;
    FreeVelocityResult r;
    if ((header.mode & kMotionModeMoveToPoint) != 0) {
        // Using at least dt keeps the step from overshooting and avoids dividing by zero. This
        // branch returns early, so gravity, push, impulse and the direction limit don't apply.
        const float time = std::fmax(header.moveTimeLeft, dt);
        r.world = Vec4_WithW(Vec4_Scale(Vec4_Sub(header.moveTarget, s.position), 1.0f / time), 0.0f);
        r.local = MotionState_ToLocal(s, r.world);
        return r;
    }
    const Vec4 relative = Vec4_Sub(s.velocity, s.platformVelocity);
    Vec4 h = MotionState_ToLocal(s, relative);
    if ((header.flags & kMotionFlagVerticalOnly) != 0) h = Vec4_Set(0.0f, Vec4_GetY(h), 0.0f, 0.0f);
    Vec4 push = Vec4_Zero();
    if (header.pushTimeLeft > 0.0f && header.pushTotal > 0.0f && !s.noPush) {
        // The push fades linearly with its remaining time: a push of 300 at half time adds 300 *
        // 0.5 * 0.01 = 1.5.
        push =
            MotionState_ToLocal(s, Vec4_Scale(header.push, header.pushTimeLeft / header.pushTotal * 0.01f));
    }
    Vec4 d;
    if (p.translationFromPad != 0.0f || p.translationFromAnimation != 0.0f) {
        Vec4 anim = Vec4_Zero();
        // Must run before the pad step, which may take its speed from the animation velocity
        // written here.
        const Vec4 animDelta = Motion_AnimTranslationDelta(s, h, dt, &anim);
        const Vec4 padDelta = Motion_PadTranslationDelta(s, header, h, anim, dt);
        d = Vec4_Add(Vec4_Scale(padDelta, p.translationFromPad),
                     Vec4_Scale(animDelta, p.translationFromAnimation));
    } else {
        // With neither source active the horizontal velocity is cancelled at once, while the
        // vertical part carries on.
        d = Vec4_Set(-Vec4_GetX(h), 0.0f, -Vec4_GetZ(h), 0.0f);
    }
    Vec4 v = Vec4_WithW(Vec4_Add(Vec4_Add(h, d), push), 0.0f);
    // Gravity is skipped close to the ground for sticking creatures, so downward speed doesn't
    // build up while they stand.
    if (s.alive && !(p.stickToGround && s.groundValid && s.groundDistance < kStickGroundDistance)) {
        v = WithY(v, Vec4_GetY(v) + p.gravity * dt);
    }
    if (p.floatHeight != 0.0f) v = Motion_ApplyFloatHeight(s, v, dt, ray, user);
    if (header.impulseTime > 0.0f) {
        // An impulse that ends within the frame counts only for its part: 0.01 left of a 0.02
        // frame gives half.
        const float share = header.impulseTime < dt ? header.impulseTime / dt : 1.0f;
        r.impulse = MotionState_ToLocal(s, Vec4_Scale(header.impulseVelocity, share));
        v = Vec4_Add(v, r.impulse);
    }
    if ((p.stickToGround || p.gradualStickToGround) && s.groundValid &&
        Vec4_GetY(s.groundNormal) > p.slopeCos) {
        const Vec4 n = MotionState_ToLocal(s, s.groundNormal);
        // Only the part leaving the ground along its normal is removed, including what the impulse
        // added; motion along or into the ground stays.
        const float away = Motion_Dot3(v, n);
        if (away > 0.0f) v = Vec4_Sub(v, Vec4_Scale(n, away));
    }
    r.world = MotionState_ToWorld(s, v);
    DirectionLimitInput limit;
    limit.reference = s.reference;
    limit.current = relative;
    limit.dt = dt;
    limit.isEvade = p.isEvadeMove;
    limit.touching = s.contactCount > 0 || s.touchCount > 0;
    limit.modeA = (header.mode & kMotionModeScriptedA) != 0;
    limit.modeB = (header.mode & kMotionModeScriptedB) != 0;
    limit.forceStop = (s.flags & kMotionFrameForceStop) != 0;
    limit.allowStop = allowStop;
    limit.contacts = s.contacts;
    limit.contactCount = s.contactCount;
    limit.touchCount = s.touchCount;
    // The limiter may change the world velocity in place, so the local one is derived again
    // afterwards.
    r.stop = Locomotion_LimitDirectionChange(&r.world, limit, rates);
    r.local = MotionState_ToLocal(s, r.world);
    return r;
}
