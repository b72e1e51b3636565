// Thrown-weapon target attraction: points on game objects that scripts register as throwable
// targets, and the search a weapon in flight makes each update for the best of them ahead of it
// (nearest within its range, close enough to its flight line), pulled towards the line by at most
// the target's clamp radius. The throw mode steers towards the aim point it stores. Main thread.
//
//   ThrowableTargets_Add(target);
//   ThrowableTargets_FindBest(origin, direction, reference, attachName, range, scale, returning, &aim);
//   ThrowAttraction_Update(&state, params, frameTime);   // found and aimPoint for the steering
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
class wadContext;

constexpr int32_t kThrowableTargetCapacity = 128;
/// A throw in flight looks for targets only after this long.
constexpr float kThrowAttractionDelay = 0.4f;

struct ThrowableTarget {
    uint64_t objectId;      // GameObjectId
    Vec4 localOffset;       // in the object's (or joint's) frame, w = 1
    uint64_t attachNameHash; // the weapon it serves by name (0: none, so no named weapon finds it)
    int16_t jointIndex;     // -1: the object itself
    float outwardRadius;
    float returnRadius;
    float clampRadius;           // how far the aim point may move from the target towards the line
    float overrideMaxDistanceSq; // from the reference point; 0: no limit
};
/// Purges the dead first; false when the object already has a target (its first one stays), when
/// the 128 are taken (dropped without a log: scripts mark far more than they need) or the object
/// has no id.
bool ThrowableTargets_Add(const ThrowableTarget& target);
/// The object's targets (joint -1), or only those on that joint; false when none was there.
bool ThrowableTargets_Remove(uint64_t object, int16_t joint = -1);
/// All removed (the registry's Clear).
void ThrowableTargets_Reset();
/// Targets whose object no longer lives (a valid whole-object id found in its pool), and with a
/// level, also those whose object belongs to it (the level goes).
void ThrowableTargets_PurgeDead();
void ThrowableTargets_PurgeContext(const wadContext* level);
int32_t ThrowableTargets_Count();
/// The target at an index below the count, else null.
const ThrowableTarget* ThrowableTargets_At(int32_t index);

/// The nearest live target within maxDistance of the origin whose name matches the filter (0: any),
/// within its override distance of the reference point, ahead of the origin and within
/// max(radiusScale, 0.1) x its outward (or, returning, return) radius of the flight line. The aim
/// point is that target moved towards the line by at most its clamp radius ((0, 0, 0, 1) when none
/// is found). Among equally near targets the later record wins.
bool ThrowableTargets_FindBest(Vec4 origin, Vec4 direction, Vec4 reference, uint64_t filterHash,
                               float maxDistance, float radiusScale, bool returning, Vec4* aim);

/// What the throw mode keeps of its flight for the attraction.
struct ThrowAttractionState {
    Vec4 position;
    Vec4 previousPosition;
    Vec4 targetPosition;
    uint64_t found; // 0 or 1
    Vec4 aimPoint;
    float flightTime;
};
struct ThrowAttractionParams {
    float radius; // the description's attraction radius, already scaled for the thrower
    float cone;
    uint64_t attachNameHash;
    Vec4 throwerJoint;
    bool useScaleB;
};
/// After 0.4 s of flight: the search along the flight direction (from the target position when
/// the weapon did not move). The previous position takes the current one unless the frame time
/// is 0.
void ThrowAttraction_Update(ThrowAttractionState* state, const ThrowAttractionParams& params,
                            float frameTime);
