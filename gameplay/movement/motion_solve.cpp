/*
 * Turns the pool's creature motion records into new poses for one frame. The locomotion jobs fill
 * temporary frame blocks, these are copied into solve records, the solve moves the records in
 * passes, and write-back jobs hand the results to the motion records, from which the scene objects
 * are placed. One index ties everything together: simulated[i] and solve[i] are the same creature,
 * and groups, touches and partners refer to creatures by that index. Prepare, Solve, Finish and
 * PlaceObjects must run in this order, as MotionSolve_RunFrame does. The lasting arrays come from
 * the thread's t_frame, which is set only while MotionSolve_RunFrame runs.
 */
#include "gameplay/movement/motion_solve.h"

#include "core/memory/frame_stack.h"
#include "core/threads/job_group.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/motion_solve_stand_ins.h"
#include "gameplay/movement/traversal/traversal_controller.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

// Degrees to radians: 90 degrees times this gives about 1.5708.
constexpr float kSolveDegree = 0.017453292f;
constexpr int32_t kLocomotionBatch = 4;
constexpr uint32_t kSoldierControlPlayer = 4;

// Slot bits of the creature that keep it out of the solve, or drive it elsewhere.
bool Excluded(const goSoldier* c) {
    return MotionSolveStandIn_MotionExcluded(c);
}
// A record without a creature counts as not reduced, so CollectRecords puts it on the simulated
// side.
bool Reduced(const goSoldier* c) {
    return c != nullptr && (c->soldierFlags & kSoldierFlagReducedUpdate) != 0;
}
// Attached to a record or a fixed transform, carried, a passenger or on a carrier's joint: the
// object follows what holds the creature, not the solve.
bool DrivenElsewhere(const goSoldier& c, const MotionRequestHeader& h) {
    // Any one of the conditions is enough. A carrierJoint of -1 means that no joint is followed.
    return h.attachParent != nullptr || (h.attachFlags & 0x10) != 0 || c.carrierJoint != -1 ||
           (c.soldierFlags & kSoldierFlagCarried) != 0 || (c.stateWord & kCreatureStatePassenger) != 0;
}

// Input of one locomotion job. Each job has its own record and block, so parallel jobs do not
// write to each other's output; the tuning is shared and only read.
struct LocomotionJob {
    CreatureMotionRecord* record;
    MotionFrameBlock* block;
    const CreatureMotionTuning* tuning;
    float dt;
    bool apply;
};

// Both steps work on the same frame and result of the block: PrepareFrame comes first, and
// ComputeVelocity continues from what it left there.
void RunLocomotion(tb::Scheduler::JobParams* p, uint64_t, uint64_t) {
    auto* job = static_cast<LocomotionJob*>(p->data);
    job->record->PrepareFrame(&job->block->frame, &job->block->result, job->dt, job->apply);
    job->record->ComputeVelocity(job->dt, job->apply, job->tuning, &job->block->frame, &job->block->result);
}

// Input of one write-back job. It holds a pointer to the batch, so the batch must stay alive until
// the group has been waited for.
struct WriteBackJob {
    const MotionFrameBatch* batch;
    int32_t index;
};

void RunWriteBack(tb::Scheduler::JobParams* p, uint64_t, uint64_t) {
    const auto* job = static_cast<const WriteBackJob*>(p->data);
    MotionSolve_WriteBack(*job->batch, job->index);
}

// Returns null when the memory is refused, which callers must check. No destructor is run on the
// items, as the memory goes back with the allocator's bookmark; T must therefore own nothing that
// needs releasing.
template <typename T>
T* SolveArray(tb::ScopedStandardBookmarkAllocator* frame, int32_t count, const char* tag) {
    void* memory = frame->Allocate(uint32_t(sizeof(T) * size_t(count)), 16, tag);
    if (memory == nullptr) return nullptr;
    T* items = static_cast<T*>(memory);
    // Frame memory is raw, so each item is constructed in place. The solve relies on the defaults
    // this sets, such as partner 0xFFFF for no partner.
    for (int32_t i = 0; i < count; ++i) new (&items[i]) T();
    return items;
}

