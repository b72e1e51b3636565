/*
 * Turns a frame's solve records into relations between creatures, then moves the creatures alone
 * or in attachment groups, measures the clear distance ahead of those that ask for it, and pushes
 * hostile creatures out from behind the player. Records, simulated creatures and frame blocks
 * share one index throughout, so an index found in one list is valid in the others. Relations run
 * as ordered passes, because the no-slide rows and the pull limit read engagement rows that must
 * already be complete. Groups have to be built before the move jobs read them. Move jobs get their
 * inputs through their argument block, while probe jobs read a file-level pair published just
 * before they are added.
 */
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/job_group.h"
#include "engine/physics/collision_casts.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/motion_solve_crowd.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>

namespace {


// One row: a move's name hash and the progress under which its pull is limited. With the bound
// 0.35, progress 0.34 is limited and 0.35 is not.
struct PullLimitedMove {
    uint64_t name;
    float below;
};
constexpr PullLimitedMove kPullLimited[] = {
    {StringHash64NoCase("MOV_HitGlobalYankF"), 0.35f},
    {StringHash64NoCase("MOV_HitGlobalYankB"), 0.2f},
    {StringHash64NoCase("MOV_HitGlobalMeleeStickCrumpleF_ChainEmbedFollowUp"), 0.2f},
    {StringHash64NoCase("MOV_HitGlobalMeleeStickCrumpleB_ChainEmbedFollowUp"), 0.2f},
};

constexpr float kPartnerTurnRate = 3.6651917f; // 210 degrees a second
constexpr int32_t kChannelEnvironment = 0, kChannelCreature = 5;

// Maps a creature to its index in the frame's lists. The answer is -1 for null and for a creature
// that is not simulated this frame, so callers must test it before indexing.
int32_t SimulatedIndex(const MotionFrameBatch& batch, const goSoldier* c) {
    if (c == nullptr) return -1;
    for (int32_t k = 0; k < batch.simulatedCount; ++k)
        if (batch.simulated[k]->owner == c) return k;
    return -1;
}

} // namespace

// ---- Relations ------------------------------------------------------------------------------

uint64_t MotionSolve_ControllerHandle(const goSoldier* c) {
    // Starts at 0 so that a null creature yields the "none" handle.
    TypedHandle h = 0;
    if (c != nullptr) c->GetControllerHandle(&h);
    return h;
}

uint64_t MotionSolve_NameHash(const goSoldier* c) {
    const char* name = c != nullptr && c->gameObject != nullptr ? c->gameObject->GetName() : nullptr;
    return name != nullptr ? StringHash64NoCase(name) : 0;
}

uint8_t MotionSolve_Faction(const goSoldier* c) {
    const MotionCrowdHooks& hooks = MotionCrowdHooks_Installed();
    // The partner's team counts only while the inherit flag is set. Without the hook, or when it
    // returns no partner, the creature's own team is used.
    if (c != nullptr && c->moveSystem != nullptr && (c->moveSystem->stateFlags & ms::kMoveSystemInheritTeam) != 0 &&
        hooks.syncPartner != nullptr) {
        if (const goSoldier* partner = hooks.syncPartner(c)) return Creature_Team(partner);
    }
    return Creature_Team(c);
}

bool PartnerWindow_IsOpen(const ShapeChannelSet& set, int32_t k) {
    const ShapeChannel& c = set.channels[k];
    // Both tests are needed: a channel going from 0 to 1 with 0.2 of 0.5 elapsed is open, while
    // one going from 1 to 0 is closed even though it is still running.
    return c.duration > c.elapsed && c.from < c.to;
}

