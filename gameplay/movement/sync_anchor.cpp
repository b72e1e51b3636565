/*
 * Answers position queries from the newest pushed point, reading the owner only when none is held.
 */
#include "gameplay/movement/sync_anchor.h"

#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"

void SyncAnchor::GetWorldPosition(Vec4* out) const {
    if (const Vec4* top = TopPoint()) {
        *out = *top;
        return;
    }
    Mat44 world = local;
    if (owner != nullptr) {
        Mat44 parent;
        owner->transform.node.GetParentWorldMatrix(&parent, Thread_IsMainThread());
        // The product lands in the middle argument; its row 3 is the translation.
        Mat44::Mul(local, world, parent);
    }
    *out = world.r[3];
}

bool SyncAnchor::PushPoint(Vec4 point) {
    // With eight held, a ninth is refused and the top stays.
    if (count >= kPoints) return false;
    points[count++] = point;
    return true;
}
