/*
 * Merges a creature's nullable parameter blocks into one working record and converts it to the
 * runtime block. Later sources win field by field, since a merge copies just the fields its source
 * sets. State records are found by searching a tree stored in an array. Conversion comes after the
 * merges because its clamps and derived values depend on the final fields.
 */
#include "gameplay/movement/motion_runtime.h"

#include "gameplay/movement/motion_params.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// The copy takes its source by reference, so an absent one is stopped here; callers can pass a
// failed table lookup straight in.
void Merge(dc::tMotionParams* working, const dc::tMotionParams* source) {
    if (source != nullptr) CreatureMotionParams_CopyOverrides(working, *source);
}

} // namespace

// Reads values and ignores null flags, so a field no source set contributes the default it holds.
void MotionParams_ToRuntime(const dc::tMotionParams& p, MotionRuntimeParams* out) {
    MotionRuntimeParams& r = *out;
    r.minSpeed = p.MinSpeed;
    // A maximum below the minimum is raised to it: MinSpeed 3 with MaxSpeed 1 gives 3.
    r.maxSpeed = std::fmax(p.MaxSpeed, p.MinSpeed);
    // Values under -1 collapse to the unset marker: -5 becomes -1, while -0.5 passes unchanged.
    r.backwardsSpeed = std::fmax(p.MaxSpeedBackwards, -1.0f);
    r.sidewaysSpeed = std::fmax(p.MaxSpeedSideways, -1.0f);
    r.acceleration = p.Acceleration;
    r.deceleration = p.Deceleration;
    r.rotationTime = p.RotationTime;
    // The record holds a positive magnitude and the runtime a signed one: 9.81 becomes -9.81, and
    // zero or a negative input gives -0.
    r.gravity = p.GravityOverride > 0.0f ? -p.GravityOverride : -0.0f;
    r.floatHeight = p.FloatHeight > 0.0f ? p.FloatHeight : 0.0f;
    r.floatHeightMin = std::fmax(p.FloatHeightMin, -100.0f);
    r.floatHeightMaxSpeed = std::fmax(p.FloatHeightMaxSpeed, 2.0f);
    r.highestWalkableStep = p.HighestWalkableStep > 0.0f ? p.HighestWalkableStep : 0.0f;
    r.rotationCompensation = p.AnimApplyRotationCompensation != 0;
    r.translationFromPad = p.TranslationFromPad;
    r.translationFromAnimation = p.TranslationFromAnimation;
    r.rotationFromPad = p.RotationFromPad;
    r.rotationFromAnimation = p.RotationFromAnimation;
    r.scaleAnimTranslation = p.ScaleAnimTranslation;
    r.scaleAnimTranslationY = p.ScaleAnimTranslation_YOverride;
    r.rotationFromCamera = p.RotationFromCamera;
    r.animSpeedFromCode = p.AnimSpeedFromCode != 0;
    r.animSpeedFromAnim = p.AnimSpeedFromAnim != 0;
    r.lockPadInputToPrevious = p.LockPadInputToPreviousInput != 0;
    r.padRotationStick = static_cast<int32_t>(p.PadRotationStick) != 0;
    // The index order is fixed by the runtime block's layout, so a reader picks a kind of
    // collision by position.
    r.collidesWith[0] = p.CollidesWithEnvironment != 0;
    r.collidesWith[1] = p.CollidesWithWater != 0;
    r.collidesWith[2] = p.CollidesWithWalls != 0;
    r.collidesWith[3] = p.CollidesWithActors != 0;
    r.collidesWith[4] = p.CollidesWithVehicles != 0;
    r.collidesWith[5] = p.CollidesWithInvisibleBarrier != 0;
    r.collidesWith[6] = p.CollidesWithFightSpaceObstacles != 0;
    r.forcePadInputBinary = p.ForcePadInputBinary != 0;
    r.limitPadMotionInAir = p.LimitPadMotionInAir != 0;
    r.ledgeSpeed = p.MinSpeedWhenWalkingOffLedges;
    r.environmentRadius = std::fmax(p.EnvironmentCollisionRadius, 0.05f);
    r.creatureRadius = std::fmax(p.CreatureCollisionRadius, 0.05f);
    r.attackRadius = std::fmax(p.AttackCollisionRadius, 0.05f);
    r.shapeOffset[0] = p.CollisionOffsetX;
    r.shapeOffset[1] = p.CollisionOffsetY;
    r.shapeOffset[2] = p.CollisionOffsetZ;
    r.shapeOffsetJoint = p.CollisionOffsetJoint;
    r.blendTime = p.BlendTime > 1e-4f ? p.BlendTime : 1e-4f;
    r.movementPriority = p.MovementPriority;
    r.allowPushBackOnAttacker = p.AllowPushBackOnAttacker != 0;
    r.unmovableByCreature = p.UnmovableByCreature != 0;
    r.splitCollisionResolutionOnWin = p.SplitCollisionResolutionOnWin != 0;
    r.creatureVelocitySolve = p._unnamed263 != 0;
    r.reallyUnmovable = p._unnamed265 != 0;
    r.isEvadeMove = p.IsEvadeMove != 0;
    r.noSlideAroundAttacker = p.ForceNoSlideAroundAttacker != 0;
    r.noSlideAroundTarget = p.ForceNoSlideAroundTarget != 0;
    r.noSlideAroundPlayer = p.ForceNoSlideAroundPlayer != 0;
    r.stickToGround = p.StickToGround != 0;
    r.maxSlope = p.MaxAllowedSlopeAngle * kDegreesToRadians;
    r.groundProbeLength = p.CreatureToGroundLinetestLength;
    r.groundToAirDistance = p.DistanceFromGroundToAirState;
    r.airToGroundDistance = p.DistanceFromAirToGroundState;
    r.wallSlideAngle = p.MinAttackerAngleForWallSlide * kDegreesToRadians;
    r.gradualStickToGround = p.GradualStickToGround != 0;
    r.attackMoveStoppedByHostile = p.AttackMoveStoppedByHostileCreature != 0;
    r.gradualStickSpeed = p.GradualStickToGroundSpeed;
    r.stickToWallAngle = p.StickToWallAngle;
    // Needs maxSlope already converted to radians above: the default 70 degrees is about 1.222,
    // giving a cosine near 0.342 and a sine near 0.940.
    r.slopeCos = std::cos(r.maxSlope);
    r.slopeSin = std::sin(r.maxSlope);
}

