// The arrow records as packages store them: the arrow kind, its movements and the emitter of a
// creature's bow. The schema's own structs are used; the asserts pin every member the arrow
// reads to its stored place, so a schema change cannot silently move a read.
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

namespace arrows {

// tArrow::Flags
enum : uint32_t {
    kFApplyGravity = 0x1,
    kFDeflect = 0x2,
    kFDeflectDown = 0x4,
    kFDeflectStraightBack = 0x8,
    kFDeflectParry = 0x10,
    kFAddCreatureVelocity = 0x40,
    // Matters only for an arrow that outlives its movements in flight. A stuck arrow requests its
    // end payload when its stuck time is over, whatever this bit says.
    kFEndLifeSpanExplode = 0x80,
    kFRailshot = 0x200,
    kFIncHitCounterFromAI = 0x2000,
    kFOnlySheetConcussions = 0x4000,
    kFPayloadNotOnHit = 0x10000,
    kFPayloadNotOnSheet = 0x20000,
    kFPayloadNotOnCreature = 0x40000,
    kFPayloadNotOnBlock = 0x80000,
    kFPayloadNotOnParry = 0x100000,
    kFPierceEnvironment = 0x200000,
    kFPierceCreature = 0x400000,
    kFIgnoreCreature = 0x800000,
    kFDetachWhenDestroyed = 0x1000000,
    // Equals kFApplyGravity | kFAddCreatureVelocity (0x1 + 0x40). It is no bit of its own, so a
    // plain test against it succeeds when either one is set.
    kFDefault = 0x41,
};

// tArrowMovement::Type
enum : uint8_t { kProjectile = 0, kHover = 1, kCurve = 2 };

// tArrowEmitter::Flags
enum : uint8_t {
    // These values overlap the arrow's flags: 0x1 is kFApplyGravity there and
    // kFOriginatesFromRider here. Both enums are unscoped, so the compiler accepts a bit tested
    // against the wrong record.
    kFOriginatesFromRider = 0x1,
    kFOriginatesFromParent = 0x4,
    kFOriginatesFromSynchPartner = 0x8,
    kFDoNotHitParent = 0x10,
    // Selects the steeper of the two ballistic arcs, but only for aim points farther away than
    // HighTrajectoryDistance.
    kFHighTrajectory = 0x20,
    kFTargetReticle = 0x40,
    kFUseTargetGameObjectHeap = 0x80,
};

// tArrowEmitter::tEmit::ConstraintLaunchAngleType
enum : uint8_t { kCone = 0, kPyramid = 1 };

/// Movements read of one list: a step walks the list's spans, so a wild count must not make it
/// walk billions.
constexpr uint32_t kMaxArrowMovements = 256;

/// The number of movements read of the list.
inline uint32_t Arrow_MovementCount(const dc::tArrow& arrow) {
    // A stored count of 1000 is read as 256. The life span sums use this same limit, so a movement
    // past it neither flies nor adds to the arrow's life.
    const uint32_t count = arrow.MovementList.Count();
    return count < kMaxArrowMovements ? count : kMaxArrowMovements;
}

/// The movement of the list at `index`; null past its end or for a missing reference.
inline const dc::tArrowMovement* Arrow_Movement(const dc::tArrow& arrow, uint32_t index) {
    // A list that has a count but no data is treated like one that has ended. The entry returned
    // below can itself be null, so callers test the result even for an index in range.
    if (index >= Arrow_MovementCount(arrow) || arrow.MovementList.Data() == nullptr) return nullptr;
    return arrow.MovementList.Data()[index];
}

/// The sum of LifeSpan over the list (missing references count 0).
float Arrow_TotalLifeSpan(const dc::tArrow& arrow);
/// The sum of LifeSpan of movements 0..index.
float Arrow_LifeSpanThrough(const dc::tArrow& arrow, uint32_t index);

} // namespace arrows

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The numbers are byte offsets in the stored record. Inserting or resizing a schema member shifts
// those behind it and stops the build here instead of misreading data at run time.
static_assert(offsetof(dc::tArrow, StuckTime) == 0);
static_assert(offsetof(dc::tArrow, FadeTime) == 4);
static_assert(offsetof(dc::tArrow, DeflectionFactor) == 8);
static_assert(offsetof(dc::tArrow, MaxDeflections) == 12);
static_assert(offsetof(dc::tArrow, ArrowGOName) == 16);
static_assert(offsetof(dc::tArrow, TrailGOName) == 24);
static_assert(offsetof(dc::tArrow, CollisionFX) == 32);
static_assert(offsetof(dc::tArrow, BlockSound) == 40);
static_assert(offsetof(dc::tArrow, HitSoundList) == 48);
static_assert(offsetof(dc::tArrow, SyncedSound) == 64);
static_assert(offsetof(dc::tArrow, SyncedSoundEmitter) == 72);
static_assert(offsetof(dc::tArrow, Collision) == 80);
static_assert(offsetof(dc::tArrow, CollisionRadius) == 416);
static_assert(offsetof(dc::tArrow, NumCollisionRays) == 420);
static_assert(offsetof(dc::tArrow, Flags) == 424);
static_assert(offsetof(dc::tArrow, Payload) == 432);
static_assert(offsetof(dc::tArrow, PayloadForSheetContact) == 440);
static_assert(offsetof(dc::tArrow, StickPointJoint) == 448);
// The list takes up no more than 16 bytes of the record, up to SoundAction at 472; its entries are
// pointers, so the movements themselves lie outside the arrow.
static_assert(offsetof(dc::tArrow, MovementList) == 456);
static_assert(offsetof(dc::tArrow, SoundAction) == 472);
static_assert(offsetof(dc::tArrow, SoundWindowAction) == 480);
static_assert(offsetof(dc::tArrow, SpawnGameObjectNameOnArrowHitWorld) == 488);

