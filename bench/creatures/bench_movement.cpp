// The move system's frame for a crowd: 40 creatures with three running moves each, stepped by
// ms::MoveSystem::Update and their snapshots rebuilt by GatherActiveMoves, beside the floor of a
// plain loop doing the same per-frame work on the same records (the queue check, hit-immunity
// ageing, the snapshot fields of each running move, the damping step and the stun drain).
// Target: ours within 1.5 times the floor. Update rebuilds the snapshot itself before the moves
// advance, and the pair's gather rebuilds it from the advanced moves: the second floor does both
// fills (the work the pair requires); ours within 1.2 times it.
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "framework/pools/named_pool_registry.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_instance.h"
#include "platform/time/frame_clock.h"
#include "testsupport/hash_id_nodes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kCreatures = 40;
constexpr int kMovesEach = 3;
constexpr float kDt = 1.0f / 60.0f;

// Owns the move data and the systems that point into it. Members are destroyed in reverse order,
// so the systems go before the moves and branches they refer to.
struct Crowd {
    std::vector<dc::tMove> moves;
    std::vector<std::vector<uint64_t>> branchStorage;
    std::vector<std::unique_ptr<ms::MoveSystem>> systems;

    Crowd() {
        // The process-wide startup may run only once, while a Crowd is built anew for each
        // benchmark run.
        static bool started = false;
        if (!started) {
            started = true;
            Thread_RegisterMain();
            Mem_Startup();
            testsupport::StartHashIdNodePool();
            (void)NamedPool_Register(&ms::move::tMove::s_kind, "ms::move::tMove", 16,
                                     sizeof(ms::move::tMove));
            NamedPoolRegistry_Build();
            // The count goes up by 40 * 3 + 8 = 128 before the pools are created, enough for the
            // 120 running moves with 8 to spare.
            HeapZone* heap = Mem_GetCurrentHeap();
            NamedPoolRegistry_Find(StringHash64NoCase("ms::move::tMove"))
                ->AddCount(heap, kCreatures * kMovesEach + 8);
            (void)NamedPoolRegistry_CreatePools(heap);
        }
        // Sets the steps of all time groups to kDt, the constant with which the plain loops
        // advance their clocks.
        for (float& step : TimeGroupSteps) step = kDt;
        ms::MovementSeamHooks hooks{};
        // Stands in for the animation data: a looping clip of 1 to 4 seconds chosen from the
        // animation id. The three moves share one AnimName and so get the same length.
        hooks.moveClip = [](goSoldier*, uint64_t anim, ms::MoveClip* out) {
            out->duration = 1.0f + float(anim % 4);
            out->looping = true;
            return true;
        };
        hooks.clientRate = [](goSoldier*) { return 1.0f; };
        ms::MovementSeams_Install(&hooks);
        // Sized once up front, because the branches keep pointers to the elements and a later
        // resize could move them.
        moves.resize(kMovesEach);
        branchStorage.resize(kMovesEach);
        for (int m = 0; m < kMovesEach; ++m) {
            dc::tMove& move = moves[m];
            std::memset(&move, 0, sizeof move);
            move.MoveName = 500 + uint64_t(m);
            move.AnimName = StringHash64NoCase("replace_multiple_"); // several run side by side
            move.PlaybackSpeed.Set(1.0f);
            // Zeroed 64-bit words give the branch aligned raw storage. The division drops any
            // remainder, so the size of tBranch has to be a multiple of 8.
            branchStorage[m].assign(sizeof(dc::tBranch) / 8, 0);
        }
        for (int c = 0; c < kCreatures; ++c) {
            auto system = std::make_unique<ms::MoveSystem>(nullptr);
            system->target.requestedDamping = 0.5f;
            for (int m = 0; m < kMovesEach; ++m) {
                // The three branches are shared by all creatures, so the start position is
                // rewritten just before each PlayMove. Creature 13 gets 3 * 0.05 = 0.15, which
                // spreads the crowd over ten start positions.
                auto* branch = reinterpret_cast<dc::tBranch*>(branchStorage[m].data());
                branch->Move = &moves[m];
                branch->Off.Set(1.0f);
                branch->StartPos.Set(float(c % 10) * 0.05f);
                (void)system->PlayMove(false, nullptr, branch, -1.0f, 0.0f, -1.0f, false);
            }
            (void)system->AddHitImmunity(uint64_t(c) + 1, 1e9f);
            system->stunMeter.value = 10.0f;
            systems.push_back(std::move(system));
        }
    }
    // Moves are stopped while the hooks are still installed and the move data is still alive; the
    // hooks are removed only afterwards.
    ~Crowd() {
        for (auto& system : systems) system->StopAllMoves();
        ms::MovementSeams_Install(nullptr);
    }
};

