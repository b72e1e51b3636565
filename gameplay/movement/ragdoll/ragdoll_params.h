// The packaged ragdoll tuning records the ragdoll behaviours read (the schema's generated types):
// package data is read over these layouts, so each is locked here by its size and offsets.
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>

static_assert(sizeof(dc::tRagdollProceduralSpine) == 20);
static_assert(offsetof(dc::tRagdollProceduralSpine, SpineAngleEnd) == 16);
static_assert(sizeof(dc::tRagdollGroundPushBehavior) == 64);
static_assert(offsetof(dc::tRagdollGroundPushBehavior, ImpactSpeedThreshold) == 20);
static_assert(offsetof(dc::tRagdollGroundPushBehavior, InitialPushToGroundSpeed) == 40);
static_assert(offsetof(dc::tRagdollGroundPushBehavior, BounceSpeedMultiplierWhenTumbling) == 60);
static_assert(sizeof(dc::tRagdollRollBehavior) == 36);
static_assert(offsetof(dc::tRagdollRollBehavior, PushToNavMesh) == 16);
static_assert(offsetof(dc::tRagdollRollBehavior, RollingAngularMuliplierOnNormalGround) == 32);
static_assert(sizeof(dc::tRagdollWallPushBehavior) == 44);
static_assert(offsetof(dc::tRagdollWallPushBehavior, PitchRotationMultiplier) == 40);
static_assert(sizeof(dc::tRagdollParameters) == 528);
static_assert(offsetof(dc::tRagdollParameters, GroundPush) == 368);
static_assert(offsetof(dc::tRagdollParameters, RollBehavior) == 432);
static_assert(offsetof(dc::tRagdollParameters, WallPush) == 468);
