#include "gameplay/weapons/weapon_attach.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44_build.h"
#include "gameobjects/creatures/go_creature.h"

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
    if (holder != nullptr && (holder->stateWord & kWeaponAttachHolderSuspended) != 0) return;
    WeaponAttachBlend& b = *blend;
    const Mat44 now = joints->World(followed);
    if (followed != b.lastJoint && b.blending == 0 && b.lastJoint >= 0) {
        const Mat44 old = joints->World(b.lastJoint);
        const float d = Vec4_GetX(Vec4_Length3(Vec4_Sub(old.r[3], now.r[3])));
        if (d > kWeaponAttachBlendMin && d < kWeaponAttachBlendMax) {
            // The old joint's placement in the new joint's frame, blended away over 0.15 s.
            Mat44 inverse, relative;
            Mat44_InverseAffine(&inverse, now);
            Mat44::Mul(old, relative, inverse);
            b.rotation = Quat_FromMatrix(relative);
            b.offset = Vec4_WithW(relative.r[3], 1.0f);
            b.elapsed = 0.0f;
            b.blending = 1;
        }
    }
    if (b.blending != 0) {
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
            const int32_t keep = followed;
            b = WeaponAttachBlend{};
            b.lastJoint = keep;
        }
        return;
    }
    b.lastJoint = followed;
    joints->SetWorld(target, now);
}
