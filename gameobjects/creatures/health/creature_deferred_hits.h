// A creature's hits that land on breakables later in the frame: each entry names the breakable by
// its object's id and keeps the hit point; the frame's pass queues a break on every breakable
// still there (impulse mode 3, at the hit point, facing away from the object along the ground)
// before the breakables take their queued breaks.
//
//   goSoldier_DeferHit(attacker, breakable, hitPoint);  // false (logged) when it cannot be kept
//   goSoldier_ProcessDeferredHits();                    // once a frame, before the queued breaks
//
// Main thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goBreakable;
class goSoldier;

struct DeferredHit {
    uint64_t creature;  // the hitting creature's object id (0: none)
    uint64_t breakable; // the breakable's object id
    Vec4 point;         // the hit point, world space
};

constexpr int32_t kDeferredHitCapacity = 32;
/// The impulse mode of a break a deferred hit queues.
constexpr int32_t kDeferredHitImpulseMode = 3;

/// Appends a hit on the breakable (the creature may be null). False, logged, when the breakable
/// has no registered object or the list is full: the hit is dropped, never written past the list.
bool goSoldier_DeferHit(const goSoldier* creature, const goBreakable* breakable, const Vec4& hitPoint);
/// Every entry once, in order: a breakable whose object is gone (or is no longer a breakable) is
/// skipped. The list is empty afterwards.
void goSoldier_ProcessDeferredHits();
int32_t goSoldier_DeferredHitCount();
/// The entry at index, or null.
const DeferredHit* goSoldier_DeferredHitAt(int32_t index);
/// Drops every entry (level teardown, tests).
void goSoldier_ClearDeferredHits();
