/*
 * Two post-process nodes bend the root motion of the clip below them towards a yaw and a position
 * read from drivers, by rewriting joint 0 of the pose. The offset node samples the clip's joint 0
 * into a track once, keeps window, flags and track in its state block, and lets a short-lived
 * solver work on that state at each evaluation. The controller node instead builds eight curves
 * inside its state block at activation, four as authored and four warped, and then works from the
 * change between evaluations. Both look for a full-weight player in their subtree and stop while a
 * node on the way to the root is finished or timed.
 */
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
#include "core/math/mat44_build.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Either flag alone blocks the warp, since HasFlags is used here as a test on the combined mask.
constexpr uint32_t kWarpBlocked = kAnmNodeFinished | kAnmNodeTimed;

// Tests the node itself and then its parents, stopping at the root, whose own flags are not looked
// at. A null node counts as not blocked.
bool WarpBlockedBelowRoot(const anmNode* node) {
    for (const anmNode* n = node; n != nullptr && n->GetKind() != kAnmNodeRoot; n = n->GetParent())
        if (n->HasFlags(kWarpBlocked)) return true;
    return false;
}

// The offset state keeps a driver binding as two separate fields, record and named; this puts them
// together again for the calls that read or release it.
anmDriverBinding Binding(void* record, uint8_t named) {
    return {static_cast<anmNamedDriver*>(record), named};
}

// The count is set to 0 before the early return, so callers can pass the null result and the count
// on together without testing for a player or for tags.
const anmTag* PlayerTags(const anmPlayer* player, uint32_t* count) {
    *count = 0;
    if (player == nullptr || player->tagData == nullptr) return nullptr;
    int32_t n = 0;
    const anmTag* tags = anmEvent_TagRecords(player->tagData, &n);
    *count = uint32_t(n);
    return tags;
}

} // namespace

// The state is built by placement new inside the node's state block, so state_ stays null when the
// block does not fit and the other methods must not be reached with it null. Drivers are bound
// only once both data and state can be used.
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

// Undoes the constructor in reverse: the driver records go back under the same hashes they were
// bound with, then the sampled track is freed and the owner's warp flag is cleared, so a node
// removed in mid-warp does not leave it set. The state is only destroyed, not freed, because its
// memory is the node's state block.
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

// The node data begins with two 64-bit hashes, rotation at byte 0 and translation at byte 8,
// followed by a flags byte at 16. The hashes are copied out with memcpy because the data pointer
// has no promised alignment. Without data the hash is 0.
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

// Gives null for a data animator that is not a matrix array, which SetSoldierWarpFlag accepts as
// nothing to do.
const anmSkeleton* anmMotionWarpingOffsetControllerNode::AnimatorSkeleton() const {
    const auto* array = dynamic_cast<const anmMatrixArray*>(dataAnimator);
    return array != nullptr ? array->skeleton : nullptr;
}

void anmMotionWarpingOffsetControllerNode::SetSoldierWarpFlag(const anmSkeleton* skeleton, bool on) const {
    if (skeleton == nullptr || skeleton->owner == nullptr) return;
    anmSeam_SetSoldierWarpFlag(skeleton->owner, on);
}

namespace {
// Breadth first from `from` until `match` takes a node; nodes past 64 pending are not queued.
template <class F> anmNode* SearchBelow(anmNode* from, F match) {
    constexpr int32_t kQueue = anmMotionWarpingOffsetControllerNode::kSearchQueue;
    anmNode* queue[kQueue];
    // Slots are not reused, as tail only grows. The limit therefore counts the nodes queued over
    // the whole search, the start node included, and not just those still waiting.
    int32_t head = 0, tail = 0;
    queue[tail++] = from;
    while (head < tail) {
        anmNode* n = queue[head++];
        if (match(n)) return n;
        anmForEachChild(n, [&](anmNode* child) {
            // A wider subtree than the queue: the rest is not searched.
            if (tail < kQueue) queue[tail++] = child;
        });
    }
    return nullptr;
}
} // namespace

// Breadth-first order makes the player nearest the start node win when several qualify. The weight
// tested is the player's own, not a product with its parents' weights, and 0.999 leaves room for a
// fade that ends just short of 1.
anmPlayer* anmWarp_FindFullWeightPlayer(anmNode* from) {
    return static_cast<anmPlayer*>(
        SearchBelow(from, [](anmNode* n) { return n->IsPlayer() && n->weight > 0.999f; }));
}

