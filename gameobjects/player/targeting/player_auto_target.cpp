// The automatic target choice and the sight timers: one sight job a frame (at most ten rays,
// ending at the first clear one), the evaluation as a job on a block taken at kick time, its
// result applied only when nothing else changed the target meanwhile.
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/player/targeting/targeting_internal.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/job.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/typed_handle.h"
#include "platform/input/pad_input_state.h"

#include <algorithm>
#include <cmath>

namespace {

using targeting::HandleOf;

constexpr uint16_t kTargetingJobTag = 40;
constexpr uint32_t kSightRayFilter[2] = {0x803F0u, 14u};
// The time a creature must have waited since its last sight check before it is given another.
constexpr float kSightCheckWait = 1.0f;
// A share of the capsule height, not a distance: a capsule 2.0 high puts the eye 1.4 above the
// creature's position.
constexpr float kEyeHeight = 0.7f;
constexpr float kDefaultAutoTargetRange = 10.0f;
constexpr uint32_t kMoveDataNoAutoTarget = 0x100u;
// A grab-handle creature with this state flag and its tuning's creature-handles bit is aimed
// at as a plain creature.
constexpr uint32_t kSoldierStateHandlesAsCreature = 0x2000000u;
constexpr uint32_t kTuningCreatureHandles = 1u << 26;
constexpr uint64_t kMuzzleJoint = StringHash64NoCase("muzzleJoint1");
constexpr uint64_t kRightWristJoint = StringHash64NoCase("JORightWrist1");

// The blocks have static storage because a running job holds a pointer into them. While a group
// pointer is not null, its block belongs to the job and must not be written; the Finish functions
// wait and then clear the pointer.
struct TargetingJobs {
    AutoTargetJob autoTarget;
    AutoTargetJob secondary; // main-thread choices that leave the job's block alone
    LineOfSightQuery sight;
    tb::Scheduler::JobGroup* autoGroup = nullptr;
    tb::Scheduler::JobGroup* sightGroup = nullptr;
    const goPlayer* autoOwner = nullptr; // the player whose evaluation waits to be applied
};
TargetingJobs g_jobs;

// The default source of sight points: the single point a camera would aim at. It writes nothing
// when there is no room, and the count it returns tells the caller how many entries of out are
// valid.
int32_t CameraTargetPoint(goSoldier* creature, goSoldier*, Vec4* out, int32_t capacity) {
    if (capacity < 1) return 0;
    creature->GetCameraTargetPoint(&out[0]);
    return 1;
}
TargetPointsFn g_targetPoints = &CameraTargetPoint;

// Left squared to avoid a root, so callers compare it with a squared radius. The w parts do not
// count.
float DistanceSq(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d);
}
bool RayClear(Vec4 from, Vec4 to, const goGameObject* ignore) {
    CreatureRayQuery q{from, to, {kSightRayFilter[0], kSightRayFilter[1]}, ignore};
    CreatureRayHit hit{};
    return !CreatureRay_Cast(q, &hit);
}
void RunSight(LineOfSightQuery* q) {
    // visible is only ever raised here, so the block must come in with it at 0. One clear ray is
    // enough and the remaining points are skipped.
    for (int32_t i = 0; i < q->pointCount; ++i) {
        // The points lie inside the tested creature, whose own body must not block the ray.
        if (RayClear(q->origin, targeting::TowardBy(q->points[i], q->origin, q->testedRadius), q->ignore)) {
            q->visible = 1;
            return;
        }
    }
}
void RunEvaluation(AutoTargetJob* job) {
    // The result and the point index go back into the block, where the main thread reads them
    // after waiting on the group. An installed hook replaces the choice made here.
    const TargetingHooks& h = TargetingHooks_Installed();
    job->resultHandle = h.evaluateAutoTarget != nullptr ? h.evaluateAutoTarget(*job, &job->pointIndex)
                                                        : AutoTarget_Choose(job, &job->pointIndex);
}
// One job of a tag-40 group from this thread's frame memory; run here when no scheduler runs.
tb::Scheduler::JobGroup* Kick(tb::Scheduler::JobRoutine entry, void* block, const char* name) {
    AtomicFrameAllocator* frame = FrameRegion_Current();
    void* memory = frame != nullptr && Scheduler_IsRunning()
                       ? frame->Allocate(sizeof(tb::Scheduler::JobGroup), 64, name)
                       : nullptr;
    // Without frame memory or a running scheduler the work is done before this returns. The null
    // group then tells the callers that there is nothing to wait for, so both paths end in the
    // same state.
    if (memory == nullptr) {
        entry(nullptr, reinterpret_cast<uint64_t>(block), 0);
        return nullptr;
    }
    // Built for exactly one job, whose argument is the block's address. The group itself is in
    // frame memory and is not freed by this code.
    tb::Scheduler::JobGroup* group =
        JobGroup_Construct(memory, &frame->range, kTargetingJobTag, 0, 1, false, nullptr);
    group->batchSize = 1;
    uint64_t routine;
    JobEntry_Make(&routine, entry, 0);
    group->AddJobs(&routine, reinterpret_cast<uint64_t>(block), 0, 1);
    return group;
}
bool IsPlayerCreature(const goSoldier* s, const goPlayer* player) {
    return s == player->creature;
}

