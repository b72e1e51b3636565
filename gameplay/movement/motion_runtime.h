// The per-frame motion parameters: the creature's tMotionParams sources merged in their fixed
// order and converted into the clamped runtime block the locomotion model reads. Pure; any thread.
//
//   MotionParamSources sources;            // what the creature holds, in merge order
//   sources.own = &creatureData.MotionParams;
//   sources.stateId = currentStateId;
//   MotionRuntimeParams runtime;
//   ResolveMotionParams(&runtime, sources);
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

/// The block the locomotion model reads, each value from the merged record (clamped).
struct MotionRuntimeParams {
    float minSpeed = 0.0f;
    float maxSpeed = 0.0f;       // at least minSpeed
    float backwardsSpeed = 0.0f; // -1: unset
    float sidewaysSpeed = 0.0f;  // -1: unset
    float acceleration = 0.0f;
    float deceleration = 0.0f;
    float rotationTime = 0.0f;
    float gravity = 0.0f; // downward acceleration: -GravityOverride, or -0
    float floatHeight = 0.0f;
    float floatHeightMin = 0.0f;
    float floatHeightMaxSpeed = 0.0f;
    float highestWalkableStep = 0.0f;
    bool rotationCompensation = false;
    float translationFromPad = 0.0f;
    float translationFromAnimation = 0.0f;
    float rotationFromPad = 0.0f;
    float rotationFromAnimation = 0.0f;
    float scaleAnimTranslation = 0.0f;
    float scaleAnimTranslationY = 0.0f; // -1: as scaleAnimTranslation
    float rotationFromCamera = 0.0f;
    bool animSpeedFromCode = false;
    bool animSpeedFromAnim = false;
    bool lockPadInputToPrevious = false;
    bool padRotationStick = false;
    /// Environment, water, walls, actors, vehicles, invisible barrier, fight-space obstacles.
    bool collidesWith[7] = {};
    bool forcePadInputBinary = false;
    bool limitPadMotionInAir = false;
    float ledgeSpeed = 0.0f;
    float environmentRadius = 0.0f; // each radius at least 0.05
    float creatureRadius = 0.0f;
    float attackRadius = 0.0f;
    float shapeOffset[3] = {};
    uint64_t shapeOffsetJoint = 0;
    float blendTime = 0.0f; // at least 1e-4
    int32_t movementPriority = 0;
    bool allowPushBackOnAttacker = false;
    bool unmovableByCreature = false;
    bool splitCollisionResolutionOnWin = false;
    bool creatureVelocitySolve = false;
    bool reallyUnmovable = false;
    bool isEvadeMove = false;
    bool noSlideAroundAttacker = false;
    bool noSlideAroundTarget = false;
    bool noSlideAroundPlayer = false;
    bool stickToGround = false;
    float maxSlope = 0.0f; // radians
    float groundProbeLength = 0.0f;
    float groundToAirDistance = 0.0f;
    float airToGroundDistance = 0.0f;
    float wallSlideAngle = 0.0f; // radians
    bool gradualStickToGround = false;
    bool attackMoveStoppedByHostile = false;
    float gradualStickSpeed = 0.0f;
    float stickToWallAngle = 0.0f;
    float slopeCos = 0.0f;
    float slopeSin = 0.0f;
};

constexpr uint16_t kMotionStateTableEnd = 0xFFFF;

/// One node of a state parameter table: an implicit binary search tree over an array, children of
/// node i at 2i+1 (smaller keys) and 2i+2; key 0xFFFF ends the search. Laid out as a package
/// map's slot, so a bank's state map is searched where it was loaded.
struct MotionStateTableNode {
    const dc::tMotionParams* record = nullptr;
    uint16_t key = kMotionStateTableEnd;
};
static_assert(sizeof(MotionStateTableNode) == 16 && offsetof(MotionStateTableNode, key) == 8);

struct MotionStateTable {
    const MotionStateTableNode* nodes = nullptr;
    int32_t count = 0;
};
/// A bank's state map (state id to parameter record) as a table.
MotionStateTable MotionStateTable_OfMap(const dc::Map<uint16_t, dc::tMotionParams*>& map);

/// The physics proxy's ground-state distances and wall-stick angle.
struct MotionProxyValues {
    float groundToAir = 0.4f;
    float airToGround = 0.15f;
    float stickToWallAngle = -1.0f;
};

/// A creature's parameter sources in merge order; a null or empty source is skipped.
struct MotionParamSources {
    const MotionProxyValues* proxy = nullptr;
    const dc::tMotionParams* own = nullptr;
    const MotionStateTable* stateTables = nullptr;
    int32_t stateTableCount = 0;
    uint16_t stateId = kMotionStateTableEnd;
    /// The override stack: its entry count plus one entries, oldest first.
    const dc::tMotionParams* const* overrides = nullptr;
    int32_t overrideCount = 0;
    bool physicsCharacterActive = false;
    const dc::tMotionParams* physicsCharacter = nullptr;
    const dc::tMotionParams* finalOverride = nullptr;
    float rotationTimeOverride = -1.0f; // < 0: none
};

/// The conversion of a merged record into the runtime block, with its clamps.
void MotionParams_ToRuntime(const dc::tMotionParams& record, MotionRuntimeParams* out);
/// The record of the state id in a table, or null (not found, key 0xFFFF or the array's end).
const dc::tMotionParams* MotionStateTable_Find(const MotionStateTable& table, uint16_t stateId);
/// Merges the sources over the defaults in order; the merged record is kept in mergedOut when given.
void ResolveMotionParams(MotionRuntimeParams* out, const MotionParamSources& sources,
                         dc::tMotionParams* mergedOut = nullptr);
/// The defaults converted.
void MotionParams_DefaultRuntime(MotionRuntimeParams* out);
/// The defaults converted, then resolved for the sources.
void MotionParams_DefaultThenResolve(MotionRuntimeParams* defaultsOut, MotionRuntimeParams* resolvedOut,
                                     const MotionParamSources& sources);