// Runs one job for each element of an array, element i lying at jobs + i * stride, and returns
// when all are done. A count of zero leaves the group untouched.
void RunJobs(tb::Scheduler::JobGroup* group, tb::Scheduler::JobRoutine routine, void* jobs, int32_t stride,
             int32_t count, uint32_t batch) {
    if (count == 0) return;
    group->Init(JobGroup_FrameMemory(), 30, 0, 1, false, "CreatureMotion");
    group->batchSize = batch;
    uint64_t entry = 0;
    JobEntry_Make(&entry, routine, 30);
    group->AddJobsStrided(&entry, uint32_t(count), jobs, stride, 0, 0, nullptr, 0);
    group->Kick();
    // The wait lets callers release the job array straight afterwards and use the same group again
    // for the next stage.
    group->Wait(true);
}

// The one frame allocator of the frame; the stages' arrays come from it.
thread_local tb::ScopedStandardBookmarkAllocator* t_frame = nullptr;

// A big creature's capsules, in the next slot of the batch's store.
void GatherBodyCapsules(const MotionFrameBatch* batch, int32_t* slot, const goSoldier* c,
                        MotionSolveRecord* s) {
    // The fields are cleared for every creature, so one that is not big, or that finds no free
    // slot, is left with an empty list.
    s->capsules = nullptr;
    s->capsuleCount = 0;
    s->capsuleRefused = 0;
    s->capsuleMargin = 0.0f;
    if ((s->solveFlags & kSolveBig) == 0) return;
    s->capsuleMargin = goSoldier_BodyCapsuleMargin(c);
    // With no slot left the creature keeps its margin but gets no capsules; nothing is written
    // past the store.
    if (batch->capsuleStore == nullptr || *slot >= batch->capsuleSlots) return;
    // Slots are fixed blocks of kSolveBodyCapsules items: slot 2 starts at item 128. The slot is
    // taken even if the creature then fills only part of it.
    BodyCapsule* items = batch->capsuleStore + size_t(*slot) * kSolveBodyCapsules;
    ++*slot;
    BodyCapsuleList list{items, 0, kSolveBodyCapsules, 0};
    goSoldier_CollectBodyCapsules(c, &list);
    s->capsules = items;
    s->capsuleCount = list.count;
    s->capsuleRefused = list.refused;
}

} // namespace

// Both kinds share one array, filled from its two ends. A record enters it at most once and there
// are as many entries as records, so the ends cannot overwrite each other.
void MotionSolve_CollectRecords(CreatureMotionRecord* records, CreatureMotionRecord** array,
                                MotionFrameBatch* batch) {
    for (int32_t i = 0; i < kCreatureMotionRecords; ++i) array[i] = nullptr;
    int32_t front = 0, back = kCreatureMotionRecords - 1;
    for (int32_t k = 0; k < kCreatureMotionRecords; ++k) {
        CreatureMotionRecord& r = records[k];
        // The acquire load comes first, so the reads of owned, owner and requestOwner cannot be
        // moved ahead of the check that the slot is in use.
        if (r.used.load(std::memory_order_acquire) == 0 || r.owned == 0) continue;
        if (Excluded(r.owner) || (r.requestOwner->header.flags & kMotionFlagRegistered) == 0) continue;
        if (!Reduced(r.owner)) {
            array[front++] = &r;
        } else {
            array[back--] = &r;
        }
    }
    batch->simulatedCount = uint16_t(front);
    batch->simulated = front != 0 ? array : nullptr;
    // back points at the next free entry from the end. With 40 records and three reduced creatures
    // it stops at 36, which gives 39 - 36 = 3 external records starting at entry 37.
    batch->externalCount = uint16_t(kCreatureMotionRecords - 1 - back);
    batch->external = batch->externalCount != 0 ? array + back + 1 : nullptr;
}

// Actors, w[3], have no layer bit here; FillQueryParams turns them into kMotionQueryCreatures.
// With every switch on the mask is 0x10832.
uint32_t MotionQuery_LayerMask(const MotionRuntimeParams& p) {
    const bool* w = p.collidesWith; // environment, water, walls, actors, vehicles, barrier, fight space
    uint32_t mask = 0;
    // The environment bit needs both the environment and the walls switch; either one alone adds
    // nothing.
    if (w[0] && w[2]) mask |= 0x2u;
    if (w[4]) mask |= 0x10u;
    if (w[1]) mask |= 0x20u;
    if (w[5]) mask |= 0x800u;
    if (w[6]) mask |= 0x10000u;
    return mask;
}