void Put3(Vec4 v, float* out) {
    out[0] = Vec4_GetX(v), out[1] = Vec4_GetY(v), out[2] = Vec4_GetZ(v);
}
Vec4 FlatUnit(Vec4 v, Vec4 fallback) {
    const Vec4 f = targeting::Horizontal(v);
    const float len = std::sqrt(targeting::Dot(f, f));
    // A vector with no horizontal part has no direction on the ground; the fallback avoids a
    // division by zero.
    return len > 0.0f ? Vec4_Scale(f, 1.0f / len) : fallback;
}
// The fields are filled by position, so this list must keep the order of tTargetingParameters. A
// field added in the middle there without one here would shift the values after it. The fail flags
// are narrowed to a byte.
void CopyRecord(const dc::tTargetingParameters& t, tTargetingParameters* out) {
    *out = tTargetingParameters{t.MinDistance,
                                t.MaxDistance,
                                t.NeutralMinAngle,
                                t.NeutralMaxAngle,
                                t.DeflectedMinAngle,
                                t.DeflectedMaxAngle,
                                t.CamRelativeMinAngle,
                                t.CamRelativeMaxAngle,
                                t.MinHeight,
                                t.MaxHeight,
                                t.HeightOffset,
                                t.ScreenCenterInner,
                                t.ScreenCenterOuter,
                                t.MinTimeSinceVisible,
                                t.MaxTimeSinceVisible,
                                t.DistanceWeight,
                                t.AngleWeight,
                                t.HeightWeight,
                                t.CompatibilityWeight,
                                t.CurrentTargetWeight,
                                t.ScreenCenterWeight,
                                t.VisibilityWeight,
                                t.OnScreenWeight,
                                t.CamRelativeWeight,
                                static_cast<uint8_t>(t.FailFlags),
                                {}};
}
void TakeView(const Mat44& camera, TargetView* v) {
    *v = TargetView{};
    const TargetingHooks& h = TargetingHooks_Installed();
    v->hasProjection =
        h.mainViewProjection != nullptr && h.mainViewProjection(&v->viewProjection, &v->aspect) ? 1 : 0;
    Mat44 active;
    // The matrix fetched here only tells whether there is a camera. The forward is taken from the
    // one passed in, which also orients the stick, so the two agree. Without a camera the forward
    // stays zero and hasCamera tells the reader not to use it.
    v->hasCamera = h.cameraMatrix != nullptr && h.cameraMatrix(&active) ? 1 : 0;
    if (v->hasCamera != 0) // the camera looks down its -z
        Put3(FlatUnit(Vec4_Neg(camera.r[2]), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f)), v->cameraForward);
}
// The candidate's sight from the player's eye, its own body not counting.
bool SightClear(void* context, const TargetChoiceCandidate& c) {
    // The context is the block that AutoTarget_Choose passes along with this function. It reads
    // just the block and the candidate, not the live creature.
    const auto* job = static_cast<const AutoTargetJob*>(context);
    const Vec4 point = Vec4_Set(c.aimPoint[0], c.aimPoint[1], c.aimPoint[2], 1.0f);
    return RayClear(job->sightOrigin, targeting::TowardBy(point, job->sightOrigin, c.radius),
                    job->sightIgnore);
}
float StickAxis(const PadInputState* pad, int32_t channel) {
    // Maps the unsigned byte 0 to 255 onto -1 to 1: 0 gives -1, 255 gives 1 and 128 about 0.004,
    // so a centred stick is not exactly 0. Without a pad the axis reads 0.
    return pad != nullptr
               ? static_cast<float>(static_cast<uint8_t>(pad->GetValue(channel))) / 255.0f * 2.0f - 1.0f
               : 0.0f;
}

} // namespace

void Targeting_SetTargetPoints(TargetPointsFn fn) {
    // Null brings back the default source, so the sight code can call the pointer without a test.
    g_targetPoints = fn != nullptr ? fn : &CameraTargetPoint;
}

int32_t LineOfSight_IgnoreDeadCreatures(goSoldier* hitCreature) {
    // Gives 1 for a dead or dying creature, 0 for a living one and for a hit that is no creature.
    return hitCreature != nullptr && hitCreature->IsDeadOrDying() ? 1 : 0;
}

void LineOfSightCheck_Run(tb::Scheduler::JobParams*, uint64_t block, uint64_t) {
    RunSight(reinterpret_cast<LineOfSightQuery*>(block));
}

