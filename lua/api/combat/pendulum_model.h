// The pendulum's model: each frame the weight below the object falls, loses a little speed,
// keeps to its rope, sweeps a sphere through the collision world and bounces off (or stops
// on) what it meets, and the object turns so that its -y axis points at the weight; the
// translation stays the pivot. Creatures hitting the object bounce or push it through the two
// motion callbacks the record's creation hangs on their lists. Game thread.
//
//   PendulumModel_Install();                  // once at start-up: the record's seams call here
//   Pendulum_Create(object); Pendulum_PushFrom(point);
//   Pendulum_Update();                        // once a frame
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/kinds/go_zipline.h"
#include "gameobjects/kinds/object_kind_seams.h"

#include <cstdint>

namespace collision {
struct QueryFilter;
struct QueryHit;
} // namespace collision

constexpr float kPendulumBounceKeep = 0.2f;
constexpr float kPendulumPushSpeed = 20.0f;
constexpr float kPendulumSurfaceOffset = 0.01f;
constexpr uint32_t kPendulumQueryFlags = 0x1002;
/// Collidable state bits that stop the pendulum dead (animated or refreshed bodies).
constexpr uint8_t kPendulumStoppingBits = 0x04 | 0x08;

/// Hands the model to the record's seams (the push and the two motion callbacks).
void PendulumModel_Install();

/// The record clears; a live object's creature loses the two callbacks.
void Pendulum_Remove();
/// The stored id is valid, names no sub-object and its object exists.
bool Pendulum_IsValid();
void Pendulum_Freeze();
void Pendulum_Unfreeze();
/// Velocity 20 x the horizontal unit vector from the point to the pivot (zero stays zero).
void Pendulum_PushFrom(Vec4 point);
/// v = (v - (v.n) n) x 0.2 - (v.n) n.
void Pendulum_Bounce(Vec4 normal);
void Pendulum_Update();

/// The two motion callbacks: list 0 bounces, list 1 bounces and pushes, each when the hitting
/// creature may.
void Pendulum_OnBounceHit(const goMotionHit* hit, void* pendulum);
void Pendulum_OnPushHit(const goMotionHit* hit, void* pendulum);

/// The sweep the update casts (collision::CastFiltered); tests put a double in its place, null
/// restores it.
using PendulumSweep = uint32_t (*)(const float from[4], const float to[4], const float radius[4],
                                   const collision::QueryFilter* filter, collision::QueryHit* hit);
void PendulumModel_SetSweep(PendulumSweep sweep);