// Compares addresses only and does not read through `player`, so a pointer kept from an earlier
// evaluation can be tested after its player has left the tree.
bool anmWarp_HoldsPlayer(anmNode* from, const anmPlayer* player) {
    return player != nullptr && SearchBelow(from, [&](anmNode* n) { return n == player; }) != nullptr;
}

anmPlayer* anmMotionWarpingOffsetControllerNode::FindFullWeightPlayer() {
    return anmWarp_FindFullWeightPlayer(this);
}

// Both drivers are read even when the first fails, and one success is enough. A failed rotation
// read is put back to the default input, because the caller uses its flags and values whenever the
// translation was read.
bool anmMotionWarpingOffsetControllerNode::ReadWarpDrivers(uint64_t rotationHash, uint64_t translationHash,
                                                           goDriverInput* rotation,
                                                           goDriverInput* translation) const {
    if (DriverController() == nullptr) return false;
    const bool rotationRead =
        ReadDriver(Binding(state_->rotationRecord, state_->rotationNamed), rotationHash, rotation);
    if (!rotationRead) *rotation = goDriverInput{};
    const bool translationRead = ReadDriver(Binding(state_->translationRecord, state_->translationNamed),
                                            translationHash, translation);
    return rotationRead || translationRead;
}

// The two comparisons tell the target reader whether each hash is that of the literal driver name.
// Yaw and position are left untouched when this returns false, so the caller must set them
// beforehand.
bool anmMotionWarpingOffsetControllerNode::ReadOffsetTargets(uint64_t rotationHash, uint64_t translationHash,
                                                             float* yaw, Vec4* position) {
    goDriverInput rotation{}, translation{};
    if (!ReadWarpDrivers(rotationHash, translationHash, &rotation, &translation)) return false;
    uint32_t count = 0;
    const anmTag* tags = PlayerTags(state_->player, &count);
    anmOffsetWarp_ReadTargets(state_, int32_t(rotation.flags), rotation.values,
                              rotationHash == StringHash64NoCase("Rotation Driver"), translation.values,
                              translationHash == StringHash64NoCase("Translation Driver"), tags, count, yaw,
                              position);
    return true;
}

void anmMotionWarpingOffsetControllerNode::ApplyWarpJointDelta(Vec4* position, Vec4 facing) const {
    uint32_t count = 0;
    const anmTag* tags = PlayerTags(state_->player, &count);
    anmOffsetWarp_ApplyWarpJointDeltas(position, facing, tags, count);
}

// The comparison is written so that zero, a negative value and NaN all fall back to 1/30 s, as
// does a null player. The solver therefore gets a positive frame time.
float anmMotionWarpingOffsetControllerNode::SecondsPerFrame(const anmPlayer* player) const {
    const float s = player != nullptr ? player->SecondsPerFrame() : 0.0f;
    return s > 0.0f ? s : 1.0f / 30.0f;
}

// A new solver is made for each call, so whatever one step leaves for the next has to be in
// *state_. The player may be null, in which case the start time is 0.
anmOffsetWarpSolver anmMotionWarpingOffsetControllerNode::Solver() const {
    const anmPlayer* player = state_->player;
    return anmOffsetWarpSolver(*state_, SecondsPerFrame(player),
                               player != nullptr ? player->startTime : 0.0f);
}

// Fills the track once and answers true from then on. Lasting failures, no clip or a clip that
// cannot be sampled, also set kOffsetWarpActivated: UpdateOffsetWarp then skips this call and
// stops at its null-track test. A failed allocation leaves the flag clear, so it is tried again.
bool anmMotionWarpingOffsetControllerNode::SampleRootTrack(anmPose* pose) {
    (void)pose; // the track is the data animator's clip of the player
    if (state_->rootTrack != nullptr) return true;
    anmPlayer* player = state_->player;
    auto* array = dynamic_cast<anmMatrixArray*>(dataAnimator);
    const CorvelAnim::Clip* clip = array != nullptr && player != nullptr ? array->ClipOf(player) : nullptr;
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
    // The first entry of the remap table is the hierarchy joint that drives skeleton joint 0.
    // ClipJointIndex then turns that into the joint's place in the clip, which is the only joint
    // evaluated, with one JointParams a frame.
    std::memcpy(&header, array->data, sizeof(header));
    uint32_t zero = 0;
    std::memcpy(&zero, array->data + header.remapOffset, sizeof(zero));
    uint32_t status = 0;
    CorvelAnim_EvaluateClip(&status, array->hierarchy, clip,
                            CorvelAnim_ClipJointIndex(zero, array->hierarchy), track);
    // The state does not own the buffer yet, so it has to be freed here; the destructor frees only
    // what reached rootTrack.
    if (status != CorvelAnim::kStatusOk) {
        anmLogOnce(entry, "motion-warping offset node: the clip's zero joint could not be sampled");
        CorvelAnimWorkBuffer_Free(track);
        state_->flags |= kOffsetWarpActivated;
        return false;
    }
    state_->rootTrack = track;
    // The stored count has 16 bits: a clip of 70000 frames is recorded as 65535, while the buffer
    // still holds every frame.
    state_->frameCount = uint16_t(frames > 0xFFFF ? 0xFFFF : frames);
    return true;
}