// The kind sits in the shared base, so it can be read before the code knows which movement struct
// to cast to.
static_assert(offsetof(dc::tArrowMovement, Type) == 0);
static_assert(offsetof(dc::tArrowMovement, LifeSpan) == 4);
static_assert(offsetof(dc::tArrowMovement, Velocity) == 8);
static_assert(offsetof(dc::tArrowMovement, MaxVelocity) == 12);
static_assert(offsetof(dc::tArrowMovement, MinVelocity) == 16);
static_assert(offsetof(dc::tArrowMovement, Acceleration) == 20);
static_assert(offsetof(dc::tArrowMovement, Gravity) == 24);
// Each kind's own members start at 28, right behind the shared ones. HomingAmount, Offset and
// LeftOrRight therefore occupy the same bytes, and a cast made without checking Type would read
// one as another. Structs with members in both base and derived class are not standard layout,
// which is why the offsetof warning is silenced.
static_assert(offsetof(dc::tProjectileMovement, HomingAmount) == 28);
static_assert(offsetof(dc::tProjectileMovement, HomingDelay) == 32);
static_assert(offsetof(dc::tProjectileMovement, TargetingPrediction) == 36);
static_assert(offsetof(dc::tProjectileMovement, TargetingPredictionMax) == 40);
static_assert(offsetof(dc::tProjectileMovement, TargetDistanceOffset) == 44);
static_assert(offsetof(dc::tHoverMovement, Offset) == 28);
static_assert(offsetof(dc::tCurveMovement, LeftOrRight) == 28);
static_assert(offsetof(dc::tCurveMovement, UpOrDown) == 29);
// Both loop counts are single bytes, so a curve makes a whole number of loops and its sine ends at
// zero on the target point.
static_assert(offsetof(dc::tCurveMovement, HorizontalLoops) == 30);
static_assert(offsetof(dc::tCurveMovement, VerticalLoops) == 31);
static_assert(offsetof(dc::tCurveMovement, ScaleDistance) == 32);
static_assert(offsetof(dc::tCurveMovement, HorizontalAmplitude) == 36);
static_assert(offsetof(dc::tCurveMovement, VerticalAmplitude) == 40);

static_assert(offsetof(dc::tArrowEmitter, Flags) == 0);
static_assert(offsetof(dc::tArrowEmitter, AccuracyRadius) == 4);
static_assert(offsetof(dc::tArrowEmitter, MuzzleRadius) == 8);
static_assert(offsetof(dc::tArrowEmitter, HighTrajectoryDistance) == 12);
static_assert(offsetof(dc::tArrowEmitter, AimJoint) == 16);
static_assert(offsetof(dc::tArrowEmitter, AimJointDir) == 24);
static_assert(offsetof(dc::tArrowEmitter, Heap) == 32);
static_assert(offsetof(dc::tArrowEmitter, ReticleName) == 40);
static_assert(offsetof(dc::tArrowEmitter, ForceTargetJointIndex) == 48);
static_assert(offsetof(dc::tArrowEmitter, ConsumeToken) == 56);
static_assert(offsetof(dc::tArrowEmitter, EmitList) == 64);

static_assert(offsetof(dc::tArrowEmitter_tEmit, Arrow) == 0);
static_assert(offsetof(dc::tArrowEmitter_tEmit, Scale) == 8);
static_assert(offsetof(dc::tArrowEmitter_tEmit, EmitJoint) == 16);
static_assert(offsetof(dc::tArrowEmitter_tEmit, EmitOffset) == 24);
static_assert(offsetof(dc::tArrowEmitter_tEmit, EmitFXList) == 32);
// Two separate limits in degrees: ConstraintLaunchAngle is the half angle of the cone the aimed
// direction is bent into, and ConstraintAngle is how far the ballistic solution may then depart
// from that direction.
static_assert(offsetof(dc::tArrowEmitter_tEmit, ConstraintAngle) == 40);
static_assert(offsetof(dc::tArrowEmitter_tEmit, ConstraintLaunchAngleType) == 44);
static_assert(offsetof(dc::tArrowEmitter_tEmit, ConstraintLaunchAngle) == 48);
// The four pyramid bounds are used only with kPyramid. A level shot straight ahead is 90 both
// horizontally and vertically, so bounds placed around 0 would turn it aside.
static_assert(offsetof(dc::tArrowEmitter_tEmit, HorizontalAngleMin) == 52);
static_assert(offsetof(dc::tArrowEmitter_tEmit, HorizontalAngleMax) == 56);
static_assert(offsetof(dc::tArrowEmitter_tEmit, VerticalAngleMin) == 60);
static_assert(offsetof(dc::tArrowEmitter_tEmit, VerticalAngleMax) == 64);
#pragma GCC diagnostic pop
