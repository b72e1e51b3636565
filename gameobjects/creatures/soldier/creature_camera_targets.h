// Where the camera and weapons look at a creature: its camera-target clients switched on and off
// by mask or by name (bit i of the mask is the i-th camera-target client of the object), the
// active camera target and the point the camera looks at, the aim point on a target creature
// (weighted joints, the aim-point table, half the capsule height without a joint) and its clamp
// to a sphere around the aim joint, and the angle of a point around a creature that picks an
// entry of its directional move table. Main thread.
//
//   creature->SetCameraTargetMask(-1);                      // the default-enabled targets
//   AimRequest request{target, aimer};
//   Mat44 aim;
//   Creature_GetAimPoint(&aim, &request);
//   const DirectionalMoveEntry* e = goCreature::FindDirectionalEntry(point, victim, key);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/go_combat_lookup.h"

#include <cstdint>

class goCreature;
class goSoldier;
class goGameObject;
namespace ms {
class MoveSystem;
struct MoveTarget;
} // namespace ms

/// A camera-target client as the creature code sees it (the camera server's client of type 7,
/// kind 1): what the camera module gives through CameraTargetAccess.
struct CameraTargetInfo {
    void* client;
    bool registered; // bit 0 of its flag byte
    int32_t state;   // 0 off, 1 requested, 2 on
    const char* name;
    bool defaultEnabled;
    int16_t priority;
    Vec4 targetPoint;   // the current target point
    Vec4 worldPosition; // the client's own transform's translation
};
constexpr int32_t kCameraTargetOff = 0;
constexpr int32_t kCameraTargetRequested = 1;
constexpr int32_t kCameraTargetOn = 2;
/// The most camera-target clients a mask can name.
constexpr int32_t kCameraTargetMaxClients = 32;

/// The camera module's operations on the camera-target clients of an object, in client order.
struct CameraTargetAccess {
    /// Fills up to capacity clients; the count.
    int32_t (*list)(goGameObject* object, CameraTargetInfo* out, int32_t capacity) = nullptr;
    /// ActionTargetScript_Activate.
    void (*activate)(void* client) = nullptr;
    /// The state set (0 off); with `serverToo`, the server told to deactivate it (its slot 6).
    void (*setOff)(void* client, bool serverToo) = nullptr;
    /// Every field back to its start (state 0, links, counters, flags, blend 1.0, timers); with
    /// `serverToo`, the server's reset (its slot 9).
    void (*reset)(void* client, bool serverToo) = nullptr;
};
/// Installs the camera module's operations (null: an object has no camera targets).
void CameraTargets_Install(const CameraTargetAccess* access);

/// A request for a creature's aim point.
struct AimRequest {
    goCreature* target = nullptr;
    goCreature* aimer = nullptr;
    int32_t set = -1;      // -1: 0
    int16_t aimIndex = -1; // -1: the aimer's controller aim index, then 0
    int16_t chosenJoint = -1;
};

/// The aim-point table of a creature's move-set data: sets of joint names and a clamp radius.
struct AimPointSet {
    const uint64_t* jointNames; // name hashes
    uint32_t jointCount;
    uint64_t jointName; // the set's own joint (the clamp's centre); 0 none
    float radius;
    const float* weights; // the entry weights a move target gives by entry index
    uint32_t weightCount;
};
struct AimPointTable {
    const AimPointSet* sets;
    uint32_t setCount;
};

/// A directional entry is the combat look-up's (go_combat_lookup.h): its key and range, its aim
/// joints by aim index and its weighted joints.
using DirectionalMoveEntry = DirectionalReactionEntry;
constexpr int32_t kDirectionalEntriesMax = 8;
struct DirectionalMoveTable {
    uint64_t referenceJoint; // name hash; 0 none
    const DirectionalMoveEntry* entries;
    uint32_t entryCount; // at most 8 are read
};

/// What the movement code gives the look-ups from a move system's move-set data: the aim-point
/// table, the directional table of a move key, the default key, the key of the first active move
/// that has one (0: none) and its reference-joint override (-1: none), the move system the
/// creature's move system currently runs.
struct MoveSetAccess {
    const AimPointTable* (*aimPointTable)(const ms::MoveSystem* system) = nullptr;
    const DirectionalMoveTable* (*directionalTable)(const ms::MoveSystem* system, uint64_t key) = nullptr;
    uint64_t (*defaultKey)(const ms::MoveSystem* system) = nullptr;
    uint64_t (*activeMoveKey)(const ms::MoveSystem* system, int32_t* referenceJointOverride) = nullptr;
    const ms::MoveSystem* (*runningSystem)(const ms::MoveSystem* system) = nullptr;
};
void MoveSetAccess_Install(const MoveSetAccess* access);

/// The directional table of the key in the move target's move system, else of the default key
/// when the key differs from it; null without either.
const DirectionalMoveTable* DirectionalTable_FindEntry(const ms::MoveTarget* target, uint64_t key);
/// The aim-point set of that index in the move target's move system (-1: the target's entry
/// index, its parameter; any other index outside the table: set 0); null when it has none.
const AimPointSet* MoveTarget_GetEntryRecord(const ms::MoveTarget* target, int32_t index);
/// The aim joint for a joint name: the first active move's joint override when it sets one (0 or
/// more), else the joint's index in the creature's skeleton with the upper 16 bits set (-1 when
/// it has no such joint).
int32_t goSoldier_SelectAimJoint(goCreature* creature, uint64_t jointName);

/// Degrees per radian, as the sector tests use it.
constexpr float kDegreesPerRadian = 57.295776f;
/// Whether an angle lies in a directional range (start > end: through 0).
bool DirectionalRange_Holds(float start, float end, float angle);

/// Creature_GetAimPoint: the matrix to aim at on the request's target (the chosen joint written
/// into the request).
void Creature_GetAimPoint(Mat44* out, AimRequest* request);
/// The aim point from `from` limited to the sphere of the aim set (radius 0.2 without one; the
/// centre below a radius of 0.001).
void Creature_GetClampedAimPoint(Vec4* out, AimRequest* request, const Vec4& from);
/// The entry of the victim's current directional table whose range holds the angle of the
/// position around it (with `reverse`, the angle of the victim seen from the position); null.
const DirectionalReactionEntry* goSoldier_LookUpDirectional(const Vec4& position, goSoldier* victim,
                                                            bool reverse);
/// The registered camera target of the highest priority (the first on ties); null when none is
/// registered.
void* goSoldier_GetActiveCameraTarget(goSoldier* soldier);