// Without a client or a game object the world matrix stays the identity. The window is read before
// the solver runs because Activate works from the window left in the state.
void anmMotionWarpingOffsetControllerNode::ActivateOffsetWarp(anmPose* pose) {
    (void)pose; // D is the client's object's, as the skeleton's owner
    Mat44 world = Mat44_Identity();
    if (anmClient* client = dataAnimator->client; client != nullptr && client->gameObject != nullptr)
        client->gameObject->transform.GetWorldMatrix(&world);
    ReadOffsetWindow();
    // The window from the player's start, the classification, the totals and the first A.
    Solver().Activate(world, (DataFlags() & kAnmWarpDataNoClassification) != 0);
}

void anmMotionWarpingOffsetControllerNode::ReadOffsetWindow() {
    const anmPlayer* player = state_->player;
    uint32_t count = 0;
    const anmTag* tags = PlayerTags(player, &count);
    anmOffsetWarp_ReadWindow(state_, tags, count, player != nullptr ? player->Duration() : 0.0f);
}

void anmMotionWarpingOffsetControllerNode::ClassifyRootTrack() {
    Solver().ClassifyRootTrack((DataFlags() & kAnmWarpDataNoClassification) != 0);
}

// Clearing the computed bit makes UpdateOffsetWarp, which tests it right after this call, work out
// the targets again in the same evaluation. The cast is needed because ~ on the flag gives an int.
void anmMotionWarpingOffsetControllerNode::CheckTargetChange(Vec4 position, float yaw) {
    const anmPlayer* player = state_->player;
    if (player != nullptr && anmOffsetWarp_TargetChanged(*state_, position, yaw, player->previousTime))
        state_->flags &= uint16_t(~kOffsetWarpTargetsComputed);
}

void anmMotionWarpingOffsetControllerNode::ComputeOffsetTargets(Vec4 position, float yaw) {
    Solver().ComputeOffsetTargets(position, yaw, (DataFlags() & kAnmWarpDataYawOnly) != 0);
}

// The player's rate is written only when the helper reports one; otherwise it keeps the value it
// has, and the initial 1 is not applied.
void anmMotionWarpingOffsetControllerNode::ControlPlayerRate() {
    anmPlayer* player = state_->player;
    float rate = 1.0f;
    if (player != nullptr && anmOffsetWarp_PlayerRate(*state_, player->previousTime, player->time, &rate))
        player->rate = rate;
}

// The change is signed: positive sets the owner's flag, negative clears it, and 0 leaves it alone,
// so the flag is touched only when the player's step calls for it.
void anmMotionWarpingOffsetControllerNode::UpdateSoldierWarpFlag() {
    const anmPlayer* player = state_->player;
    if (player == nullptr) return;
    const int32_t change = anmOffsetWarp_SoldierFlagChange(*state_, player->previousTime, player->time);
    if (change != 0) SetSoldierWarpFlag(AnimatorSkeleton(), change > 0);
}

// Brings the state up to date for this evaluation, each step relying on the one before: player,
// targets, track, activation, then the offsets. An early return leaves later steps for another
// evaluation, and PostProcess checks for itself what is ready.
void anmMotionWarpingOffsetControllerNode::UpdateOffsetWarp(anmPose* pose) {
    if (GlobalTimeScale == 0.0f) {
        // Not searched again, but a player that has left the subtree is not used.
        if (!anmWarp_HoldsPlayer(this, state_->player)) state_->player = nullptr;
        return;
    }
    anmPlayer* player = FindFullWeightPlayer();
    state_->player = player;
    // Without a player there are no times, tags or clip to warp: next evaluation.
    if (player == nullptr) return;
    float yaw = 0.0f;
    Vec4 position = Vec4_Zero();
    const bool read = ReadOffsetTargets(RotationDriver(), TranslationDriver(), &yaw, &position);
    // The target bits live in the state and may come from an earlier read, so activation can still
    // go ahead when this evaluation's read failed.
    if ((state_->flags & (kOffsetWarpYawTarget | kOffsetWarpPositionTarget)) == 0) return;
    if ((state_->flags & kOffsetWarpActivated) == 0) {
        if (!SampleRootTrack(pose)) return;
        ActivateOffsetWarp(pose);
    }
    // A failed read gives no targets to compare or compute with.
    if (!read || state_->rootTrack == nullptr) return;
    CheckTargetChange(position, yaw);
    // With unchanged targets the earlier results stand. The jump scaling below is tied to them and
    // is recomputed only when they are.
    if ((state_->flags & kOffsetWarpTargetsComputed) != 0) return;
    ComputeOffsetTargets(position, yaw);
    uint32_t count = 0;
    const anmTag* tags = PlayerTags(player, &count);
    Solver().ComputeJumpScaling(position, anmOffsetWarp_JumpLimits(tags, count));
}

