// The player's forward probe and its job (player_probe.h).
#include "gameobjects/player/player_probe.h"

#include "core/math/vec4.h"
#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/player/player_seams.h"

#include <cmath>

namespace {

constexpr uint16_t kProbeJobTag = 40;
constexpr int32_t kProbeJobPriority = 1;
constexpr float kNoProbeHit = 100.0f;
constexpr uint8_t kMoveDirectionFromInput = 1;

/// What the job reads and writes: taken whole when the upkeep fills it, so the job touches no
/// creature, player or move record; the player gets the result only once the job is done.
struct ForwardProbeBlock {
    CreatureRayQuery query{};
    CreatureRayHit result{};
    uint8_t hit = 0;
};

struct ProbeState {
    ForwardProbeBlock block;
    const goPlayer* owner = nullptr; // a block waits (to be kicked or finished) for this player
    tb::Scheduler::JobGroup* group = nullptr;
    bool cast = false; // the ray ran here already
};
constinit ProbeState g_probe{};

void CastProbe(ForwardProbeBlock* block) {
    block->hit = CreatureRay_Cast(block->query, &block->result) ? 1 : 0;
}

} // namespace

void ForwardProbe_Run(tb::Scheduler::JobParams*, uint64_t block, uint64_t) {
    CastProbe(reinterpret_cast<ForwardProbeBlock*>(block));
}

uint64_t PlayerGrabIdleMoveHash() {
    static const uint64_t hash = StringHash64NoCase(kPlayerGrabIdleMove);
    return hash;
}

void PlayerJobs_KickForwardProbe() {
    if (g_probe.owner == nullptr || g_probe.group != nullptr || g_probe.cast) return;
    AtomicFrameAllocator* frame = FrameRegion_Current();
    void* memory = frame != nullptr && Scheduler_IsRunning()
                       ? frame->Allocate(sizeof(tb::Scheduler::JobGroup), 64, "ForwardProbe")
                       : nullptr;
    if (memory == nullptr) {
        CastProbe(&g_probe.block);
        g_probe.cast = true;
        return;
    }
    tb::Scheduler::JobGroup* group =
        JobGroup_Construct(memory, &frame->range, kProbeJobTag, 0, kProbeJobPriority, false, nullptr);
    group->batchSize = 1;
    uint64_t entry;
    JobEntry_Make(&entry, &ForwardProbe_Run, 0);
    g_probe.group = group;
    group->AddJobs(&entry, reinterpret_cast<uint64_t>(&g_probe.block), 0, 1);
}

void PlayerJobs_FinishForwardProbe() {
    if (g_probe.owner == nullptr) return;
    if (g_probe.group == nullptr) {
        // Never kicked (an upkeep outside the frame's soldier pass): cast here, on this thread.
        if (!g_probe.cast) CastProbe(&g_probe.block);
    } else {
        g_probe.group->Wait(true);
        g_probe.group = nullptr;
    }
    auto* player = const_cast<goPlayer*>(g_probe.owner);
    g_probe.owner = nullptr;
    g_probe.cast = false;
    if (g_player != player) return;
    player->forwardProbe.hit = g_probe.block.hit;
    if (g_probe.block.hit != 0) player->forwardProbe.hitPoint = g_probe.block.result.point;
}

void PlayerJobs_ForgetForwardProbe(const goPlayer* player) {
    if (g_probe.owner != player) return;
    if (g_probe.group != nullptr) g_probe.group->Wait(true);
    g_probe.group = nullptr;
    g_probe.owner = nullptr;
    g_probe.cast = false;
}

bool PlayerJobs_ForwardProbePending() {
    return g_probe.owner != nullptr;
}

