// The skeleton's joints by name and its written world matrices, for the game objects' kinds.
// Its own unit (kept out of unity batches): object_seams.h declares a player callback of its
// own beside the animation tree's.
#include "anim/anm_object_hooks.h"
#include "anim/anm_skeleton.h"
#include "gameobjects/object_seams.h"

void anmObjectJoints_Install(bool install) {
    goObjectSeamHooks objects = goObjectSeams_Installed();
    objects.findJoint = install ? +[](const anmSkeleton* s, uint64_t hash, int32_t after) -> int32_t {
        if (s->jointNameHashes == nullptr) return -1;
        for (int32_t j = after < 0 ? 0 : after + 1; j < s->jointCount; ++j)
            if (s->jointNameHashes[j] == hash) return j;
        return -1;
    }
    : nullptr;
    objects.setJointWorld =
        install ? +[](anmSkeleton* s, int32_t joint, const Mat44& m) { s->SetJointWorldMatrix(joint, m); }
                : nullptr;
    objects.markWorldDirty = install ? +[](anmSkeleton* s) { s->MarkWorldDirty(); } : nullptr;
    goObjectSeams_Install(&objects);
}