// The table points at the map's own slots and copies nothing, so it must not be used after the
// map's storage is gone or moved. The slot count is capped to fit the signed field.
MotionStateTable MotionStateTable_OfMap(const dc::Map<uint16_t, dc::tMotionParams*>& map) {
    constexpr uint32_t kMost = 0x7FFFFFFF;
    const uint32_t count = map.SlotCount();
    return MotionStateTable{static_cast<const MotionStateTableNode*>(map.Slots()),
                            static_cast<int32_t>(count > kMost ? kMost : count)};
}

// Walks down from the root, one node per level. With root key 20 and id 30 it goes from index 0 to
// 2, then to 5 or 6 depending on the key there. The 64-bit index keeps the doubling from
// overflowing at the largest count.
const dc::tMotionParams* MotionStateTable_Find(const MotionStateTable& table, uint16_t stateId) {
    if (table.nodes == nullptr) return nullptr;
    // Children lie past their parent, so the walk ends at the array's end even in a bad table.
    int64_t i = 0;
    while (i < table.count) {
        const MotionStateTableNode& node = table.nodes[i];
        // Tested before the match, so looking up 0xFFFF, the default state id, finds nothing.
        if (node.key == kMotionStateTableEnd) return nullptr;
        if (node.key == stateId) return node.record;
        i = stateId < node.key ? 2 * i + 1 : 2 * i + 2;
    }
    return nullptr;
}

// Order sets priority: defaults, proxy, own block, state tables, override stack, physics
// character, final override, then the rotation time. Moving a step changes which source wins where
// two set the same field.
void ResolveMotionParams(MotionRuntimeParams* out, const MotionParamSources& s,
                         dc::tMotionParams* mergedOut) {
    dc::tMotionParams working;
    CreatureMotionParams_InitDefaults(&working);
    // The flags are cleared so these count as set in the merged record, yet the own block still
    // comes later: proxy groundToAir 0.4 and an own value of 0.6 end as 0.6.
    if (s.proxy != nullptr) {
        working.DistanceFromGroundToAirState = s.proxy->groundToAir;
        working.DistanceFromGroundToAirState_IsNull = 0;
        working.DistanceFromAirToGroundState = s.proxy->airToGround;
        working.DistanceFromAirToGroundState_IsNull = 0;
        working.StickToWallAngle = s.proxy->stickToWallAngle;
        working.StickToWallAngle_IsNull = 0;
    }
    Merge(&working, s.own);
    if (s.stateTables != nullptr) {
        // A table without this state adds nothing; where several hold it, the last one wins.
        for (int32_t t = 0; t < s.stateTableCount; ++t)
            Merge(&working, MotionStateTable_Find(s.stateTables[t], s.stateId));
    }
    if (s.overrides != nullptr) {
        // The bound is inclusive because the stack holds one entry more than its count: with
        // overrideCount 0, entry 0 is still read. Null entries are skipped.
        for (int32_t i = 0; i <= s.overrideCount; ++i) Merge(&working, s.overrides[i]);
    }
    if (s.physicsCharacterActive) Merge(&working, s.physicsCharacter);
    Merge(&working, s.finalOverride);
    // Fight-space obstacles collide only while environment collision is on. This has to follow the
    // merges, as any source may change either field. The null flag is left as merged.
    if (working.CollidesWithEnvironment == 0 && working.CollidesWithFightSpaceObstacles != 0) {
        working.CollidesWithFightSpaceObstacles = 0;
    }
    // Zero is a real override here; a negative value means none. The temporary block has a single
    // cleared flag, so merging it changes RotationTime alone.
    if (s.rotationTimeOverride >= 0.0f) {
        dc::tMotionParams rotation;
        CreatureMotionParams_InitDefaults(&rotation);
        rotation.RotationTime = s.rotationTimeOverride;
        rotation.RotationTime_IsNull = 0;
        CreatureMotionParams_CopyOverrides(&working, rotation);
    }
    MotionParams_ToRuntime(working, out);
    // Keeps the record before clamping, so its MaxSpeed may still be below MinSpeed although the
    // runtime block's is not. It is written last, after all sources have been read.
    if (mergedOut != nullptr) *mergedOut = working;
}

void MotionParams_DefaultRuntime(MotionRuntimeParams* out) {
    MotionParams_ToRuntime(kMotionParamsDefaults, out);
}

// The resolve starts again from the default record, not from defaultsOut, so the two results are
// independent.
void MotionParams_DefaultThenResolve(MotionRuntimeParams* defaultsOut, MotionRuntimeParams* resolvedOut,
                                     const MotionParamSources& sources) {
    MotionParams_DefaultRuntime(defaultsOut);
    ResolveMotionParams(resolvedOut, sources);
}