void CrowdFrame_Ours(benchmark::State& state) {
    // Built outside the timed loop, so the cost of setup is not counted. The moves keep running
    // from one iteration to the next.
    Crowd crowd;
    for (auto _ : state) {
        for (auto& system : crowd.systems) {
            system->Update();
            // Gathers again after Update, so the snapshot read here shows the moves after their
            // step.
            benchmark::DoNotOptimize(system->GatherActiveMoves());
        }
        // Makes the compiler treat the written records as read, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(CrowdFrame_Ours)
    ->Name("MoveSystemFrame40x3/ours:Update_GatherActiveMoves")
    ->Unit(benchmark::kMicrosecond);

// The same records and the work any move system must do on them each frame, as plain loops.
void CrowdFrame_Floor(benchmark::State& state) {
    // A crowd of its own, with the same starting state as the one in CrowdFrame_Ours.
    Crowd crowd;
    for (auto _ : state) {
        const uint32_t frame = FrameRegion_FrameNumber();
        for (auto& owned : crowd.systems) {
            ms::MoveSystem& s = *owned;
            if (s.queueCount != 0) s.ProcessRequests();
            s.timeSinceLastPlay += kDt;
            // Only ages the entries. The crowd's immunities start at 1e9 seconds, so none runs out
            // during the benchmark.
            for (int32_t i = 0; i < s.hitImmunityCount; ++i) s.hitImmunity[i].seconds -= kDt;
            int32_t count = 0;
            // The list is circular around an embedded head node, so reaching the head again ends
            // the walk, and an empty list ends at once.
            for (PooledListNode* node = s.moveInstances.head.next; node != &s.moveInstances.head;
                 node = node->next) {
                auto* m = static_cast<ms::MoveInstance*>(node->value);
                // The clock advances before the snapshot is filled, so one pass over the moves is
                // enough here.
                m->time += kDt * m->rate;
                // Takes off all whole loops at once: 2.5 s in a 1 s clip becomes 0.5. The duration
                // must be above 0 for a looping move, since it divides.
                if (m->looping != 0 && m->time > m->duration)
                    m->time -= m->duration * std::floor(m->time / m->duration);
                ms::ActiveMoveInfo& info = s.snapshots[count];
                info.time = m->time;
                info.duration = m->duration;
                // Clamped to 0 to 1; a move without length counts as finished.
                info.progress = m->duration > 0.0f
                                    ? std::fmin(std::fmax(m->time * m->inverseDuration, 0.0f), 1.0f)
                                    : 1.0f;
                // Read before the next line overwrites it, otherwise the snapshot would show the
                // same progress twice.
                info.previousProgress = m->previousProgress;
                m->previousProgress = info.progress;
                // Looks one step ahead without wrapping: a 2 s clip at 1.99 s gives 2.0067 / 2,
                // cut to 1, even if it loops.
                info.nextProgress = std::fmin((m->time + kDt * m->rate) * m->inverseDuration, 1.0f);
                info.rate = m->rate;
                info.actionCount = m->actionCount;
                for (int32_t a = 0; a < m->actionCount; ++a) info.actions[a] = m->actions[a];
                info.instanceState = m->state;
                // Two bits for each stamp: stamped in the previous frame, then stamped in this
                // one. At frame 100, stamps of 99 and 100 give 1 + 8 = 9.
                info.frameBits =
                    uint8_t((m->frameStamps[0] + 1 == frame ? 1 : 0) | (m->frameStamps[0] == frame ? 2 : 0) |
                            (m->frameStamps[1] + 1 == frame ? 4 : 0) | (m->frameStamps[1] == frame ? 8 : 0));
                std::memcpy(info.firedBranches, m->firedBranches, sizeof info.firedBranches);
                info.move = m->move;
                info.startBranch = m->StartBranch();
                info.moveName = m->move->MoveName;
                std::memcpy(info.overrides, m->overrides, sizeof info.overrides);
                info.requestId = m->serial;
                info.statusWords[0] = m->statusWords[0];
                info.statusWords[1] = m->statusWords[1];
                info.statusWide = m->statusWide;
                info.targetFlags = m->targetFlags;
                info.moveFlags = m->moveFlags;
                info.stanceId = m->stanceId;
                info.statusWord = m->statusWord;
                uint8_t flags = m == s.primaryMove ? ms::kSnapshotPrimary : 0;
                if ((m->move->Flags & (ms::kFNavigationMove | ms::kFAllowRootBranches | ms::kFNotCombat)) !=
                    0)
                    flags |= ms::kSnapshotNavigation;
                const uint32_t branches = m->move->BranchList.Count();
                // A single branch with this event is enough to set the flag, but the whole list is
                // walked.
                for (uint32_t k = 0; k < branches; ++k)
                    if (m->move->BranchList.Data()[k]->Event == ms::kENavigateJoystick)
                        flags |= ms::kSnapshotJoystickOpen;
                info.flags = flags;
                // The list holds pointers into the system's own snapshots, so the next fill
                // changes what earlier readers see through them.
                s.activeList.items[count++] = &info;
            }
            s.activeList.count = count;
            s.activeList.stanceFlags = 0;
            // An exponential approach: at 1/60 s the factor is 1 - exp(-0.10536) = 0.1, so a gap
            // of 0.5 shrinks to 0.45 in one frame.
            s.target.currentDamping +=
                (s.target.requestedDamping - s.target.currentDamping) * (1.0f - std::exp(-6.3216324f * kDt));
            s.stunMeter.Drain(kDt);
            benchmark::DoNotOptimize(count);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(CrowdFrame_Floor)->Name("MoveSystemFrame40x3/floor:plain_loops")->Unit(benchmark::kMicrosecond);

// Testing v > 0 first sends a NaN to 0.
float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// The snapshot fields of every running move, as the plain loop fills them.
int32_t FillSnapshots(ms::MoveSystem& s, uint32_t frame) {
    // Leaves the move instances unchanged, unlike the loop in CrowdFrame_Floor, which also
    // advances them. That lets CrowdFrame_RequiredFloor call it twice in a frame. The number of
    // running moves must fit the snapshot array, as nothing here checks it.
    int32_t count = 0;
    for (PooledListNode* node = s.moveInstances.head.next; node != &s.moveInstances.head; node = node->next) {
        const auto* m = static_cast<const ms::MoveInstance*>(node->value);
        ms::ActiveMoveInfo& info = s.snapshots[count];
        info.time = m->time;
        info.duration = m->duration;
        // A move without length reports 1 for all three progress values, and its inverse duration
        // is not used.
        const bool timed = m->duration > 0.0f;
        info.progress = timed ? Clamp01(m->time * m->inverseDuration) : 1.0f;
        info.previousProgress = timed ? Clamp01(m->previousProgress) : 1.0f;
        info.nextProgress = timed ? Clamp01((m->time + kDt * m->rate) * m->inverseDuration) : 1.0f;
        info.rate = m->rate;
        info.actionCount = m->actionCount;
        // Copies only the actions in use; slots past actionCount keep what an earlier fill left
        // there.
        for (int32_t a = 0; a < m->actionCount; ++a) info.actions[a] = m->actions[a];
        info.instanceState = m->state;
        info.frameBits =
            uint8_t((m->frameStamps[0] + 1 == frame ? 1 : 0) | (m->frameStamps[0] == frame ? 2 : 0) |
                    (m->frameStamps[1] + 1 == frame ? 4 : 0) | (m->frameStamps[1] == frame ? 8 : 0));
        std::memcpy(info.firedBranches, m->firedBranches, sizeof info.firedBranches);
        info.move = m->move;
        info.startBranch = m->StartBranch();
        info.moveName = m->move->MoveName;
        std::memcpy(info.overrides, m->overrides, sizeof info.overrides);
        info.requestId = m->serial;
        info.statusWords[0] = m->statusWords[0];
        info.statusWords[1] = m->statusWords[1];
        info.statusWide = m->statusWide;
        info.targetFlags = m->targetFlags;
        info.moveFlags = m->moveFlags;
        info.stanceId = m->stanceId;
        info.statusWord = m->statusWord;
        // At most one running move carries the primary bit, because it is found by comparing with
        // the single primaryMove pointer.
        uint8_t flags = m == s.primaryMove ? ms::kSnapshotPrimary : 0;
        if ((m->move->Flags & (ms::kFNavigationMove | ms::kFAllowRootBranches | ms::kFNotCombat)) != 0)
            flags |= ms::kSnapshotNavigation;
        const uint32_t branches = m->move->BranchList.Count();
        for (uint32_t k = 0; k < branches; ++k)
            if (m->move->BranchList.Data()[k]->Event == ms::kENavigateJoystick)
                flags |= ms::kSnapshotJoystickOpen;
        info.flags = flags;
        s.activeList.items[count++] = &info;
    }
    // Set after the walk, so the count matches the entries written; with no running moves it
    // becomes 0.
    s.activeList.count = count;
    s.activeList.stanceFlags = 0;
    return count;
}

// The floor of the work the measured pair must do: Update gathers the snapshot itself (before
// the running moves advance) and the pair's GatherActiveMoves fills it again from the advanced
// moves, so this plain loop fills it twice around the moves' step (their progress, the due
// check of a pending branch and of the end, the clip clocks) with the queue check, the
// immunity ageing, the damping step and the stun drain between.
void CrowdFrame_RequiredFloor(benchmark::State& state) {
    Crowd crowd;
    for (auto _ : state) {
        // Read once per iteration, so both fills derive their frame bits from the same number.
        const uint32_t frame = FrameRegion_FrameNumber();
        // Counts the pending branches that have come due and is handed to DoNotOptimize below, so
        // the check cannot be removed as dead code.
        int32_t due = 0;
        for (auto& owned : crowd.systems) {
            ms::MoveSystem& s = *owned;
            if (s.queueCount != 0) s.ProcessRequests();
            s.timeSinceLastPlay += kDt;
            // An expired entry is replaced by the last one and i stays put, so the entry moved in
            // is aged in the same pass. With A expired out of A, B, C the array becomes C, B, and
            // C is looked at next. The order of entries is not kept.
            for (int32_t i = 0; i < s.hitImmunityCount;) {
                s.hitImmunity[i].seconds -= kDt;
                if (s.hitImmunity[i].seconds > 0.0f)
                    ++i;
                else
                    s.hitImmunity[i] = s.hitImmunity[--s.hitImmunityCount];
            }
            // The first fill shows the clocks as the previous iteration left them; it must come
            // before the loop that advances them.
            FillSnapshots(s, frame);
            for (PooledListNode* node = s.moveInstances.head.next; node != &s.moveInstances.head;
                 node = node->next) {
                auto* m = static_cast<ms::MoveInstance*>(node->value);
                // Uses the clock before this frame's step, so a branch or the end comes due on
                // time already played.
                m->progress = m->duration > 0.0f ? Clamp01(m->time * m->inverseDuration) : 1.0f;
                if (m->pendingBranch != nullptr && m->progress >= m->pendingProgress) ++due;
                // Only asks for the stop and leaves the move in the list, so the walk is not
                // disturbed. Looping moves do not end this way.
                if (m->progress >= 1.0f && m->looping == 0) m->flags |= ms::kMoveInstanceStopRequested;
            }
            s.target.currentDamping +=
                (s.target.requestedDamping - s.target.currentDamping) * (1.0f - std::exp(-6.3216324f * kDt));
            s.stunMeter.Drain(kDt);
            for (PooledListNode* node = s.moveInstances.head.next; node != &s.moveInstances.head;
                 node = node->next) {
                auto* m = static_cast<ms::MoveInstance*>(node->value);
                // Saved before the clock moves, so the second fill shows this frame's progress as
                // previous and the advanced one as current. After a loop wraps, previous can
                // therefore be larger than current.
                m->previousProgress = m->progress;
                m->time += kDt * m->rate;
                if (m->looping != 0 && m->time > m->duration)
                    m->time -= m->duration * std::floor(m->time / m->duration);
            }
            // The second fill reads the advanced clocks, as GatherActiveMoves does after Update in
            // CrowdFrame_Ours.
            benchmark::DoNotOptimize(FillSnapshots(s, frame));
        }
        benchmark::DoNotOptimize(due);
        benchmark::ClobberMemory();
    }
    // Counts creatures and not moves, as the other two benchmarks do, so the three rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(CrowdFrame_RequiredFloor)
    ->Name("MoveSystemFrame40x3/floor:required_work")
    ->Unit(benchmark::kMicrosecond);

} // namespace