// Has the signature the scheduler calls. The first and last arguments are not used, which is what
// lets Kick call it directly with null and 0.
void AutoTargetJobEntry(tb::Scheduler::JobParams*, uint64_t block, uint64_t) {
    RunEvaluation(reinterpret_cast<AutoTargetJob*>(block));
}

void PlayerJobs_FinishSightCheck() {
    // Null both when no check was started and when Kick ran it in place. Clearing the pointer
    // after the wait makes a second call harmless.
    if (g_jobs.sightGroup == nullptr) return;
    g_jobs.sightGroup->Wait(true);
    g_jobs.sightGroup = nullptr;
}

void Player_StartLineOfSightCheck(goPlayer* player, Vec4 eye, goSoldier* creature, float radius) {
    if (player == nullptr || player->creature == nullptr) return;
    // The previous check is applied before the block is reused.
    PlayerJobs_FinishSightCheck();
    LineOfSightQuery& q = g_jobs.sight;
    // A check's result is applied here, when the next check starts, and not when its job ends. The
    // creature is found again through its handle, because it may have gone since the check was
    // kicked.
    if (q.visible != 0)
        if (goSoldier* seen = TypedHandle_GetSoldier(q.testedHandle)) seen->targeting.timeSinceSeen = 0.0f;
    // Also clears visible, so one clear sight resets the seen timer once, even if the new check
    // below ends without a job.
    q = LineOfSightQuery{};
    Vec4 points[kSightPoints];
    const int32_t total = g_targetPoints(creature, player->creature, points, kSightPoints);
    const float r2 = radius * radius;
    // Points beyond the radius are dropped before the job, so no ray is spent on them. With none
    // left no job starts, and the creature counts as unseen for this check.
    for (int32_t i = 0; i < total && q.pointCount < kSightPoints; ++i)
        if (DistanceSq(points[i], eye) <= r2) q.points[q.pointCount++] = points[i];
    if (q.pointCount == 0) return;
    q.origin = eye;
    q.ignore = player->creature->gameObject;
    q.tested = creature;
    // The handle is what the next start resolves to apply the result, so the raw pointer beside it
    // need not outlive the creature.
    q.testedHandle = HandleOf(creature);
    q.testedRadius = creature->GetCapsuleRadius();
    g_jobs.sightGroup = Kick(&LineOfSightCheck_Run, &q, "Job counter");
}

void Player_CheckSightNow(goPlayer* player, goSoldier* creature, Vec4 eye, float radius) {
    // Cleared when the check starts, whatever its outcome, so the creature goes to the back of the
    // queue and the next check falls to another one.
    creature->targeting.timeSinceSightCheck = 0.0f;
    Player_StartLineOfSightCheck(player, eye, creature, radius);
}

bool goSoldier_HasLineOfSightTo(goSoldier* self, Vec4 from, goSoldier* creature, float radius) {
    Vec4 points[kSightPoints];
    // The answer comes at once, with the rays cast on the calling thread. Neither the job's block
    // nor the creature's timers are touched, so it can be asked between checks.
    const int32_t total = g_targetPoints(creature, self, points, kSightPoints);
    for (int32_t i = 0; i < total; ++i)
        if (DistanceSq(points[i], from) <= radius * radius &&
            RayClear(from, targeting::TowardBy(points[i], from, creature->GetCapsuleRadius()),
                     self->gameObject))
            return true;
    return false;
}

void Player_AgeTargetTimers(goPlayer* player, Vec4 eye, float radius, float dt) {
    goSoldier* longest = nullptr;
    float longestWait = 0.0f;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (IsPlayerCreature(s, player)) continue;
        CreatureTargetingState& t = s->targeting;
        t.timeSinceSeen += dt;
        t.timeSinceSightCheck += dt;
        t.timeSinceHit += dt;
        // A creature unseen for this long is checked now, without waiting its turn. Each such
        // start first waits for the check before it, and the continue keeps the creature out of
        // the contest for the longest wait.
        if (t.timeSinceSeen >= kNeverSeen) {
            t.timeSinceSightCheck = 0.0f;
            Player_StartLineOfSightCheck(player, eye, s, radius);
            continue;
        }
        if (t.timeSinceSightCheck >= longestWait) { // a later creature wins a tie
            longestWait = t.timeSinceSightCheck;
            longest = s;
        }
    }
    // At most one waiting creature is checked per call. If three reach 1.0 second together, the
    // last in the list is checked now and the other two on the next calls, each time the one that
    // has waited longest.
    if (longest != nullptr && longestWait >= kSightCheckWait)
        Player_CheckSightNow(player, longest, eye, radius);
}