void MotionSolve_AlignToPartner(MotionSolveRecord* s, const MotionSolveRecord& partner, const CreatureMotionRecord& r,
                                const CreatureMotionRecord& rp, const ShapeChannelSet& channels, float dt) {
    // Cleared first, so every early return below leaves the creature unaligned. Readers should go
    // by this flag and not by partnerDirection, which can keep an older value.
    s->relationFlags &= uint8_t(~kSolveRelationPartner);
    if ((r.stateBits & kMotionRecordSteep) != 0 || (partner.query.flags & kMotionQueryEvade) != 0) return;
    if (!PartnerWindow_IsOpen(channels, kChannelEnvironment) && !PartnerWindow_IsOpen(channels, kChannelCreature))
        return;
    const uint64_t handle = MotionSolve_ControllerHandle(rp.owner);
    const MotionTouch* touch = nullptr;
    // The loop does not stop at a match, so the last touch with the partner's handle wins. Handle
    // 0 means "none" and must not match anything, hence the test in the loop condition.
    for (int32_t k = 0; k < r.motion.touchCount && handle != 0; ++k)
        if (r.motion.touches[k].body == handle) touch = &r.motion.touches[k];
    if (touch == nullptr) return;
    Vec4 c = CrowdFlat(touch->point);
    const float c2 = CrowdDot(c, c);
    // A flat vector too short to normalise falls back to the X axis, which avoids dividing by
    // zero.
    c = c2 > 1e-30f ? Vec4_Scale(c, 1.0f / std::sqrt(c2)) : Vec4_Set(1, 0, 0, 0);
    const uint64_t name = MotionSolve_NameHash(rp.owner);
    if ((r.stateBits & kMotionRecordJobA) != 0 && name == r.value64) {
        const Vec4 mp = partner.frame.ground.valid != 0 ? partner.platformVelocity : Vec4_Zero();
        const Vec4 mo = s->frame.ground.valid != 0 ? s->platformVelocity : Vec4_Zero();
        // The wanted displacement of this step, made relative to the creature's own ground: the
        // partner's platform travel is added and the creature's own is taken away. Two creatures
        // riding the same platform cancel out and leave r.extra alone.
        const Vec4 w = Vec4_Sub(Vec4_Add(r.extra, Vec4_Scale(mp, dt)), Vec4_Scale(mo, dt));
        const float wl = CrowdLength(w);
        // A displacement this short has no reliable direction, so no alignment is made.
        if (wl <= 0.001f) return;
        const Vec4 wn = Vec4_Scale(w, 1.0f / wl);
        s->partnerDirection = Vec4_WithW(wn, 0.0f);
        // Alignment is taken up only when the remaining angle fits in one step's turn; at dt =
        // 1/30 that is 7 degrees. The clamp keeps rounding from pushing the cosine outside the
        // domain of acos. The direction above is stored even when the angle is too large.
        if (std::acos(std::clamp(std::min(CrowdDot(c, wn), 1.0f), -1.0f, 1.0f)) < dt * kPartnerTurnRate)
            s->relationFlags |= kSolveRelationPartner;
        return;
    }
    s->partnerDirection = c;
    s->relationFlags |= kSolveRelationPartner;
}

// Works on the flat velocity relative to creature 0. It predicts the distance at the end of the
// step and takes back the speed that would bring the two closer than the sum of their radii.
void MotionSolve_LimitPull(MotionSolveRecord* records, int32_t i, uint64_t primaryMove, float progress, float dt) {
    bool limited = false;
    for (const PullLimitedMove& m : kPullLimited)
        if (m.name == primaryMove && progress < m.below) limited = true;
    if (!limited || i == 0) return;
    // Creature 0 of the list is the one that pulls: the pool's order decides which that is.
    MotionSolveRecord& si = records[i];
    const MotionSolveRecord& s0 = records[0];
    const Vec4 rel = CrowdFlat(Vec4_Sub(si.velocity, s0.velocity));
    const float t = CrowdLength(rel);
    // Slow relative motion is left alone, which also keeps the division by t further down away
    // from zero.
    if (t <= 2.0f) return;
    // Not closing in on creature 0, so there is nothing to limit. Height does not matter here
    // because rel has no vertical part.
    if (CrowdDot(Vec4_Sub(s0.position, si.position), rel) <= 0.0f) return;
    // What still separates the two after a step at the current relative velocity.
    const Vec4 d = CrowdFlat(Vec4_Sub(s0.position, Vec4_Add(si.position, Vec4_Scale(rel, dt))));
    const float o = CrowdLength(d);
    const Vec4 n = Vec4_Scale(rel, 1.0f / t);
    // Each side uses its attack radius while it is engaged with the other, so the engagement rows
    // must be filled before this runs.
    const float r0 = s0.engagement[i] != 0 ? s0.query.attackRadius : s0.query.creatureRadius;
    const float ri = si.engagement[0] != 0 ? si.query.attackRadius : si.query.creatureRadius;
    float e = ri + r0 - o;
    if (CrowdDot(d, n) < 0.0f) e = e > 0.0f ? 2.0f * r0 - e : 2.0f * r0;
    // Dividing by dt turns the overlap into a speed. Example: 3 apart, radii 0.5 each, closing at
    // 75 with dt = 1/30: the step covers 2.5 and leaves 0.5, so e = 0.5 and the speed drops by 15.
    // The step then covers 2 and ends exactly 1 apart.
    if (e > 0.0f) si.velocity = Vec4_Sub(si.velocity, Vec4_Scale(n, e / dt));
}

