// Creatures among creatures in the motion solve: the relations of a frame (partners, engagement,
// no-slide rows, partner alignment, the yank's pull limit), attachment groups and their moves, the
// earliest contact of all pairs, the pair response (who gives way, separation within the free
// room behind each, the closing speed removed), the clearance probe jobs and the hive-fight
// plane. All on the solve's thread except the probe, group and push-limit jobs.
//
//   CreaturePairHit hit;
//   MotionSolve_FindEarliestContact(count, records, states, tau, &hit);
//   if (hit.flags & kPairFound) ... hit.time, hit.a, hit.b
#pragma once

#include "gameplay/movement/motion_solve.h"

#include <cmath>
#include <cstdint>

#include "core/threads/job.h"

class goSoldier;
namespace tb::Scheduler {
class JobGroup;
}

inline Vec4 CrowdFlat(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}
inline float CrowdDot(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
inline float CrowdLength(Vec4 v) {
    return std::sqrt(CrowdDot(v, v));
}

/// The earliest contact of a pair: time as a fraction of the step (2: none).
struct CreaturePairHit {
    float time = 2.0f;
    uint16_t a = 0, b = 0; // a < b in list order
    float radiusA = 0.0f, radiusB = 0.0f;
    uint8_t spare[2] = {};
    uint8_t flags = 0; // kPair…
};
constexpr uint8_t kPairAEngaged = 0x01, kPairBEngaged = 0x02, kPairFound = 0x04;

/// Dominance of a pair (a, b).
constexpr int32_t kContactADominates = 0, kContactBDominates = 1, kContactEqual = 2, kContactEngaged = 3;

/// The crowd's settings of the motion tuning block.
struct MotionCrowdTuning {
    float equalShare = 0.5f;      // equal priorities
    float separationShare = 0.5f; // modes 2 and 3
    float evadeSlide = 0.5f;
    float splitShare = 0.7f;
    bool splitEnabled = true;
    bool subStepping = false;
    bool noSlideRemoval = true;
    bool partnerAlignment = true;
    bool dyingTargetLink = true;
};
MotionCrowdTuning MotionCrowdTuning_From(const CreatureMotionTuning* tuning);

/// What the relations ask of the creatures' move systems and neighbours not built yet (a seam
/// row, app/seams.cpp): each null answers "none".
struct MotionCrowdHooks {
    /// goSoldier::GetMoveContactTarget: the creature the active moves hit or aim at; contact 1
    /// while a move is in a contact window.
    const goSoldier* (*moveContactTarget)(const goSoldier* creature, uint8_t* contact);
    /// The creature's kill target (a typed creature handle resolved).
    const goSoldier* (*killTarget)(const goSoldier* creature);
    /// goSoldier::GetSyncPartner while the move system runs a synchronised move (flag 0x10).
    const goSoldier* (*syncPartner)(const goSoldier* creature);
    /// The sweep of a sphere (radius) along a..b against the segment c..d: the first parameter in
    /// [0, 1] along a..b at which it touches; above 1 when it never does.
    float (*sweepSegmentAgainstSegment)(Vec4 a, Vec4 b, Vec4 c, Vec4 d, float radius);
};
void MotionCrowdHooks_Install(const MotionCrowdHooks* hooks);
const MotionCrowdHooks& MotionCrowdHooks_Installed();

// ---- Relations ------------------------------------------------------------------------------

/// The faction a creature fights for: its controller's team, its synchronised partner's team
/// while it is in a synchronised move.
uint8_t MotionSolve_Faction(const goSoldier* creature);
/// The creature's controller handle (goSoldier::GetControllerHandle; 0 none) and the
/// case-insensitive hash of its object's name (0 none).
uint64_t MotionSolve_ControllerHandle(const goSoldier* creature);
uint64_t MotionSolve_NameHash(const goSoldier* creature);
/// Passes 2-4 over the built solve records: partners and engagement, no-slide rows, the pull
/// limit of a yanked creature against creature 0 of the list.
void MotionSolve_BuildRelations(MotionFrameBatch* batch, const MotionFrameBlock* blocks,
                                const MotionCrowdTuning& tuning);
/// Channel k still blending upward.
bool PartnerWindow_IsOpen(const ShapeChannelSet& channels, int32_t channel);
void MotionSolve_AlignToPartner(MotionSolveRecord* s, const MotionSolveRecord& partner,
                                const CreatureMotionRecord& record, const CreatureMotionRecord& partnerRecord,
                                const ShapeChannelSet& partnerChannels, float dt);
/// Pass 4 for creature i against creature 0: the velocity change of a yanked creature closing in.
void MotionSolve_LimitPull(MotionSolveRecord* records, int32_t i, uint64_t primaryMove, float progress, float dt);

// ---- Groups ---------------------------------------------------------------------------------

/// (x cos θ + z sin θ, y, −x sin θ + z cos θ).
Vec4 MotionGroup_TurnOffset(Vec4 offset, float yaw);
/// Groups of creatures attached to a simulated parent: two passes (membership first). A
/// creature whose parent is itself a member, or a ninth member, is solved alone.
int32_t MotionSolve_BuildGroups(MotionSolveRecord* records, int32_t count, MotionGroup* groups);

/// What one move job of a pass reads and writes.
struct MotionMoveArgs {
    MotionSolveRecord* records = nullptr;
    const MotionGroup* groups = nullptr;
    const MotionSolveState* start = nullptr;
    MotionSolveState* end = nullptr;
    const CreatureMotionTuning* tuning = nullptr;
    float tau = 0.0f;
    uint8_t* moved = nullptr; // debug: jobs that moved each index in the pass
};
/// The sweep move of one creature from a state.
void MotionSolve_MoveCreature(const MotionMoveArgs& args, int32_t index, const MotionSolveState& from,
                              bool follow, bool stickToGround, CharacterMoveResult* out);
void MotionSolve_MoveSingle(const MotionMoveArgs& args, int32_t index);
void MotionSolve_MoveGroup(const MotionMoveArgs& args, int32_t group);
void MotionSolve_MoveGroupJob(tb::Scheduler::JobParams* params, uint64_t, uint64_t);
void MotionSolve_MoveSingleJob(tb::Scheduler::JobParams* params, uint64_t, uint64_t);

// ---- Contact search -------------------------------------------------------------------------

/// The creature's vertical extent: 2 × environment radius, stretched to 7 (centred) for a
/// creature not sticking to ground.
void ExtendVerticalRange(uint8_t solveFlags, Vec4* start, Vec4* end, float* height);
bool VerticalRangesOverlap(Vec4 pf, Vec4 qf, float hf, Vec4 pi, Vec4 qi, float hi);
/// Relative motion d against separation s: the two close in by more than about 95 degrees.
bool IsApproaching(Vec4 separation, Vec4 motion);
bool IsBigVersusPlayer(const MotionSolveRecord& a, const MotionSolveRecord& b);
/// The sphere of `radius` along c0..c1 against the capsule (its radius added): first t or 2.
float SweepCapsuleSegment(Vec4 c0, Vec4 c1, const BodyCapsule& capsule, float radius);
void MotionSolve_SweepAgainstBodyCapsules(float* time, Vec4 playerStart, Vec4 playerEnd, float playerRadius,
                                          const MotionSolveRecord& player, const MotionSolveRecord& big,
                                          Vec4 bigStart, Vec4 bigEnd, float bigYaw, float step,
                                          float* bigRadius);
void MotionSolve_FindEarliestContact(int32_t count, const MotionSolveRecord* records, const MotionSolveState* states,
                                     float step, CreaturePairHit* out);

// ---- Pair response --------------------------------------------------------------------------

/// The frame's pair solve: records, states, groups and where refusals were said.
struct MotionCrowd {
    MotionSolveRecord* records = nullptr;
    MotionSolveState* states = nullptr;
    const MotionGroup* groups = nullptr;
    int32_t count = 0;
    MotionCrowdTuning tuning;
    tb::Scheduler::JobGroup* jobs = nullptr; // the push-limit sweep job's group (null: inline)
    bool touchRefusalSaid = false;
    bool resolutionLimitSaid = false;
};

int32_t EffectivePriority(const MotionCrowd& crowd, int32_t index);
int32_t ContactMode(const MotionCrowd& crowd, const CreaturePairHit& pair);
/// The entry for `other` updated, or appended while fewer than ten are stored; false when refused.
bool AddCreatureTouch(MotionSolveRecord* s, int32_t other, Vec4 vector, float radius);
float MotionSolve_PushShare(const MotionSolveRecord& a, const MotionSolveRecord& b, int32_t mode,
                            const MotionCrowdTuning& tuning);
void SplitNormalSpeeds(float alpha, float beta, float* outAlpha, float* outBeta);
Vec4 ProjectTangential(Vec4 v, Vec4 n);
void MotionSolve_PairVelocityResponse(const MotionCrowd& crowd, const CreaturePairHit& pair, int32_t mode, Vec4 n,
                                      Vec4* va, Vec4* vb);
float MaxFreeDistanceToContacts(Vec4 centre, float radius, Vec4 direction, float time,
                                const SolveWorldContactList& contacts);
float MotionSolve_SweepPushLimit(Vec4 position, float radius, Vec4 direction, float overlap,
                                 const MotionSolveRecord& s);
void MotionSolve_PushLimits(const MotionCrowd& crowd, float overlap, float T, int32_t a, int32_t b, Vec4 pa, Vec4 pb,
                            Vec4 n, float* limitA, float* limitB);
/// Out positions of a pair pushed apart; true to abort (a held creature past its share).
bool MotionSolve_SeparatePair(const MotionCrowd& crowd, const CreaturePairHit& pair, Vec4 pa, Vec4 pb, float dist,
                              Vec4 n, int32_t mode, float T, MotionSolveState* outA, MotionSolveState* outB);
void MotionSolve_ResolvePairAt(const MotionCrowd& crowd, const CreaturePairHit& pair, float T, float offset,
                               int32_t mode, bool immediate, MotionSolveState* outA, MotionSolveState* outB,
                               bool* abort);
void MotionSolve_ResolvePair(const MotionCrowd& crowd, const CreaturePairHit& pair, float T, float offset,
                             bool immediate, MotionSolveState* outA, MotionSolveState* outB);
/// Up to ten resolutions of contacts at the current positions; the earliest future contact.
CreaturePairHit MotionSolve_ResolveOverlaps(MotionCrowd* crowd, float step, float passStart);
void KeepMomentum(Vec4 before, Vec4* after, float T);
/// The member's leader shifted by the member's displacement.
void MotionGroup_ShiftLeader(MotionCrowd* crowd, int32_t member, Vec4 displacement);

// ---- Clearance probe and hive-fight plane ---------------------------------------------------

int ClearanceProbe_RejectBackFace(const collision::QueryFilter* filter, collision::QueryHit* hit, int zero,
                                  const collision::QueryFilter* same);
/// The clear distance along the probe vector from the record's frame position.
float MotionSolve_ClearanceProbe(const MotionSolveRecord& s, const CreatureMotionTuning* tuning);
void MotionSolve_ClearanceProbeJob(tb::Scheduler::JobParams* params, uint64_t, uint64_t);
/// Publishes the argument pair and adds one job per asking record (the caller's group kicks them).
void MotionSolve_LaunchClearanceProbes(MotionSolveRecord* records, int32_t count, float dt,
                                       const CreatureMotionTuning* tuning, tb::Scheduler::JobGroup* group);

void HiveFight_SetEnabled(uint8_t enabled);
/// False (and nothing set) for a distance that is not finite or below 0.
bool HiveFight_SetDistance(float distance);
/// As the script function gives them: on with a checked distance (refused: nothing changes);
/// off keeps the distance.
bool EnableHiveFight(bool enabled, float distance);
bool HiveFight_IsEnabled();
float HiveFight_Distance();
/// The penetration m = max(0, radius − (position − point)·normal); the position pushed out by m
/// and the backward part of the velocity removed.
float PushOutOfPlane(Vec4 point, Vec4 normal, float radius, Vec4* position, Vec4* velocity);
/// The player's creature (null: none) and its facing give the plane.
void MotionSolve_ApplyHiveFightPlane(CreatureMotionRecord* const* simulated, int32_t count,
                                     MotionSolveRecord* records, const goSoldier* player);