void ControllerSettings_Init(ControllerSettings* out, const MotionQueryParams& q, float sphereLift) {
    *out = ControllerSettings{};
    out->sphereLift = sphereLift;
    out->sphereRadius = q.environmentRadius;
    // A step is never higher than the sphere's radius: a highest step of 0.5 with a radius of 0.35
    // gives 0.35, and the small step is then 0.15.
    out->stepHeight = std::min(q.highestStep, q.environmentRadius);
    out->smallStep = std::min(out->stepHeight, 0.15f);
    out->epsilon = 0.001f;
    // Sine goes up and cosine goes down by 0.001, so both limits lie slightly steeper than the set
    // slope, and a surface exactly at that slope does not fail through rounding.
    out->slopeSinLimit = q.slopeSin + 0.001f;
    out->slopeCosLimit = q.slopeCos - 0.001f;
    // A cosine of zero would divide by zero, so the tangent is then set to 0.
    out->slopeTangent = q.slopeCos != 0.0f ? q.slopeSin / q.slopeCos : 0.0f;
    out->ledgeSpeed = q.ledgeSpeed;
    out->groundToAir = q.groundToAir;
    out->airToGround = q.airToGround;
    // A negative angle, such as the default -1, is not converted and gives a cosine of 1. Zero and
    // above are degrees.
    out->wallStickCos = q.wallStickAngle >= 0.0f ? std::cos(q.wallStickAngle * kSolveDegree) : 1.0f;
}

// Starts from the defaults, so whatever a branch below does not set keeps its neutral value: layer
// mask 0, own body -1, gradual stick speed -1.
void MotionSolve_FillQueryParams(const CreatureMotionRecord* r, const MotionState& f, bool facesTarget,
                                 const CreatureMotionTuning* tuning, MotionQueryParams* q) {
    *q = MotionQueryParams{};
    const MotionRuntimeParams& p = f.params;
    float wallSlide = p.wallSlideAngle;
    if (tuning != nullptr && tuning->switches[1] != 0) {
        // The debug override: the tuning's sizes and angles for every creature.
        q->environmentRadius = tuning->factor;
        q->creatureRadius = Vec4_GetX(tuning->a);
        q->attackRadius = Vec4_GetY(tuning->a);
        // The clamp to 89 degrees keeps the cosine above zero, at about 0.017, so the tangent
        // derived from it later stays finite.
        q->maxSlope = std::clamp(Vec4_GetW(tuning->a), 0.0f, 89.0f) * kSolveDegree;
        q->highestStep = Vec4_GetX(tuning->b);
        q->ledgeSpeed = Vec4_GetY(tuning->b);
        q->groundToAir = Vec4_GetZ(tuning->b);
        q->airToGround = Vec4_GetW(tuning->b);
        q->wallStickAngle = tuning->angleB;
        q->slopeCos = std::cos(q->maxSlope);
        q->slopeSin = std::sin(q->maxSlope);
        // The tuning's angle is in degrees, while the wall slide angle of the runtime parameters
        // is already in radians; both reach the cosine below in radians.
        wallSlide = tuning->angleA * kSolveDegree;
    } else {
        q->environmentRadius = p.environmentRadius;
        q->creatureRadius = p.creatureRadius;
        q->attackRadius = p.attackRadius;
        q->highestStep = p.highestWalkableStep;
        q->maxSlope = p.maxSlope;
        q->ledgeSpeed = p.ledgeSpeed;
        q->wallStickAngle = p.stickToWallAngle;
        q->groundToAir = p.groundToAirDistance;
        q->airToGround = p.airToGroundDistance;
        q->slopeCos = p.slopeCos;
        q->slopeSin = p.slopeSin;
        q->priority = p.movementPriority;
        // This is a plain assignment, so the creature and target bits must be added after it. The
        // override branch leaves these four bits and the priority at zero.
        q->flags = uint8_t((p.isEvadeMove ? kMotionQueryEvade : 0) |
                           (p.allowPushBackOnAttacker ? kMotionQueryPushBack : 0) |
                           (p.splitCollisionResolutionOnWin ? kMotionQuerySplit : 0) |
                           (p.creatureVelocitySolve ? kMotionQueryVelocitySolve : 0));
    }
    q->wallSlideCos = std::cos(wallSlide);
    // -1 marks gradual sticking as off, which keeps it apart from a set speed of 0.
    q->gradualStickSpeed = p.gradualStickToGround ? p.gradualStickSpeed : -1.0f;
    const bool enabled = (r->requestOwner->header.flags & kMotionFlagEnabled) != 0;
    if (enabled && p.collidesWith[3]) q->flags |= kMotionQueryCreatures;
    const goSoldier* c = r->owner;
    if (facesTarget && c != nullptr) {
        Vec4 target;
        if (MotionSolveStandIn_MotionTarget(c, &target)) {
            const Vec4 d = Vec4_Set(Vec4_GetX(target) - Vec4_GetX(f.position), 0.0f,
                                    Vec4_GetZ(target) - Vec4_GetZ(f.position), 0.0f);
            // The height difference was dropped, so this is the squared flat distance; 0.01 means
            // 0.1 units. Closer than that the direction would be unreliable and the target bit
            // stays off. A target at x 3, z 4 gives 25 and the direction (0.6, 0, 0.8).
            const float d2 = Motion_Dot3(d, d);
            if (d2 > 0.01f) {
                q->targetDirection = Vec4_Scale(d, 1.0f / std::sqrt(d2));
                q->flags |= kMotionQueryTargetValid;
            }
        }
    }
    if (enabled) {
        q->layerMask = MotionQuery_LayerMask(p);
        q->filterWord = c != nullptr ? c->GetQueryFilterWord() : 14u;
        q->filterKind = 5;
        // The creature's own body is looked up so that the query can tell it from the world around
        // it. Without motion both indices stay -1.
        MotionSolve_FindOwnBodyShape(c != nullptr ? c->gameObject : nullptr, &q->ownRigidState,
                                     &q->ownCollidable);
    }
    q->object = c != nullptr ? c->gameObject : nullptr;
}

