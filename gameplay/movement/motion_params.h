// The nullable tuning blocks of creature motion and locomotion: every value has a null flag after
// it, a default block sets nothing (every flag 1) yet holds every fall-back value, and merging a
// block copies only the values it sets. The defaults are constant records built from one field
// list each; nothing runs at start-up. Any thread.
//
//   dc::tMotionParams params;
//   CreatureMotionParams_InitDefaults(&params);
//   MotionParams_SetFloatHeight(&params, 0.5f);    // value stored, flag cleared
//   CreatureMotionParams_CopyOverrides(&soldierParams, params);
#pragma once

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"

/// Value fields of tMotionParams in schema order (the two unnamed ones are the velocity-solve and
/// really-unmovable hacks), each with its default.
#define WYRM_MOTION_PARAMS_DEFAULTS(X)                                                                       \
    X(MinSpeed, 0.0f)                                                                                        \
    X(MaxSpeed, 10.0f)                                                                                       \
    X(MaxSpeedBackwards, -1.0f)                                                                              \
    X(MaxSpeedSideways, -1.0f) X(Acceleration, 25.0f) X(Deceleration, 25.0f) X(RotationTime, 0.5f) X(        \
        GravityOverride, 9.81f) X(MinSpeedWhenWalkingOffLedges, 2.5f) X(AnimApplyRotationCompensation, 0)    \
        X(TranslationFromPad, 0.0f) X(TranslationFromAnimation, 0.0f) X(RotationFromPad, 0.0f)               \
            X(RotationFromAnimation, 0.0f) X(RotationFromCamera, 0.0f) X(AnimSpeedFromCode, 0) X(            \
                AnimSpeedFromAnim, 0) X(ScaleAnimTranslation, 1.0f) X(ScaleAnimTranslation_YOverride, -1.0f) \
                X(LockPadInputToPreviousInput, 0) X(PadRotationStick, 0) X(ForcePadInputBinary, 0)           \
                    X(LimitPadMotionInAir, 1) X(CollidesWithEnvironment, 1) X(CollidesWithWater, 1)          \
                        X(CollidesWithWalls, 1) X(CollidesWithActors, 1) X(CollidesWithVehicles, 1) X(       \
                            CollidesWithInvisibleBarrier, 1) X(CollidesWithFightSpaceObstacles, 1)           \
                            X(EnvironmentCollisionRadius, 0.85f) X(CreatureCollisionRadius, 0.6f) X(         \
                                AttackCollisionRadius, 0.75f) X(CollisionOffsetX, 0.0f)                      \
                                X(CollisionOffsetY, 0.0f) X(CollisionOffsetZ, 0.0f)                          \
                                    X(CollisionOffsetJoint, StringHash64NoCase("zeroJoint")) X(              \
                                        BlendTime, 0.3f) X(HighestWalkableStep,                              \
                                                           0.4f) X(MaxAllowedSlopeAngle, 70.0f)              \
                                        X(MinAttackerAngleForWallSlide, 45.0f) X(MovementPriority, 0) X(     \
                                            AllowPushBackOnAttacker,                                         \
                                            0) X(UnmovableByCreature,                                        \
                                                 0) X(SplitCollisionResolutionOnWin, 0) X(_unnamed263, 0)    \
                                            X(_unnamed265, 0) X(FloatHeight, 0.0f)                           \
                                                X(FloatHeightMin, -100.0f) X(FloatHeightMaxSpeed, 2.0f) X(   \
                                                    IsEvadeMove, 0) X(ForceNoSlideAroundAttacker, 0)         \
                                                    X(ForceNoSlideAroundTarget,                              \
                                                      0) X(ForceNoSlideAroundPlayer, 0) X(StickToGround, 1)  \
                                                        X(GradualStickToGround,                              \
                                                          0) X(GradualStickToGroundSpeed, 0.15f)             \
                                                            X(CreatureToGroundLinetestLength,                \
                                                              1.0f) X(DistanceFromGroundToAirState, 0.4f)    \
                                                                X(DistanceFromAirToGroundState,              \
                                                                  0.15f) X(StickToWallAngle, -1.0f)          \
                                                                    X(AttackMoveStoppedByHostileCreature, 0)

/// Value fields of tLocomotionParams in schema order, each with its default.
#define WYRM_LOCOMOTION_PARAMS_DEFAULTS(X)                                                                   \
    X(TargetSpeed, 4.0f)                                                                                     \
    X(RotationSpeed, 180.0f)                                                                                 \
    X(FacingRotationSpeed, 180.0f)                                                                           \
    X(StopDistance, 0.5f) X(StartDistance, 0.1f) X(Acceleration, 2.0f) X(Deceleration, 2.0f)                 \
        X(FloatHeight, 0.0f) X(StraightPathAngle, 30.0f) X(StrafeRotationSpeedOverride, -1.0f) X(Strafe, 0)  \
            X(StrafeProto, 0) X(StrafeStart, 0) X(StrafeIdle, 0) X(Stop, 1)                                  \
                X(DisableMoveDirInterpolation, 0)

constexpr int32_t kMotionParamsValueFields = 62;

/// The defaults of a motion block: every value its fall-back, every null flag 1. Header-side so
/// the creature can start its own blocks with them.
constexpr dc::tMotionParams MotionParams_MakeDefaults() {
    dc::tMotionParams p{};
#define WYRM_DEFAULT_FIELD(name, value)                                                                      \
    p.name = value;                                                                                          \
    p.name##_IsNull = 1;
    WYRM_MOTION_PARAMS_DEFAULTS(WYRM_DEFAULT_FIELD)
#undef WYRM_DEFAULT_FIELD
    return p;
}

extern const dc::tMotionParams kMotionParamsDefaults;
extern const dc::tLocomotionParams kLocomotionParamsDefaults;

void CreatureMotionParams_InitDefaults(dc::tMotionParams* block);
void LocomotionParams_InitDefaults(dc::tLocomotionParams* block);
/// Copies every value the source sets (null flag clear), flag included; the rest of the
/// destination stays as it is.
void CreatureMotionParams_CopyOverrides(dc::tMotionParams* destination, const dc::tMotionParams& source);
void LocomotionParams_CopyOverrides(dc::tLocomotionParams* destination, const dc::tLocomotionParams& source);
void DeathParameters_CopyOverrides(dc::tDeathParameters* destination, const dc::tDeathParameters& source);
/// FloatHeight given for this block: stored, its null flag cleared.
void MotionParams_SetFloatHeight(dc::tMotionParams* block, float value);
