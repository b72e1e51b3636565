/*
 * Moves a released weapon step by step along an arc, a spinning straight line or a slanted drop in
 * front of its owner. Begin lays the plan from the weapon's current pose: start position, target,
 * velocity or direction, and the spin to spend on the way. Update then advances the position by
 * dt, checks the stretch covered for contact and poses the weapon through Place, so it relies on
 * Begin having run. The projectile and the straight throw leave the contact trace to the
 * throwable, while the throw down casts its own ray and hands the contact over.
 */
#include "gameplay/weapons/throw_modes/straight_modes.h"

#include "core/math/mat44_build.h"
#include "core/math/ranmar.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/weapons/throw_modes/flight_math.h"
#include "gameplay/weapons/weapon_hits.h"

#include <algorithm>
#include <cmath>

namespace attachment {

using namespace flight;

namespace {

constexpr float kDegrees = kPi / 180.0f;

Vec4 HorizontalPart(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

} // namespace

// The projectile

ThrowModeProjectile::ThrowModeProjectile(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeProjectile>(d)), velocity(Vec4_Zero()) {}

// Scatters the target, then picks one of three launches: straight at it, at a fixed vertical angle
// without pull, or at that angle with a pull solved for the target. Without a record, velocity and
// gravity stay zero and the weapon rests where it was released.
void ThrowModeProjectile::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
    velocity = Vec4_Zero();
    gravity = 0.0f;
    if (record == nullptr) return;
    // A miss uniform on the sphere of the accuracy radius.
    const float z = Ranmar_RandomRange(-1.0f, 1.0f);
    const float azimuth = Ranmar_RandomRange(0.0f, 2.0f * kPi);
    // The circle's radius at height z, so that the three parts form a unit vector: z = 0.6 gives
    // 0.8. The clamp keeps rounding near z = 1 from putting a negative number under the root.
    const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vec4 miss = Vec4_Set(ring * std::cos(azimuth), ring * std::sin(azimuth), z, 0.0f);
    target = At(Vec4_Add(targetPoint, Vec4_Scale(miss, record->AccuracyRadius)));
    const Vec4 m = Dir(Vec4_Sub(target, position));
    const float l = Length(m);
    const float h = Horizontal(m);
    const float launchSpeed = record->LaunchSpeed;
    // The negated comparison also catches NaN, and it must come before the division by l below.
    if (!(l >= kTiny)) return;
    // A target straight above or below has no horizontal direction to tilt from, so it takes the
    // straight launch whatever the mode.
    if (!(h >= kTiny) || (record->LaunchMode == 0 && record->GoToTargetInStraightLineLaunchMode != 0)) {
        velocity = Vec4_Scale(m, launchSpeed / l);
        return;
    }
    const float v = record->LaunchAngleVertical * kDegrees;
    const Vec4 flat = Vec4_Scale(HorizontalPart(m), 1.0f / h);
    velocity = Vec4_Scale(Vec4_Add(Vec4_Scale(flat, std::cos(v)), Vec4_Set(0.0f, std::sin(v), 0.0f, 0.0f)),
                          launchSpeed);
    if (record->LaunchMode == 1) {
        // The vertical pull that brings the arc through the target at its horizontal distance.
        const float across = std::cos(v) * launchSpeed;
        // A launch that is almost vertical never covers the horizontal distance; t = 0 marks that
        // there is no solution and leaves the pull at zero.
        const float t = std::fabs(across) >= kTiny ? h / across : 0.0f;
        // Solves height = vy * t + gravity * t * t / 2 for gravity. With a level launch at speed
        // 20, h = 20 and a target 5 lower, t is 1 and the pull is -10; a target above the unpulled
        // path gives a positive pull.
        gravity = t != 0.0f ? ((Vec4_GetY(target) - Vec4_GetY(position)) - launchSpeed * std::sin(v) * t) *
                                  2.0f / (t * t)
                            : 0.0f;
        if (!std::isfinite(gravity)) gravity = 0.0f;
    }
    // The yaw turns the velocity only; the pull is not solved again.
    Mat44 yaw;
    Mat44_FromAxisAngle(&yaw, Vec4_UnitY(), record->LaunchAngleHorizontal * kDegrees);
    velocity = Dir(Mat44_Transform(velocity, yaw));
}

bool ThrowModeProjectile::Update(float dt) {
    // The pull goes into the velocity first, and the move below already uses the new value.
    velocity = Vec4_Add(velocity, Vec4_Set(0.0f, gravity * dt, 0.0f, 0.0f));
    const Vec4 from = position;
    const Vec4 next = At(Vec4_Add(position, Vec4_Scale(velocity, dt)));
    // A step that is not finite is dropped before position changes, so the last good pose stays.
    if (!Finite(next)) return false;
    position = next;
    Place(next, 0.0f, Mat44_Identity());
    tThrowable* owner = throwable;
    return owner->TraceFlightSegment(from, next);
}

// The straight throw

ThrowModeStraight::ThrowModeStraight(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), handPosition(Vec4_Set(0, 0, 0, 1)), direction(Vec4_UnitZ()) {
    // Fills the plan from the weapon's present pose before a real launch, so the throwable must
    // already be able to give its transform here.
    Begin(Vec4_Set(0, 0, 0, 1), nullptr);
}

void ThrowModeStraight::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    const Mat44 weapon = throwable->GetObjectTransform();
    const ReticleResult& aim = Reticle_Get().Result();
    // Tells a unit direction from an unset one: squared length is 1 or 0, and 0.5 lies between.
    const bool aimed = Vec4_GetX(Vec4_LengthSquared3(Dir(aim.direction))) > 0.5f;
    // The frame's z axis points back along the flight, hence the negated aim, or the vector from
    // target to weapon when there is no aim.
    Vec4 z = aimed ? Vec4_Neg(Dir(aim.direction)) : Unit(Vec4_Sub(weapon.r[3], targetPoint), 0.01f);
    if (Dot(z, z) < 0.5f) z = Dir(weapon.r[2]);
    z = Vec4_Normalize3(z, Vec4_UnitZ());
    // The second row of the frame works out as the weapon's y axis with its part along z removed.
    // If the two are parallel the cross product vanishes, and world up replaces the weapon's axis.
    Vec4 x = Vec4_Cross3(z, Dir(weapon.r[1]));
    if (Dot(x, x) < 1e-6f) x = Vec4_Cross3(z, Vec4_UnitY());
    x = Vec4_Normalize3(Dir(x), Vec4_UnitX());
    transform = Mat44_FromRows(x, Dir(Vec4_Cross3(x, z)), z, At(weapon.r[3]));
    position = At(weapon.r[3]);
    target = At(targetPoint);
    elapsed = spinAngle = 0.0f;
    // Without a reticle cast the throw's own target sets the planned distance.
    const float reach = aim.distance > 0.0f ? aim.distance : Length(Vec4_Sub(target, position));
    plannedDistance = std::min(data->OutwardDistance, reach);
    direction = Unit(Vec4_Sub(target, position), 0.01f);
    const float planned = PlanSpinAngle(plannedDistance, transform.r[2], transform, direction);
    handPosition = throwable->GetHandJointPosition();
    speed = EvaluateSpeed();
    const float time = plannedDistance / std::max(speed, 1.0f);
    // Spreads the planned angle over the expected flight time: 10 units at speed 20 take 0.5 s, so
    // two turns need four turns a second. The floors on speed and time keep a very short throw
    // from spinning without bound.
    spinRate = data->RevolutionsPerMeter > 0.0f ? planned / std::max(time, 0.1f) : 0.0f;
}