// Finishing is permanent: once the node or a parent is blocked, the finished bit is set and later
// calls only clear the owner's warp flag. Otherwise the state is updated first, then joint 0 is
// replaced, and the rate and the owner's flag follow from the same player times.
void anmMotionWarpingOffsetControllerNode::PostProcess(anmPose* pose) {
    if (state_ == nullptr) return;
    if ((state_->flags & kOffsetWarpFinished) != 0 || WarpBlockedBelowRoot(this)) {
        SetSoldierWarpFlag(pose != nullptr ? pose->skeleton : nullptr, false);
        state_->flags |= kOffsetWarpFinished;
        return;
    }
    UpdateOffsetWarp(pose);
    anmPlayer* player = state_->player;
    // Written as a negated comparison so that an empty window, a reversed one and a NaN bound all
    // leave the pose alone.
    if (!(state_->windowEnd > state_->windowStart) || state_->rootTrack == nullptr || player == nullptr)
        return;
    if (pose == nullptr || pose->locals == nullptr || pose->jointCount == 0) return;
    anmOffsetWarpFrame frame;
    frame.time = player->time;
    frame.previousTime = player->previousTime;
    // The solver gets joint 0 as the blend tree left it, so this copy has to be taken before the
    // write to locals[0] below.
    frame.zeroJoint = pose->locals[0];
    frame.yawOnlyWindow = (DataFlags() & kAnmWarpDataYawOnly) != 0;
    if (anmClient* client = dataAnimator->client; client != nullptr && client->gameObject != nullptr)
        client->gameObject->transform.GetWorldMatrix(&frame.world);
    pose->locals[0] = Solver().ApplyOffsetWarp(frame);
    ControlPlayerRate();
    UpdateSoldierWarpFlag();
}

// --- the motion-warping controller ---------------------------------------------------------

namespace {

struct WarpQuat {
    float x, y, z, w;
};
// The Hamilton product, with w as the scalar part. Under q·v·conj(q) the product a·b turns by b
// first and then by a, so the order of arguments matters; for example x times y gives +z.
WarpQuat WqMul(const WarpQuat& a, const WarpQuat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Equals the inverse only for unit quaternions, which is why WqYaw normalises its result.
WarpQuat WqConj(const WarpQuat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}
WarpQuat WqOf(Quat q) {
    return {Vec4_GetX(q.v), Vec4_GetY(q.v), Vec4_GetZ(q.v), Vec4_GetW(q.v)};
}
// Q(θ): the turn by θ about the up axis, normalised.
WarpQuat WqYaw(Vec4 up, float angle) {
    // With up (0, 1, 0, 0) and an angle of π/2, s and c are both 0.7071 and the result is (0,
    // 0.7071, 0, 0.7071). Normalising covers an up axis that is not of unit length, such as the
    // row of a scaled owner matrix.
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    WarpQuat q{Vec4_GetX(up) * s, Vec4_GetY(up) * s, Vec4_GetZ(up) * s, Vec4_GetW(up) * s + c};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (n > 0.0f) q = {q.x / n, q.y / n, q.z / n, q.w / n};
    return q;
}
// The signed angle of q about the up axis.
float WqAngleOf(const WarpQuat& q, Vec4 up) {
    // The size comes from atan2 and lies in 0 to 2π; the sign tells whether the vector part points
    // along up or against it. So (0, 0.7071, 0, 0.7071) about y gives +π/2, and a y of -0.7071
    // gives -π/2. A three-quarter turn can come out as 3π/2, so callers bring the result into the
    // range they need.
    const float n2 = q.x * q.x + q.y * q.y + q.z * q.z;
    const float len = n2 < 1.1754944e-38f ? 0.0f : std::sqrt(n2);
    float d = Vec4_GetX(up);
    if (n2 > 1e-30f) d = (Vec4_GetX(up) * q.x + Vec4_GetY(up) * q.y + Vec4_GetZ(up) * q.z) / len;
    return (d > 0.0f ? 1.0f : -1.0f) * 2.0f * std::atan2(len, q.w);
}
float Eval(const CorvelAnim::Curve* c, float t) {
    return c != nullptr ? CorvelAnim_EvaluateCurve(*c, t) : 0.0f;
}
// A key with the overshoot tangent on both sides and its remaining fields zero; BuildCurve has the
// tangents prepared afterwards.
anmWarpKey Description(float time, float value) {
    return {time, value, kAnmTangentOvershoot, kAnmTangentOvershoot, 0, 0, 0, 0, 0, 0};
}

} // namespace

anmMotionWarpingControllerNode::anmMotionWarpingControllerNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                                               const anmAnimGroup* group)
    : anmPostProcessControllerNode(nodeFlags & kAnmGroupNodeFlags, animator, kStateBytes) {
    SetEntry(group);
    data_ = static_cast<const uint8_t*>(FindNodeData(kBlock));
    // The whole of kStateBytes is required, not just the size of the struct, because ActivateWarp
    // places the curves and their keys in the same block behind it.
    if (stateBlock != nullptr && stateBlockSize >= kStateBytes &&
        reinterpret_cast<uintptr_t>(stateBlock) % alignof(anmMotionWarpState) == 0)
        state_ = new (stateBlock) anmMotionWarpState();
    if (!Bound()) return;
    BindDriver(&state_->rotation, Hash(0));
    BindDriver(&state_->translation, Hash(8));
}

