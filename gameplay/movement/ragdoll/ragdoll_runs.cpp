// The frame steps of the ground push, the wall push and the roll on a ragdoll's bodies.
#include "gameplay/movement/ragdoll/ragdoll_driver.h"

#include "gameplay/movement/ragdoll/ragdoll_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using namespace ragdoll_math;
using ragdoll_math::Cross;
using ragdoll_math::Dir;
using ragdoll_math::Dot3;
using ragdoll_math::Horizontal;
using ragdoll_math::Length3;
using ragdoll_math::Normalised;

// The size is taken from the destination array because `rows` is a plain pointer here, so its
// `sizeof` would be that of a pointer. The copy overwrites the rows in place, so any scaling or
// adjusting has to come after it.
void CopyMotors(RagdollOutput* out, const float rows[11], uint32_t word) {
    std::memcpy(out->motorRows, rows, sizeof out->motorRows);
    out->motorWord = word;
}

// The angular velocity turning unit axis x onto unit direction d within time t.
Vec4 TurnOnto(Vec4 x, Vec4 d, float t) {
    // The cross product has length sin(angle), and asin only returns up to 90°, so a negative dot
    // product selects the obtuse angle. For directions 120° apart, s is 0.866, asin gives 60° and
    // the result becomes 120°; with t = 0.1 that is about 20.9 rad/s. Parallel and exactly
    // opposite directions have no usable axis and give zero.
    const Vec4 c = Cross(x, d);
    const float s = Length3(c);
    if (s <= 1e-15f || t <= 0.0f) return Vec4_Zero();
    float angle = std::asin(std::min(s, 1.0f));
    if (Dot3(x, d) < 0.0f) angle = 3.14159265f - angle;
    return Vec4_Scale(c, angle / (s * t));
}

// The tumble spin added to `w` (step 5 when not bouncing).
Vec4 TumbleSpin(RagdollClient* c, const GroundPushBlock& b, GroundPushState* p, Vec4 h, Vec4 u, Vec4 w,
                bool beforeSplit) {
    // The start conditions are tested only until the tumble begins. After that `tumbling`, the
    // axis and the strength stay in `p`, so later frames go straight to the spin even when the
    // request flag is gone or the speed has dropped.
    const RagdollClientState& st = c->state;
    if (p->tumbling == 0) {
        const bool request = (st.contactFlags & kRagdollSpinRequested) != 0;
        if (p->incidence <= -kCos45 || (b.tumbleNeedsRequest != 0 && !request) ||
            Length3(h) < b.tumbleMinSpeed)
            return w;
        if (beforeSplit ? b.tumbleEarly == 0 : b.tumbleLate == 0) return w;
        p->tumbleAxis = Normalised(Cross(u, p->normal), Vec4_Zero());
        p->tumbling = 1;
        p->tumbleStrength = request ? 1.0f : b.tumbleStrength;
    }
    const float blend = Ragdoll_AngleBlend(p->tumbleAxis, st.bodyAxis);
    // The upper limit is applied last, so it wins if the two limits ever cross.
    const float spin =
        std::min(std::max(b.tumbleMinSpin, Length3(h) * b.tumbleSpinPerSpeed / 0.8f), b.tumbleMaxSpin);
    // The blend moves the angle factor between 1 (blend 0) and `tumbleAngleFactor` (blend 1). With
    // strength 0.5, blend 1, factor 2 and spin 4 the target is 4. Only the shortfall about the
    // tumble axis is added, so a body already spinning faster is not slowed.
    const float target = p->tumbleStrength * (blend * b.tumbleAngleFactor + (1.0f - blend)) * spin;
    const float now = Dot3(w, p->tumbleAxis);
    return now < target ? Vec4_Add(w, Vec4_Scale(p->tumbleAxis, target - now)) : w;
}

} // namespace

// ---- Ground push ----------------------------------------------------------------------------