void MotionSolve_BuildRelations(MotionFrameBatch* batch, const MotionFrameBlock* blocks, const MotionCrowdTuning& t) {
    const int32_t n = batch->simulatedCount;
    const MotionCrowdHooks& hooks = MotionCrowdHooks_Installed();
    // Pass 2: partners and engagement.
    for (int32_t i = 0; i < n; ++i) {
        // Partner and engagement row are reset every frame, so nothing carries over from the
        // previous one.
        MotionSolveRecord& s = batch->solve[i];
        const CreatureMotionRecord& r = *batch->simulated[i];
        const goSoldier* c = r.owner;
        s.partner = 0xFFFF;
        std::fill(std::begin(s.engagement), std::end(s.engagement), uint8_t(0));
        uint8_t contact = 0;
        // An evade move never asks for a contact target. Its contact stays 0, which also switches
        // off the two later cases that depend on it.
        if (!r.motion.params.isEvadeMove && c != nullptr && hooks.moveContactTarget != nullptr) {
            const int32_t j = SimulatedIndex(*batch, hooks.moveContactTarget(c, &contact));
            // Engagement is one-sided: row i, column j says that i engages j, and j's own row is
            // filled from j's own moves.
            if (j >= 0 && j != i) {
                s.partner = uint16_t(j);
                s.engagement[j] = 1;
            }
        }
        // In a contact window such a move engages every hostile creature in the list, not just its
        // target. The partner is not changed here.
        if (r.motion.params.attackMoveStoppedByHostile && contact != 0) {
            const uint8_t mine = MotionSolve_Faction(c);
            for (int32_t k = 0; k < n; ++k) {
                const goSoldier* other = batch->simulated[k]->owner;
                if (k != i && c != nullptr && other != nullptr && other != c &&
                    Faction_IsHostile(mine, MotionSolve_Faction(other)))
                    s.engagement[k] = 1;
            }
        }
        // Fallback when the move named no simulated target: a kill target that is dead or dying
        // becomes the partner. A contact of 1 can only come from the hook call above, which
        // requires a creature, so c is not null here.
        if (t.dyingTargetLink && contact == 1 && s.partner == 0xFFFF && hooks.killTarget != nullptr) {
            const goSoldier* target = hooks.killTarget(c);
            const int32_t j = target != nullptr && target->IsDeadOrDying() ? SimulatedIndex(*batch, target) : -1;
            if (j >= 0 && j != i) {
                s.partner = uint16_t(j);
                s.engagement[j] = 1;
            }
        }
        if (t.partnerAlignment && s.partner != 0xFFFF) {
            const CreatureMotionRecord& rp = *batch->simulated[s.partner];
            MotionSolve_AlignToPartner(&s, batch->solve[s.partner], r, rp, rp.channels, batch->dt);
        }
    }
    // Pass 3: no-slide rows.
    for (int32_t j = 0; j < n; ++j) {
        // Row j, column k: j must not slide around k. This is a separate pass because it reads the
        // engagement rows of all the other creatures, including those after j in the list.
        MotionSolveRecord& s = batch->solve[j];
        const MotionRuntimeParams& p = blocks[j].frame.params;
        const goSoldier* cj = batch->simulated[j]->owner;
        const goCreature* target =
            cj != nullptr && cj->moveSystem != nullptr ? cj->moveSystem->GetTargetCreature() : nullptr;
        for (int32_t k = 0; k < n; ++k) {
            s.noSlide[k] = 0;
            if (k == j) continue;
            const goSoldier* ck = batch->simulated[k]->owner;
            // Reads the other creature's row: k counts as an attacker when k engages j, whether or
            // not j engages k.
            const bool attacker = p.noSlideAroundAttacker && batch->solve[k].engagement[j] != 0;
            const bool targeted = p.noSlideAroundTarget && target != nullptr && target == ck;
            const bool player = p.noSlideAroundPlayer && (batch->solve[k].solveFlags & kSolvePlayer) != 0;
            s.noSlide[k] = uint8_t(attacker || targeted || player);
        }
    }
    // Pass 4: the pull limit against creature 0.
    for (int32_t i = 1; i < n; ++i) {
        const goSoldier* c = batch->simulated[i]->owner;
        const ms::ActiveMoveInfo* primary =
            c != nullptr && c->moveSystem != nullptr ? c->moveSystem->GetPrimarySnapshot() : nullptr;
        if (primary != nullptr) MotionSolve_LimitPull(batch->solve, i, primary->moveName, primary->progress, batch->dt);
    }
}

