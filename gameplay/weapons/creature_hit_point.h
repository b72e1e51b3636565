// Where a weapon strikes a creature: the creature's hit volumes (collision clients with a shape of
// surface kind 9) give the joint nearest the contact, and a ray through that point toward the
// joint finds the struck volume; without a ray hit the nearest volume's joint stands in. Shared by
// the thrown weapon (installed as its hit-point finder) and the arrows. Main thread, physics
// world 0 readable.
//
//   attachment::CreatureHitPoint hit;
//   if (FindCreatureHitPoint(weaponObject, creature, contactPoint, &hit))
//       Stick(hit.joint, hit.point, hit.direction, hit.part);
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/creatures/combat/thrown_hits.h"

#include <cstdint>

class CollisionClient;
class goCreature;
class goGameObject;

namespace attachment {

/// A point on a creature, the unit direction from the chosen joint toward the query point, the
/// struck hit volume (its client, and its id: Creature_HitVolumeIdOf of the client and shape;
/// kHitVolumeNoId when not known) and the joint it follows (-1: the object itself).
struct CreatureHitPoint {
    Vec4 point;
    Vec4 direction;
    int32_t joint;
    int32_t part = kHitVolumeNoId;
    CollisionClient* volume = nullptr;
};

} // namespace attachment

/// Byte 8 of the surface record of a creature's hit-volume shapes.
constexpr uint8_t kSurfaceKindHitVolume = 9;
/// The most hit-volume clients of one creature the search looks at.
constexpr int32_t kCreatureHitVolumeLimit = 256;

/// The creature's hit point near `point`: the ray test from 1 unit beyond the point (away from the
/// nearest hit volume's joint) to that joint, else the joint itself with the direction toward the
/// point. False when the creature has no hit volume. The weapon object is left out of the ray.
bool FindCreatureHitPoint(goGameObject* weapon, goCreature* creature, Vec4 point,
                          attachment::CreatureHitPoint* out);

/// A ray from `from` to `to` through physics world 0 that sees only the bodies of the creature
/// (its object's, or those of objects hanging from it) and never the weapon's. A hit fills the
/// point, the struck client, shape id and node, and the direction from `to` back to `from`.
bool RayTestCreature(goGameObject* weapon, goCreature* creature, Vec4 from, Vec4 to,
                     attachment::CreatureHitPoint* out);

/// The creature ray tests so far and the time their broadphases took (timer ticks); main thread.
struct CreatureRayTestTimes {
    uint64_t tests;
    int64_t broadphaseTicks;
};
CreatureRayTestTimes CreatureRayTest_Times();