void RagdollGroundPush_Run(RagdollClient* c, const GroundPushBlock& b, bool chosen, bool flag, float dt,
                           RagdollOutput* out, bool* sigA, bool* sigB) {
    // Works on a local copy `p` of the push state and stores it only when `flag` is set. A call
    // without `flag` still fills `out` and the signals, but leaves the stored timers and tumble
    // state as they were.
    RagdollClientState& st = c->state;
    GroundPushState p;
    if (chosen) {
        if (st.groundPush.active != 0) {
            p = st.groundPush;
        } else {
            RagdollGroundPush_Start(Ragdoll_Contact(*c), b, &p);
        }
    } else {
        // A push that is not chosen is forgotten: `p` starts fresh with the default tuning, and
        // just the cooldown and the free-fall timer carry over. That timer climbs to
        // `freeFallTime` during free fall and runs back down to 0 otherwise.
        p.tuning = GroundPushBlock::DefaultGroundPushTuning();
        p.cooldown = st.groundPush.cooldown;
        const float timer = st.groundPush.freeFallTimer;
        p.freeFallTimer = (st.stateFlags & kRagdollFreeFall) != 0 ? std::min(timer + dt, b.freeFallTime)
                                                                  : std::max(timer - dt, 0.0f);
    }
    p.cooldown = std::max(p.cooldown - dt, 0.0f);
    p.active = chosen ? 1 : 0;
    // Leaves before `out` or either signal is touched, so a ground push that is not chosen
    // contributes nothing to the frame.
    if (!chosen) {
        if (flag) st.groundPush = p;
        return;
    }

    const RagdollBody& root = c->bodies[c->root];
    // Speeds are measured against the moving contact, so standing on a moving surface does not
    // count as motion. The change applied at the end is the difference `newV - v`, in which the
    // contact velocity cancels.
    const Vec4 v = Dir(Vec4_Sub(RagdollBody_Velocity(root), st.contactVelocity));
    const Vec4 w = Dir(Vec4_Sub(RagdollBody_AngularVelocity(root), st.lastAngularVelocity));
    const Vec4 h = Horizontal(v);
    const Mat44 frame = Ragdoll_ReferenceFrame(*c);
    const Vec4 up = Vec4_UnitY();
    Vec4 newV = v, newW = w;
    bool pushFrame = false, bouncing = false, over = false;
    float L = 0.0f;
    // N is the progress at which a faded bounce reaches zero speed, since the fade below
    // multiplies by 1 + (bounceFade − 1)·L. With bounceFade −1, N is 0.5 and the factor at L = 0.5
    // is 0. A fade from 0 up to 1 does not cross zero before the end, and N clamps to 1.
    const float N = b.useFadeSplit != 0 ? std::clamp(1.0f / (1.0f - b.bounceFade), 0.0f, 1.0f) : 0.5f;

    if (b.pushToGroundFirst != 0 && p.elapsed == 0.0f && p.bounceTime == 0.0f &&
        (st.stateFlags & kRagdollFreeFall) == 0) {
        newV = Vec4_Sub(h, Vec4_Scale(up, p.tuning.InitialPushToGroundSpeed));
        if (flag && b.keepMotors == 0 && b.legAdjust != 0 && c->hooks.adjustLimbs != nullptr)
            c->hooks.adjustLimbs(c, b);
        // The push-down frame opens the bounce phase, so it is not taken again next frame.
        p.bounceTime += dt;
        pushFrame = true;
    } else {
        bool limbsFree = true;
        // The limb and posture tests matter only while the root body is flagged; otherwise the
        // limbs count as free without a look.
        if (root.flagged != 0) {
            const bool upright = std::fabs(Vec4_GetY(st.bodyAxis)) >= kCos25;
            bool limbFlagged = false;
            for (int32_t limb : c->limbBodies)
                if (limb >= 0 && limb < c->bodyCount && c->bodies[limb].flagged != 0) limbFlagged = true;
            limbsFree = upright && !limbFlagged && st.limbLock == 0;
        }
        // The parent body gets a second say: if the root is no longer moving down but the parent
        // still is, relative to the contact, the pair still counts as descending.
        bool down = Vec4_GetY(v) < 0.0f;
        if (!down && c->parentBody >= 0) {
            down = Vec4_GetY(RagdollBody_Velocity(c->bodies[c->parentBody])) - Vec4_GetY(st.contactVelocity) <
                   0.0f;
        }
        // This phase has its own clock, `bounceTime`, while `elapsed` stands still. Once `elapsed`
        // has advanced the phase cannot return within the same push. `newV` and `newW` keep the
        // present motion during it, so the velocity change at the end is zero.
        bouncing = p.elapsed <= 0.0f && p.bounceTime < b.maxBounceTime && limbsFree &&
                   Vec4_GetY(st.motionDirection) < 0.0f && down;
        const float duration = GroundPushDuration(p.tuning, p.bounceSpeed, p.tumbling != 0);
        L = duration > 0.0f ? std::clamp(p.elapsed / duration, 0.0f, 1.0f) : 1.0f;
        // A finished push keeps counting `elapsed` but applies no velocity, motor rows or signals.
        // A duration of 0 or less ends the push on its first pass here.
        if (p.elapsed >= duration) {
            p.elapsed += dt;
            over = true;
        } else {
            const float hl = Length3(h);
            const Vec4 u = hl > 0.0f ? Vec4_Scale(h, 1.0f / hl) : Vec4_Zero();
            pushFrame = true;
            if (bouncing) {
                p.bounceTime += dt;
            } else {
                float speedFactor = 1.0f;
                if (p.tumbling != 0) {
                    const float blend = Ragdoll_AngleBlend(p.tumbleAxis, st.bodyAxis);
                    speedFactor = (1.0f - blend) * p.tuning.BounceSpeedMultiplierWhenTumbling + blend;
                }
                // The cap comes before the fade, so the fade works on the capped speed. A negative
                // fade can turn the bounce downwards: X = 4, bounceFade −1 and L = 0.75 give 4 ×
                // −0.5 = −2. The horizontal speed is only ever capped to `tangentSpeed`, not
                // raised to it.
                float X = std::min(p.bounceSpeed * speedFactor, p.tuning.MaxBounceSpeed);
                if (b.fadeBounce != 0) X *= 1.0f + (b.bounceFade - 1.0f) * L;
                newV = Vec4_Add(Vec4_Scale(up, X), Vec4_Scale(u, std::min(hl, p.tangentSpeed)));
                p.elapsed += dt;
                const Vec4 n = p.normal;
                // Of the present spin only the part about the contact normal survives; the rest is
                // replaced by the aligning turn. The tumble is added afterwards, as this
                // assignment would otherwise discard it.
                newW = Vec4_Add(Ragdoll_Align(Dir(frame.r[2]), n, dt), Vec4_Scale(n, Dot3(w, n)));
                newW = TumbleSpin(c, b, &p, h, u, newW, L < N);
            }
        }
    }

    if (!over) {
        float P = 0.0f;
        if (!bouncing || b.bendWhileBouncing != 0) {
            // The bend rises from 0 to 1 at progress N, then eases back to 0.5 at the end. With N
            // = 0.5, L = 0.25 gives 0.5 and L = 0.75 gives 0.75.
            if (N >= 1.0f || L < N) {
                P = N > 0.0f ? L / N : 1.0f;
            } else {
                P = 1.0f - 0.5f * (L - N) / (1.0f - N);
            }
            // Bending moves bodies: not in a predicted frame.
            if (flag && c->hooks.bendSpine != nullptr) c->hooks.bendSpine(c, b, P, p.normal, frame);
        }
        CopyMotors(out, b.motorRows, b.motorWord);
        if (b.keepMotors == 0) {
            // The four rows fade in over the first half of the push, reaching full value at L =
            // 0.5. They are zeroed when P is 0 or when scaling by progress is off.
            const float scale =
                P > 0.0f && b.scaleMotorsByProgress != 0 ? std::clamp(2.0f * L, 0.0f, 1.0f) : 0.0f;
            for (int32_t i : {3, 4, 7, 8}) out->motorRows[i] *= scale;
        } else if (flag && b.legAdjust != 0 && c->hooks.adjustLimbs != nullptr) {
            c->hooks.adjustLimbs(c, b);
        }
        // The signals are only ever raised here, so the caller has to clear them beforehand.
        if (b.bothSignals != 0) *sigA = *sigB = true;
        if (pushFrame && b.motorAdjust != 0 && c->hooks.adjustMotors != nullptr)
            c->hooks.adjustMotors(c, b, frame, out);
        Ragdoll_ApplyChainVelocity(c, Vec4_Sub(newV, v), Vec4_Sub(newW, w), b.applyMode, flag,
                                   b.applyLinearFactor, b.chainWeight);
    }
    if (flag) st.groundPush = p;
}

