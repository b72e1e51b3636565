// The weapon trails' view of a creature's animation: the clip its first data animator plays,
// the tree's latest player time, and the weapon channel's path over that clip, one sample a
// frame. Main thread (the trail's start and update).
#include "anim/anm_client.h"
#include "anim/anm_object_hooks.h"
#include "anim/runtime/command_block.h"
#include "anim/runtime/track_sample.h"
#include "anim/tree/anm_blend_eval.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_player.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/creatures/weapon_trail.h"

#include <cstring>

namespace {

bool TrailClipOf(goClient* animation, anmTrailClip* out) {
    if (animation == nullptr || out == nullptr) return false;
    auto* client = static_cast<anmClient*>(animation);
    // Only a matrix array carries the hierarchy its clips were built against.
    auto* array = dynamic_cast<anmMatrixArray*>(client->FindDataAnimator(-1));
    if (array == nullptr || array->hierarchy == nullptr) return false;
    anmPlayer* player = array->GetCurrentPlayer();
    const CorvelAnim::Clip* clip = player != nullptr ? array->ClipOf(player) : nullptr;
    if (clip == nullptr) return false;
    *out = {clip, clip, array->hierarchy, int32_t(CorvelAnim_ClipFrameCount(clip))};
    return true;
}

float TrailPlayerTime(goClient* animation) {
    return animation != nullptr ? anmNode_MaxPlayerTime(&static_cast<anmClient*>(animation)->root) : 0.0f;
}

bool EvaluateTrailClip(const anmTrailClip& trail, int32_t channel, WeaponTrailSample* out, int32_t count) {
    const auto* h = static_cast<const CorvelAnim::Hierarchy*>(trail.hierarchy);
    const auto* clip = static_cast<const CorvelAnim::Clip*>(trail.clip);
    if (h == nullptr || clip == nullptr || out == nullptr || channel < 0 || count <= 0) return false;
    const uint32_t frames = CorvelAnim_ClipFrameCount(clip);
    if (frames == 0 || frames > uint32_t(count)) return false;
    const uint32_t joint = CorvelAnim_ClipJointIndex(uint32_t(channel), h);
    if (joint == CorvelAnim::kNone) return false;
    auto* track = static_cast<CorvelAnim::JointParams*>(
        CorvelAnimWorkBuffer_AllocAligned(uint32_t(sizeof(CorvelAnim::JointParams)) * frames, 16));
    if (track == nullptr) return false;
    uint32_t status = 0;
    CorvelAnim_EvaluateClip(&status, h, clip, joint, track);
    const bool ok = status == CorvelAnim::kStatusOk;
    if (ok) {
        for (int32_t i = 0; i < count; ++i) {
            // Samples past the clip hold its last frame.
            const CorvelAnim::JointParams& p = track[uint32_t(i) < frames ? uint32_t(i) : frames - 1];
            std::memcpy(out[i].rotation, p.rotation, sizeof p.rotation);
            std::memcpy(out[i].translation, p.translation, sizeof p.translation);
            std::memcpy(out[i].scale, p.scale, sizeof p.scale);
        }
    }
    CorvelAnimWorkBuffer_Free(track);
    return ok;
}

} // namespace

void anmWeaponTrail_Install(bool install) {
    static constexpr goWeaponAnimationHooks kHooks = {&TrailClipOf, &TrailPlayerTime, &EvaluateTrailClip};
    goWeaponSeams_InstallAnimation(install ? &kHooks : nullptr);
}