// ---- Groups ---------------------------------------------------------------------------------

Vec4 MotionGroup_TurnOffset(Vec4 o, float yaw) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float x = Vec4_GetX(o), z = Vec4_GetZ(o);
    // At a yaw of 90 degrees the offset (0, y, 1) becomes (1, y, 0): forward turns to +X and
    // height is kept.
    return Vec4_Set(x * c + z * s, Vec4_GetY(o), -x * s + z * c, 0.0f);
}

int32_t MotionSolve_BuildGroups(MotionSolveRecord* records, int32_t count, MotionGroup* groups) {
    int32_t groupCount = 0;
    for (int32_t j = 0; j < count; ++j) {
        // Clears the marks of an earlier build, since groupIndex is used below to tell whether a
        // leader already has a group.
        records[j].solveFlags &= uint8_t(~(kSolveLeader | kSolveInGroup));
        records[j].groupIndex = -1;
    }
    // Membership first: the simulated parent of each attached creature.
    int16_t parent[kCreatureMotionRecords];
    for (int32_t j = 0; j < count; ++j) {
        parent[j] = -1;
        const CreatureMotionRecord* p = records[j].parentRecord;
        if (p == nullptr) continue;
        for (int32_t i = 0; i < count; ++i)
            if (i != j && records[i].ownerRecord == p) parent[j] = int16_t(i);
    }
    for (int32_t j = 0; j < count; ++j) {
        const int32_t i = parent[j];
        // A parent that is itself attached to a simulated creature leaves its own followers alone.
        if (i < 0 || parent[i] >= 0) continue;
        int32_t g = records[i].groupIndex;
        if (g >= 0 && groups[g].memberCount >= kMotionGroupMembers) continue; // a ninth member: alone
        if (g < 0) {
            // A group is opened only for a member about to join, so each has a leader and at least
            // one member. That bounds the number of groups to half of count, which the caller's
            // array must hold.
            g = groupCount++;
            groups[g] = MotionGroup{};
            groups[g].leader = uint16_t(i);
            records[i].solveFlags |= kSolveLeader | kSolveInGroup;
            records[i].groupIndex = int16_t(g);
        }
        MotionGroup& group = groups[g];
        // Turned once, with the leader's yaw at build time. The moves use the stored offset as it
        // is, even if the leader's yaw changes during them.
        group.offsets[group.memberCount] = MotionGroup_TurnOffset(records[j].attachOffset, records[i].yaw);
        group.members[group.memberCount++] = uint16_t(j);
        records[j].solveFlags |= kSolveInGroup;
        records[j].groupIndex = int16_t(g);
    }
    return groupCount;
}