// ---- Wall push ------------------------------------------------------------------------------

void RagdollWallPush_Run(RagdollClient* c, const WallPushBlock& b, bool chosen, const RagdollWallFrame& wall,
                         bool flag, float dt, bool* sigA, bool* sigB, RagdollOutput* out) {
    // As in the ground push, state changes go to a local copy that is stored only when `flag` is
    // set.
    RagdollClientState& st = c->state;
    WallPushState s = st.wallPush;
    if (chosen) {
        const RagdollBody& root = c->bodies[c->root];
        const Vec4 up = Vec4_UnitY();
        const Vec4 n = Normalised(wall.normal, up);
        const Vec4 d = RagdollWallPush_Direction(n, b.tuning.PushAngle);
        const Vec4 rootV = RagdollBody_Velocity(root);
        const Vec4 e = Dir(Vec4_Sub(rootV, wall.velocity));
        const float bn = Dot3(n, e);
        const Vec4 t = Vec4_Sub(e, Vec4_Scale(n, bn));
        // A is the wall's downhill direction: for a vertical wall with normal +X it comes out as
        // −Y. Removing it from the tangential velocity leaves `f`, the sideways slide along the
        // wall without rise or fall. The X axis stands in when the normal is parallel to up.
        const Vec4 A = Normalised(Cross(n, Normalised(Cross(n, up), Vec4_Set(1, 0, 0, 0))), up);
        const Vec4 f = Vec4_Sub(t, Vec4_Scale(A, Dot3(t, A)));
        // Motion away from the wall is kept as it is, while motion into it is reversed and scaled:
        // −4 with a bounciness of 0.5 gives 2.
        float k = bn >= 0.0f ? bn : -bn * b.tuning.Bounciness;
        float j = (1.0f - b.tuning.Friction) * Length3(f);
        const Vec4 flat = Vec4_Sub(e, Vec4_Scale(A, Dot3(e, A)));
        const float fl = Length3(flat);
        // 1 means a head-on hit and 0 a grazing one, with the motion up or down the wall left out.
        float incidence = fl > 0.0f ? std::fabs(Dot3(n, flat)) / fl : 0.0f;
        const float height = Vec4_GetY(RagdollBody_Position(root)) - Vec4_GetY(Ragdoll_GroundPoint(*c));
        // While the latch is set and the normal stays within `holdAngle` of the stored one, this
        // is treated as the same hit. The stored speeds then act as a floor, because the body has
        // already lost its impact speed and a fresh measurement would weaken the push. A new hit
        // overwrites the record.
        if (st.wallLatch != 0 && Dot3(s.normal, n) >= std::cos(b.holdAngle * kDegrees)) {
            k = std::max(k, s.bounceSpeed);
            j = std::max(s.tangentSpeed, j);
            incidence = s.incidence;
        } else {
            s.point = wall.point;
            s.normal = n;
            const float flen = Length3(f);
            s.tangentDir = flen > 0.0f ? Vec4_Scale(f, 1.0f / flen) : Vec4_Zero();
            s.wallVelocity = wall.velocity;
            s.bounceSpeed = k;
            s.tangentSpeed = j;
            s.incidence = incidence;
            s.height = height;
            s.impactSpeed = std::max(-bn, 0.0f);
        }
        // After `maxPushTime` no velocity is applied and no signal raised, though the motor rows
        // are still copied and the clock still runs.
        if (s.elapsed <= b.maxPushTime) {
            const Vec4 W =
                Vec4_Add(Vec4_Scale(d, std::clamp(k, b.tuning.MinBounceSpeed, b.tuning.MaxBounceSpeed)),
                         Vec4_Scale(s.tangentDir, j));
            const Vec4 dv = RagdollWallPush_VelocityChange(W, e, s.elapsed);
            s.timeToGround = RagdollWallPush_TimeToGround(W, st.gravity, height);
            // Turning is spread over the time left before landing. The floor of one frame keeps a
            // very short fall from producing an excessive turn rate.
            const float T = std::max(s.timeToGround, dt);
            const Vec4 m = Normalised(st.bodyAxis, up);
            const Vec4 w = RagdollBody_AngularVelocity(root);
            Vec4 turn = Vec4_Zero();
            float factor = 1.0f;
            const bool holding = s.elapsed < kWallHold;
            if (holding) {
                const Vec4 onWall = Normalised(Vec4_Sub(m, Vec4_Scale(n, Dot3(m, n))), A);
                const Vec4 alongA = Dot3(A, m) >= 0.0f ? A : Vec4_Neg(A);
                int32_t mode = b.directionMode;
                // Mode 3 chooses by how directly the wall was hit. With a `directionAngle` of 60°
                // the limit is 0.5: incidence 0.3 lays the body axis onto the wall plane (mode 1),
                // and 0.8 turns it along the wall's slope line (mode 2). `alongA` takes the nearer
                // end of that line, so the turn is at most 90°.
                if (mode == 3) mode = incidence < std::cos(b.directionAngle * kDegrees) ? 1 : 2;
                if (mode == 1) turn = TurnOnto(m, onWall, dt);
                if (mode == 2) turn = TurnOnto(m, alongA, dt);
                factor = b.alignFactor;
            } else {
                const Vec4 dir = Normalised(Horizontal(W), Vec4_Zero());
                const Vec4 cr = Cross(m, dir);
                const float cl = Length3(cr);
                if (cl > 1e-15f)
                    turn = Vec4_Scale(cr, std::asin(std::min(cl, 1.0f)) / (cl * T) *
                                              b.tuning.PitchRotationMultiplier);
                const float vertical = std::fabs(Dot3(A, m));
                factor = (1.0f - vertical) * b.tuning.RotationMultiplier_HighAndHorizontal +
                         vertical * b.tuning.RotationMultiplier_HighAndVertical;
                // This overrides the blend above. It uses the height recorded when the hit was
                // stored, not the present one, so the choice does not flip as the body falls.
                if (s.height < b.tuning.MinHeightForNormalRotation && s.incidence < kCos30)
                    factor = b.tuning.RotationMultiplier_BelowMinHeight;
            }
            // The roll spin about f × n: the present spin about it, across the turning part.
            const Vec4 rollAxis = Normalised(Cross(f, n), Vec4_Zero());
            Vec4 spin = Vec4_Scale(rollAxis, Dot3(w, rollAxis));
            const Vec4 g = Normalised(turn, Vec4_Zero());
            // The part of the roll spin along the turn is removed so that the turn is not counted
            // twice. Spin about other axes is dropped, because `newW` replaces the whole angular
            // velocity.
            spin = Vec4_Sub(spin, Vec4_Scale(g, Dot3(spin, g)));
            const Vec4 newW = Vec4_Add(turn, Vec4_Scale(spin, factor));
            Ragdoll_ApplyChainVelocity(c, dv, Vec4_Sub(newW, Dir(w)), b.applyMode, flag, b.applyLinearFactor,
                                       1.0f);
            if (holding && flag) {
                // Pull the chain onto the root's axis line within the frame, riding on the root.
                int32_t chain[16];
                const int32_t count = Ragdoll_Chain(*c, chain, 16);
                const Vec4 rootP = RagdollBody_Position(root);
                // Read again after the chain velocity has been applied, so the bodies ride on the
                // root's new motion rather than on the earlier `rootV`.
                const Vec4 rootVel = RagdollBody_Velocity(root);
                for (int32_t i = 0; i < count; ++i) {
                    if (chain[i] == c->root || dt <= 0.0f) continue;
                    const RagdollBody& body = c->bodies[chain[i]];
                    const Vec4 o = Dir(Vec4_Sub(RagdollBody_Position(body), rootP));
                    // Only the offset perpendicular to the body axis is cancelled; spacing along
                    // the axis is kept. A body 0.1 off the line with dt = 0.02 gets 5 units per
                    // second towards it, which closes the gap in one frame.
                    const Vec4 across = Vec4_Sub(o, Vec4_Scale(m, Dot3(o, m)));
                    RagdollBody_SetVelocity(body, Vec4_Sub(rootVel, Vec4_Scale(across, 1.0f / dt)));
                }
            }
            if (b.bothSignals != 0) *sigA = *sigB = true;
        }
        CopyMotors(out, b.motorRows, b.motorWord);
        s.elapsed += dt;
    } else {
        // The record of the last hit outlives the push until the predicted landing time has
        // passed, so a quick return to the same wall can still match it. Only the block timer
        // survives the reset. Clearing `elapsed` gives the next push its full time.
        s.timeToGround -= dt;
        if (s.timeToGround < 0.0f) {
            const float timer = s.blockTimer;
            s = WallPushState{};
            s.blockTimer = timer;
        }
        s.elapsed = 0.0f;
    }
    s.blockTimer = std::max(s.blockTimer - dt, 0.0f);
    if (flag) {
        s.active = chosen ? 1 : 0;
        st.wallPush = s;
    }
}

