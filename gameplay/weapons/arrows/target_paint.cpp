/*
 * Keeps one file-wide list of painted targets, oldest record first, and keeps marker objects in
 * step with it. TargetPaint_Begin sets the capacity and timers; each TargetPaint_Update runs the
 * timers, offers the reticle's target to TargetPaint_Add, then lets TargetPaint_UpdateMarkers
 * make, move or release markers. TargetPaint_PopLiveTarget takes records from the end. The painted
 * count says what can still be popped, the shown count which slots keep a marker, so the two may
 * differ after a pop. Each installed query may be null and is tested before it is called.
 */
#include "gameplay/weapons/arrows/target_paint.h"

#include <algorithm>

namespace arrows {

namespace {

TargetPaintWorld g_world;
TargetPaintState g_paint;

int32_t CreatureState(uint64_t id) {
    return id != 0 && g_world.creatureState != nullptr ? g_world.creatureState(id) : 0;
}

// Only state 1 counts, so a list holding nothing but dead or unresolved ids is treated as having
// no live target.
bool AnyLive() {
    for (int32_t i = 0; i < g_paint.paintedCount; ++i)
        if (CreatureState(g_paint.list[i].target) == 1) return true;
    return false;
}

} // namespace

void TargetPaint_Install(const TargetPaintWorld* world) {
    g_world = world != nullptr ? *world : TargetPaintWorld{};
}

const TargetPaintState& TargetPaint_State() {
    return g_paint;
}

void TargetPaint_Reset() {
    g_paint = TargetPaintState{};
}

void TargetPaint_Begin(uint8_t flags, int32_t maxTargets, float persistTime) {
    // Keeps the capacity within the array and at least one: 0 gives 1 and 40 gives 16.
    const int32_t capacity = std::clamp(maxTargets, 1, kPaintListSize);
    if ((flags & kPaintKeepExistingTargets) != 0 || AnyLive()) {
        // Lowering the count drops the newest records: five records under a new capacity of 3
        // leave the three oldest.
        g_paint.paintedCount = std::min(g_paint.paintedCount, capacity);
    } else {
        g_paint.paintedCount = 0;
        g_paint.paintsMade = 0;
    }
    g_paint.consumed = g_paint.consumedBefore = 0;
    g_paint.active = true;
    g_paint.capacity = capacity;
    g_paint.flags = flags;
    g_paint.persistTime = g_paint.remaining = persistTime;
}

// The persist time also runs after TargetPaint_Stop, so records left unpopped still expire.
void TargetPaint_Update(float dt) {
    g_paint.sinceLastPaint += dt;
    g_paint.remaining -= dt;
    if (g_paint.remaining > 0) {
        if (g_paint.active) TargetPaint_TryPaintAimTarget();
    } else {
        g_paint.paintedCount = 0;
        g_paint.shownCount = 0; // every marker goes on this frame
        g_paint.active = false;
        g_paint.remaining = 0;
    }
    TargetPaint_UpdateMarkers();
}

Vec4 TargetPaint_GetPoint(const PaintedTarget& target) {
    Mat44 joint;
    if (target.joint < 0 || g_world.jointWorld == nullptr ||
        !g_world.jointWorld(target.target, target.joint, &joint))
        return target.paintedPoint;
    // The record's offset is the translation row of its local pose, carried into the world by the
    // joint, so the point follows a moving creature.
    return Vec4_WithW(Mat44_Transform(target.localPose.r[3], joint), 1.0f);
}

void TargetPaint_UpdateMarkers() {
    Vec4 camera = Vec4_Zero();
    const bool seen = g_world.cameraPosition != nullptr && g_world.cameraPosition(&camera);
    const int32_t shown = std::clamp(g_paint.shownCount, 0, kPaintListSize);
    // Without a camera nothing is placed, yet the release loop below still runs.
    for (int32_t i = 0; seen && i < shown; ++i) {
        const PaintedTarget& record = g_paint.list[i];
        if (g_world.resolves == nullptr || !g_world.resolves(record.target)) continue;
        const Vec4 point = record.joint >= 0 ? TargetPaint_GetPoint(record) : record.paintedPoint;
        // A pool without a free object leaves the slot to the next frame.
        if (g_paint.markers[i] == 0 && g_world.spawnMarker != nullptr)
            g_paint.markers[i] = g_world.spawnMarker();
        if (g_paint.markers[i] == 0 || g_world.placeMarker == nullptr) continue;
        const Vec4 u = Vec4_Normalize3(Vec4_WithW(Vec4_Sub(camera, point), 0.0f), Vec4_Set(0, 0, 1, 0));
        // This cross product is zero when the camera is straight above or below the point, hence
        // the second argument. For a camera along +z, u is (0, 0, 1), x is (-1, 0, 0) and the next
        // row (0, 1, 0), so the marker stands upright.
        const Vec4 x = Vec4_Normalize3(Vec4_Cross3(Vec4_Set(0, 1, 0, 0), Vec4_Neg(u)), Vec4_Set(1, 0, 0, 0));
        Mat44 world;
        world.r[0] = Vec4_WithW(Vec4_Scale(x, 0.75f), 0.0f);
        world.r[1] = Vec4_WithW(Vec4_Scale(Vec4_Cross3(x, u), 0.75f), 0.0f);
        world.r[2] = Vec4_WithW(Vec4_Scale(u, 0.75f), 0.0f);
        world.r[3] = Vec4_WithW(Vec4_Add(point, Vec4_Scale(u, 0.2f)), 1.0f);
        g_world.placeMarker(g_paint.markers[i], world);
    }
    for (int32_t i = shown; i < kPaintListSize; ++i) {
        if (g_paint.markers[i] == 0) continue;
        if (g_world.releaseMarker != nullptr) g_world.releaseMarker(g_paint.markers[i]);
        // A zeroed slot is not released twice and gets a new marker once it is shown again.
        g_paint.markers[i] = 0;
    }
}

void TargetPaint_HideMarkers() {
    Mat44 away = Mat44_Identity();
    away.r[3] = Vec4_Set(0, -10000, 0, 1);
    for (uint64_t marker : g_paint.markers)
        if (marker != 0 && g_world.placeMarker != nullptr &&
            (g_world.resolves == nullptr || g_world.resolves(marker)))
            g_world.placeMarker(marker, away);
}

bool TargetPaint_Add(const PaintedTarget& target) {
    const int32_t state = CreatureState(target.target);
    const bool full = g_paint.paintedCount >= g_paint.capacity;
    // A full list refuses unless the action overwrites its oldest record.
    if (full && (g_paint.flags & kPaintAlwaysAcquireTarget) == 0) return false;
    // Painting the same creature again needs 0.5 s since the last paint: refused at 0.3, taken at
    // 0.5 as a further record. Ids without a creature cannot be repeated back to back at all.
    if (target.target == g_paint.lastPainted && (state == 0 || g_paint.sinceLastPaint < kMinRepaintTime))
        return false;
    if (state != 0 && (g_world.hostileToPlayer == nullptr || !g_world.hostileToPlayer(target.target)))
        return false;
    // The list stays oldest first, so pops stay newest first: a write index wrapping by paints
    // made would land on a live record once targets have been popped.
    if (full) {
        // With capacity 3, adding D to A, B, C leaves B, C, D.
        std::copy(g_paint.list + 1, g_paint.list + g_paint.capacity, g_paint.list);
        g_paint.list[g_paint.capacity - 1] = target;
    } else {
        g_paint.list[g_paint.paintedCount] = target;
        ++g_paint.paintedCount;
        g_paint.shownCount = g_paint.paintedCount;
    }
    g_paint.sinceLastPaint = 0;
    ++g_paint.paintsMade;
    g_paint.lastPainted = target.target;
    return true;
}

void TargetPaint_TryPaintAimTarget() {
    PaintedTarget aimed{};
    if (g_world.reticleTarget == nullptr || !g_world.reticleTarget(&aimed)) return;
    // TargetPaint_Add accepts ids that resolve to no creature; the reticle path does not.
    if (CreatureState(aimed.target) == 0) return;
    TargetPaint_Add(aimed);
}

bool TargetPaint_HasLiveTarget() {
    return AnyLive();
}

bool TargetPaint_PopLiveTarget(PaintedTarget* out) {
    while (g_paint.paintedCount >= 1) {
        // The popped marker stays shown until the next change.
        g_paint.shownCount = g_paint.paintedCount;
        --g_paint.paintedCount;
        // Popping only lowers the count, so the record stays readable here and for its marker.
        const PaintedTarget& taken = g_paint.list[g_paint.paintedCount];
        if (CreatureState(taken.target) == 1) {
            g_paint.consumedBefore = g_paint.consumed;
            g_paint.consumed = taken.target;
            if (out != nullptr) *out = taken;
            return true;
        }
    }
    return false;
}

bool TargetPaint_IsRepeatTarget() {
    // One pop leaves consumedBefore at 0, so two pops of the same id are needed.
    return g_paint.consumed != 0 && g_paint.consumed == g_paint.consumedBefore;
}

void TargetPaint_RefreshPersist() {
    g_paint.remaining = g_paint.persistTime;
}

void TargetPaint_ClampCount(int32_t n) {
    // Can only lower the count; a negative n empties the list.
    g_paint.paintedCount = std::clamp(n, 0, g_paint.paintedCount);
}

void TargetPaint_SyncShownCount() {
    if (g_paint.paintedCount == 0) g_paint.shownCount = 0;
}

// Records stay and can still be popped, unlike after TargetPaint_Clear.
void TargetPaint_Stop() {
    g_paint.active = false;
}

void TargetPaint_Clear() {
    g_paint.paintedCount = 0;
    g_paint.active = false;
}

} // namespace arrows
