#include "anim/tree/anm_motion_warp_nodes.h"

#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/anm_seams.h"
#include "anim/anm_skeleton.h"
#include "anim/runtime/track_sample.h"
#include "anim/tree/anm_blend_command.h"
#include "anim/tree/anm_blend_eval.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_player.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kWarpBlocked = kAnmNodeFinished | kAnmNodeTimed;

bool WarpBlockedBelowRoot(const anmNode* node) {
    for (const anmNode* n = node; n != nullptr && n->GetKind() != kAnmNodeRoot; n = n->GetParent())
        if (n->HasFlags(kWarpBlocked)) return true;
    return false;
}

anmDriverBinding Binding(void* record, uint8_t named) {
    return {static_cast<anmNamedDriver*>(record), named};
}

const anmTag* PlayerTags(const anmPlayer* player, uint32_t* count) {
    *count = 0;
    if (player == nullptr || player->tagData == nullptr) return nullptr;
    int32_t n = 0;
    const anmTag* tags = anmEvent_TagRecords(player->tagData, &n);
    *count = uint32_t(n);
    return tags;
}

} // namespace

anmMotionWarpingOffsetControllerNode::anmMotionWarpingOffsetControllerNode(uint32_t nodeFlags,
                                                                           anmDataAnimator* animator,
                                                                           const anmAnimGroup* group)
    : anmPostProcessControllerNode(nodeFlags & kAnmGroupNodeFlags, animator, kStateBytes) {
    SetEntry(group);
    data_ = static_cast<const uint8_t*>(FindNodeData(kBlock));
    // The state holds matrices: a block that is missing, short or not 16-byte aligned is not used.
    if (stateBlock != nullptr && stateBlockSize >= sizeof(anmOffsetWarpState) &&
        reinterpret_cast<uintptr_t>(stateBlock) % alignof(anmOffsetWarpState) == 0)
        state_ = new (stateBlock) anmOffsetWarpState();
    if (!Bound()) return;
    anmDriverBinding r{}, t{};
    BindDriver(&r, RotationDriver());
    BindDriver(&t, TranslationDriver());
    state_->rotationRecord = r.record;
    state_->rotationNamed = r.named;
    state_->translationRecord = t.record;
    state_->translationNamed = t.named;
}

anmMotionWarpingOffsetControllerNode::~anmMotionWarpingOffsetControllerNode() {
    if (state_ == nullptr) return;
    if (data_ != nullptr) {
        anmDriverBinding r = Binding(state_->rotationRecord, state_->rotationNamed);
        anmDriverBinding t = Binding(state_->translationRecord, state_->translationNamed);
        ReleaseDriver(&r, RotationDriver());
        ReleaseDriver(&t, TranslationDriver());
    }
    if (state_->rootTrack != nullptr) CorvelAnimWorkBuffer_Free(state_->rootTrack);
    state_->rootTrack = nullptr;
    SetSoldierWarpFlag(AnimatorSkeleton(), false);
    state_->~anmOffsetWarpState();
}

uint64_t anmMotionWarpingOffsetControllerNode::RotationDriver() const {
    uint64_t h = 0;
    if (data_ != nullptr) std::memcpy(&h, data_, sizeof(h));
    return h;
}
uint64_t anmMotionWarpingOffsetControllerNode::TranslationDriver() const {
    uint64_t h = 0;
    if (data_ != nullptr) std::memcpy(&h, data_ + 8, sizeof(h));
    return h;
}
uint8_t anmMotionWarpingOffsetControllerNode::DataFlags() const {
    return data_ != nullptr ? data_[16] : 0;
}

const anmSkeleton* anmMotionWarpingOffsetControllerNode::AnimatorSkeleton() const {
    const auto* array = dynamic_cast<const anmMatrixArray*>(dataAnimator);
    return array != nullptr ? array->skeleton : nullptr;
}