// Copies what the later stages need out of the frame blocks, since PrepareFrame releases the
// blocks on return. Slots of the capsule store are handed out in list order.
void MotionSolve_BuildSolveRecords(MotionFrameBatch* batch, const MotionFrameBlock* blocks,
                                   const CreatureMotionTuning* tuning) {
    batch->probeCount = 0;
    int32_t slot = 0;
    for (int32_t i = 0; i < batch->simulatedCount; ++i) {
        const CreatureMotionRecord* r = batch->simulated[i];
        const MotionFrameBlock& b = blocks[i];
        MotionSolveRecord& s = batch->solve[i];
        const goSoldier* c = r->owner;
        const MotionRequestHeader& h = r->requestOwner->header;
        s.frame = b.frame;
        s.index = uint16_t(i);
        s.groupIndex = -1;
        s.solveFlags = 0;
        const MotionRuntimeParams& p = b.frame.params;
        if ((p.stickToGround || p.gradualStickToGround) && !MotionSolveStandIn_NoStick(c) &&
            !ms::TraversalController_WarpMoving(c))
            s.solveFlags |= kSolveSticks;
        // Passive means neither enabled nor in side mode. WriteBack and PlaceObjects both skip
        // such a creature, so its record and object are not changed by them.
        if ((h.flags & kMotionFlagEnabled) == 0 && (h.mode & kMotionModeSide) == 0)
            s.solveFlags |= kSolvePassive;
        if (r->air.creature == kCreatureLocoGrounded || r->air.creature == kCreatureLocoLanded)
            s.solveFlags |= kSolveGrounded;
        if (c != nullptr && c->controlKind == kSoldierControlPlayer) s.solveFlags |= kSolvePlayer;
        if (goSoldier_UsesBodyCapsules(c)) s.solveFlags |= kSolveBig;
        // The world offset: the shape offset in world space.
        const Vec4 o = b.frame.shapeOffset;
        // Only the three axes are used, not the translation, so this is a rotated direction. It is
        // added to the position below and subtracted again in WriteBack.
        s.worldOffset = Vec4_WithW(Vec4_Add(Vec4_Add(Vec4_Scale(b.frame.transform.r[0], Vec4_GetX(o)),
                                                     Vec4_Scale(b.frame.transform.r[1], Vec4_GetY(o))),
                                            Vec4_Scale(b.frame.transform.r[2], Vec4_GetZ(o))),
                                   0.0f);
        s.groundClient = b.frame.ground.client;
        MotionSolve_FillQueryParams(r, b.frame, (s.solveFlags & kSolveFacesTarget) != 0, tuning, &s.query);
        s.move.contacts.count = 0;
        s.position = Vec4_WithW(Vec4_Add(b.result.position, s.worldOffset), 1.0f);
        s.velocity = b.result.velocity;
        s.yaw = b.result.yaw;
        s.platformVelocity = b.frame.platformVelocity;
        s.relationFlags = (b.result.stop & 1) != 0 ? kSolveRelationStop : 0;
        // Each axis is tested by itself. A platform moving at 0.02 along one axis is enough to
        // keep the held flag off.
        const bool still = std::fabs(Vec4_GetX(s.platformVelocity)) < 0.01f &&
                           std::fabs(Vec4_GetY(s.platformVelocity)) < 0.01f &&
                           std::fabs(Vec4_GetZ(s.platformVelocity)) < 0.01f;
        if ((h.attachFlags & 0x10) != 0 && p.reallyUnmovable && still) s.relationFlags |= kSolveRelationHeld;
        s.ownerRecord = r;
        // Attached to another creature's record (not in scripted or side mode): a group candidate.
        const bool attached = h.attachParent != nullptr || (h.attachFlags & 0x10) != 0;
        const bool free = (h.mode & (kMotionModeScriptedA | kMotionModeSide)) == 0;
        s.parentRecord = attached && free ? b.result.parent : nullptr;
        s.attachOffset = b.result.attachOffset;
        s.touchCount = 0;
        GatherBodyCapsules(batch, &slot, c, &s);
        // The header block is copied as raw bytes into the vector; its last component is not used
        // and is replaced by 0 on the next line.
        std::memcpy(&s.probeVector, h.blockA, sizeof s.probeVector);
        s.probeVector = Vec4_WithW(s.probeVector, 0.0f);
        s.probeRequest = h.blockB[0];
        s.probeResult = 0.0f;
        // RunFrame launches the probe group only when this count is not zero.
        if (s.probeRequest != 0) ++batch->probeCount;
    }
    // Relations connect creatures with one another, so they are built once every record of the
    // list has been filled.
    MotionSolve_BuildRelations(batch, blocks, MotionCrowdTuning_From(tuning));
}

