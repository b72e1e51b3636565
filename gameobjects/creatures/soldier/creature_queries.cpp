/*
 * Collects what every AI soldier wants to query this frame, freezes the soldiers' state into one
 * block of frame memory, and runs the queries as a job group over it. A kick gathers the requests
 * first, because the group's capacity must be known when it is initialised, then builds the
 * snapshot and appends jobs that carry a soldier and the snapshot pointer. The installed hooks
 * decide which AI has work and what the jobs do; a null hook means no work of that kind. Hooks,
 * group and latest snapshot are shared by the whole file.
 */
#include "gameobjects/creatures/soldier/creature_queries.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

#include <new>

namespace {

CreatureQueryHooks g_queryHooks{};
tb::Scheduler::JobGroup g_queryGroup;
// False until the first kick has initialised the group, so that neither a kick nor a wait touches
// the group before then.
bool g_queryGroupReady = false;
const SoldierSnapshot* g_querySnapshot = nullptr;

bool IsAI(const goSoldier* soldier) {
    return soldier->brain != nullptr && soldier->brain->AsAI() != nullptr;
}

// The override wins whenever it is set: override 2 over base 5 gives 2, an unset override over
// base 5 gives 5. Without a controller the team is unset.
uint8_t TeamOf(const goSoldier* soldier) {
    const goCreatureController* c = soldier->brain;
    if (c == nullptr) return kCreatureTeamUnset;
    return c->teamOverride != kCreatureTeamUnset ? c->teamOverride : c->baseTeam;
}

void FillSoldier(goSoldier* s, SoldierSnapshotRecord* r) {
    r->id = s->gameObject != nullptr ? GameObjectId_Of(s->gameObject) : 0;
    r->aiRecord = nullptr;
    if (s->gameObject != nullptr) {
        Mat44 parent;
        s->gameObject->transform.node.GetParentWorldMatrix(&parent, true);
        // The second argument of Mul receives the product: the soldier's local pose carried
        // through the object's parent. Without an object, the local pose itself stands as the
        // world pose.
        Mat44::Mul(s->localTransform, r->worldPose, parent);
        s->gameObject->transform.GetWorldMatrix(&r->objectWorld);
    } else {
        r->worldPose = s->localTransform;
        r->objectWorld = Mat44_Identity();
    }
    float v[4];
    s->GetVelocity(v);
    r->velocity = Vec4_Set(v[0], v[1], v[2], v[3]);
    // The current move system is preferred, and the soldier's own one is the fallback; with
    // neither, the target id stays 0.
    const ms::MoveSystem* moves = s->currentMoveSystem != nullptr ? s->currentMoveSystem : s->moveSystem;
    // The move system's own target (the lock-on choice among running moves is the movement code's).
    const goCreature* target = moves != nullptr ? goCreature::Resolve(moves->target.handle) : nullptr;
    r->targetId =
        target != nullptr && target->gameObject != nullptr ? GameObjectId_Of(target->gameObject) : 0;
    r->timeStep = s->gameObject != nullptr ? goGameObject_GetDeltaTime(s->gameObject) : 0.0f;
    r->health = s->meterRecords[0].value;
    r->team = TeamOf(s);
    r->shape = s->ShapeRecord();
}

// Jobs carry only 64-bit integers, so both pointers are cast back here. The hook is read when the
// job runs, not when it is queued, so replacing the table between kick and wait changes what
// queued jobs call.
void RunFirst(tb::Scheduler::JobParams*, uint64_t soldier, uint64_t snapshot) {
    if (g_queryHooks.firstJob != nullptr)
        g_queryHooks.firstJob(reinterpret_cast<goSoldier*>(soldier),
                              reinterpret_cast<const SoldierSnapshot*>(snapshot));
}
void RunSecond(tb::Scheduler::JobParams*, uint64_t soldier, uint64_t snapshot) {
    if (g_queryHooks.secondJob != nullptr)
        g_queryHooks.secondJob(reinterpret_cast<goSoldier*>(soldier),
                               reinterpret_cast<const SoldierSnapshot*>(snapshot));
}

} // namespace

void CreatureQueries_InstallHooks(const CreatureQueryHooks* hooks) {
    g_queryHooks = hooks != nullptr ? *hooks : CreatureQueryHooks{};
}