// The start state is passed separately from args.start so that a group can substitute a velocity
// of its own. Null tuning is accepted: the tuned value becomes 0 and sub-stepping is off.
void MotionSolve_MoveCreature(const MotionMoveArgs& args, int32_t index, const MotionSolveState& from, bool follow,
                              bool stickToGround, CharacterMoveResult* out) {
    const MotionSolveRecord& s = args.records[index];
    CharacterMoveInput in;
    in.position = from.position;
    in.velocity = from.velocity;
    in.yaw = from.yaw;
    in.platformVelocity = s.platformVelocity;
    in.filter = collision::QueryFilter::Defaults();
    in.filter.EntityType = ~0u;
    in.filter.CollidesWith = ~0u;
    in.filter.ExcludeGameObject = const_cast<goGameObject*>(s.query.object);
    in.filter.excludeDescendants = 1; // the creature's carried and child objects are its own
    in.layerMask = s.query.layerMask;
    in.grounded = (s.solveFlags & kSolveGrounded) != 0;
    in.tau = args.tau;
    in.follow = follow;
    in.stickToGround = stickToGround;
    ControllerSettings_Init(&in.settings, s.query, args.tuning != nullptr ? Vec4_GetZ(args.tuning->a) : 0.0f);
    in.facesTargetValid = (s.query.flags & kMotionQueryTargetValid) != 0;
    in.targetDirection = s.query.targetDirection;
    in.wallSlideCos = s.query.wallSlideCos;
    in.gradualSpeed = s.query.gradualStickSpeed;
    in.subStepping = args.tuning != nullptr && args.tuning->switches[0] != 0;
    // Scratch lives on the stack, so moves running in parallel jobs do not share it.
    CharacterMoveScratch scratch;
    CharacterMove_Run(in, &scratch, out);
}

namespace {

void Moved(const MotionMoveArgs& args, int32_t index) {
#ifndef NDEBUG
    if (args.moved != nullptr) {
        auto* counter = reinterpret_cast<std::atomic<uint8_t>*>(&args.moved[index]);
        // fetch_add returns the count before this call, so a second move of the same index in a
        // pass trips the assert. The caller has to zero the counters before each pass.
        const uint8_t before = counter->fetch_add(1);
        assert(before == 0 && "a creature moved by two jobs in one pass");
        (void)before;
    }
#else
    (void)args;
    (void)index;
#endif
}

} // namespace

// Touches only index i of the records and end states, which lets singles run as parallel jobs.
void MotionSolve_MoveSingle(const MotionMoveArgs& args, int32_t i) {
    Moved(args, i);
    MotionSolveRecord& s = args.records[i];
    MotionSolve_MoveCreature(args, i, args.start[i], false, (s.solveFlags & kSolveSticks) != 0, &s.move);
    args.end[i] = MotionSolveState{Vec4_WithW(s.move.position, 1.0f), s.move.velocity, s.move.yaw};
}