bool MotionSolve_PrepareFrame(MotionFrameBatch* batch, float dt, bool apply, CreatureMotionPool* pool,
                              tb::Scheduler::JobGroup* group) {
    *batch = MotionFrameBatch{};
    batch->dt = dt;
    batch->apply = apply;
    // Without a frame allocator, which is the case outside MotionSolve_RunFrame, there is nowhere
    // to put the arrays.
    if (t_frame == nullptr) return false;
    auto** array = SolveArray<CreatureMotionRecord*>(t_frame, kCreatureMotionRecords, "MotionRecords");
    if (array == nullptr) return false;
    MotionSolve_CollectRecords(pool->records, array, batch);
    if (batch->simulatedCount == 0 && batch->externalCount == 0) return false;
    const int32_t n = batch->simulatedCount;
    // Only external creatures take part. The result is still true, so that Finish runs and gives
    // them their pose.
    if (n == 0) return true;
    batch->solve = SolveArray<MotionSolveRecord>(t_frame, n, "MotionSolveRecords");
    batch->groups = SolveArray<MotionGroup>(t_frame, n, "MotionGroups");
    if (batch->solve == nullptr || batch->groups == nullptr) return false;
    // The big creatures' capsules outlive the frame blocks: their store comes first.
    int32_t big = 0;
    // Uses the same test that sets kSolveBig, so the store gets one slot for each creature that
    // will ask for one.
    for (int32_t i = 0; i < n; ++i) big += goSoldier_UsesBodyCapsules(batch->simulated[i]->owner) ? 1 : 0;
    if (big != 0) {
        batch->capsuleStore =
            SolveArray<BodyCapsule>(t_frame, big * kSolveBodyCapsules, "MotionBodyCapsules");
        batch->capsuleSlots = batch->capsuleStore != nullptr ? uint16_t(big) : 0;
    }
    // The frame blocks and the jobs live until the solve records are built.
    tb::ScopedStandardBookmarkAllocator blocksScope;
    auto* blocks = static_cast<MotionFrameBlock*>(
        blocksScope.Allocate(uint32_t(sizeof(MotionFrameBlock) * size_t(n)), 16, "MotionFrameBlocks"));
    auto* jobs = static_cast<LocomotionJob*>(
        blocksScope.Allocate(uint32_t(sizeof(LocomotionJob) * size_t(n)), 16, "LocomotionJobs"));
    if (blocks == nullptr || jobs == nullptr) return false;
    for (int32_t i = 0; i < n; ++i) {
        new (&blocks[i]) MotionFrameBlock();
        jobs[i] = LocomotionJob{batch->simulated[i], &blocks[i], &pool->tuning, dt, apply};
    }
    // The blocks are complete only after this wait, so the solve records must not be built
    // earlier.
    RunJobs(group, &RunLocomotion, jobs, int32_t(sizeof(LocomotionJob)), n, kLocomotionBatch);
    MotionSolve_BuildSolveRecords(batch, blocks, &pool->tuning);
    batch->groupCount = uint16_t(MotionSolve_BuildGroups(batch->solve, n, batch->groups));
    return true;
}

