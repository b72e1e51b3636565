/*
 * Simulates one pendulum, whose state is the single record from Pendulum_Get. The update rebuilds
 * the weight's position from the object's rotation, moves it and writes a new rotation back, so
 * only the velocity and the stopped flag carry over in the record. Pushes and bounces from
 * creature hits just change that velocity, and the next update turns it into movement. The object
 * is resolved from its stored id on each use, so one that has gone makes these calls do nothing,
 * except that the update also clears the record.
 */
#include "lua/api/combat/pendulum_model.h"

#include "core/math/mat44.h"
#include "core/math/mat44_build.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/creatures/combat/combat_overrides.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/kinds/go_prop.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTinySquare = 1e-30f;

uint32_t CastSweep(const float from[4], const float to[4], const float radius[4],
                   const collision::QueryFilter* filter, collision::QueryHit* hit) {
    return collision::CastFiltered(from, to, radius, false, 0.0f, 0.0f, 0.0f, filter, hit);
}
// Never null, as PendulumModel_SetSweep puts the default back for null; the update calls it
// without a test.
constinit PendulumSweep g_sweep = &CastSweep;

struct F3 {
    float x, y, z;
};
F3 operator+(F3 a, F3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
F3 operator-(F3 a, F3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
F3 operator*(F3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(F3 a, F3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
F3 Cross(F3 a, F3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector too short to have a direction is left as it is.
F3 Unit(F3 v) {
    const float square = Dot(v, v);
    return square > kTinySquare ? v * (1.0f / std::sqrt(square)) : v;
}
F3 Of(Vec4 v) {
    return {Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
}
F3 Velocity(const PendulumRecord& p) {
    return {p.velocity[0], p.velocity[1], p.velocity[2]};
}
void SetVelocity(PendulumRecord& p, F3 v) {
    p.velocity[0] = v.x;
    p.velocity[1] = v.y;
    p.velocity[2] = v.z;
    p.velocity[3] = 0.0f;
}

goGameObject* PendulumObject() {
    const PendulumRecord& p = Pendulum_Get();
    const GameObjectIdParts id = GameObjectId_Unpack(p.objectId);
    if (!id.valid || id.kind != 0) return nullptr;
    return GameObjectPool_Lookup(id.poolId, id.slot, id.spawnArray);
}

// Reverses the part of the velocity along n in full and keeps a fifth of the rest; n must have
// unit length. With v = (3, -10, 0) and n = (0, 1, 0), into is -10 and the result is (0.6, 10, 0).
void Bounce(PendulumRecord& p, F3 n) {
    const F3 v = Velocity(p);
    const float into = Dot(v, n);
    SetVelocity(p, (v - n * into) * kPendulumBounceKeep - n * into);
}

// The hitting creature's leave to touch the pendulum: 0 bounce, 1 push.
bool HitterMay(const goMotionHit* hit, int32_t which) {
    // A hit with no hitter, or one that leads to no goSoldier, is refused.
    if (hit == nullptr || hit->hitter == nullptr) return false;
    auto* soldier = dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(hit->hitter));
    if (soldier == nullptr) return false;
    return which == 0 ? goSoldier_GetCanBouncePendulum(soldier) : goSoldier_GetCanHitPendulum(soldier);
}

goMotionCallback ModelCallback(int32_t which) {
    return which == 0 ? &Pendulum_OnBounceHit : which == 1 ? &Pendulum_OnPushHit : nullptr;
}
void ModelPush(PendulumRecord* pendulum, Vec4 point) {
    if (pendulum == &Pendulum_Get()) Pendulum_PushFrom(point);
}

} // namespace

void PendulumModel_Install() {
    // Starts from the hooks already installed, so the ones not set here are handed back unchanged.
    goKindSeamHooks hooks = goKindSeams_Installed();
    hooks.pendulumCallback = &ModelCallback;
    hooks.pendulumPush = &ModelPush;
    goKindSeams_Install(&hooks);
}

void PendulumModel_SetSweep(PendulumSweep sweep) {
    g_sweep = sweep != nullptr ? sweep : &CastSweep;
}

void Pendulum_Remove() {
    // A gone object's lists are not touched; the record clears either way.
    Pendulum_Destroy();
}

bool Pendulum_IsValid() {
    return PendulumObject() != nullptr;
}

void Pendulum_Freeze() {
    if (!Pendulum_IsValid()) return;
    PendulumRecord& p = Pendulum_Get();
    p.stopped = 1;
    // Unfreezing restores no speed: the pendulum starts again from rest.
    SetVelocity(p, {0, 0, 0});
}

void Pendulum_Unfreeze() {
    if (Pendulum_IsValid()) Pendulum_Get().stopped = 0;
}

void Pendulum_PushFrom(Vec4 point) {
    goGameObject* object = PendulumObject();
    PendulumRecord& p = Pendulum_Get();
    if (object == nullptr || p.stopped != 0) return;
    const F3 pivot = Of(object->transform.local.r[3]);
    const F3 from = Of(point);
    // Height is ignored and the old velocity is replaced, not added to. A pivot at (3, 5, 4)
    // pushed from the origin gives (3, 0, 4), of length 5, scaled by 20 / 5 to (12, 0, 16).
    F3 away{pivot.x - from.x, 0.0f, pivot.z - from.z};
    const float square = Dot(away, away);
    away = square > 0.0f ? away * (kPendulumPushSpeed / std::sqrt(square)) : F3{0, 0, 0};
    SetVelocity(p, away);
}

void Pendulum_Bounce(Vec4 normal) {
    PendulumRecord& p = Pendulum_Get();
    if (!Pendulum_IsValid() || p.stopped != 0) return;
    Bounce(p, Of(normal));
}

void Pendulum_Update() {
    goGameObject* object = PendulumObject();
    PendulumRecord& p = Pendulum_Get();
    if (object == nullptr) {
        if (p.objectId != 0) Pendulum_Remove();
        return;
    }
    if (p.stopped != 0) return;
    // Its own and its ancestors' time scales on its time group's step.
    const float dt = goGameObject_GetDeltaTime(object);
    // Written this way round to turn away NaN as well as zero; dt is a divisor further down.
    if (!(dt > 0.0f)) return;

    const float rope = p.parameters[0];
    const float damping = p.parameters[3];
    // Damping is the share of speed lost per 1/60 second, so the loss does not depend on the frame
    // rate: with 0.1, a step of 1/30 keeps 0.9 squared, 0.81, the same as two steps of 1/60.
    const float keep = damping == 1.0f ? 0.0f : std::pow(1.0f - damping, dt * 60.0f);
    F3 v = (Velocity(p) + F3{0.0f, -p.parameters[2] * dt, 0.0f}) * keep;

    Mat44& m = object->transform.local;
    const F3 pivot = Of(m.r[3]);
    // The weight hangs one rope length from the pivot along the object's -y axis.
    const F3 w = pivot - Of(m.r[1]) * rope;
    const F3 r = Unit(w - pivot);
    // Takes out the part along the rope, leaving only the swing.
    v = v - r * Dot(v, r);

    const F3 t = w + v * dt;
    // Pulls the straight step back to rope length: with rope 10, pivot (0, 10, 0) and t = (7.5, 0,
    // 0), the offset (7.5, -10, 0) has length 12.5 and onRope becomes (6, 2, 0).
    const F3 onRope = pivot + Unit(t - pivot) * rope;

    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = kPendulumQueryFlags;
    // Without this the sweep could meet the pendulum's own body.
    filter.ExcludeGameObject = object;
    collision::QueryHit hit;
    hit.Clear();
    const float from[4] = {w.x, w.y, w.z, 1.0f};
    const float to[4] = {onRope.x, onRope.y, onRope.z, 1.0f};
    const float radius[4] = {p.parameters[1], p.parameters[1], p.parameters[1], 0.0f};
    const bool hitSomething = g_sweep(from, to, radius, &filter, &hit) != 0 && hit.fraction <= 1.0f;

    F3 weight;
    if (!hitSomething) {
        // Makes the velocity equal (onRope - w) / dt, the move really made, so the pull of the
        // rope carries into the next frame.
        v = v + (onRope - t) * (1.0f / dt);
        weight = onRope;
        SetVelocity(p, v);
    } else {
        const float f = std::clamp(hit.fraction, 0.0f, 1.0f);
        const F3 n{hit.normal[0], hit.normal[1], hit.normal[2]};
        // Stored before the branch because Bounce reads the velocity from the record, not from v.
        SetVelocity(p, v);
        if (hit.client != nullptr && (hit.client->collisionState & kPendulumStoppingBits) != 0) {
            SetVelocity(p, {0, 0, 0});
            p.stopped = 1;
        } else {
            Bounce(p, n);
        }
        // Goes the fraction f of the way from w to onRope, lifts the point slightly off the
        // surface, then puts it back at rope length.
        weight = pivot + Unit(onRope * f + w * (1.0f - f) + n * kPendulumSurfaceOffset - pivot) * rope;
    }

    const F3 e = Unit(weight - pivot);
    const F3 axis = Unit(Cross(F3{0.0f, -1.0f, 0.0f}, e));
    // The turn from straight down to the weight's direction. For e = (1, 0, 0) the axis is (0, 0,
    // 1) and the angle 90 degrees; the clamp keeps rounding from pushing acos out of its range.
    const float angle = std::acos(std::clamp(-e.y, -1.0f, 1.0f));
    Mat44 turn;
    Mat44_FromAxisAngle(&turn, Vec4_Set(axis.x, axis.y, axis.z, 0.0f), angle);
    // Row 3 is left alone because it holds the pivot.
    m.r[0] = turn.r[0];
    m.r[1] = turn.r[1];
    m.r[2] = turn.r[2];
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
}

void Pendulum_OnBounceHit(const goMotionHit* hit, void* pendulum) {
    // HitterMay also refuses a null hit, so hit can be read after this line.
    if (pendulum != &Pendulum_Get() || !HitterMay(hit, 0)) return;
    Pendulum_Bounce(hit->normal);
}

void Pendulum_OnPushHit(const goMotionHit* hit, void* pendulum) {
    if (pendulum != &Pendulum_Get() || !HitterMay(hit, 1)) return;
    Pendulum_Bounce(hit->normal);
    Mat44 world;
    // The push starts from the hitter's world position, not from the point of contact.
    hit->hitter->transform.GetWorldMatrix(&world);
    Pendulum_PushFrom(world.r[3]);
}