bool ThrowModeStraight::Update(float dt) {
    elapsed += dt;
    const float step = speed * dt;
    // While a hit is pending, the target point is refreshed and the direction turned to it on each
    // step.
    if (throwable->pendingHit.pending != 0) {
        throwable->UpdateLockedTargetPoint();
        const float distance = Length(Vec4_Sub(target, position));
        direction = Vec4_Scale(Dir(Vec4_Sub(target, position)), 1.0f / std::max(distance, 0.01f));
        // Strikes slightly early so that a step cannot jump over the target: at speed 30 and dt
        // 0.02 the step is 0.6 and the strike comes within 0.9.
        if (distance < 1.5f * step) {
            tThrowable* owner = throwable;
            owner->StrikeLockedTarget();
            (void)owner->ClearPendingCreatureHit();
            return true;
        }
    }
    const float wanted = EvaluateSpeed();
    const float change = data->ReleaseAcceleration * dt;
    // Speed moves toward the wanted value by at most this change, up or down; the step above was
    // taken from the speed before it.
    speed += std::clamp(wanted - speed, -change, change);
    spinAngle = spinRate * elapsed;
    const Vec4 from = position;
    const Vec4 next = At(Vec4_Add(position, Vec4_Scale(direction, step)));
    if (!Finite(next)) return false;
    // On contact the position stays at the start of the segment, and nothing of this mode is read
    // after the call.
    if (throwable->TraceFlightSegment(from, next)) return true;
    position = next;
    Place(next, spinAngle, transform);
    return false;
}

