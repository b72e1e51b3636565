// The traversal forced-movement nodes: they take the steering from the player through the
// locomotion controller's forced mode. ForceLocomotion forces the direction of travel along the
// link edge while it runs; ForceToTargetPosition walks its own creature to the controller's force
// target over a timed speed profile; SetForcePlayerToTargetPosition and DragonBreath only choose
// the player's force target (from local offsets, or pushed from or pulled to a breath centre).
// The force-to-target routines are the locomotion controller's, kept here until movement holds
// the controller. Main thread.
#pragma once

#include "core/math/vec4.h"
#include "script/nodes/traversal_creature.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct tActionTraversalForceToTargetPosition {
    ActionScript head;
    const float* SpeedList; // metres per second
    uint32_t SpeedCount;
    uint8_t reserved0[4];
    const float* SpeedPercentList; // ascending fractions 0..1 of the distance
    uint32_t SpeedPercentCount;
    uint8_t reserved1[4];
};
struct tActionTraversalSetForcePlayerToTargetPosition {
    ActionScript head;
    uint8_t UseLocalXZOnly;
    uint8_t reserved[3];
    float LocalX, LocalY, LocalZ;
};
struct tActionTraversalDragonBreath {
    ActionScript head;
    float DragonCenterOffset[3];
    int32_t PushOrPull;                      // 0 push away, 1 pull toward
    int32_t FromDragonCenterOrNegativeZAxis; // 0 along centre to player, else the facing
    float Distance;
    float Radius;
    float MinOffset;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionTraversalForceToTargetPosition, SpeedPercentList) == 40 &&
              sizeof(tActionTraversalForceToTargetPosition) == 56);
static_assert(offsetof(tActionTraversalSetForcePlayerToTargetPosition, LocalX) == 28 &&
              sizeof(tActionTraversalSetForcePlayerToTargetPosition) == 40);
static_assert(offsetof(tActionTraversalDragonBreath, PushOrPull) == 36 &&
              offsetof(tActionTraversalDragonBreath, MinOffset) == 52 &&
              sizeof(tActionTraversalDragonBreath) == 56);
#pragma GCC diagnostic pop

/// Profile entries read from a block (more are ignored).
constexpr uint32_t kForceProfileMaxEntries = 32;
/// A speed profile: the entries both lists hold (the shorter list's count).
struct ForceProfile {
    float speed[kForceProfileMaxEntries];
    float percent[kForceProfileMaxEntries];
    uint32_t count;
};
/// The block's lists read through the bounds view; an unreadable list gives no entries.
ForceProfile ForceProfile_Read(const tActionTraversalForceToTargetPosition& block);
/// Total time over `distance`; 0 with fewer than two entries. A segment without a positive mean
/// speed (both speeds 0) takes no time.
float ForceProfile_TotalTime(const ForceProfile& profile, float distance);
/// The speed at elapsed time `time`; 0 past the last segment.
float ForceProfile_SpeedAt(const ForceProfile& profile, float distance, float time);

/// Unless a force runs: start here, time the profile over the distance to the force target, and
/// go at its first speed.
void LocomotionForce_BeginToTarget(LocomotionForce* force, Vec4 position, const ForceProfile& profile);
/// While time remains: advance by dt, head for the target at the mean of this and the last
/// speed; else the force stops.
void LocomotionForce_UpdateToTarget(LocomotionForce* force, Vec4 position, const ForceProfile& profile,
                                    float dt);
void LocomotionForce_StopToTarget(LocomotionForce* force);

class SCR_TraversalForceLocomotion : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }

    Vec4 locomotionVector;
    float locomotionOverride;
    float locomotionSpeed;
};

class SCR_TraversalForceToTargetPosition : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
};

class SCR_TraversalSetForcePlayerToTargetPosition : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_TraversalDragonBreath : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    /// The player's offset along the ground: to `distance` from the centre, at least `minOffset`
    /// the mode's way (push 0: away, else toward); none when the player stands at the distance.
    static Vec4 Offset(Vec4 player, Vec4 centre, Vec4 direction, float distance, bool pull, float minOffset);
};
