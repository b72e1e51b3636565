/*
 * Collects the joints named handle1 to handle8 from a skeleton and picks where a player takes hold
 * of a creature. The two steps share no state: the choice reads only its query, where a negative
 * joint also means no joint. It works either from handles around a reference point or from the
 * four sides of a box. With handles it returns 0 both for handle 0 and for no handle, so callers
 * must check out->joint; with the box, -1 means no side fits.
 */
#include "gameplay/ai/handle_system.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_class_pool.h"

#include <cstdio>

void HandleSystem_Init(tHandleSystem* handles, HandleJointFinder find, const void* skeleton) {
    handles->handles = nullptr;
    handles->count = 0;
    for (int16_t& joint : handles->joints) joint = -1;
    if (find == nullptr) return;
    for (int32_t i = 1; i <= 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "handle%1d", i);
        const int32_t joint = find(skeleton, StringHash64NoCase(name));
        if (joint < 0) {
            // Only handle1 may be missing: its -1 slot keeps handle2 at index 1. A later gap ends
            // the search, so handle1, handle2 and handle4 give a count of 2.
            if (i != 1) break;
            handles->joints[handles->count++] = -1;
            continue;
        }
        handles->joints[handles->count++] = static_cast<int16_t>(joint);
    }
    if (handles->count == 1 && handles->joints[0] == -1) handles->count = 0;
}

namespace {
float Dist2(const float a[3], const float b[3]) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}
void Copy3(float out[3], const float v[3]) {
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
}
} // namespace

int32_t HandleSystem_ChooseGrabPoint(const GrabPointQuery& q, GrabPoint* out) {
    out->joint = -1;
    if (q.hasSettings && (q.settingsFlags & 1) != 0) {
        const float reference[3] = {q.creaturePosition[0], q.creaturePosition[1] + q.verticalOffset,
                                    q.creaturePosition[2]};
        Copy3(out->point, reference);
        Copy3(out->axis, q.creatureForward);
        const float radius = q.radius > 0.0f ? q.radius : 2.0f;
        if (Dist2(q.playerPosition, reference) > radius * radius || q.handleCount <= 0) return 0;
        int32_t best = -1;
        float bestDistance = 0.0f;
        for (int32_t i = 0; i < q.handleCount && i < 8; ++i) {
            if (!q.handleUsable[i] || q.handleJoint[i] < 0) continue;
            // Nearness is measured from the reference point, not the player; on a tie the lower
            // index stays.
            const float d = Dist2(q.handlePosition[i], reference);
            if (best < 0 || d < bestDistance) best = i, bestDistance = d;
        }
        if (best < 0) return 0;
        Copy3(out->axis, q.handleForward[best]);
        out->joint = q.handleJoint[best];
        return best;
    }
    // Box mode: front, back, left, right; the player must face the side it stands at.
    const float radius = q.grabRadius > 0.0f ? q.grabRadius : 1.25f;
    const float* f = q.creatureForward;
    const float* r = q.creatureRight;
    const float normals[4][3] = {
        {f[0], f[1], f[2]}, {-f[0], -f[1], -f[2]}, {-r[0], -r[1], -r[2]}, {r[0], r[1], r[2]}};
    const float extents[4] = {q.boxHalfZ, q.boxHalfZ, q.boxHalfX, q.boxHalfX};
    for (int32_t side = 0; side < 4; ++side) {
        const float* n = normals[side];
        const float point[3] = {q.creaturePosition[0] + n[0] * extents[side], q.creaturePosition[1],
                                q.creaturePosition[2] + n[2] * extents[side]};
        const float facing = n[0] * q.playerFacing[0] + n[1] * q.playerFacing[1] + n[2] * q.playerFacing[2];
        // With unit vectors, below -0.5 means facing within 60 degrees of straight at the side.
        // The first side that passes wins, even if a later one is nearer.
        if (Dist2(point, q.playerPosition) <= radius * radius && facing < -0.5f) {
            Copy3(out->point, point);
            Copy3(out->axis, n);
            return side;
        }
    }
    return -1;
}