// The curves and keys lie inside the state block, so there is nothing to free beyond the two
// driver bindings.
anmMotionWarpingControllerNode::~anmMotionWarpingControllerNode() {
    if (state_ == nullptr) return;
    if (data_ != nullptr) {
        ReleaseDriver(&state_->rotation, Hash(0));
        ReleaseDriver(&state_->translation, Hash(8));
    }
    state_->~anmMotionWarpState();
}

uint64_t anmMotionWarpingControllerNode::Hash(uint32_t at) const {
    uint64_t h = 0;
    if (data_ != nullptr) std::memcpy(&h, data_ + at, sizeof(h));
    return h;
}

void anmMotionWarpingControllerNode::ReadWarpWindow(const anmPlayer* player) {
    const float duration = player->Duration();
    anmMotionWarpState& s = *state_;
    s.t[0] = s.previousTime;
    s.t[1] = s.t[2] = duration;
    s.segmentCount = 1;
    uint32_t count = 0;
    const anmTag* tags = PlayerTags(player, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (tags[i].type == kAnmTagWarpFrame) {
            s.t[1] = tags[i].start;
            s.segmentCount = 2;
            return;
        }
        if (tags[i].type == kAnmTagRotation) {
            s.t[0] = tags[i].start;
            s.t[1] = tags[i].start + tags[i].duration;
            s.segmentCount = 2;
            return;
        }
    }
}

// For each keyed channel, finds the last key that differs from the one before it, and keeps the
// earliest of those times. Values 0, 1, 2, 2 at times 0, 0.5, 1, 1.5 give 1. A constant channel
// yields 10000 and so does not lower the result, which is also the answer when every channel is
// generated.
void anmMotionWarpingControllerNode::ComputeMotionEnd(const anmZeroJointChannel* channels) {
    float end = 10000.0f;
    for (int32_t k = 0; k < 4; ++k) {
        if (channels[k].generated != 0) continue;
        float m = 10000.0f;
        for (int32_t i = 1; i < channels[k].count; ++i)
            if (std::fabs(channels[k].keys[i].value - channels[k].keys[i - 1].value) > 1e-5f)
                m = channels[k].keys[i].time;
        end = std::min(end, m);
    }
    state_->motionEnd = end;
}