// ---- Roll -----------------------------------------------------------------------------------

void RagdollRoll_Run(RagdollClient* c, const RollBlock& b, bool chosen, bool dying, float dt, bool flag,
                     RagdollOutput* out) {
    RagdollClientState& st = c->state;
    float rollTime = st.rollTime;
    if (chosen) {
        const bool slide = (st.contactFlags & kRagdollOnSlide) != 0;
        const RollFrame fr = RagdollRoll_Frame(slide, st.contactNormal, st.contactPoint, st.navPoint);
        const RagdollBody& root = c->bodies[c->root];
        const Vec4 v = Dir(Vec4_Sub(RagdollBody_Velocity(root), st.contactVelocity));
        Vec4 dv = Vec4_Zero();
        // The push along the roll direction only fills a shortfall and is limited by the
        // acceleration. With minimum 3, speed 1, dt 0.02 and acceleration 10, the full change of 2
        // is cut to 0.2. A faster body is not braked.
        if ((st.stateFlags & kRagdollFreeFall) != 0 && dt > 0.0f) {
            bool stuck = false;
            const float accel = RagdollRoll_Acceleration(b.tuning, Length3(v), dying, &stuck);
            const Vec4 direction = stuck ? Normalised(Horizontal(fr.direction), fr.direction) : fr.direction;
            const float minimum = slide ? b.tuning.MinSpeedOnSlideMaterial : b.tuning.MinSpeedOnNormalGround;
            const float speed = Dot3(v, direction);
            if (speed < minimum) dv = Vec4_Scale(direction, std::min((minimum - speed) / dt, accel) * dt);
        }
        const Vec4 cAxis = fr.up;
        const Vec4 m = Normalised(st.bodyAxis, Vec4_UnitY());
        const float s = dying ? 0.5f : 1.0f;
        Vec4 w = RagdollBody_AngularVelocity(root);
        const float md = Dot3(m, fr.direction);
        // When the body axis is within 70° of the travel direction, the yaw rate about `cAxis` is
        // set outright to swing the body across its path, at half rate when it is dying or not
        // moving forwards.
        if (std::fabs(md) > kCos70) {
            const float along = Dot3(v, fr.direction) > 0.0f ? 1.0f : 0.5f;
            const float sign = (md > 0.0f ? 1.0f : -1.0f) * (Dot3(m, fr.rollingAxis) >= 0.0f ? 1.0f : -1.0f);
            const float target = sign * s * along * b.tuning.MaxFacingAdjustmentAngularSpeed;
            w = Vec4_Add(w, Vec4_Scale(cAxis, target - Dot3(w, cAxis)));
        }
        // Rolling spin needs the axis more than 45° off the travel direction and not parallel to
        // up. Between 45° and 70° both this step and the yaw step run, for example at 60° where md
        // is 0.5.
        if (std::fabs(md) < kCos45 && Length3(Cross(cAxis, m)) > 1e-6f) {
            if (RagdollRoll_SpinAllowed(slide, rollTime, b.slideTimeLimit)) {
                const float multiplier = slide ? b.tuning.RollingAngularMuliplierOnSlideMaterial
                                               : b.tuning.RollingAngularMuliplierOnNormalGround;
                // A cylinder of radius 0.3 rolling without slipping: ω = (c × v) / r about m.
                const float target = Dot3(Cross(cAxis, v), m) / kRollRadius;
                const float now = Dot3(w, m);
                // Closes only part of the gap to the no-slip rate. A sideways speed of 3 gives a
                // target of 10; from 4 with multiplier 0.5 the spin becomes 7, or 5.5 when dying.
                w = Vec4_Add(w, Vec4_Scale(m, s * multiplier * (target - now)));
            }
            // Time counts even when the spin is refused, so a slide that has used up its limit
            // stays refused until the body leaves the rolling posture and the timer resets.
            rollTime += dt;
        } else {
            rollTime = 0.0f;
        }
        if (flag) {
            // The root and its parent receive the same change, so the push itself adds no relative
            // motion between them. The parent index may be −1, hence the range test. The new spin
            // goes to the root alone.
            for (int32_t i : {c->root, c->parentBody}) {
                if (i < 0 || i >= c->bodyCount) continue;
                const RagdollBody& body = c->bodies[i];
                RagdollBody_SetVelocity(body, Vec4_Add(RagdollBody_Velocity(body), dv));
            }
            RagdollBody_SetAngularVelocity(root, w);
        }
        CopyMotors(out, b.motorRows, b.motorWord);
    }
    if (flag) {
        st.rollTime = rollTime;
        // The settle timer runs down on each flagged call, whether or not the roll was chosen.
        st.settleTimer = std::max(st.settleTimer - dt, 0.0f);
        st.wasRolling = chosen ? 1 : 0;
    }
}
