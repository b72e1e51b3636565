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
struct MemPool;
namespace ms {
class MoveSystem;
namespace move {
class tMove;
}
using MoveInstance = move::tMove;
} // namespace ms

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

/// One strike of a swing: this target, by this collision, in this partition.
struct MoveHitRecord {
    TypedHandle target;
    const dc::tCollision* collision;
    int32_t partition;
    MoveHitRecord* next;
};

/// The hit records of a running move's current swing. Records come from `pool` (blocks of at
/// least sizeof(MoveHitRecord)); the list is the owner's to clear.
struct MoveHits {
    ms::MoveInstance* move = nullptr;
    MemPool* pool = nullptr;
    MoveHitRecord* first = nullptr;
    int32_t count = 0;
};

/// The move's progress now: time / duration clamped to 0..1, 1 for a duration of 0.
float MoveHits_Progress(const MoveHits& hits);
/// The first collision of the move that may strike the target at the sub-step (p - q) x fraction
/// + q of this frame and has not struck it in that partition yet; null when none.
const dc::tCollision* MoveHits_FindNextCollision(const MoveHits& hits, TypedHandle target, uint32_t partMask,
                                                 float fraction, int32_t* partition);
/// Appends a record; false (logged once) when the pool gives no block.
bool MoveHits_Record(MoveHits* hits, TypedHandle target, const dc::tCollision* collision, int32_t partition);
/// Every record back to the pool.
void MoveHits_Clear(MoveHits* hits);
/// The damage of the first live collision: Damage, times the owner's damage-dealt scale unless
/// kFIgnoreDmgMult; false when none is live.
bool MoveHits_ActiveDamage(const MoveHits& hits, uint32_t partMask, float* damage);
