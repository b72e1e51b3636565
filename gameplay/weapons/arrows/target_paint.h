// The one list of painted targets: while a paint action runs, the hostile creature under the
// reticle is added each frame; the seek throw takes them back newest first. The list asks the
// world through installed queries (tests install their own). Main thread.
//
//   TargetPaint_Begin(flags, maxTargets, persistTime);   // the paint action starts
//   TargetPaint_Update(dt);                              // every frame
//   PaintedTarget t; while (TargetPaint_PopLiveTarget(&t)) seek(t);
#pragma once

#include "gameplay/weapons/throw_modes/throw_mode_seams.h"

#include <cstdint>

namespace arrows {

using attachment::PaintedTarget;

constexpr int32_t kPaintListSize = 16;
constexpr float kMinRepaintTime = 0.5f;

// The paint action's flag bits.
enum : uint8_t {
    kPaintAlwaysAcquireTarget = 0x1, // a full list overwrites its oldest record
    kPaintKeepExistingTargets = 0x2,
};

/// What the list asks of the world.
struct TargetPaintWorld {
    /// 0: the id resolves to no creature; 1: a creature alive; 2: dead or dying.
    int32_t (*creatureState)(uint64_t id) = nullptr;
    /// The creature is hostile to the player.
    bool (*hostileToPlayer)(uint64_t id) = nullptr;
    /// The reticle's current target: its id, its joint-local and world hit points and joint.
    bool (*reticleTarget)(PaintedTarget* out) = nullptr;
    /// The marker objects: the main camera view's position (false: none); a "goHitTarget" from
    /// the current level's spawn pool, registered and active (its id, 0 when the pool has
    /// nothing); its world matrix written (the node marked changed); released. Without them no
    /// marker is made.
    bool (*cameraPosition)(Vec4* out) = nullptr;
    uint64_t (*spawnMarker)() = nullptr;
    void (*placeMarker)(uint64_t marker, const Mat44& world) = nullptr;
    void (*releaseMarker)(uint64_t marker) = nullptr;
    /// Whether the id resolves to an object; and its joint's world matrix, its skeleton's world
    /// matrices refreshed first (false: no such joint).
    bool (*resolves)(uint64_t id) = nullptr;
    bool (*jointWorld)(uint64_t id, int16_t joint, Mat44* out) = nullptr;
};
void TargetPaint_Install(const TargetPaintWorld* world);

/// Starts painting: without kPaintKeepExistingTargets and no live painted creature the list
/// empties, else its count is clamped to the new capacity (1..16).
void TargetPaint_Begin(uint8_t flags, int32_t maxTargets, float persistTime);
void TargetPaint_Update(float dt);
/// Paints the reticle's target when it is a hostile creature and there is room.
void TargetPaint_TryPaintAimTarget();
/// Paints a given record (repaint time, hostility and capacity rules as for the reticle).
bool TargetPaint_Add(const PaintedTarget& target);

bool TargetPaint_HasLiveTarget();
/// The newest live record; the dead are dropped on the way. False when none is left.
bool TargetPaint_PopLiveTarget(PaintedTarget* out);
/// The same creature was taken twice in a row.
bool TargetPaint_IsRepeatTarget();
void TargetPaint_RefreshPersist();
void TargetPaint_ClampCount(int32_t n);
void TargetPaint_SyncShownCount();
void TargetPaint_Stop();
void TargetPaint_Clear();
/// The record's point: its joint's world matrix times its offset transform (its painted point
/// when the joint is not there).
Vec4 TargetPaint_GetPoint(const PaintedTarget& target);
/// Places marker i for each shown record whose object resolves (made when missing), 0.2 towards
/// the camera at 0.75 scale, facing it; releases every marker from the shown count up.
void TargetPaint_UpdateMarkers();
/// Every marker out of sight: identity turn at (0, -10000, 0).
void TargetPaint_HideMarkers();

/// The state, for the markers and for tests.
struct TargetPaintState {
    PaintedTarget list[kPaintListSize];
    int32_t capacity = 1;
    uint32_t paintsMade = 0;
    int32_t paintedCount = 0;
    int32_t shownCount = 0;
    uint64_t lastPainted = 0;
    float sinceLastPaint = 0;
    uint8_t flags = 0;
    bool active = false;
    float persistTime = 0;
    float remaining = 0;
    uint64_t consumed = 0;
    uint64_t consumedBefore = 0;
    uint64_t markers[kPaintListSize] = {}; // GameObjectIds, 0 none
};
const TargetPaintState& TargetPaint_State();
/// Back to the start-up state (queries kept).
void TargetPaint_Reset();

} // namespace arrows
