/*
 * Poses a client's live animation tree at a chosen time, reads joint positions from the result and
 * then undoes the change. It works on the real players and skeleton, not on a copy, so everything
 * it overwrites is saved first and written back at the end. Nothing else may advance or read that
 * client in between.
 */
#include "anim/anm_pose_sample.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_player.h"
#include "core/math/mat44.h"
#include "core/memory/alloc_scope.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct PlayerTimes {
    anmPlayer* player;
    float time, previousTime, savedTime;
};

// Records a node before its children. A node at the last permitted depth is still recorded, but
// its children are not visited.
void CollectPlayers(anmNode* node, int32_t depth, std::vector<PlayerTimes>* out) {
    if (node->IsPlayer()) {
        auto* p = static_cast<anmPlayer*>(node);
        out->push_back({p, p->time, p->previousTime, p->savedTime});
    }
    if (depth + 1 >= kAnmTreeDepth) return;
    anmForEachChild(node, [&](anmNode* child) { CollectPlayers(child, depth + 1, out); });
}

} // namespace

bool anmClient_SampleJointWorlds(anmClient* client, float time, const int32_t* joints, int32_t count,
                                 Vec4* worlds) {
    anmSkeleton* skeleton = client != nullptr ? client->Skeleton() : nullptr;
    anmMatrixArray* array = client != nullptr ? client->MatrixArray() : nullptr;
    // All checks precede the first write, so a refusal leaves everything untouched. The finite
    // test also catches NaN, which would pass the comparison with 0.
    if (skeleton == nullptr || skeleton->matrices == nullptr || array == nullptr ||
        array->skeleton != skeleton || FrameStack_Current() == nullptr || !std::isfinite(time) ||
        time < 0.0f || count < 0 || (count > 0 && (joints == nullptr || worlds == nullptr)))
        return false;
    const int32_t jointCount = skeleton->jointCount;
    for (int32_t i = 0; i < count; ++i)
        if (joints[i] < 0 || joints[i] >= jointCount) return false;

    // What the evaluation overwrites, kept to be put back bit for bit.
    const std::vector<Mat44> matrices(skeleton->matrices, skeleton->matrices + 2 * jointCount);
    // Without a float array the count is 0, the saved copy is empty and the copy back is skipped.
    const uint32_t floatCount = array->floatValues != nullptr ? array->GetFloatChannelCount() : 0;
    const std::vector<float> floats(array->floatValues, array->floatValues + floatCount);
    const Mat44 rootMotion = skeleton->rootMotion;
    const uint8_t posePending = skeleton->posePending.load(std::memory_order_acquire);
    std::vector<PlayerTimes> players;
    CollectPlayers(array, 0, &players);

    // Every player from 0 over the span, as one advance of `time` would leave it.
    for (PlayerTimes& p : players) {
        p.player->savedTime = 0.0f;
        // A time of 0.5 at rate 2 puts the player at 1.0. previousTime is cleared after this call,
        // so the evaluated step starts at 0 whatever the call stored there.
        p.player->SetTimeWithOffset(time * p.player->rate);
        p.player->previousTime = 0.0f;
    }
    (void)array->Evaluate();

    Mat44* locals = skeleton->Locals();
    Mat44 model;
    skeleton->GetModelWorldMatrix(&model);
    if (skeleton->zeroJoint >= 0) {
        const Mat44 motion = locals[skeleton->zeroJoint];
        // The motion is moved from the joint into the model matrix. Left in the local as well, it
        // would be applied twice.
        locals[skeleton->zeroJoint] = Mat44_Identity();
        Mat44 moved;
        Mat44::Mul(motion, moved, model);
        model = moved;
    }
    std::vector<Mat44> sampled(size_t(jointCount), Mat44_Identity());
    skeleton->ComputeWorldMatrices(locals, model, true);
    std::memcpy(sampled.data(), skeleton->Worlds(), sizeof(Mat44) * size_t(jointCount));
    for (int32_t i = 0; i < count; ++i) worlds[i] = sampled[size_t(joints[i])].r[3];

    for (const PlayerTimes& p : players) {
        p.player->time = p.time;
        p.player->previousTime = p.previousTime;
        p.player->savedTime = p.savedTime;
    }
    std::memcpy(skeleton->matrices, matrices.data(), sizeof(Mat44) * matrices.size());
    if (floatCount != 0) std::memcpy(array->floatValues, floats.data(), sizeof(float) * floatCount);
    skeleton->rootMotion = rootMotion;
    // Stored after the matrices are back, so a thread that acquires this value also sees the
    // restored pose.
    skeleton->posePending.store(posePending, std::memory_order_release);
    return true;
}
