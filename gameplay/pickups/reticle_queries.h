// What the Lua world functions ask of the reticle's current target: its hit type, a copy of the
// snapshot, the target's position, object and part (optionally the locked alternative target when
// it lies over the hero on screen), and the ballistic arc probe. Reticle_EndFrame keeps the
// previous frame's snapshot. Main thread, after the aiming job has been waited for.
//
//   goGameObject* object = nullptr;
//   uint16_t part = 0;
//   Vec4 at;
//   Reticle_GetTargetPreferAlternative(&at, &object, &part);
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
class goSoldier;

struct ReticleSnapshot {
    Vec4 origin, direction;
    uint32_t precision;
    uint8_t hitType;
};

uint8_t Reticle_GetHitType();
void Reticle_CopySnapshot(ReticleSnapshot* out);
/// The target's position, its object (null for an invalid id: bit 0 clear or bits 38-43 set,
/// or one that does not resolve) and part; returns the part.
uint16_t Reticle_GetTarget(Vec4* position, goGameObject** object, uint16_t* part);
/// The target object's soldier, else null.
goSoldier* Reticle_GetTargetCreature();

/// The alternative target and the screen the preference is judged on.
struct ReticleAlternativeHost {
    /// The locked alternative: false when none is set.
    bool (*alternative)(Vec4* position, goGameObject** object, uint16_t* part) = nullptr;
    /// The world position of the object's tracked joint (its skeleton brought up to date); false
    /// without a model or a tracked joint.
    bool (*trackedJoint)(goGameObject* object, Vec4* world) = nullptr;
    /// The main view's offset vector, scaled by the joint's w for the offset point.
    Vec4 (*viewOffset)() = nullptr;
    /// A world point through the main view's view-projection to device coordinates.
    void (*project)(const Vec4& world, float ndc[2]) = nullptr;
    /// The hero's position projected onto the named camera's view ray; false without one.
    bool (*heroOnViewRay)(Vec4* world) = nullptr;
};
void Reticle_SetAlternativeHost(const ReticleAlternativeHost* host);

/// The screen rule: the joint J lies within the offset |O - J| (plus 0.05) of the hero's point H,
/// in x and in y.
bool Reticle_AlternativeOverHero(const float joint[2], const float offset[2], const float hero[2]);
uint16_t Reticle_GetTargetPreferAlternative(Vec4* position, goGameObject** object, uint16_t* part);

/// The hero's collision probe of a segment: true and the hit point on a hit.
using ReticleSegmentProbe = bool (*)(const Vec4& from, const Vec4& to, Vec4* hit);
/// Probes start + t (vx, vy + a t / 2, vz) from t = 0.01 in steps of 0.25 below 3.0 (the first
/// segment ends at 0.26), each segment from the previous sample; the first hit is written to `hit`.
bool Reticle_TraceArc(const Vec4& start, const Vec4& velocity, float acceleration, Vec4* hit,
                      ReticleSegmentProbe probe);

/// Waits for a kicked aiming job; with dt not 0 the current snapshot becomes the previous one.
void Reticle_EndFrame(float dt);
const ReticleSnapshot& Reticle_PreviousSnapshot();