// The leader moves first, each member then chases its place beside the leader's new position, and
// the leader is finally corrected by what the members could not reach. One job handles the whole
// group because these steps depend on each other.
void MotionSolve_MoveGroup(const MotionMoveArgs& args, int32_t g) {
    const MotionGroup& group = args.groups[g];
    const int32_t l = group.leader;
    Moved(args, l);
    MotionSolveRecord& leader = args.records[l];
    const float tau = args.tau;
    MotionSolve_MoveCreature(args, l, args.start[l], false, (leader.solveFlags & kSolveSticks) != 0, &leader.move);
    // Copied out because a corrective move below overwrites leader.move, and the original velocity
    // has to be restored afterwards.
    const Vec4 position = Vec4_WithW(leader.move.position, 1.0f);
    const Vec4 velocity = leader.move.velocity;
    Vec4 implied[kMotionGroupMembers];
    Vec4 sum = Vec4_Zero();
    for (int32_t k = 0; k < group.memberCount; ++k) {
        const int32_t m = group.members[k];
        Moved(args, m);
        MotionSolveState from = args.start[m];
        const Vec4 wanted = Vec4_Add(position, group.offsets[k]);
        // The velocity that reaches the wanted place in exactly tau. A zero-length step has no
        // such velocity and uses zero.
        from.velocity = tau > 0.0f ? Vec4_WithW(Vec4_Scale(Vec4_Sub(wanted, from.position), 1.0f / tau), 0.0f)
                                   : Vec4_Zero();
        MotionSolve_MoveCreature(args, m, from, true, false, &args.records[m].move);
        // Where the leader would have to stand for this member's actual end position to fit its
        // offset.
        implied[k] = Vec4_Sub(args.records[m].move.position, group.offsets[k]);
        sum = Vec4_Add(sum, implied[k]);
    }
    if (group.memberCount > 0 && tau > 0.0f) {
        const Vec4 mean = Vec4_Scale(sum, 1.0f / float(group.memberCount));
        // Example: of two members one ends 0.4 short and the other arrives. The mean error is 0.2,
        // so the leader is moved back by 0.2. Height is left out, so members on uneven ground do
        // not lift or sink the leader.
        const Vec4 e = CrowdFlat(Vec4_Sub(mean, position));
        if (CrowdLength(e) > 0.01f) {
            const MotionSolveState again{position, Vec4_Scale(e, 1.0f / tau), leader.move.yaw};
            MotionSolve_MoveCreature(args, l, again, true, false, &leader.move);
            // The corrective move ran at e / tau, which is not the leader's real speed, so the
            // first move's velocity is put back.
            leader.move.velocity = velocity;
        }
    }
    args.end[l] = MotionSolveState{Vec4_WithW(leader.move.position, 1.0f), leader.move.velocity, leader.move.yaw};
    for (int32_t k = 0; k < group.memberCount; ++k) {
        const int32_t m = group.members[k];
        const CharacterMoveResult& r = args.records[m].move;
        // Members keep their own position and yaw but take the leader's velocity, not the chasing
        // velocity they were moved with. They are not moved again after the leader's correction.
        args.end[m] = MotionSolveState{Vec4_WithW(r.position, 1.0f), leader.move.velocity, r.yaw};
    }
}

void MotionSolve_MoveGroupJob(tb::Scheduler::JobParams* p, uint64_t, uint64_t) {
    // The argument block is shared by pointer and must outlive the jobs; value carries the group
    // index.
    MotionSolve_MoveGroup(*static_cast<const MotionMoveArgs*>(p->context), int32_t(p->value));
}

void MotionSolve_MoveSingleJob(tb::Scheduler::JobParams* p, uint64_t, uint64_t) {
    MotionSolve_MoveSingle(*static_cast<const MotionMoveArgs*>(p->context), int32_t(p->value));
}

// ---- Clearance probe ------------------------------------------------------------------------

namespace {

struct ProbeArgs {
    const CreatureMotionTuning* tuning;
    float dt;
};
// Published before the jobs are added; read only by them.
ProbeArgs g_probeArgs{};

Vec4 FromHit(const float v[4], float w) {
    return Vec4_Set(v[0], v[1], v[2], w);
}

} // namespace

int ClearanceProbe_RejectBackFace(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                                  const collision::QueryFilter*) {
    const auto* d = static_cast<const Vec4*>(filter->userData);
    if (d == nullptr) return 0;
    // Returns 1 for a surface whose normal points along the motion or is square to it, and 0 for
    // one facing the probe.
    return CrowdDot(FromHit(hit->normal, 0.0f), *d) >= 0.0f ? 1 : 0;
}