void Player_StartAutoTargetJob(goPlayer* player, uint64_t keep, int32_t keepPoint, uint64_t start,
                               float range) {
    PlayerJobs_FinishAutoTarget(); // one evaluation at a time
    // The fields are set one by one instead of assigning a fresh block, because the block's hold
    // must survive from one evaluation to the next.
    AutoTargetJob& job = g_jobs.autoTarget;
    job.pointIndex = keepPoint;
    job.range = range;
    job.resultHandle = 0;
    // start is the target at the time of the kick, which the apply step compares with the target
    // it finds. keep is the one the evaluation may favour, and is 0 when the old target must go.
    job.startHandle = start;
    job.valid = 1;
    job.keepHandle = keep;
    // The block: every creature the evaluation may weigh, the camera, the stick and the flags.
    job.candidateCount = 0;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (IsPlayerCreature(s, player)) continue;
        // The table has a fixed size. Creatures past it are left out in list order, not by
        // distance, and the message is printed once per run.
        if (job.candidateCount == kAutoTargetCandidates) {
            static bool logged = false;
            if (!logged)
                tb::DebugPrintf("auto-target: more than %d creatures, the rest are not weighed\n",
                                kAutoTargetCandidates);
            logged = true;
            break;
        }
        Vec4 p;
        s->GetWorldPosition(&p);
        job.candidates[job.candidateCount++] =
            AutoTargetCandidate{HandleOf(s), p, s->targeting.timeSinceSeen, s->targeting.timeSinceHit};
    }
    player->creature->GetWorldPosition(&job.playerPosition);
    player->creature->GetFacing(&job.playerFacing);
    const TargetingHooks& h = TargetingHooks_Installed();
    // With no camera the identity stands in, so the directions derived from it are still defined.
    if (h.cameraMatrix == nullptr || !h.cameraMatrix(&job.camera)) job.camera = Mat44_Identity();
    const PadInputState* pad = player->controlSystem != nullptr ? player->controlSystem->Pad() : nullptr;
    job.stickX = StickAxis(pad, kLockOnStickX);
    job.stickY = StickAxis(pad, kLockOnStickY);
    job.controllerFlags = player->targeting.controllerFlags;
    // Must follow the camera and the stick, which the snapshot reads from the block. It runs here
    // on the main thread, so the built-in choice can work from the copy while the creatures move
    // on.
    AutoTarget_TakeSnapshot(player, &job, keep, keepPoint, range, nullptr, true);
    g_jobs.autoOwner = player;
    g_jobs.autoGroup = Kick(&AutoTargetJobEntry, &job, "Job counter");
}

void PlayerJobs_FinishAutoTarget() {
    if (g_jobs.autoGroup == nullptr) return;
    g_jobs.autoGroup->Wait(true);
    g_jobs.autoGroup = nullptr;
}

void Player_ApplyAutoTargetResult(goPlayer* player) {
    // Waits first, as the job may still be writing the result and the point index.
    PlayerJobs_FinishAutoTarget();
    AutoTargetJob& job = g_jobs.autoTarget;
    if (job.valid == 0 || player == nullptr || player->creature == nullptr) return;
    ms::MoveSystem* moves = player->creature->moveSystem;
    if (moves == nullptr) return;
    const uint64_t r = job.resultHandle;
    const uint64_t m = moves->target.handle;
    const uint32_t flags = player->targeting.controllerFlags;
    // The result counts only if the target is still the one from the kick: kicked at A with result
    // B, B is set, but if a script has put C there meanwhile, C stays. A result of 0 clears the
    // target unless the keep flag is on and the old target still resolves.
    if (r != m && m == job.startHandle &&
        (r != 0 || (flags & kPlayerControlKeepTarget) == 0 ||
         TypedHandle_GetSoldier(job.startHandle) == nullptr))
        (void)moves->target.Set(r, job.pointIndex);
    // Fires when the choice differs from the kept handle, or on the first apply after the flag was
    // switched on, even for an unchanged target.
    if ((flags & kPlayerControlTargetedNotify) != 0 &&
        (player->targetedNotifyLatch == 0 || r != job.keepHandle)) {
        goSoldier* chosen = TypedHandle_GetSoldier(r);
        const TargetingHooks& h = TargetingHooks_Installed();
        if (chosen != nullptr && chosen->brain != nullptr && chosen->brain->AsAI() != nullptr &&
            h.targetedReaction != nullptr)
            h.targetedReaction(chosen);
    }
    // The latch follows the flag, so switching the flag off re-arms it, and the current target is
    // told again when it comes back on.
    player->targetedNotifyLatch = (flags & kPlayerControlTargetedNotify) != 0 ? 1 : 0;
}

