// The skeleton's joints by name, their links, locals and visibility, and its written world
// matrices, for the game objects' kinds. Its own unit (kept out of unity batches):
// object_seams.h declares a player callback of its own beside the animation tree's.
#include "anim/anm_client.h"
#include "anim/anm_object_hooks.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_player.h"
#include "gameobjects/object_seams.h"

#include <cstring>

namespace {

bool Inside(const anmSkeleton* s, int32_t joint) {
    return s != nullptr && joint >= 0 && joint < s->jointCount;
}

int32_t FindJoint(const anmSkeleton* s, uint64_t hash, int32_t after) {
    if (s->jointNameHashes == nullptr) return -1;
    for (int32_t j = after < 0 ? 0 : after + 1; j < s->jointCount; ++j)
        if (s->jointNameHashes[j] == hash) return j;
    return -1;
}

anmJointLinks JointLinks(const anmSkeleton* s, int32_t joint) {
    if (!Inside(s, joint)) return {-1, -1, -1};
    if (s->hierarchy == nullptr) return {int16_t(s->Parent(joint)), -1, -1};
    const anmJointRecord& r = s->hierarchy[joint];
    return {r.parent, r.firstChild, r.nextSibling};
}

uint8_t JointVisibility(const anmSkeleton* s, int32_t joint) {
    return Inside(s, joint) && s->visibility != nullptr ? s->visibility[joint] : 0;
}

// Only the joint's own bit: the callers mark the cache and propagate themselves.
void SetOwnVisibility(anmSkeleton* s, int32_t joint, bool visible) {
    if (!Inside(s, joint) || s->visibility == nullptr) return;
    if (visible)
        s->visibility[joint] |= kAnmJointOwnVisible;
    else
        s->visibility[joint] &= uint8_t(~kAnmJointOwnVisible);
}

int32_t ReferenceJoint(const anmSkeleton* s) {
    return s != nullptr && s->rootJoint < s->jointCount ? int32_t(s->rootJoint) : -1;
}

// Counts every player below the client (of the animation named "default" when asked); writes
// as many as fit.
int32_t ListPlayers(goClient* animation, anmPlayer** out, int32_t capacity, bool defaultOnly) {
    if (animation == nullptr || animation->ServerId() != kAnmServerId) return 0;
    auto* client = static_cast<anmClient*>(animation);
    int32_t count = 0;
    anmNodeTreeIter it;
    for (anmNodeTreeIter_Init(&it, &client->root); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it)) {
        auto* player = static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it));
        if (defaultOnly && (player->entry == nullptr || std::strcmp(player->entry->name, "default") != 0))
            continue;
        if (out != nullptr && count < capacity) out[count] = player;
        ++count;
    }
    return count;
}

} // namespace

void anmObjectJoints_Install(bool install) {
    goObjectSeamHooks objects = goObjectSeams_Installed();
    objects.findJoint = install ? &FindJoint : nullptr;
    objects.jointLinks = install ? &JointLinks : nullptr;
    objects.jointLocal = install ? +[](const anmSkeleton* s, int32_t joint, Mat44* out) {
        if (s != nullptr)
            s->GetJointLocalMatrix(out, joint);
        else
            *out = Mat44_Identity();
    }
    : nullptr;
    objects.localMatrices =
        install ? +[](anmSkeleton* s) { return s != nullptr ? s->Locals() : nullptr; } : nullptr;
    // The skeleton keeps no changed bit per local apart from the pose write's: a written local
    // stands until the next pose, and only the world cache must follow it.
    objects.localsChanged = install ? +[](anmSkeleton* s, const int16_t*, int32_t count) {
        if (s != nullptr && count > 0) s->MarkWorldDirty();
    }
    : nullptr;
    objects.jointVisibility = install ? &JointVisibility : nullptr;
    objects.setJointVisible = install ? &SetOwnVisibility : nullptr;
    objects.propagateVisibility =
        install ? +[](anmSkeleton* s, int32_t joint) {
        if (s != nullptr) s->PropagateJointVisibility(joint);
    } : nullptr;
    objects.skeletonHidden =
        install ? +[](const anmSkeleton*
                          s) { return s != nullptr && (s->flags & kAnmSkeletonJointsDisabled) != 0; }
                : nullptr;
    objects.referenceJoint = install ? &ReferenceJoint : nullptr;
    objects.setJointWorld =
        install ? +[](anmSkeleton* s, int32_t joint, const Mat44& m) { s->SetJointWorldMatrix(joint, m); }
                : nullptr;
    objects.markWorldDirty = install ? +[](anmSkeleton* s) { s->MarkWorldDirty(); } : nullptr;
    objects.listPlayers = install ? &ListPlayers : nullptr;
    objects.playerEndCallback = install ? +[](anmPlayer* p, anmPlayerEndCallback* callback) {
        if (p != nullptr) p->SetEndCallback(callback);
    } : nullptr;
    goObjectSeams_Install(&objects);
}