// Casts a sphere along the probe vector and, after a first hit, casts once more with the remaining
// motion, either over a low step or along the surface.
float MotionSolve_ClearanceProbe(const MotionSolveRecord& s, const CreatureMotionTuning* tuning) {
    const float length = CrowdLength(s.probeVector);
    if (length == 0.0f) return 0.0f;
    ControllerSettings settings;
    ControllerSettings_Init(&settings, s.query, tuning != nullptr ? Vec4_GetZ(tuning->a) : 0.0f);
    const float r = settings.sphereRadius;
    Vec4 d = Vec4_WithW(s.probeVector, 0.0f);
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = ~0u;
    filter.CollidesWith = ~0u;
    filter.ExcludeGameObject = const_cast<goGameObject*>(s.query.object);
    filter.excludeDescendants = 1;
    filter.hitCallback = &ClearanceProbe_RejectBackFace;
    // Points at the local d, which changes after the first hit, so the callback judges the second
    // cast by its new direction.
    filter.userData = &d;
    // The sphere starts 0.1 clear of the ground so that the floor under the creature is not hit at
    // once.
    Vec4 start = Vec4_Add(s.position, Vec4_Set(0, r + 0.1f, 0, 0));
    const Vec4 start0 = start;
    Vec4 final = start;
    for (int32_t k = 0; k < 2; ++k) {
        const Vec4 end = Vec4_Add(start, d);
        const float a[4] = {Vec4_GetX(start), Vec4_GetY(start), Vec4_GetZ(start), 1.0f};
        const float b[4] = {Vec4_GetX(end), Vec4_GetY(end), Vec4_GetZ(end), 1.0f};
        const float radius[4] = {r, 0, 0, 0};
        collision::QueryHit hit;
        hit.Clear();
        // With no layers to hit the way counts as free and nothing is cast.
        if (s.query.layerMask == 0 || collision::CastFilteredSimple(a, b, radius, &filter, &hit) == 0) {
            final = end;
            break;
        }
        const float t = std::clamp(hit.fraction, 0.0f, 1.0f);
        const Vec4 contact = Vec4_Add(Vec4_Scale(end, t), Vec4_Scale(start, 1.0f - t));
        final = contact;
        // The second hit is final; there is no third cast.
        if (k == 1) break;
        const Vec4 h = FromHit(hit.position, 1.0f);
        Vec4 n = FromHit(hit.normal, 0.0f);
        d = Vec4_Sub(end, contact);
        // Height of the hit above the sphere's lowest point. With r = 0.4, a contact centre at 0.5
        // and a hit at 0.3, the bottom is at 0.1 and e is 0.2.
        const float e = Vec4_GetY(h) - (Vec4_GetY(contact) - r);
        const bool step = e >= settings.smallStep && e < settings.stepHeight;
        // Too high to step over and 45 degrees or steeper: the normal is flattened so that the
        // slide cannot climb the wall. Heading into it more directly than wallStickCos allows ends
        // the probe at the contact.
        if (e >= settings.stepHeight && std::fabs(Vec4_GetY(n)) <= 0.70710677f) {
            const Vec4 nh = CrowdFlat(n);
            const float nl = CrowdLength(nh), dl = CrowdLength(d);
            if (nl > 0.0f && dl > 0.0f) {
                n = Vec4_Scale(nh, 1.0f / nl);
                if (-CrowdDot(Vec4_Scale(d, 1.0f / dl), n) > settings.wallStickCos) break; // the wall stops it
            }
        }
        if (step) {
            // Raised by the step's height with the remaining motion unchanged, so the second cast
            // passes over the edge.
            start = Vec4_Add(contact, Vec4_Set(0, e, 0, 0));
        } else {
            // Moved 0.05 off the surface so that the second cast does not begin in contact, then
            // the part of the motion along the normal is removed.
            start = Vec4_Add(contact, Vec4_Scale(n, 0.05f));
            d = Vec4_Sub(d, Vec4_Scale(n, CrowdDot(n, d)));
        }
    }
    // Progress is measured along the original direction, so a sideways slide counts only for its
    // forward part.
    return CrowdDot(Vec4_Sub(final, start0), Vec4_Scale(s.probeVector, 1.0f / length));
}

void MotionSolve_ClearanceProbeJob(tb::Scheduler::JobParams* p, uint64_t, uint64_t) {
    auto* s = static_cast<MotionSolveRecord*>(p->data);
    s->probeResult = MotionSolve_ClearanceProbe(*s, g_probeArgs.tuning);
}

