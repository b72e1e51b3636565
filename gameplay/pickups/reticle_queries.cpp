/*
 * Reads the reticle's latest result and turns the stored object id into a pointer afresh on each
 * call, so an object that is gone comes back as null. The alternative target replaces the ordinary
 * one only when the installed host supplies every callback and the screen test passes.
 * Reticle_EndFrame must finish a running cast before it copies the snapshot, or the copy would
 * hold the older result.
 */
#include "gameplay/pickups/reticle_queries.h"

#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/reticle.h"

#include <cmath>

namespace {

ReticleAlternativeHost g_alternativeHost;
ReticleSnapshot g_previous{};

bool IdIsValid(uint64_t id) {
    // An id of 0 fails on bit 0, so an empty result never reaches the pool.
    return (id & 1u) != 0 && ((id >> 38) & 0x3Fu) == 0;
}

goGameObject* Resolve(uint64_t id) {
    return IdIsValid(id) ? GameObjectId_ResolveWhole(id) : nullptr;
}

Vec4 Sample(const Vec4& start, const Vec4& v, float a, float t) {
    // Only y accelerates: with a start of 0, a velocity of 10 and an acceleration of -20, t = 1
    // gives 1 * (10 - 10) = 0.
    return Vec4_Set(Vec4_GetX(start) + t * Vec4_GetX(v), Vec4_GetY(start) + t * (Vec4_GetY(v) + 0.5f * a * t),
                    Vec4_GetZ(start) + t * Vec4_GetZ(v), 1.0f);
}

} // namespace

uint8_t Reticle_GetHitType() {
    return uint8_t(Reticle_Get().UiState().kind);
}

void Reticle_CopySnapshot(ReticleSnapshot* out) {
    const ReticleResult& r = Reticle_Get().Result();
    out->origin = r.origin;
    out->direction = r.direction;
    out->precision = uint32_t(r.precision);
    out->hitType = Reticle_GetHitType();
}

uint16_t Reticle_GetTarget(Vec4* position, goGameObject** object, uint16_t* part) {
    const ReticleResult& r = Reticle_Get().Result();
    *position = r.point;
    *object = Resolve(r.object);
    *part = uint16_t(r.joint);
    return *part;
}

goSoldier* Reticle_GetTargetCreature() {
    goGameObject* object = Resolve(Reticle_Get().Result().object);
    return object != nullptr ? object->GetLinkedCreature() : nullptr;
}

void Reticle_SetAlternativeHost(const ReticleAlternativeHost* host) {
    // A null host installs empty callbacks, which turns the preference off.
    g_alternativeHost = host != nullptr ? *host : ReticleAlternativeHost{};
}

bool Reticle_AlternativeOverHero(const float joint[2], const float offset[2], const float hero[2]) {
    // Per axis, a joint at 0.1 with its offset point at 0.2 allows 0.15: a hero at 0.22 passes and
    // one at 0.3 fails.
    for (int i = 0; i < 2; ++i)
        if (std::fabs(joint[i] - hero[i]) > std::fabs(offset[i] - joint[i]) + 0.05f) return false;
    return true;
}

uint16_t Reticle_GetTargetPreferAlternative(Vec4* position, goGameObject** object, uint16_t* part) {
    // The ordinary target is written first, so each early return below already has its answer.
    Reticle_GetTarget(position, object, part);
    const ReticleAlternativeHost& h = g_alternativeHost;
    if (h.alternative == nullptr || h.trackedJoint == nullptr || h.viewOffset == nullptr ||
        h.project == nullptr || h.heroOnViewRay == nullptr)
        return *part;
    Vec4 altPosition;
    goGameObject* altObject = nullptr;
    uint16_t altPart = 0;
    Vec4 w, hero;
    if (!h.alternative(&altPosition, &altObject, &altPart) || altObject == nullptr ||
        !h.trackedJoint(altObject, &w) || !h.heroOnViewRay(&hero))
        return *part;
    const Vec4 offsetPoint = Vec4_Add(w, Vec4_Scale(h.viewOffset(), Vec4_GetW(w)));
    float j[2], o[2], hh[2];
    h.project(w, j);
    h.project(offsetPoint, o);
    h.project(hero, hh);
    if (!Reticle_AlternativeOverHero(j, o, hh)) return *part;
    *position = altPosition;
    *object = altObject;
    *part = altPart;
    return *part;
}

bool Reticle_TraceArc(const Vec4& start, const Vec4& velocity, float acceleration, Vec4* hit,
                      ReticleSegmentProbe probe) {
    if (probe == nullptr) return false;
    Vec4 from = Sample(start, velocity, acceleration, 0.01f);
    // Counted steps, not an accumulated float, so the samples are exact multiples of 0.25.
    for (int k = 1;; ++k) {
        const float t = 0.01f + 0.25f * float(k);
        // The last sample is k = 11 at 2.76, as k = 12 would give 3.01; a miss therefore costs
        // eleven probes.
        if (t >= 3.0f) break;
        const Vec4 to = Sample(start, velocity, acceleration, t);
        if (probe(from, to, hit)) return true;
        from = to;
    }
    return false;
}

void Reticle_EndFrame(float dt) {
    Reticle& reticle = Reticle_Get();
    if (reticle.CastRunning()) reticle.WaitCast(dt);
    // With dt 0 the previous snapshot stays as it was.
    if (dt != 0.0f) Reticle_CopySnapshot(&g_previous);
}

const ReticleSnapshot& Reticle_PreviousSnapshot() {
    return g_previous;
}
