// The attack collisions of a running move: which partition of a collision's window is live
// between two moments of the move's normalised time. A window is cut into `Partitions` equal
// parts so that one swing can strike the same target once per part. Any thread (pure).
//
//   const int32_t part = Collision_ActivePartition(collision, previous, now, activeParts);
//   if (part != 0) ...   // 1..Partitions
#pragma once

#include "framework/schema/schema_types.h"

#include <cstdint>

// Bits of a collision's PartFlags.
constexpr uint32_t kPartRider = 32;

/// 0 unless the window [On, Off] is reached between previous and current, the collision is not
/// a rider's and every bit of its PartFlags is in the active part mask; else the live
/// partition, 1..Partitions. A collision with no partitions is never live; a window of no
/// width (Off <= On) is all partition 1.
int32_t Collision_ActivePartition(const dc::tCollision* collision, float previous, float current,
                                  uint32_t activePartMask);