namespace {

// The gather's refusals beyond range, life and vehicles: a filter's letter and direct path, and
// a move target that gives the player no weight.
bool Gathered(goPlayer* player, goSoldier* s, const TargetFilter* filter) {
    const TargetingHooks& h = TargetingHooks_Installed();
    if (filter != nullptr) {
        // Without the hook every creature has letter 0, so only a filter for letter 0 finds any.
        const uint8_t letter = h.filterLetter != nullptr ? h.filterLetter(s) : 0;
        if (letter != filter->letter) return false;
        // A letter other than 0 also demands a direct path. With no hook to prove one, the
        // creature is refused.
        if (letter != 0 && (h.pathIsDirect == nullptr || !h.pathIsDirect(player->creature, s))) return false;
    }
    // A creature without a move system has no weights to refuse with and passes.
    return s->moveSystem == nullptr || s->moveSystem->target.GetEntryWeight(0, player) != 0.0f;
}

// What the kind and the refusals read of a creature. Creature flag bit 0 has no field yet (a
// row of app/seams.h): it reads 0.
TargetGatherFacts GatherFacts(goSoldier* s) {
    TargetGatherFacts f{};
    f.grabHandles = s->GetHandleSystemConst() != nullptr ? 1 : 0;
    const dc::tSoldier* tuning = s->SoldierRecord();
    // Both the state flag and the tuning bit are needed; a creature without a tuning record keeps
    // its plain grab-handle reading.
    f.handlesAsCreature = (s->stateWord & kSoldierStateHandlesAsCreature) != 0 && tuning != nullptr &&
                                  (tuning->Flags & kTuningCreatureHandles) != 0
                              ? 1
                              : 0;
    // The tuning's special-target marker: a tether record, which kind 8's records aim at.
    f.specialMarker = tuning != nullptr && tuning->Tether != nullptr ? 1 : 0;
    if (goReactiveController* r = s->brain != nullptr ? s->brain->AsReactive() : nullptr) {
        // Needs the interactive flag and the active state together, so an interactive object that
        // is not active yet does not count.
        f.reactiveSpecial =
            (r->GetFlags() & kReactiveFlagInteractive) != 0 && r->reactiveState == kReactiveActive ? 1 : 0;
        f.reactiveRefuses = r->RefusesTargeting() ? 1 : 0;
    }
    f.partnerLinked = msSyncMove_IsParticipant(s) ? 1 : 0;
    return f;
}

// A joint's world position on the object's skeleton; false without the joint.
bool JointPosition(goGameObject* object, uint64_t name, Vec4* out) {
    const anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    // A missing object, a missing skeleton and an unknown joint all end as -1, so callers have one
    // failure to handle.
    const int32_t joint = skeleton != nullptr ? anmSkeleton_FindJointByHash(skeleton, name) : -1;
    if (joint < 0) return false;
    Mat44 m = Mat44_Identity();
    // The stored world matrices are used only while current; otherwise this joint's matrix is
    // worked out now, so the position is not left over from an earlier pose.
    if (anmSkeleton_IsWorldCacheCurrent(skeleton))
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, &m);
    else
        anmSkeleton_ComputeJointWorldMatrix(skeleton, &m, joint);
    *out = Vec4_WithW(m.r[3], 1.0f);
    return true;
}

} // namespace

Vec4 Targeting_MuzzleOrigin(goSoldier* self, Vec4 fallback) {
    // Tries in turn the muzzle joint of a held kind 1 throwable, or of kind 2 if there is none,
    // then the creature's right wrist, then the fallback. Each step covers the case where the one
    // before lacks the item or the joint.
    auto* system = static_cast<attachment::AttachmentSystem*>(self->GetAttachmentSystem());
    attachment::tAttachment* held = system != nullptr ? system->FindThrowableByKind(1) : nullptr;
    if (held == nullptr && system != nullptr) held = system->FindThrowableByKind(2);
    Vec4 at;
    if (held != nullptr && held->kind == attachment::eKind::kThrowable &&
        JointPosition(held->object, kMuzzleJoint, &at))
        return at;
    if (JointPosition(self->gameObject, kRightWristJoint, &at)) return at;
    return fallback;
}