// Needs up_, the segment times and the four source curves to be set already. It leaves target
// values for the end of each segment, start values, and for keyed channels a scale and an offset
// per segment. Channel 0 is yaw, 1 to 3 are the position.
void anmMotionWarpingControllerNode::ComputeSegmentMaps(const Mat44& owner, float yaw, Vec4 position,
                                                        const anmZeroJointChannel* channels) {
    anmMotionWarpState& s = *state_;
    CorvelAnim::Curve* const* src = s.source;
    // First segment: the target relative to the owner, in clip space from the clip's first keys.
    const WarpQuat f = WqOf(Quat_FromMatrix(owner));
    const Vec4 rel = Vec4_Sub(position, owner.r[3]);
    const WarpQuat l =
        WqMul(WqMul(WqConj(f), {Vec4_GetX(rel), Vec4_GetY(rel), Vec4_GetZ(rel), Vec4_GetW(rel)}), f);
    // r is the turn from the owner's facing to the target yaw. Putting the clip's first yaw in
    // front of it, and turning the offset l by the same yaw below, expresses the target in the
    // frame the clip's keys are written in.
    const WarpQuat r = WqMul(WqYaw(up_, yaw), WqConj(f));
    const float y0 = channels[0].keys[0].value;
    const WarpQuat i0 = WqYaw(up_, y0);
    const WarpQuat h = WqMul(i0, r);
    const WarpQuat pc = WqMul(WqMul(i0, {l.x, l.y, l.z, 0.0f}), WqConj(i0));
    const float p[3] = {pc.x + channels[1].keys[0].value, pc.y + channels[2].keys[0].value,
                        pc.z + channels[3].keys[0].value};
    // The yaw within π of the clip's last yaw, stepped in double.
    double hy = WqAngleOf(h, up_);
    // Picking the turn nearest the clip's last yaw keeps the warped curve from going the long way
    // round. With e = -3.0 and hy = 3.0 the difference is -6.0, so hy becomes -3.283 and the
    // remaining difference is 0.283.
    const double e = channels[0].keys[channels[0].count - 1].value;
    while (e - hy < -3.141592653589793) hy = float(hy - 6.283185307179586);
    while (e - hy > 3.141592653589793) hy = float(hy + 6.283185307179586);
    s.target[0][0] = float(hy);
    for (int32_t k = 0; k < 3; ++k) s.target[0][k + 1] = p[k];
    // Second segment: the clip's own motion after t1, continued from the target.
    const WarpQuat u1 = WqYaw(up_, Eval(src[0], s.t[1])), u2 = WqYaw(up_, Eval(src[0], s.t[2]));
    // c is the clip's own turn between t1 and t2, and ev its displacement over the same time. With
    // one segment t1 equals t2, so both vanish and the second target adds no motion to the first.
    const WarpQuat c = WqMul(u2, WqConj(u1));
    const WarpQuat ev{Eval(src[1], s.t[2]) - Eval(src[1], s.t[1]),
                      Eval(src[2], s.t[2]) - Eval(src[2], s.t[1]),
                      Eval(src[3], s.t[2]) - Eval(src[3], s.t[1]), 0.0f};
    const WarpQuat k2 = WqMul(h, c);
    // For unit quaternions the turns by c cancel, which leaves ev turned by h.
    const WarpQuat d = WqMul(WqMul(k2, WqMul(WqMul(WqConj(c), ev), c)), WqConj(k2));
    s.target[1][0] = anmWarp_WrapAngle(WqAngleOf(k2, up_));
    s.target[1][1] = p[0] + d.x;
    s.target[1][2] = p[1] + d.y;
    s.target[1][3] = p[2] + d.z;
    for (int32_t k = 0; k < 4; ++k) s.start[k] = Eval(src[k], s.t[0]);
    for (int32_t i = 0; i < s.segmentCount; ++i) {
        for (int32_t k = 0; k < 4; ++k) {
            s.scale[i][k] = 1.0f;
            s.offset[i][k] = 0.0f;
            if (channels[k].generated != 0) continue;
            const float a = Eval(src[k], s.t[i]), b = Eval(src[k], s.t[i + 1]);
            // The first segment starts from the clip's own value, the second from the first
            // target, so the warped channel is continuous at t1.
            const float m = i == 0 ? a : s.target[0][k];
            // Solves scale · a + offset = m and scale · b + offset = target. With a = 1, b = 3, m
            // = 1 and a target of 7, scale is 3 and offset -2, giving 1 and 7 at the ends. A flat
            // segment cannot be divided by and keeps scale 1 and offset 0.
            if (std::fabs(b - a) > 1e-7f) {
                s.scale[i][k] = (s.target[i][k] - m) / (b - a);
                s.offset[i][k] = m - s.scale[i][k] * a;
            }
        }
    }
}

void anmMotionWarpingControllerNode::GetSegmentMap(float time, int32_t channel, float* scale,
                                                   float* offset) const {
    *scale = 1.0f;
    *offset = 0.0f;
    for (int32_t i = 0; i < state_->segmentCount; ++i) {
        // Each segment is open at its start and closed at its end, so t1 belongs to the first. A
        // time equal to t[0] gets the identity, which agrees with the first map there, since that
        // map leaves the start value unchanged.
        if (state_->t[i] < time && time <= state_->t[i + 1]) {
            *scale = state_->scale[i][channel];
            *offset = state_->offset[i][channel];
            return;
        }
    }
}