void goPlayer::UpdateForwardProbe() {
    goSoldier* s = creature;
    if (s == nullptr) return;
    // A probe of an earlier update not finished yet is finished now, so its result is read.
    PlayerJobs_FinishForwardProbe();
    // 1. The primary move (the first running move flagged primary) against the grab-idle move.
    bool grab = false;
    if (const ms::MoveSystem* moves = s->moveSystem) {
        for (int32_t i = 0; i < moves->activeList.count; ++i) {
            const ms::ActiveMoveInfo* info = moves->activeList.items[i];
            if (info == nullptr || (info->flags & ms::kSnapshotPrimary) == 0) continue;
            grab = info->moveName == PlayerGrabIdleMoveHash();
            break;
        }
    }
    Vec4 facing;
    s->GetFacing(&facing);
    const Vec4 up = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    // 2. Without the grab move: the move direction goes to the animation system.
    if (!grab) {
        const Vec4 move = s->moveInput.direction;
        const Vec4 motionUp =
            Vec4_GetX(Vec4_LengthSquared3(s->upVector)) > 1e-12f ? Vec4_Normalize3ZeroW(s->upVector) : up;
        Vec4 d = Vec4_GetW(move) > 0.0f ? Vec4_MaskXYZ(move) : facing;
        d = Vec4_Sub(d, Vec4_Scale(motionUp, Vec4_GetX(Vec4_Dot3(d, motionUp))));
        d = Vec4_Normalize3ZeroW(Vec4_GetX(Vec4_LengthSquared3(d)) > 1e-12f ? d : facing);
        if (Vec4_GetY(d) < 0.0f) {
            const Vec4 flat = Vec4_MaskXZ(d);
            d = Vec4_GetX(Vec4_LengthSquared3(flat)) > 1e-12f ? Vec4_Normalize3ZeroW(flat) : facing;
        }
        if (s->animSystem != nullptr) {
            s->animSystem->moveDirectionInput = d;
            s->animSystem->moveDirectionKind = kMoveDirectionFromInput;
        }
        forwardProbe.hit = 0;
        return;
    }
    // 3.
    const Vec4 d = facing;
    // 4. The last probe's answer.
    if (forwardProbe.hit != 0) {
        const Vec4 from = Vec4_Add(forwardProbe.start, Vec4_Scale(forwardProbe.direction, 0.5f));
        s->probeState.probeDistance = Vec4_GetX(Vec4_Length3(Vec4_Sub(forwardProbe.hitPoint, from)));
    } else {
        s->probeState.probeDistance = kNoProbeHit;
    }
    // 5. The probe frame.
    Vec4 side = Vec4_MaskXZ(Vec4_Cross3(up, d));
    if (!(Vec4_GetX(Vec4_LengthSquared3(side)) > 1e-12f)) side = Vec4_MaskXZ(Vec4_Cross3(up, facing));
    side = Vec4_Normalize3ZeroW(side);
    const Vec4 forward = Vec4_Normalize3ZeroW(Vec4_Cross3(side, up));
    const Vec4 offset = Vec4_Sub(s->probeOffset, Vec4_Set(0.0f, 0.5f, -0.5f, 0.0f));
    Vec4 position;
    s->GetWorldPosition(&position);
    Vec4 start = Vec4_Scale(side, Vec4_GetX(offset));
    start = Vec4_Add(start, Vec4_Scale(up, Vec4_GetY(offset)));
    start = Vec4_Add(start, Vec4_Scale(forward, Vec4_GetZ(offset)));
    start = Vec4_Add(start, Vec4_Scale(Vec4_MaskXYZ(position), Vec4_GetW(offset)));
    start = Vec4_WithW(start, 1.0f);
    const Vec4 end = Vec4_Add(start, Vec4_Scale(d, PlayerSeam_Tuning().forwardProbeLength));
    // 6. The record and the job's block, taken now.
    forwardProbe.filterWords[1] = s->GetCarryState();
    forwardProbe.collisionWord = s->update.collisionFilter;
    forwardProbe.start = start;
    forwardProbe.end = Vec4_WithW(end, 1.0f);
    forwardProbe.position = position;
    forwardProbe.direction = d;
    forwardProbe.hit = 0;
    g_probe.block = ForwardProbeBlock{};
    g_probe.block.query = CreatureRayQuery{forwardProbe.start,
                                           forwardProbe.end,
                                           {forwardProbe.filterWords[0], forwardProbe.filterWords[1]},
                                           s->gameObject};
    g_probe.owner = this;
    g_probe.cast = false;
}