namespace {

// The next free candidate; null when the table is full (logged once).
TargetChoiceCandidate* NextCandidate(AutoTargetJob* block) {
    if (block->choiceCount == kTargetCandidateCapacity) {
        static bool logged = false;
        if (!logged)
            tb::DebugPrintf("targeting: more than %d candidates, the rest are not weighed\n",
                            kTargetCandidateCapacity);
        logged = true;
        return nullptr;
    }
    TargetChoiceCandidate& c = block->choiceCandidates[block->choiceCount++];
    // The table is reused from choice to choice, so a slot is reset before it is handed out. A
    // field the gatherer does not set then has its default and not an old candidate's value.
    c = TargetChoiceCandidate{};
    return &c;
}

// Breakables the player may aim at: still bound and intact, of a targetable record, their object
// active and shown, within range. Each by its handle, aimed at its model's root.
TypedHandle g_breakableHandles[kTypedHandleTableSize]; // main thread

void GatherBreakables(AutoTargetJob* block, Vec4 origin, float r2) {
    const uint32_t tag = goBreakable_HandleTag();
    if (tag == 0) return;
    const TargetingHooks& h = TargetingHooks_Installed();
    const int32_t count = TypedHandle_CollectOfTag(tag, g_breakableHandles, kTypedHandleTableSize);
    for (int32_t i = 0; i < count; ++i) {
        // A handle may no longer resolve, so the object is tested for null before its flags are
        // read.
        auto* b = static_cast<goBreakable*>(TypedHandle_Resolve(g_breakableHandles[i]));
        goGameObject* object = b != nullptr ? b->gameObject : nullptr;
        if (object == nullptr || (b->flags & kBreakableControllerBound) == 0 || b->data == nullptr ||
            (b->data->Flags & kBreakableFlagTargetable) == 0 || !object->IsActive() ||
            !goGameObject_IsAttachChainVisible(object))
            continue;
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        // Range is measured to the object's transform, while the aim point below comes from its
        // model matrix; the two need not be the same place.
        if (DistanceSq(world.r[3], origin) > r2) continue;
        TargetChoiceCandidate* c = NextCandidate(block);
        if (c == nullptr) return;
        c->handle = g_breakableHandles[i];
        Mat44 model;
        object->GetModelWorldMatrix(&model, true);
        Put3(model.r[3], c->aimPoint);
        // Breakables get a fixed radius of 1.0, which serves both to shorten the sight ray and as
        // the size of the visibility sphere.
        c->radius = 1.0f;
        c->weight = 1.0f;
        c->bodyPart = -1;
        c->kind = kTargetKindBreakable;
        // The sphere is one vector: the centre in x, y, z and the radius in w. Without the hook
        // the candidate counts as not visible.
        c->visible =
            h.sphereVisible != nullptr && h.sphereVisible(Vec4_SetW(model.r[3], Vec4_Splat(c->radius))) ? 1
                                                                                                        : 0;
    }
}

} // namespace

void AutoTarget_TakeSnapshot(goPlayer* player, AutoTargetJob* block, uint64_t current, int32_t currentPoint,
                             float range, const TargetFilter* filter, bool breakables) {
    goSoldier* self = player != nullptr ? player->creature : nullptr;
    // Emptied before the early return, so without a creature a choice on this block has no
    // candidates left over from the last one.
    block->choiceCount = 0;
    if (self == nullptr) return;
    TargetChoiceInput& in = block->choice;
    const Vec4 origin = targeting::Position(self);
    Put3(origin, in.origin);
    Vec4 facing;
    self->GetFacing(&facing);
    facing = FlatUnit(facing, Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f));
    Put3(facing, in.facing);
    Put3(facing, in.aimDir); // no aim state: the creature aims where it faces
    // The stick on the ground plane of the camera, its forward up the stick's y.
    const Vec4 right = FlatUnit(block->camera.r[0], Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f));
    const Vec4 ahead = FlatUnit(Vec4_Neg(block->camera.r[2]), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f));
    const float sx = block->stickX, sy = block->stickY;
    // Only the magnitude is capped: a corner push of (1, 1) has length 1.41 and counts as 1.0.
    // With the camera's right along x and its forward along z, a stick of (0.6, 0.8) gives the
    // direction (0.6, 0, 0.8) and magnitude 1.0.
    const float magnitude = std::min(1.0f, std::sqrt(sx * sx + sy * sy));
    Put3(Vec4_Add(Vec4_Scale(right, sx), Vec4_Scale(ahead, sy)), in.input);
    in.input[3] = magnitude;
    in.playerRadius = self->GetCapsuleRadius();
    in.currentHandle = current;
    in.currentPoint = currentPoint;
    in.sticky = (player->targeting.controllerFlags & kPlayerControlStickyTarget) != 0 ? 1 : 0;
    in.frameTime = PlayerSeam_Clock().groupStep;
    in.holdTime = player->targeting.targetHoldTime;
    // One bit per record slot, in the order of the kinds below. With records in the first and
    // third slots alone it ends as 1 + 4 = 5. A slot whose bit is clear may still hold an older
    // record, so the bit must be tested first.
    in.recordsLoaded = 0;
    const uint8_t kinds[4] = {kTargetKindCreature, kTargetKindGrabbable, kTargetKindBreakable,
                              kTargetKindSpecial};
    for (int32_t i = 0; i < 4; ++i)
        if (const dc::tTargetingParameters* t = self->GetTuningRecord(kinds[i])) {
            CopyRecord(*t, &in.records[i]);
            in.recordsLoaded |= static_cast<uint8_t>(1u << i);
        }
    TakeView(block->camera, &in.view);
    // The eye height is only the fallback; a muzzle or wrist joint is preferred, so the sight test
    // normally starts where a shot would.
    block->sightOrigin = Targeting_MuzzleOrigin(
        self, Vec4_Add(origin, Vec4_Set(0.0f, kEyeHeight * self->GetCapsuleHeight(), 0.0f, 0.0f)));
    block->sightIgnore = self->gameObject;

    const TargetingHooks& h = TargetingHooks_Installed();
    const float r2 = range * range;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (IsPlayerCreature(s, player)) continue;
        const Vec4 p = targeting::Position(s);
        // Distance and life come first, before the facts and the filter, whose hooks may be
        // costly.
        if (DistanceSq(p, origin) > r2 || s->IsDeadOrDying()) continue;
        if (s->brain != nullptr && s->brain->AsVehicle() != nullptr) continue;
        const TargetGatherFacts facts = GatherFacts(s);
        if (TargetGather_Refuses(facts) || !Gathered(player, s, filter)) continue;
        TargetChoiceCandidate* next = NextCandidate(block);
        // A full table ends the gather here, before the breakables, so creatures take precedence
        // when there is no room for both.
        if (next == nullptr) return;
        TargetChoiceCandidate& c = *next;
        c.handle = HandleOf(s);
        // The aim point the player's creature would aim at on it (its aim-point set 0).
        AimRequest request{s, self};
        Mat44 aim;
        Creature_GetAimPoint(&aim, &request);
        Put3(aim.r[3], c.aimPoint);
        c.radius = s->GetCapsuleRadius();
        // The sphere is centred half a capsule height above the creature's position, not at the
        // aim point, so it stands for the body.
        const Vec4 centre = Vec4_Add(p, Vec4_Set(0.0f, 0.5f * s->GetCapsuleHeight(), 0.0f, 0.0f));
        c.visible =
            h.sphereVisible != nullptr && h.sphereVisible(Vec4_SetW(centre, Vec4_Splat(c.radius))) ? 1 : 0;
        c.health = s->GetHealth();
        c.weight = 1.0f;
        c.kind = TargetKind_OfCreature(facts);
        c.isCreature = 1;
        c.doNotTarget = goSoldier_IsDoNotTarget(s) ? 1 : 0;
    }
    if (breakables) GatherBreakables(block, origin, r2);
}