// Keeps two state arrays: each pass reads start, writes end and swaps them. done is the fraction
// of the frame already covered, from 0 to 1.
void MotionSolve_Solve(MotionFrameBatch* batch, const CreatureMotionTuning* tuning,
                       tb::Scheduler::JobGroup* group) {
    const int32_t n = batch->simulatedCount;
    if (n == 0) return;
    const float dt = batch->dt;
    tb::ScopedStandardBookmarkAllocator scope;
    auto* start = SolveArray<MotionSolveState>(&scope, n, "MotionSolveStart");
    auto* end = SolveArray<MotionSolveState>(&scope, n, "MotionSolveEnd");
    auto* moved = static_cast<uint8_t*>(scope.Allocate(uint32_t(n), 16, "MotionSolveMoved"));
    if (start == nullptr || end == nullptr || moved == nullptr) return;
    for (int32_t k = 0; k < n; ++k) {
        const MotionSolveRecord& s = batch->solve[k];
        start[k] = MotionSolveState{s.position, s.velocity, s.yaw};
        end[k] = MotionSolveState{Vec4_WithW(Vec4_Add(s.position, Vec4_Scale(s.velocity, dt)), 1.0f), s.velocity,
                                  s.yaw};
    }
    MotionCrowd crowd;
    crowd.records = batch->solve;
    crowd.groups = batch->groups;
    crowd.count = n;
    crowd.tuning = MotionCrowdTuning_From(tuning);
    // The overlap step gets a group of its own, apart from the one that runs the move jobs.
    tb::Scheduler::JobGroup pushLimit;
    crowd.jobs = &pushLimit;
    const bool sigma = crowd.tuning.subStepping;
    float done = 0.0f;
    // Without sub-stepping next stays 1, so there is a single pass over the whole frame. With it
    // each pass ends at the earliest contact, and the limit of five bounds the work when contacts
    // keep following one another.
    for (int32_t pass = 0; done < 1.0f && pass < 5; ++pass) {
        const float rest = 1.0f - done;
        float tau = rest * dt, next = 1.0f;
        crowd.states = start;
        const CreaturePairHit hit = MotionSolve_ResolveOverlaps(&crowd, tau, done);
        if ((hit.flags & kPairFound) != 0 && hit.time > 0.0f) {
            // The hit time is a fraction of what is left. With done at 0.25 and a hit at 0.5, T is
            // 0.25 + 0.75 * 0.5 = 0.625, and this pass moves 0.375 of dt.
            const float T = done + rest * hit.time;
            if (sigma) {
                next = T;
                tau = (T - done) * dt;
            }
            MotionSolveState a, b;
            MotionSolve_ResolvePair(crowd, hit, T, (T - done) * dt, false, &a, &b);
            // The old velocities are copied before being overwritten, because KeepMomentum
            // compares them with the answered ones. Only the velocities of a and b are used;
            // positions still come from the move jobs.
            const Vec4 va = start[hit.a].velocity, vb = start[hit.b].velocity;
            start[hit.a].velocity = a.velocity;
            start[hit.b].velocity = b.velocity;
            if (((batch->solve[hit.a].query.flags | batch->solve[hit.b].query.flags) & kMotionQueryVelocitySolve) != 0) {
                KeepMomentum(va, &start[hit.a].velocity, T);
                KeepMomentum(vb, &start[hit.b].velocity, T);
            }
        }
        MotionMoveArgs args;
        args.records = batch->solve;
        args.groups = batch->groups;
        args.start = start;
        args.end = end;
        args.tuning = tuning;
        args.tau = tau;
        // Cleared for each pass, since the debug check after the wait expects exactly one mark per
        // creature.
        std::memset(moved, 0, size_t(n));
        args.moved = moved;
        group->Init(JobGroup_FrameMemory(), 30, 0, 1, false, "CreatureMotion");
        group->batchSize = 0;
        uint64_t groupEntry = 0, singleEntry = 0;
        JobEntry_Make(&groupEntry, &MotionSolve_MoveGroupJob, 30);
        JobEntry_Make(&singleEntry, &MotionSolve_MoveSingleJob, 30);
        if (batch->groupCount != 0)
            group->AddJobsStrided(&groupEntry, batch->groupCount, nullptr, 0, 0, 1, &args, 0);
        // Creatures outside a group are scattered through the list, so each gets its own entry
        // carrying its index k. Group members are left out because their group's job moves them.
        for (int32_t k = 0; k < n; ++k)
            if ((batch->solve[k].solveFlags & kSolveInGroup) == 0)
                group->AddJobsStrided(&singleEntry, 1, nullptr, 0, uint64_t(k), 0, &args, 0);
        group->Kick();
        group->Wait(true);
#ifndef NDEBUG
        for (int32_t k = 0; k < n; ++k) assert(moved[k] == 1 && "every creature is moved once a pass");
#endif
        done = next;
        // With one full-length move there is no later pass to separate creatures that now overlap,
        // so the overlaps are resolved on the moved states with a time of zero.
        if (!sigma) {
            crowd.states = end;
            MotionSolve_ResolveOverlaps(&crowd, 0.0f, done);
        }
        // After the swap start holds the newest states, which is why the results below are read
        // from start and not from end.
        std::swap(start, end);
    }
    for (int32_t i = 0; i < n; ++i) {
        MotionSolveRecord& s = batch->solve[i];
        s.solvedPosition = Vec4_WithW(start[i].position, 1.0f);
        s.solvedVelocity = start[i].velocity;
        s.solvedYaw = start[i].yaw;
        s.groupError = Vec4_Zero();
    }
    for (int32_t g = 0; g < batch->groupCount; ++g) {
        const MotionGroup& grp = batch->groups[g];
        for (int32_t k = 0; k < grp.memberCount; ++k) {
            MotionSolveRecord& m = batch->solve[grp.members[k]];
            // How far a member is from its place beside the leader. Leader at x 5, offset 1 and
            // member at 5.8 give an error of 0.2. Leaders and single creatures keep the zero set
            // above.
            m.groupError = Vec4_WithW(
                Vec4_Sub(Vec4_Add(start[grp.leader].position, grp.offsets[k]), start[grp.members[k]].position), 0.0f);
        }
    }
}