void anmMotionWarpingOffsetControllerNode::SetSoldierWarpFlag(const anmSkeleton* skeleton, bool on) const {
    if (skeleton == nullptr || skeleton->owner == nullptr) return;
    anmSeam_SetSoldierWarpFlag(skeleton->owner, on);
}

anmPlayer* anmMotionWarpingOffsetControllerNode::FindFullWeightPlayer() {
    anmNode* queue[kSearchQueue];
    int32_t head = 0, tail = 0;
    queue[tail++] = this;
    while (head < tail) {
        anmNode* n = queue[head++];
        if (n->IsPlayer() && n->weight > 0.999f) return static_cast<anmPlayer*>(n);
        anmForEachChild(n, [&](anmNode* child) {
            // A wider subtree than the queue: the rest is not searched.
            if (tail < kSearchQueue) queue[tail++] = child;
        });
    }
    return nullptr;
}

bool anmMotionWarpingOffsetControllerNode::ReadWarpDrivers(goDriverInput* rotation,
                                                           goDriverInput* translation,
                                                           bool* rotationRead) const {
    if (DriverController() == nullptr) return false;
    *rotationRead =
        ReadDriver(Binding(state_->rotationRecord, state_->rotationNamed), RotationDriver(), rotation);
    const bool translationRead = ReadDriver(Binding(state_->translationRecord, state_->translationNamed),
                                            TranslationDriver(), translation);
    return *rotationRead || translationRead;
}

float anmMotionWarpingOffsetControllerNode::SecondsPerFrame(const anmPlayer* player) const {
    const float s = player != nullptr ? player->SecondsPerFrame() : 0.0f;
    return s > 0.0f ? s : 1.0f / 30.0f;
}

bool anmMotionWarpingOffsetControllerNode::ActivateOffsetWarp(anmPlayer* player) {
    auto* array = dynamic_cast<anmMatrixArray*>(dataAnimator);
    const CorvelAnim::Clip* clip = array != nullptr ? array->ClipOf(player) : nullptr;
    if (clip == nullptr || array->hierarchy == nullptr || array->data == nullptr) {
        anmLogOnce(entry,
                   "motion-warping offset node without a clip of a matrix array: the pose is left alone");
        state_->flags |= kOffsetWarpActivated; // nothing to warp; not tried again
        return false;
    }
    const uint32_t frames = CorvelAnim_ClipFrameCount(clip);
    auto* track = frames == 0 ? nullptr
                              : static_cast<CorvelAnim::JointParams*>(CorvelAnimWorkBuffer_AllocAligned(
                                    uint32_t(sizeof(CorvelAnim::JointParams)) * frames, 16));
    if (track == nullptr) return false; // tried again at the next evaluation
    anmMatrixArrayData header;
    std::memcpy(&header, array->data, sizeof(header));
    uint32_t zero = 0;
    std::memcpy(&zero, array->data + header.remapOffset, sizeof(zero));
    uint32_t status = 0;
    CorvelAnim_EvaluateClip(&status, array->hierarchy, clip,
                            CorvelAnim_ClipJointIndex(zero, array->hierarchy), track);
    if (status != CorvelAnim::kStatusOk) {
        anmLogOnce(entry, "motion-warping offset node: the clip's zero joint could not be sampled");
        CorvelAnimWorkBuffer_Free(track);
        state_->flags |= kOffsetWarpActivated;
        return false;
    }
    state_->rootTrack = track;
    state_->frameCount = uint16_t(frames > 0xFFFF ? 0xFFFF : frames);
    Mat44 world = Mat44_Identity();
    if (anmClient* client = dataAnimator->client; client != nullptr && client->gameObject != nullptr)
        client->gameObject->transform.GetWorldMatrix(&world);
    uint32_t count = 0;
    const anmTag* tags = PlayerTags(player, &count);
    anmOffsetWarp_ReadWindow(state_, tags, count, player->Duration());
    anmOffsetWarpSolver(*state_, SecondsPerFrame(player), player->startTime)
        .Activate(world, (DataFlags() & kAnmWarpDataNoClassification) != 0);
    return true;
}