uint64_t AutoTarget_Choose(AutoTargetJob* block, int32_t* pointIndex) {
    // The block serves as the context of the sight test, so its origin and ignored object must be
    // set by a snapshot first. The hold is passed by address and no snapshot clears it, so it
    // carries over between choices on the same block.
    const TargetChoiceResult r = TargetChoice_Choose(block->choice, block->choiceCandidates,
                                                     block->choiceCount, &block->hold, &SightClear, block);
    *pointIndex = r.pointIndex;
    return r.handle;
}

namespace {

// The camera and stick of now into a block the main thread owns, then its snapshot.
void SnapshotInto(goPlayer* player, AutoTargetJob* block, uint64_t current, int32_t currentPoint, float range,
                  const TargetFilter* filter, bool breakables) {
    const TargetingHooks& h = TargetingHooks_Installed();
    // Fills the camera and the stick before the snapshot that reads them, as the job's start does
    // for its own block. The player must not be null here.
    if (h.cameraMatrix == nullptr || !h.cameraMatrix(&block->camera)) block->camera = Mat44_Identity();
    const PadInputState* pad = player->controlSystem != nullptr ? player->controlSystem->Pad() : nullptr;
    block->stickX = StickAxis(pad, kLockOnStickX);
    block->stickY = StickAxis(pad, kLockOnStickY);
    AutoTarget_TakeSnapshot(player, block, current, currentPoint, range, filter, breakables);
}

// A snapshot of now on the main thread, apart from the job's block, which a job may hold.
AutoTargetJob& SnapshotNow(goPlayer* player) {
    // One static block, so the reference returned is good until the next call and the function is
    // for the main thread alone. Its hold is separate from the job's.
    static AutoTargetJob scratch;
    const ms::MoveSystem* moves = player->creature != nullptr ? player->creature->moveSystem : nullptr;
    SnapshotInto(player, &scratch, moves != nullptr ? moves->target.handle : 0,
                 moves != nullptr ? moves->target.parameter : 0, Player_AutoTargetRange(player), nullptr,
                 true);
    return scratch;
}

} // namespace

float Player_ScoreTarget(goPlayer* player, uint64_t handle) {
    const AutoTargetJob& now = SnapshotNow(player);
    // Weighs the one handle against a fresh snapshot, without choosing or changing a target.
    return TargetChoice_Score(now.choice, now.choiceCandidates, now.choiceCount, handle);
}

uint64_t Player_ChooseTargetNow(goPlayer* player, int32_t* pointIndex) {
    AutoTargetJob& now = SnapshotNow(player);
    // Has to come after the snapshot, which sets sticky from the player's flags.
    now.choice.sticky = 0; // the hold belongs to the automatic choice
    return AutoTarget_Choose(&now, pointIndex);
}

uint64_t Player_ChooseSecondary(goPlayer* player, uint64_t current, int32_t currentPoint, float range,
                                const TargetFilter* filter, int32_t* pointIndex) {
    *pointIndex = 0;
    if (player == nullptr || player->creature == nullptr) return 0;
    // A block of its own, so a search by a script neither disturbs an evaluation in flight nor
    // shares its hold.
    AutoTargetJob& table = g_jobs.secondary;
    // A script's search aims at creatures only.
    SnapshotInto(player, &table, current, currentPoint, range, filter, false);
    return AutoTarget_Choose(&table, pointIndex);
}

