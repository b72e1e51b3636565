#include "anim/anm_skeleton.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"

bool Joint_IsEnabled(const anmSkeleton* skeleton, int32_t joint) {
    if (skeleton == nullptr || (skeleton->flags & kAnmSkeletonJointsDisabled) != 0) return false;
    if (skeleton->visibility == nullptr || joint < 0 || joint >= skeleton->jointCount) return false;
    return Joint_IsEnabled(static_cast<uint8_t>(skeleton->visibility[joint]));
}

int32_t anmSkeleton_FindJoint(const anmSkeleton* skeleton, const char* name) {
    if (skeleton == nullptr || skeleton->jointNameHashes == nullptr) return -1;
    const uint64_t hash = StringHash64NoCase(name);
    for (int32_t j = 0; j < skeleton->jointCount; ++j)
        if (skeleton->jointNameHashes[j] == hash) return j;
    return -1;
}

Mat44 anmSkeleton_BindPose(const anmSkeleton* skeleton, int32_t joint) {
    return skeleton->bindPose != nullptr ? skeleton->bindPose[joint] : Mat44_Identity();
}

void anmSkeleton_MarkWorldDirtyNoLock(anmSkeleton* skeleton) {
    const uint64_t after = TransformGeneration_Advance();
    // The owner's node takes the change under its own lock: readers on other threads hold it.
    if (skeleton->owner != nullptr) skeleton->owner->transform.node.MarkChanged();
    skeleton->worldStamp.store(after - 1, std::memory_order_release);
}