void anmMotionWarpingOffsetControllerNode::UpdateOffsetWarp(anmPose* pose) {
    (void)pose;
    if (GlobalTimeScale == 0.0f) return;
    anmPlayer* player = FindFullWeightPlayer();
    state_->player = player;
    // Without a player there are no times, tags or clip to warp: next evaluation.
    if (player == nullptr) return;
    goDriverInput rotation{}, translation{};
    bool rotationRead = false;
    const bool read = ReadWarpDrivers(&rotation, &translation, &rotationRead);
    float yaw = 0.0f;
    Vec4 position = Vec4_Zero();
    uint32_t count = 0;
    const anmTag* tags = PlayerTags(player, &count);
    if (read) {
        const int32_t kind = rotationRead ? int32_t(rotation.flags) : 0;
        anmOffsetWarp_ReadTargets(
            state_, kind, rotation.values, RotationDriver() == StringHash64NoCase("Rotation Driver"),
            translation.values, TranslationDriver() == StringHash64NoCase("Translation Driver"), tags, count,
            &yaw, &position);
    }
    if ((state_->flags & (kOffsetWarpYawTarget | kOffsetWarpPositionTarget)) == 0) return;
    if ((state_->flags & kOffsetWarpActivated) == 0 && !ActivateOffsetWarp(player)) return;
    // A failed read gives no targets to compare or compute with.
    if (!read || state_->rootTrack == nullptr) return;
    if (anmOffsetWarp_TargetChanged(*state_, position, yaw, player->previousTime))
        state_->flags &= uint16_t(~kOffsetWarpTargetsComputed);
    if ((state_->flags & kOffsetWarpTargetsComputed) != 0) return;
    anmOffsetWarpSolver solver(*state_, SecondsPerFrame(player), player->startTime);
    solver.ComputeOffsetTargets(position, yaw, (DataFlags() & kAnmWarpDataYawOnly) != 0);
    solver.ComputeJumpScaling(position, anmOffsetWarp_JumpLimits(tags, count));
}

void anmMotionWarpingOffsetControllerNode::PostProcess(anmPose* pose) {
    if (state_ == nullptr) return;
    if ((state_->flags & kOffsetWarpFinished) != 0 || WarpBlockedBelowRoot(this)) {
        SetSoldierWarpFlag(pose != nullptr ? pose->skeleton : nullptr, false);
        state_->flags |= kOffsetWarpFinished;
        return;
    }
    UpdateOffsetWarp(pose);
    anmPlayer* player = state_->player;
    if (!(state_->windowEnd > state_->windowStart) || state_->rootTrack == nullptr || player == nullptr)
        return;
    if (pose == nullptr || pose->locals == nullptr || pose->jointCount == 0) return;
    anmOffsetWarpFrame frame;
    frame.time = player->time;
    frame.previousTime = player->previousTime;
    frame.zeroJoint = pose->locals[0];
    frame.yawOnlyWindow = (DataFlags() & kAnmWarpDataYawOnly) != 0;
    if (anmClient* client = dataAnimator->client; client != nullptr && client->gameObject != nullptr)
        client->gameObject->transform.GetWorldMatrix(&frame.world);
    pose->locals[0] =
        anmOffsetWarpSolver(*state_, SecondsPerFrame(player), player->startTime).ApplyOffsetWarp(frame);
    float rate = 1.0f;
    if (anmOffsetWarp_PlayerRate(*state_, player->previousTime, player->time, &rate)) player->rate = rate;
    const int32_t change = anmOffsetWarp_SoldierFlagChange(*state_, player->previousTime, player->time);
    if (change != 0) SetSoldierWarpFlag(AnimatorSkeleton(), change > 0);
}