// Lays the block out as header, AI records, then soldier records. With 5 soldiers of which 2 are
// AIs, the soldier array begins right after the second AI record, so the sizes summed here must
// match the pointer steps below.
const SoldierSnapshot* CreatureQueries_BuildSnapshot() {
    int32_t soldiers = 0, ais = 0;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        ++soldiers;
        ais += IsAI(s) ? 1 : 0;
    }
    AtomicFrameAllocator* frame = FrameRegion_Current();
    if (frame == nullptr) return nullptr;
    const uint32_t bytes = uint32_t(sizeof(SoldierSnapshot) + sizeof(AISnapshotRecord) * uint32_t(ais) +
                                    sizeof(SoldierSnapshotRecord) * uint32_t(soldiers));
    auto* base =
        static_cast<uint8_t*>(frame->Allocate(bytes, alignof(SoldierSnapshotRecord), "SoldierSnapshot"));
    if (base == nullptr) return nullptr;
    auto* snapshot = new (base) SoldierSnapshot{nullptr, 0, nullptr, 0};
    auto* aiRecords = reinterpret_cast<AISnapshotRecord*>(base + sizeof(SoldierSnapshot));
    auto* records = reinterpret_cast<SoldierSnapshotRecord*>(aiRecords + ais);
    int32_t n = 0, a = 0;
    // Both counts from the first pass also bound this one, so no record is written outside the
    // reserved block.
    for (goSoldier* s = SoldierList_First(); s != nullptr && n < soldiers; s = SoldierList_Next(s), ++n) {
        SoldierSnapshotRecord* r = new (&records[n]) SoldierSnapshotRecord; // every field filled below
        FillSoldier(s, r);
        if (a >= ais || !IsAI(s)) continue;
        AISnapshotRecord* ai = new (&aiRecords[a++]) AISnapshotRecord;
        ai->soldier = r;
        // Neutral values go in before the hook runs, so without a hook, or with one that fills
        // only some fields, the record is still fully defined.
        ai->targetCreatureId = 0;
        ai->ringPosition = Vec4_Zero();
        ai->ringValues[0] = ai->ringValues[1] = 0;
        ai->value = 0.0f;
        if (g_queryHooks.fillAIRecord != nullptr) g_queryHooks.fillAIRecord(s, ai);
        // Linked only after the hook returns: during the hook the soldier record is filled, but
        // its AI pointer is still null.
        r->aiRecord = ai;
    }
    // The header stays empty until this point and takes the numbers actually filled, not those
    // reserved.
    snapshot->aiRecords = aiRecords;
    snapshot->aiCount = a;
    snapshot->soldierRecords = records;
    snapshot->soldierCount = n;
    return snapshot;
}

uint32_t CreatureQueries_Kick() {
    // Count first: two jobs for an AI with both blocks, and what its providers ask for; the
    // group reserves that many, never fewer than the floor.
    struct Work {
        goSoldier* soldier;
        bool first, second;
        CreatureQueryProvider* providers;
    };
    uint32_t wanted = 0, ais = 0;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) ais += IsAI(s) ? 1 : 0;
    AtomicFrameAllocator* frame = FrameRegion_Current();
    // Without AIs or frame memory there is no work array; the gathering loop is then skipped, so
    // provider lists stay with their controllers and the group is kicked empty.
    Work* work =
        ais != 0 && frame != nullptr
            ? static_cast<Work*>(frame->Allocate(uint32_t(sizeof(Work) * ais), alignof(Work), "QueryWork"))
            : nullptr;
    uint32_t count = 0;
    for (goSoldier* s = SoldierList_First(); s != nullptr && work != nullptr && count < ais;
         s = SoldierList_Next(s)) {
        if (!IsAI(s)) continue;
        Work& w = work[count++];
        w.soldier = s;
        w.first = g_queryHooks.hasFirstBlock != nullptr && g_queryHooks.hasFirstBlock(s);
        w.second = g_queryHooks.hasSecondBlock != nullptr && g_queryHooks.hasSecondBlock(s);
        // Taking a list detaches it from the controller, so it happens once per AI and the head is
        // kept for the append pass.
        w.providers = g_queryHooks.takeProviders != nullptr ? g_queryHooks.takeProviders(s) : nullptr;
        wanted += (w.first ? 1u : 0u) + (w.second ? 1u : 0u);
        for (CreatureQueryProvider* p = w.providers; p != nullptr; p = p->next) wanted += p->JobsWanted();
    }
    // Asking for 30 jobs reserves 128, 200 reserves 200, and 1500 is cut to 1024.
    uint32_t capacity = std::max(wanted, kCreatureQueryJobsFloor);
    if (capacity > kCreatureQueryJobsLimit) {
        tb::DebugPrintf("creature queries: %u jobs asked for this frame, %u fit; the providers past them are "
                        "refused\n",
                        wanted, kCreatureQueryJobsLimit);
        capacity = kCreatureQueryJobsLimit;
    }
    // Jobs of the previous kick may still be using the group, so they must finish before it is
    // initialised again.
    if (g_queryGroupReady) g_queryGroup.Wait(true);
    g_queryGroup.Init(JobGroup_FrameMemory(), 0, capacity, 0, false, nullptr);
    g_queryGroupReady = true;
    g_querySnapshot = CreatureQueries_BuildSnapshot();
    uint64_t first = 0, second = 0;
    JobEntry_Make(&first, &RunFirst, 0);
    JobEntry_Make(&second, &RunSecond, 0);
    uint32_t added = 0;
    const auto snapshot = reinterpret_cast<uint64_t>(g_querySnapshot);
    for (uint32_t i = 0; i < count; ++i) {
        Work& w = work[i];
        const auto soldier = reinterpret_cast<uint64_t>(w.soldier);
        // Only a job the group accepted, shown by a result of zero or more, uses up capacity.
        if (w.first && added < capacity && g_queryGroup.AppendJob(first, soldier, snapshot, nullptr) >= 0)
            ++added;
        if (w.second && added < capacity && g_queryGroup.AppendJob(second, soldier, snapshot, nullptr) >= 0)
            ++added;
        for (CreatureQueryProvider* p = w.providers; p != nullptr; p = p->next) {
            // A refusal skips just this provider: with 1020 of 1024 used, one wanting 8 is passed
            // over while a later one wanting 4 still fits. JobsWanted is asked again here and
            // below, so its answer must not change during a kick.
            if (added + p->JobsWanted() > capacity) continue; // refused: logged above
            p->AddJobs(&g_queryGroup, g_querySnapshot);
            added += p->JobsWanted();
        }
    }
    g_queryGroup.Kick();
    return added;
}

void CreatureQueries_Wait() {
    if (g_queryGroupReady && g_queryGroup.IsKicked() != 0) g_queryGroup.Wait(true);
}

const SoldierSnapshot* CreatureQueries_Snapshot() {
    return g_querySnapshot;
}