float Player_AutoTargetRange(const goPlayer* player) {
    const float range = player != nullptr ? player->targeting.autoTargetRange : 0.0f;
    // Both 0 and a negative range select the default of 10.
    return range > 0.0f ? range : kDefaultAutoTargetRange;
}

void Player_UpdateAutoTarget(goPlayer* player) {
    goSoldier* self = player != nullptr ? player->creature : nullptr;
    if (self == nullptr) return;
    // 1-2.
    if (player->IsIdle() || (player->playerFlags & kPlayerFlagControlsSuspended) != 0) return;
    // A handled lock-on ends the update here, as do the other early returns. The timers are aged
    // further down, so they stand still during a lock, a hit pause or a move that forbids
    // automatic targeting.
    if (Player_UpdateLockOn(player)) return;
    if (self->hitPause.active != 0) return;
    if (ms::MoveSystem* moves = self->moveSystem) {
        const dc::tMove* data = moves->GetActiveMoveData();
        if (data != nullptr && (data->Flags & kMoveDataNoAutoTarget) != 0) return;
    }
    // 3-5.
    const dc::tTargetingParameters* tuning = self->GetTuningRecord(1);
    // Without a tuning record the radius is 0, and then no sight point counts unless it lies
    // exactly at the eye.
    const float radius = tuning != nullptr ? tuning->MaxDistance : 0.0f;
    Vec4 eye;
    self->GetWorldPosition(&eye);
    eye = Vec4_Add(eye, Vec4_Set(0.0f, kEyeHeight * self->GetCapsuleHeight(), 0.0f, 0.0f));
    Player_AgeTargetTimers(player, eye, radius, PlayerSeam_Clock().groupStep);
    // 6.
    ms::MoveSystem* moves = self->moveSystem;
    const uint64_t handle = moves != nullptr ? moves->target.handle : 0;
    goSoldier* current = TypedHandle_GetSoldier(handle);
    // A target that is gone or dead forces a new evaluation, even while the player's input is
    // refused.
    bool force = current == nullptr;
    if (current != nullptr) {
        force = current->IsDeadOrDying() ||
                (current->brain != nullptr && current->brain->AsReactive() != nullptr && current->IsDead());
    }
    // 7-9.
    const float range = Player_AutoTargetRange(player);
    const bool allowsInput = (player->targeting.controllerFlags & kPlayerControlInputRefused) == 0;
    const int32_t point = moves != nullptr ? moves->target.parameter : 0;
    if (allowsInput || force) {
        // When forced, nothing is offered to keep, but the old handle is still passed as the
        // start. The apply step can then recognise it as unchanged and replace it.
        Player_StartAutoTargetJob(player, force ? 0 : handle, force ? 0 : point, handle, range);
    } else if (handle != 0 && moves != nullptr) {
        const TargetingHooks& h = TargetingHooks_Installed();
        // Input is refused but the target lives: no other target is sought, and the current one is
        // only scored to see whether it still holds.
        const float score = h.scoreCurrentTarget != nullptr ? h.scoreCurrentTarget(handle)
                                                            : Player_ScoreTarget(player, handle);
        // Written as not above 0 so that a NaN score also counts as a failure. The keep flag lets
        // a living target stay in spite of its score.
        if (!(score > 0.0f) &&
            ((player->targeting.controllerFlags & kPlayerControlKeepTarget) == 0 || current == nullptr))
            (void)moves->target.Set(0, point);
    }
}

void PlayerJobs_RunAutoTarget() {
    if (g_player != nullptr) Player_UpdateAutoTarget(g_player);
}

const AutoTargetJob& PlayerJobs_AutoTargetBlock() {
    // The job writes its result into this block, so finish the evaluation before reading it; the
    // same goes for the sight block.
    return g_jobs.autoTarget;
}

const AutoTargetJob& PlayerJobs_SecondaryBlock() {
    return g_jobs.secondary;
}

const LineOfSightQuery& PlayerJobs_SightBlock() {
    return g_jobs.sight;
}

void PlayerJobs_ResetTargeting() {
    // Both jobs are waited for before the blocks are cleared, because they still write through
    // pointers into them. Afterwards valid is 0, so an apply does nothing until the next start,
    // and visible is 0, so no old sight resets a timer.
    PlayerJobs_FinishAutoTarget();
    PlayerJobs_FinishSightCheck();
    g_jobs.autoTarget = AutoTargetJob{};
    g_jobs.secondary = AutoTargetJob{};
    Player_ReleaseCurrentTargetMarker(nullptr);
    g_jobs.sight = LineOfSightQuery{};
    g_jobs.autoOwner = nullptr;
}