// The throw down

ThrowModeThrowDown::ThrowModeThrowDown(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeThrowDown>(d)), startFrame(Mat44_Identity()),
      direction(Vec4_Set(0, -1, 0, 0)) {
    // Begin reads record through the target search, so it can run only after the initialisers
    // above.
    Begin(Vec4_Set(0, 0, 0, 1), nullptr);
}

Vec4 ThrowModeThrowDown::ComputeThrowDownTarget() {
    Mat44 owner = Mat44_Identity();
    goCreature* creature = GetOwnerCreature();
    if (creature != nullptr && creature->gameObject != nullptr)
        creature->gameObject->transform.GetWorldMatrix(&owner);
    const Vec4 origin = At(Vec4_Add(owner.r[3], Vec4_Set(0.0f, 2.0f, 0.0f, 0.0f)));
    // No move system target yet: the angle down in front of the owner.
    const float a = (record != nullptr ? record->ThrowDownAngle : 0.0f) * kDegrees;
    const Vec4 forward = Vec4_Normalize3(Vec4_Neg(Dir(owner.r[2])), Vec4_UnitZ());
    // Tilts the forward direction down by the angle: 30 degrees gives 0.866 ahead and 0.5 down, so
    // the 10 unit reach ends 5 below its start.
    const Vec4 aim = Vec4_Sub(Vec4_Scale(forward, std::cos(a)), Vec4_Set(0.0f, std::sin(a), 0.0f, 0.0f));
    const Vec4 end = At(Vec4_Add(position, Vec4_Scale(aim, 10.0f)));
    WeaponRayHit hit{};
    if (WeaponRayCast(origin, end, creature, throwable->object, true, &hit, nullptr) && hit.hit != 0)
        return At(hit.position);
    return end;
}

void ThrowModeThrowDown::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
    startFrame = transform;
    // Replaces the caller's target point. The search starts its reach at position, which must
    // therefore be set first.
    target = ComputeThrowDownTarget();
    totalDistance = Length(Vec4_Sub(target, position));
    direction = Unit(Vec4_Sub(target, position), 1e-6f);
    const float across = std::max(Horizontal(Vec4_Sub(target, position)), 0.01f);
    totalSpin = PlanSpinAngle(across, Vec4_Neg(transform.r[2]), transform, direction);
}

bool ThrowModeThrowDown::Update(float dt) {
    if (Vec4_GetY(position) < -3000.0f) return false;
    const Vec4 from = position;
    const Vec4 next = At(Vec4_Add(position, Vec4_Scale(direction, EvaluateSpeed() * dt)));
    if (!Finite(next)) return false;
    WeaponRayHit hit{};
    if (WeaponRayCast(from, next, GetOwnerCreature(), throwable->object, true, &hit, throwable) &&
        hit.hit != 0) {
        transform = startFrame;
        goGameObject* struck = hit.object != 0 ? GameObjectId_Resolve(hit.object) : nullptr;
        // A hit without an object, or on one whose controller is not a creature, takes the world
        // action.
        const bool creature = struck != nullptr && struck->controller != nullptr &&
                              struck->controller->kind == kGoControllerCreature;
        const uint64_t action = creature ? data->OnHitAction : data->OnHitWorldAction;
        tThrowable* owner = throwable;
        return owner->HandleContact(action, 0, struck, creature, hit.position, hit.normal);
    }
    position = next;
    const float across = Horizontal(Vec4_Sub(target, position));
    // The share of the spin follows the horizontal distance left, so it reaches the full planned
    // angle just as that distance becomes zero.
    const float spin = -(1.0f - across / std::max(totalDistance, 0.01f)) * totalSpin;
    Place(position, spin, startFrame);
    return false;
}

} // namespace attachment