// Writes the prepared keys at `keys` and returns the address just past them, so calls can be
// chained through one block. The key memory has to last as long as the curve that is initialised
// over it.
uint8_t* anmMotionWarpingControllerNode::BuildCurve(CorvelAnim::Curve* header, anmWarpKey* descriptions,
                                                    int32_t count, const anmZeroJointChannel& channel,
                                                    uint8_t* keys) {
    auto* out = reinterpret_cast<anmWarpPreparedKey*>(keys);
    anmWarpCurve_PrepareKeys(descriptions, out, count);
    CorvelAnim_CurveInit(header, reinterpret_cast<const CorvelAnim::CurveKey*>(out), uint64_t(count),
                         channel.pre, channel.post);
    return keys + sizeof(anmWarpPreparedKey) * size_t(count);
}

// Returns false in two different ways: without a player nothing is recorded and the next
// evaluation tries again, while unusable channels set `refused`, which makes PostProcess return at
// once from then on.
bool anmMotionWarpingControllerNode::ActivateWarp(const Mat44& owner, float yaw, Vec4 position) {
    anmMotionWarpState& s = *state_;
    anmPlayer* player = anmWarp_FindFullWeightPlayer(this);
    if (player == nullptr) return false; // the first-evaluation flag stays: tried again
    s.player = player;
    const auto* channels = static_cast<const anmZeroJointChannel*>(player->zeroJointSplineData);
    // The curves and their keys must fit the state block (keyed channels may gain the window key).
    uint64_t keys = 0;
    bool valid = channels != nullptr;
    for (int32_t k = 0; valid && k < 4; ++k) {
        valid =
            channels[k].keys != nullptr && channels[k].count >= 1 && channels[k].count <= kAnmWarpChannelKeys;
        // Counts the source keys plus the most the warped curve can need: four for a generated
        // channel (t0, t1, t2 and the motion end), or its own keys and one at the window bound.
        // Four keyed channels of 10 keys need 4 · (10 + 11) = 84.
        keys +=
            uint64_t(channels[k].count) + uint64_t(channels[k].generated != 0 ? 4 : channels[k].count + 1);
    }
    const uint64_t header = (sizeof(anmMotionWarpState) + 15) & ~uint64_t(15);
    if (!valid || header + 8 * sizeof(CorvelAnim::Curve) + keys * sizeof(anmWarpPreparedKey) > kStateBytes) {
        anmLogOnce(entry,
                   "motion-warping node: root-motion channels missing or too large for its state; the pose "
                   "is left alone");
        s.refused = 1;
        return false;
    }
    ReadWarpWindow(player);
    ComputeMotionEnd(channels);
    // The block holds the state rounded up to 16 bytes, then eight curve headers, then the keys.
    // Headers 0 to 3 are the source curves and 4 to 7 the warped ones.
    uint8_t* storage = static_cast<uint8_t*>(stateBlock) + header;
    auto* headers = reinterpret_cast<CorvelAnim::Curve*>(storage);
    uint8_t* at = storage + 8 * sizeof(CorvelAnim::Curve);
    anmWarpKey buffer[kDescriptionBuffer];
    for (int32_t k = 0; k < 4; ++k) {
        s.source[k] = &headers[k];
        // The keys are copied because BuildCurve takes writable descriptions while the player's
        // spline data is const. The count limit checked above bounds the copy.
        std::memcpy(buffer, channels[k].keys, sizeof(anmWarpKey) * size_t(channels[k].count));
        at = BuildCurve(s.source[k], buffer, channels[k].count, channels[k], at);
    }
    // Evaluates the source curves, so it has to come after the loop that builds them and before
    // the one that reads targets and maps.
    ComputeSegmentMaps(owner, yaw, position, channels);
    for (int32_t k = 0; k < 4; ++k) {
        int32_t n = 0;
        const float t0 = s.t[0], t1 = s.t[1], t2 = s.t[2], m = s.motionEnd;
        const float e0 = s.target[0][k], e1 = s.target[1][k];
        // A generated channel has no shape worth scaling, so it gets new keys running from the
        // start value to the targets. A motion end inside the last segment adds a key there with
        // the final value, which is then held until the segment closes.
        if (channels[k].generated != 0) {
            buffer[n++] = Description(t0, s.start[k]);
            if (s.segmentCount == 1) {
                if (m > 0.0f && m < t1) buffer[n++] = Description(m, e0);
                buffer[n++] = Description(t1, e0);
            } else {
                buffer[n++] = Description(t1, e0);
                if (m > 0.0f && t1 < m && m < t2) buffer[n++] = Description(m, e1);
                buffer[n++] = Description(t2, e1);
            }
        } else {
            for (int32_t i = 0; i < channels[k].count; ++i) {
                anmWarpKey d = channels[k].keys[i];
                // A key this close to t1 is moved onto it and takes the target exactly, so no
                // second key lands beside it. Otherwise one is inserted between neighbours: with
                // t1 = 0.8, keys at 0, 0.5 and 1.0 become 0, 0.5, 0.8 and 1.0.
                if (std::fabs(d.time - t1) < 1e-5f) {
                    d.time = t1;
                    d.value = e0;
                } else {
                    // Against the key written before: one moved onto t1 needs no window key.
                    if (n > 0 && buffer[n - 1].time < t1 && t1 < d.time) buffer[n++] = Description(t1, e0);
                    float scale, offset;
                    GetSegmentMap(d.time, k, &scale, &offset);
                    // Only the value is remapped; the key keeps its time and the tangent settings
                    // it was authored with.
                    d.value = scale * d.value + offset;
                }
                buffer[n++] = d;
            }
        }
        s.warp[k] = &headers[4 + k];
        at = BuildCurve(s.warp[k], buffer, n, channels[k], at);
    }
    // The first delta is measured from the transform of the clip's first keys.
    const WarpQuat q0 = WqYaw(up_, channels[0].keys[0].value);
    Mat44 m0;
    Mat44_FromQuatPos(
        &m0, Quat_Set(q0.x, q0.y, q0.z, q0.w),
        Vec4_Set(channels[1].keys[0].value, channels[2].keys[0].value, channels[3].keys[0].value, 1.0f));
    Mat44_InverseAffine(&s.previousInverse, m0);
    return true;
}