// Runs in parallel for different indices. Each job updates only its own record and reads the
// owners of others. The contacts and touches are local arrays, so the pointers in the input are
// good only during the Update call.
void MotionSolve_WriteBack(const MotionFrameBatch& batch, int32_t index) {
    if (!batch.apply) return;
    const MotionSolveRecord& s = batch.solve[index];
    if ((s.solveFlags & kSolvePassive) != 0) return;
    CreatureMotionRecord* r = batch.simulated[index];
    MotionContact contacts[kMotionMaxContacts];
    int32_t count = 0;
    for (int32_t k = 0; k < s.move.contacts.count && count < kMotionMaxContacts; ++k) {
        const SolveWorldContact& w = s.move.contacts.entries[k];
        MotionContact& m = contacts[count++];
        m.point = w.point;
        m.normal = w.normal;
        m.body = w.body;
        m.flags = Vec4_IsZero3(w.velocity) ? 0 : 1; // the body moves
    }
    MotionUpdateInput in;
    // Takes off the shape offset added when the solve record was built, going from the shape's
    // position back to the creature's.
    in.position = Vec4_WithW(Vec4_Sub(s.solvedPosition, s.worldOffset), 1.0f);
    in.velocity = s.solvedVelocity;
    in.yaw = s.solvedYaw;
    in.companion = r->companion;
    in.contacts = contacts;
    in.contactCount = count;
    MotionTouch touches[kSolveCreatureTouches];
    // Limited by both the source and the destination array, so neither is overrun.
    const int32_t touchCount = std::min(s.touchCount, std::min(kSolveCreatureTouches, kMotionMaxTouches));
    for (int32_t k = 0; k < touchCount; ++k) {
        touches[k].point = s.touches[k].vector;
        touches[k].body = MotionSolve_ControllerHandle(batch.simulated[s.touchOther[k]]->owner);
        touches[k].index = s.touchOther[k];
    }
    in.touches = touches;
    in.touchCount = touchCount;
    // The partner kept for the next frame's alignment.
    in.jobBit = (s.relationFlags & kSolveRelationPartner) != 0 ? 1 : 0;
    in.vector = s.partnerDirection;
    // The list is rebuilt every frame and an index may then mean another creature, so the partner
    // is kept by name hash. 0 stands for no partner.
    in.value64 = s.partner != 0xFFFF ? MotionSolve_NameHash(batch.simulated[s.partner]->owner) : 0;
    in.lockValue = s.probeResult;
    in.ground.point = s.move.ground.point;
    in.ground.normal = s.move.ground.normal;
    in.ground.surface = s.move.ground.surface;
    in.ground.client = s.move.ground.client;
    in.ground.height = s.move.ground.height;
    in.ground.surfaceId = s.move.ground.surfaceId;
    in.ground.valid = s.move.ground.valid;
    in.landed = s.move.landed != 0;
    // Velocity relative to the platform: a creature moving at 3 on a platform moving at 2 the same
    // way gives 1.
    in.reference = Vec4_WithW(Vec4_Sub(s.solvedVelocity, s.platformVelocity), 0.0f);
    in.frame = &s.frame;
    // The upright byte belongs to the physics-driven pose, which no stage sets yet.
    in.upright = 0;
    r->Update(in, batch.dt);
}