void MotionSolve_LaunchClearanceProbes(MotionSolveRecord* records, int32_t count, float dt,
                                       const CreatureMotionTuning* tuning, tb::Scheduler::JobGroup* group) {
    // Shared by all the jobs added below: another launch before they finish would change their
    // input, and the tuning block must stay alive until then.
    g_probeArgs = ProbeArgs{tuning, dt};
    uint64_t entry = 0;
    JobEntry_Make(&entry, &MotionSolve_ClearanceProbeJob, 30);
    for (int32_t i = 0; i < count; ++i)
        if (records[i].probeRequest != 0) group->AddJobsStrided(&entry, 1, &records[i], 0, 0, 0, nullptr, 0);
}

// ---- Hive-fight plane -----------------------------------------------------------------------

namespace {
uint8_t g_hiveEnabled = 0;
float g_hiveDistance = 0.0f;
} // namespace

void HiveFight_SetEnabled(uint8_t enabled) {
    g_hiveEnabled = enabled;
}
bool HiveFight_SetDistance(float distance) {
    if (!std::isfinite(distance) || distance < 0.0f) {
        tb::DebugPrintf("EnableHiveFight: distance %g refused (finite and at least 0)\n", double(distance));
        return false;
    }
    g_hiveDistance = distance;
    return true;
}
bool EnableHiveFight(bool enabled, float distance) {
    if (!enabled) {
        g_hiveEnabled = 0; // the distance stays as it was
        return true;
    }
    // The distance is checked before the switch is set, so a refused value leaves both as they
    // were.
    if (!HiveFight_SetDistance(distance)) return false;
    g_hiveEnabled = 1;
    return true;
}
bool HiveFight_IsEnabled() {
    return g_hiveEnabled != 0;
}
float HiveFight_Distance() {
    return g_hiveDistance;
}

float PushOutOfPlane(Vec4 point, Vec4 normal, float radius, Vec4* position, Vec4* velocity) {
    // The normal must have unit length for m to be a distance. With radius 0.5, a centre 0.2 in
    // front of the plane gives 0.3, and one 1 behind it gives 1.5.
    const float m = std::max(0.0f, radius - CrowdDot(Vec4_Sub(*position, point), normal));
    if (m <= 0.0f) return 0.0f;
    *position = Vec4_WithW(Vec4_Add(*position, Vec4_Scale(normal, m)), 1.0f);
    const float t = -CrowdDot(*velocity, normal);
    // Only motion into the plane is cancelled; sliding along it or moving away from it is kept.
    if (t > 0.0f) *velocity = Vec4_Add(*velocity, Vec4_Scale(normal, t));
    return m;
}

void MotionSolve_ApplyHiveFightPlane(CreatureMotionRecord* const* simulated, int32_t count, MotionSolveRecord* records,
                                     const goSoldier* player) {
    if (g_hiveEnabled == 0 || player == nullptr) return;
    Vec4 f, b;
    player->GetFacing(&f);
    player->GetWorldPosition(&b);
    f = Vec4_WithW(f, 0.0f);
    // The plane lies behind the player and faces the way the player faces. With the player at the
    // origin facing +Z and a distance of 5, a hostile creature of radius 0.5 at z = -6 is moved to
    // z = -4.5.
    const Vec4 point = Vec4_Sub(b, Vec4_Scale(f, g_hiveDistance));
    const uint8_t side = MotionSolve_Faction(player);
    for (int32_t i = 0; i < count; ++i) {
        const goSoldier* c = simulated[i]->owner;
        // The player, the dead and the dying are left where they are, and the next test spares
        // creatures that are not hostile to the player's side.
        if (c == nullptr || c == player || c->IsDeadOrDying()) continue;
        if (!Faction_IsHostile(MotionSolve_Faction(c), side)) continue;
        MotionSolveRecord& s = records[i];
        PushOutOfPlane(point, f, s.query.creatureRadius, &s.position, &s.velocity);
    }
}
