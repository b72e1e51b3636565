/*
 * Keeps one joint of a skeleton on another joint of the same skeleton and eases over a change of
 * the followed joint. Create gives a script node its blend state and marks it with an empty
 * onUpdate; the driver pass finds nodes by comparing that pointer and does the real work itself. A
 * step reads and writes world matrices through WeaponAttachJoints, while the blend lives in
 * node->instance between steps. Create and Destroy must agree on where that memory comes from.
 */
#include "gameplay/weapons/weapon_attach.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44_build.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script.h"

#include <cstring>
#include <new>

SkeletonAttachJoints::SkeletonAttachJoints(anmSkeleton* skeleton) : skeleton_(skeleton) {
    if (skeleton_ != nullptr) skeleton_->UpdateWorldMatrices(false, false);
}

Mat44 SkeletonAttachJoints::World(int32_t joint) {
    Mat44 out = Mat44_Identity();
    if (skeleton_ != nullptr) skeleton_->GetJointWorldMatrix(&out, joint);
    return out;
}

void SkeletonAttachJoints::SetWorld(int32_t joint, const Mat44& matrix) {
    if (skeleton_ != nullptr) skeleton_->SetJointWorldMatrix(joint, matrix);
}

void WeaponAttach_UpdateJoint(const goCreature* holder, WeaponAttachBlend* blend, int32_t followed,
                              int16_t target, WeaponAttachJoints* joints, float step) {
    if (blend == nullptr || joints == nullptr) return;
    // The blend is left untouched here, so a running one resumes where it stopped, and a joint
    // change made meanwhile is noticed on the first step afterwards.
    if (holder != nullptr && (holder->stateWord & kWeaponAttachHolderSuspended) != 0) return;
    WeaponAttachBlend& b = *blend;
    const Mat44 now = joints->World(followed);
    // At rest lastJoint is -1, so the first step has no old joint to blend from and places the
    // target directly.
    if (followed != b.lastJoint && b.blending == 0 && b.lastJoint >= 0) {
        const Mat44 old = joints->World(b.lastJoint);
        const float d = Vec4_GetX(Vec4_Length3(Vec4_Sub(old.r[3], now.r[3])));
        if (d > kWeaponAttachBlendMin && d < kWeaponAttachBlendMax) {
            // The old joint's placement in the new joint's frame, blended away over 0.15 s.
            Mat44 inverse, relative;
            Mat44_InverseAffine(&inverse, now);
            // The result goes into the middle argument. Applying `now` after old × inverse(now)
            // gives `old` back, so the blend starts exactly at the old placement.
            Mat44::Mul(old, relative, inverse);
            b.rotation = Quat_FromMatrix(relative);
            b.offset = Vec4_WithW(relative.r[3], 1.0f);
            b.elapsed = 0.0f;
            b.blending = 1;
        }
    }
    if (b.blending != 0) {
        // The stored offset is reapplied to this step's matrix, so the blend travels with a moving
        // joint. Halfway, at 0.075 s elapsed, t is about 0.5.
        const Quat q = Quat_FromMatrix(now);
        b.elapsed += step;
        float t = b.elapsed * kWeaponAttachBlendRate;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const Quat rotation = Quat_Slerp(Quat_Then(b.rotation, q), q, Vec4_Splat(t));
        const Vec4 from = Mat44_Transform(b.offset, now);
        const Vec4 position = Vec4_Add(Vec4_Scale(now.r[3], t), Vec4_Scale(from, 1.0f - t));
        Mat44 placed;
        Mat44_FromQuatPos(&placed, rotation, Vec4_WithW(position, 1.0f));
        joints->SetWorld(target, placed);
        if (t >= 1.0f) {
            // lastJoint has to survive the reset: at -1 the next joint change would snap instead
            // of blending.
            const int32_t keep = followed;
            b = WeaponAttachBlend{};
            b.lastJoint = keep;
        }
        return;
    }
    b.lastJoint = followed;
    joints->SetWorld(target, now);
}

void WeaponAttach_Create(goScript* node) {
    if (node == nullptr) return;
    if (node->instance == nullptr) {
        MemPool* pool = node->desc.instancePool;
        // A pool with too small blocks yields null and does not fall back to the heap, because
        // Destroy chooses how to free by instancePool alone.
        void* block = pool != nullptr && pool->blockSize >= sizeof(WeaponAttachBlend) ? Mem_PoolAlloc(pool)
                      : pool == nullptr ? Mem_Alloc(sizeof(WeaponAttachBlend), alignof(WeaponAttachBlend))
                                        : nullptr;
        if (block == nullptr) return; // no blend: no driver either
        node->instance = new (block) WeaponAttachBlend{};
    }
    node->desc.onDestroy = &WeaponAttach_Destroy;
    const bool going = node->owner != nullptr && (node->owner->state == 2 || node->owner->state == 3);
    if ((node->flags & kGoScriptUpdatesEnabled) != 0 && !going) node->desc.onUpdate = &WeaponAttach_Marker;
}

void WeaponAttach_Destroy(goScript* node) {
    if (node == nullptr || node->instance == nullptr) return;
    void* block = node->instance;
    // Cleared before the block is freed, so a second call returns early.
    node->instance = nullptr;
    if (MemPool* pool = node->desc.instancePool)
        Mem_PoolFree(pool, block);
    else
        Mem_Free(block);
}

void WeaponAttach_Marker(goScript*) {}

namespace {

const goCreature* HolderOf(goGameObject* object) {
    // Looks at 16 objects at most, the object itself included, so even a looping parent chain
    // ends.
    for (int depth = 0; object != nullptr && depth < 16; ++depth, object = object->Parent())
        if (const goSoldier* creature = goSoldier_OfObject(object)) return creature;
    return nullptr;
}

bool JointIn(const anmSkeleton* skeleton, int32_t joint) {
    return joint >= 0 && joint < skeleton->jointCount;
}

} // namespace

bool goGameObject_UpdateJointDrivers(goGameObject* object, float step) {
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    if (skeleton == nullptr) return false;
    bool ran = false;
    for (const int32_t type : {4, 5}) {
        goGameObject_ForEachClient(object, type, -1, [&](goClient* client) {
            auto* node = dynamic_cast<goScript*>(client);
            if (node == nullptr || node->desc.onUpdate != &WeaponAttach_Marker || node->instance == nullptr)
                return;
            // Missing or short data leaves -1, which the range check below rejects.
            int32_t followed = -1;
            if (node->data != nullptr && node->dataSize >= sizeof followed)
                std::memcpy(&followed, node->data, sizeof followed);
            // The cast keeps the sign: 0xFFFF becomes -1 and is refused, not taken as joint 65535.
            const int32_t placed = int16_t(node->value16);
            if (!JointIn(skeleton, followed) || !JointIn(skeleton, placed)) {
                // One flag serves all nodes and objects, so only the first bad pair of the whole
                // run is logged.
                static bool s_logged = false;
                if (!s_logged)
                    tb::DebugPrintf(
                        "SCR_WeaponAttach: joints %d -> %d outside the %d of '%s'; not followed\n", followed,
                        placed, skeleton->jointCount, object->GetName());
                s_logged = true;
                return;
            }
            SkeletonAttachJoints joints(skeleton);
            WeaponAttach_UpdateJoint(HolderOf(object), static_cast<WeaponAttachBlend*>(node->instance),
                                     followed, int16_t(placed), &joints, step);
            // Set once a valid node reaches the step, even if a suspended holder made that step do
            // nothing.
            ran = true;
        });
    }
    if (ran) skeleton->MarkWorldDirty();
    return ran;
}
