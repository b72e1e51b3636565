// The attack collisions of a running move: which partition of a collision's window is live
// between two moments of the move's normalised time, and whether the collision may strike a
// target. A window is cut into `Partitions` equal parts so that one swing can strike the same
// target once per part. What the test asks of creatures it does not own goes through
// PickupsHost. Main thread (Collision_ActivePartition: any thread).
//
//   int32_t part = 0;
//   if (Collision_Test(collision, moveSystem, target, activeParts, previous, now, &part)) ...
#pragma once

#include "framework/schema/schema_types.h"

#include "gameobjects/typed_handle.h"

#include <cstdint>

class goSoldier;
namespace ms {
class MoveSystem;
}

// Bits of a collision's PartFlags, Flags and HitFlags.
constexpr uint32_t kPartRider = 32;
constexpr uint32_t kFIgnoreInvulnerable = 16;
constexpr uint32_t kFIgnoreDmgMult = 128;
constexpr uint32_t kFOnlyHitTarget = 512;
constexpr uint32_t kFOnlyHitAI = 2048;
constexpr uint32_t kFOnlyHitPlayer = 4096;
constexpr uint32_t kFIgnorePassive = 131072;
constexpr uint64_t kHitThrow = 2;
// The player's state flag under which a throw's collisions strike nothing.
constexpr uint32_t kPlayerStateNoThrowHits = 0x40;

/// 0 unless the window [On, Off] is reached between previous and current, the collision is not
/// a rider's and every bit of its PartFlags is in the active part mask; else the live
/// partition, 1..Partitions. A collision with no partitions is never live; a window of no
/// width (Off <= On) is all partition 1.
int32_t Collision_ActivePartition(const dc::tCollision* collision, float previous, float current,
                                  uint32_t activePartMask);

/// Whether the collision must not strike the target: only the aimed-at target, only AI, only
/// the player, passive creatures, invulnerable ones, and throws against a thrown hit in
/// progress. A null target is never excluded.
bool Collision_ExcludesTarget(const dc::tCollision* collision, TypedHandle aim, goSoldier* target);
/// The live partition into *partition when the collision may strike the target now (the aim is
/// the move system's target); false when it is not live, excluded, or a throw of a player whose
/// state forbids throw hits.
bool Collision_Test(const dc::tCollision* collision, const ms::MoveSystem* system, goSoldier* target,
                    uint32_t activePartMask, float previous, float current, int32_t* partition);