// Unlike the offset node, a block or a failed driver read only skips this evaluation, and the warp
// can resume later. The first successful pass activates the curves; each pass then evaluates them
// at the player's current time.
void anmMotionWarpingControllerNode::PostProcess(anmPose* pose) {
    if (state_ == nullptr || state_->refused != 0) return;
    anmMotionWarpState& s = *state_;
    goDriverInput rotation{}, translation{};
    bool ok = false;
    if (DriverController() != nullptr) {
        const bool r = ReadDriver(s.rotation, Hash(0), &rotation);
        const bool t = ReadDriver(s.translation, Hash(8), &translation);
        ok = r || t;
    }
    if (!ok || WarpBlockedBelowRoot(this)) return;
    bool known = false;
    // A hash equal to that of the literal driver name gives a yaw of 0, and likewise a zero
    // position below, whatever the driver returned.
    const float yaw = Hash(0) == StringHash64NoCase("Rotation Driver")
                          ? 0.0f
                          : anmWarp_TargetYaw(int32_t(rotation.flags), rotation.values, &known);
    const Vec4 position =
        Hash(8) == StringHash64NoCase("Translation Driver") ? Vec4_Zero() : Vec4_Load(translation.values);
    // The owner's local matrix gives the up axis and the position.
    Mat44 owner = Mat44_Identity();
    const goGameObject* object =
        pose != nullptr && pose->skeleton != nullptr ? pose->skeleton->owner : nullptr;
    // The owner of the pose's skeleton comes first; the client's game object stands in when there
    // is none, and the identity when both are absent.
    if (object == nullptr && dataAnimator->client != nullptr) object = dataAnimator->client->gameObject;
    if (object != nullptr) owner = object->transform.local;
    // Must be set before ActivateWarp, whose yaw quaternions all turn about this axis.
    up_ = owner.r[1];
    if (s.firstEvaluation != 0 && !ActivateWarp(owner, yaw, position)) return;
    // The player bound at activation drives the warp while it stays below the node.
    if (!anmWarp_HoldsPlayer(this, s.player) || pose == nullptr || pose->locals == nullptr ||
        pose->jointCount == 0)
        return;
    const float t = s.player->time;
    Mat44 w;
    Mat44_FromAxisAngle(&w, up_, Eval(s.warp[0], t));
    w.r[3] = Vec4_Set(Eval(s.warp[1], t), Eval(s.warp[2], t), Eval(s.warp[3], t), 1.0f);
    Mat44::Mul(w, pose->locals[0], s.previousInverse);
    // Replaced only after the multiply, which still needs the inverse from the evaluation before.
    // The next evaluation then measures its change from this transform.
    Mat44_InverseAffine(&s.previousInverse, w);
    s.previousTime = t;
    // Cleared last, so a pass that activated but left early, for instance on a null pose,
    // activates again next time with the owner and targets of that moment.
    s.firstEvaluation = 0;
}