void MotionSolve_Finish(MotionFrameBatch* batch, tb::Scheduler::JobGroup* group) {
    const int32_t n = batch->simulatedCount;
    if (n != 0) {
        tb::ScopedStandardBookmarkAllocator scope;
        auto* jobs = static_cast<WriteBackJob*>(
            scope.Allocate(uint32_t(sizeof(WriteBackJob) * size_t(n)), 16, "WriteBackJobs"));
        if (jobs != nullptr) {
            for (int32_t i = 0; i < n; ++i) jobs[i] = WriteBackJob{batch, i};
            RunJobs(group, &RunWriteBack, jobs, int32_t(sizeof(WriteBackJob)), n, 0);
        }
    }
    // External creatures were never solved, so their pose is read back from their object. Without
    // apply the loop does not run at all.
    for (int32_t i = 0; i < batch->externalCount && batch->apply; ++i) {
        CreatureMotionRecord* r = batch->external[i];
        // The record's own transform is the fallback when there is no creature or no object to
        // ask.
        Mat44 world = r->transform;
        if (r->owner != nullptr && r->owner->gameObject != nullptr)
            r->owner->gameObject->transform.GetWorldMatrix(&world);
        r->ApplyToCreature(world.r[3], r->owner != nullptr ? r->owner->velocity : Vec4_Zero(),
                           MotionYaw_OfAxis(world.r[2]), r->companion);
    }
    MotionSolveStandIn_SetCreatureTouch(batch->apply ? 2 : 1);
}

void MotionSolve_PlaceObjects(const MotionFrameBatch& batch) {
    if (!batch.apply) return;
    for (int32_t i = 0; i < batch.simulatedCount; ++i) {
        // Passive records got no update in the write-back, so there is no new pose to place.
        if ((batch.solve[i].solveFlags & kSolvePassive) != 0) continue;
        const CreatureMotionRecord* r = batch.simulated[i];
        goSoldier* c = r->owner;
        if (c == nullptr || c->gameObject == nullptr || DrivenElsewhere(*c, r->requestOwner->header))
            continue;
        Mat44 world;
        c->GetWorldMatrix(&world);
        c->SetObjectWorldMatrix(world);
    }
}

// The batch and every array in it live only inside this call; nothing may keep a pointer to them
// afterwards.
void MotionSolve_RunFrame(CreatureMotionPool* pool, float dt, bool apply) {
    tb::ScopedStandardBookmarkAllocator frame;
    // The previous allocator is kept and put back at the end, so t_frame never points to this
    // function's local after it has returned.
    tb::ScopedStandardBookmarkAllocator* const outer = t_frame;
    t_frame = &frame;
    tb::Scheduler::JobGroup group;
    MotionFrameBatch batch;
    if (MotionSolve_PrepareFrame(&batch, dt, apply, pool, &group)) {
        // The plane moves frame positions before any probe reads one.
        goPlayer* player = goPlayer_Current();
        MotionSolve_ApplyHiveFightPlane(batch.simulated, batch.simulatedCount, batch.solve,
                                        player != nullptr ? player->creature : nullptr);
        // The probes need a separate group because they run while the solve starts and waits for
        // its own group several times.
        tb::Scheduler::JobGroup probes;
        if (batch.probeCount != 0) {
            probes.Init(JobGroup_FrameMemory(), 30, 0, 1, false, "CreatureMotion");
            probes.batchSize = 0;
            MotionSolve_LaunchClearanceProbes(batch.solve, batch.simulatedCount, dt, &pool->tuning, &probes);
            probes.Kick();
        }
        MotionSolve_Solve(&batch, &pool->tuning, &group);
        // Must come before Finish, as the write-back reads probeResult, and before the frame
        // memory that holds the solve records is released.
        if (batch.probeCount != 0) probes.Wait(true);
        MotionSolve_Finish(&batch, &group);
        MotionSolve_PlaceObjects(batch);
    }
    t_frame = outer;
}
