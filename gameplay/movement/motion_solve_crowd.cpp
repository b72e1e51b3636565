/*
 * Finds the earliest contact between creatures in a step and answers it by moving the two apart
 * and changing their velocities. The overlap loop drives the rest: it searches all pairs, records
 * the touch on both records, and resolves pairs already in contact until none is left, the next
 * contact lies later in the step, or its round limit is reached. Resolving a pair first picks who
 * dominates, then separates the positions within what the world allows, then removes the closing
 * speed. Working positions live in the crowd's states, while the records hold the queries, flags
 * and touches. The installed hooks are shared by the whole process and supply the segment sweep
 * for body capsules.
 */
#include "gameplay/movement/motion_solve_crowd.h"

#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "engine/physics/collision_casts.h"
#include "gameobjects/creatures/soldier/creature_queries.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kVerticalExtent = 7.0f;
// At time zero a pair must overlap by at least this depth, or be closing, to count as a contact.
constexpr float kOverlapAccept = 0.01f;
constexpr float kApproachCos = -0.08715f; // more than about 95 degrees apart
constexpr int32_t kMaxResolutions = 10;

MotionCrowdHooks g_hooks{};

Vec4 Lowered(Vec4 p, float by) {
    return Vec4_Set(Vec4_GetX(p), Vec4_GetY(p) - by, Vec4_GetZ(p), Vec4_GetW(p));
}
bool Collides(const MotionSolveRecord& s) {
    return (s.query.flags & kMotionQueryCreatures) != 0;
}
// True for a group's followers only; the leader carries both flags and fails the comparison.
bool IsMember(const MotionSolveRecord& s) {
    return (s.solveFlags & (kSolveInGroup | kSolveLeader)) == kSolveInGroup;
}

} // namespace

// The table is copied, so the caller's struct need not outlive the call. Null puts back an empty
// table.
void MotionCrowdHooks_Install(const MotionCrowdHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : MotionCrowdHooks{};
}
const MotionCrowdHooks& MotionCrowdHooks_Installed() {
    return g_hooks;
}

MotionCrowdTuning MotionCrowdTuning_From(const CreatureMotionTuning* t) {
    MotionCrowdTuning c;
    // Without tuning data the struct's own default values are used.
    if (t == nullptr) return c;
    c.subStepping = t->switches[0] != 0;
    c.noSlideRemoval = t->switches[2] != 0;
    c.equalShare = t->weightA;
    c.separationShare = t->weightB;
    c.evadeSlide = Vec4_GetW(t->c);
    c.splitShare = t->blend;
    c.splitEnabled = t->lateSwitches[0] != 0;
    c.partnerAlignment = t->lateSwitches[1] != 0;
    c.dyingTargetLink = t->lateSwitches[2] != 0;
    return c;
}

// ---- Contact search -------------------------------------------------------------------------

void ExtendVerticalRange(uint8_t solveFlags, Vec4* start, Vec4* end, float* height) {
    // A creature that sticks, or is already tall enough, keeps its range. Otherwise the range
    // grows equally at both ends: a height of 2 gives by = 2.5, so y..y+2 becomes y-2.5..y+4.5 and
    // its middle stays put.
    if ((solveFlags & kSolveSticks) != 0 || *height >= kVerticalExtent) return;
    const float by = (kVerticalExtent - *height) * 0.5f;
    *start = Lowered(*start, by);
    *end = Lowered(*end, by);
    *height = kVerticalExtent;
}

bool VerticalRangesOverlap(Vec4 pf, Vec4 qf, float hf, Vec4 pi, Vec4 qi, float hi) {
    // The positions are the bottoms of the ranges, so height is added only to the upper ends. Each
    // range covers the whole move from start to end, and ranges that just touch count as
    // overlapping.
    const float fLow = std::min(Vec4_GetY(pf), Vec4_GetY(qf)), fHigh = std::max(Vec4_GetY(pf), Vec4_GetY(qf));
    const float iLow = std::min(Vec4_GetY(pi), Vec4_GetY(qi)), iHigh = std::max(Vec4_GetY(pi), Vec4_GetY(qi));
    return !(fLow > iHigh + hi || fHigh + hf < iLow);
}

bool IsApproaching(Vec4 s, Vec4 d) {
    // `s` points from the first creature to the second and `d` is the second's motion relative to
    // the first, so a negative cosine means they are closing. Almost no relative motion, or
    // coincident centres, gives no usable angle and answers false.
    const float d2 = CrowdDot(d, d), s2 = CrowdDot(s, s);
    if (d2 < 1e-6f || s2 <= 0.0f) return false;
    return CrowdDot(d, s) / std::sqrt(d2 * s2) < kApproachCos;
}

bool IsBigVersusPlayer(const MotionSolveRecord& a, const MotionSolveRecord& b) {
    // The flags of both records are pooled, so the order of the arguments does not matter.
    const bool big = ((a.solveFlags | b.solveFlags) & kSolveBig) != 0;
    const bool player = ((a.solveFlags | b.solveFlags) & kSolvePlayer) != 0;
    return big && player;
}

float SweepCapsuleSegment(Vec4 c0, Vec4 c1, const BodyCapsule& capsule, float radius) {
    // 2 lies outside the 0..1 range of a sweep fraction and so reads as no hit; without a hook, no
    // body capsule is ever touched.
    if (g_hooks.sweepSegmentAgainstSegment == nullptr) return 2.0f;
    const Vec4 half = Vec4_Scale(capsule.axis, capsule.halfLength);
    // The capsule becomes its core segment, with both radii summed into one. The swept segment
    // must already be in the same frame as the capsule.
    return g_hooks.sweepSegmentAgainstSegment(c0, c1, Vec4_Sub(capsule.centre, half), Vec4_Add(capsule.centre, half),
                                              capsule.radius + radius);
}

// Sweeps the player against each capsule of the big creature, posed at the end of its step. A hit
// is reported as time 0 together with a replacement radius for the big creature; on a miss the
// time stays -1 and the radius is left alone.
void MotionSolve_SweepAgainstBodyCapsules(float* time, Vec4 p, Vec4 q, float rp, const MotionSolveRecord& player,
                                          const MotionSolveRecord& big, Vec4 b0, Vec4 b1, float yaw, float step,
                                          float* bigRadius) {
    *time = -1.0f;
    Vec4 u = CrowdFlat(Vec4_Sub(b1, p));
    const float ul = CrowdLength(u);
    if (ul > 0.0f) u = Vec4_Scale(u, 1.0f / ul);
    const float e = player.query.environmentRadius;
    const Vec4 lift = Vec4_Set(0, e, 0, 0);
    // The sweep starts 4 units behind the player, on the side away from the big creature, so a
    // player already inside a capsule still enters it from outside along the segment.
    const Vec4 c0 = Vec4_Sub(Vec4_Add(p, lift), Vec4_Scale(u, 4.0f));
    const Vec4 c1 = Vec4_Add(q, lift);
    const float rho = rp + big.capsuleMargin;
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    // The player's segment in the big creature's frame (rotation about up, then b1).
    auto toLocal = [&](Vec4 w) {
        // Moving the one segment into the creature's frame lets the stored capsules be swept as
        // they are, instead of turning each of them into the world.
        const Vec4 d = Vec4_Sub(w, b1);
        return Vec4_Set(Vec4_GetX(d) * cy - Vec4_GetZ(d) * sy, Vec4_GetY(d), Vec4_GetX(d) * sy + Vec4_GetZ(d) * cy,
                        1.0f);
    };
    const Vec4 l0 = toLocal(c0), l1 = toLocal(c1);
    const Vec4 mid = Vec4_Scale(Vec4_Add(c0, c1), 0.5f);
    const float run = CrowdLength(Vec4_Sub(c1, c0));
    float best = 2.0f;
    for (int32_t k = 0; k < big.capsuleCount && big.capsules != nullptr; ++k) {
        const BodyCapsule& cap = big.capsules[k];
        const Vec4 centre = Vec4_Add(MotionGroup_TurnOffset(cap.centre, yaw), b1);
        // Bounding-sphere reject: half the segment plus all the radii and the capsule's half
        // length. A centre farther than this from the segment's middle cannot be hit, so the sweep
        // call is saved.
        const float reach = run * 0.5f + rho + cap.halfLength + cap.radius;
        const Vec4 gap = Vec4_Sub(centre, mid);
        if (CrowdDot(gap, gap) > reach * reach) continue;
        best = std::min(best, SweepCapsuleSegment(l0, l1, cap, rho));
    }
    if (best > 1.0f || run <= 0.0f) return;
    // Takes the 4 unit lead back out of the sweep fraction. With run = 5 and best = 0.9 the hit
    // lies 4.5 along, and j = 0.9 - 0.8 = 0.1. A hit within the lead clamps to 0, the player's
    // start.
    const float j = std::max(best - 4.0f / run, 0.0f);
    const Vec4 h = Vec4_Add(p, Vec4_Scale(Vec4_Sub(q, p), j));
    const Vec4 f = Vec4_Add(c0, Vec4_Scale(Vec4_Sub(c1, c0), best));
    const Vec4 n = CrowdFlat(Vec4_Sub(f, h));
    const float nl = CrowdLength(n);
    // The contact point moves from the player's place at j towards the hit, by at most `step`, and
    // stops at the hit if that is nearer.
    const Vec4 c = nl > 0.0f ? Vec4_Add(h, Vec4_Scale(n, std::min(step, nl) / nl)) : f;
    // The big creature is taken at the same fraction j. Its radius then becomes the flat distance
    // between the two less the player's radius, so that the two radii add up to exactly that
    // distance.
    const Vec4 bj = Vec4_Add(b0, Vec4_Scale(Vec4_Sub(b1, b0), j));
    *bigRadius = CrowdLength(CrowdFlat(Vec4_Sub(c, bj))) - rp;
    *time = 0.0f;
}

namespace {

// One creature of the search, gathered once per call (on the stack: the search allocates nothing).
struct ContactCreature {
    // These are the positions after ExtendVerticalRange, so they may sit lower than the states'
    // positions. If `collides` is 0 the other fields are never filled and must not be read.
    Vec4 p, q;
    float px, pz, qx, qz, low, high; // the plane positions and the vertical extent's ends
    float height, creatureRadius, attackRadius;
    int16_t group;
    uint8_t solveFlags, collides, engaged;
};

// Lets the pair loop skip the engagement rows of creatures that are engaged with nobody.
bool EngagedAny(const MotionSolveRecord& s, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        if (s.engagement[k] != 0) return true;
    return false;
}

} // namespace

void MotionSolve_FindEarliestContact(int32_t count, const MotionSolveRecord* records, const MotionSolveState* states,
                                     float step, CreaturePairHit* out) {
    *out = CreaturePairHit{};
    // Clamped first, because the stack array below has room for kCreatureMotionRecords entries.
    count = std::min(count, kCreatureMotionRecords);
    ContactCreature c[kCreatureMotionRecords];
    for (int32_t k = 0; k < count; ++k) {
        const MotionSolveRecord& s = records[k];
        ContactCreature& e = c[k];
        e.collides = Collides(s) ? 1 : 0;
        if (e.collides == 0) continue;
        e.p = states[k].position;
        e.q = Vec4_Add(e.p, Vec4_Scale(states[k].velocity, step));
        e.height = 2.0f * s.query.environmentRadius;
        ExtendVerticalRange(s.solveFlags, &e.p, &e.q, &e.height);
        e.px = Vec4_GetX(e.p);
        e.pz = Vec4_GetZ(e.p);
        e.qx = Vec4_GetX(e.q);
        e.qz = Vec4_GetZ(e.q);
        e.low = std::min(Vec4_GetY(e.p), Vec4_GetY(e.q));
        e.high = std::max(Vec4_GetY(e.p), Vec4_GetY(e.q));
        e.creatureRadius = s.query.creatureRadius;
        e.attackRadius = s.query.attackRadius;
        e.group = s.groupIndex;
        e.solveFlags = s.solveFlags;
        e.engaged = EngagedAny(s, count) ? 1 : 0;
    }
    // Starts above any valid time, so the first accepted pair always replaces it.
    float best = 2.0f;
    for (int32_t f = 0; f + 1 < count; ++f) {
        const ContactCreature& cf = c[f];
        if (cf.collides == 0) continue;
        const MotionSolveRecord& sf = records[f];
        const float hf = cf.height;
        for (int32_t i = f + 1; i < count; ++i) {
            const ContactCreature& ci = c[i];
            if (ci.collides == 0) continue;
            // Creatures of one group do not block each other.
            if ((cf.solveFlags & kSolveInGroup) != 0 && cf.group == ci.group) continue;
            // The vertical reject first (VerticalRangesOverlap on the gathered ends).
            if (cf.low > ci.high + ci.height || cf.high + hf < ci.low) continue;
            // Engagement is directional: f may be engaged with i while i is not engaged with f.
            // The engaged side uses its attack radius in place of its creature radius.
            const bool engagedF = cf.engaged != 0 && sf.engagement[i] != 0;
            const bool engagedI = ci.engaged != 0 && records[i].engagement[f] != 0;
            float rf = engagedF ? cf.attackRadius : cf.creatureRadius;
            float ri = engagedI ? ci.attackRadius : ci.creatureRadius;
            if (engagedF && engagedI) {
                // The larger cross sum of attack and creature radii.
                rf = cf.attackRadius;
                ri = ci.creatureRadius;
                // Only one attack radius is used when both are engaged. With attack 1.0 and
                // creature 0.5 for f, and 2.0 and 0.6 for i, the sums are 1.6 and 2.5, so rf = 0.5
                // and ri = 2.0. On a tie f keeps its attack radius.
                if (ci.attackRadius + cf.creatureRadius > ci.creatureRadius + cf.attackRadius) {
                    rf = cf.creatureRadius;
                    ri = ci.attackRadius;
                }
            }
            const float sx = ci.px - cf.px, sz = ci.pz - cf.pz;
            // Displacement of i relative to f over the whole step, so the times found below are
            // fractions of the step and not seconds.
            const float dx = (ci.qx - cf.qx) - sx, dz = (ci.qz - cf.qz) - sz;
            const float s2 = sx * sx + sz * sz;
            float w = -1.0f;
            if (((cf.solveFlags | ci.solveFlags) & kSolveBig) != 0 && ((cf.solveFlags | ci.solveFlags) & kSolvePlayer) != 0) {
                const bool fPlayer = (cf.solveFlags & kSolvePlayer) != 0;
                const int32_t player = fPlayer ? f : i, big = fPlayer ? i : f;
                const ContactCreature& cp = c[player];
                const ContactCreature& cb = c[big];
                float bigRadius = fPlayer ? ri : rf;
                MotionSolve_SweepAgainstBodyCapsules(&w, cp.p, cp.q, fPlayer ? rf : ri, records[player], records[big],
                                                     cb.p, cb.q, states[big].yaw, step, &bigRadius);
                // The replaced radius goes back to whichever side is the big one, so the overlap
                // test and the reported pair both use it.
                if (w >= 0.0f) (fPlayer ? ri : rf) = bigRadius;
            } else {
                const float r = rf + ri;
                if (s2 <= r * r) {
                    w = 0.0f;
                } else {
                    const float d2 = dx * dx + dz * dz, ds = dx * sx + dz * sz;
                    // Solves |s + w*d| = r for w. With s = (5, 0), d = (-10, 0) and r = 2: d2 =
                    // 100, ds = -50, disc = 2500 - 2100 = 400, so w0 = (50 - 20) / 100 = 0.3,
                    // where the gap is 5 - 3 = 2.
                    const float disc = ds * ds - d2 * (s2 - r * r);
                    if (d2 != 0.0f && disc >= 0.0f) {
                        const float root = std::sqrt(disc);
                        const float w0 = (-ds - root) / d2, w1 = (-ds + root) / d2;
                        if (w0 >= 0.0f && w0 <= 1.0f) {
                            w = w0;
                        } else if (w1 >= 0.0f && w1 <= 1.0f) {
                            w = w1;
                        }
                    }
                }
            }
            // An equal time passes, so among pairs with the same time the last one searched wins.
            if (w < 0.0f || w > best) continue;
            const float r = rf + ri;
            const bool overlapping = (r - kOverlapAccept) * (r - kOverlapAccept) >= s2;
            // A pair at time 0 that neither overlaps by the accepted depth nor closes is dropped;
            // otherwise a pair just pushed apart to its radius could be found again each round.
            // With r = 2 and a distance of 1.995, only closing motion makes it a contact.
            if (!(w > 0.0f || overlapping || IsApproaching(Vec4_Set(sx, 0, sz, 0), Vec4_Set(dx, 0, dz, 0)))) continue;
            best = w;
            out->time = w;
            out->a = uint16_t(f);
            out->b = uint16_t(i);
            out->radiusA = rf;
            out->radiusB = ri;
            out->flags = uint8_t(kPairFound | (engagedF ? kPairAEngaged : 0) | (engagedI ? kPairBEngaged : 0));
        }
    }
}

// ---- Pair response --------------------------------------------------------------------------

int32_t EffectivePriority(const MotionCrowd& crowd, int32_t index) {
    const MotionSolveRecord& s = crowd.records[index];
    int32_t p = s.query.priority;
    // A follower counts with its leader's priority when that is higher, so a low-priority member
    // is not pushed out of an important group.
    if (IsMember(s) && crowd.groups != nullptr && s.groupIndex >= 0)
        p = std::max(p, crowd.records[crowd.groups[s.groupIndex].leader].query.priority);
    return p;
}

int32_t ContactMode(const MotionCrowd& crowd, const CreaturePairHit& pair) {
    const MotionSolveRecord& a = crowd.records[pair.a];
    const MotionSolveRecord& b = crowd.records[pair.b];
    const int32_t pa = EffectivePriority(crowd, pair.a), pb = EffectivePriority(crowd, pair.b);
    // The rules run from weakest to strongest and later ones overwrite earlier ones: priority,
    // then engagement, then size. With priorities 5 and 3, a dominates; if only a is engaged and b
    // does not push back, b dominates; if a alone is big, a dominates again.
    int32_t mode = pa > pb ? kContactADominates : (pa < pb ? kContactBDominates : kContactEqual);
    const bool aPush = (a.query.flags & kMotionQueryPushBack) != 0, bPush = (b.query.flags & kMotionQueryPushBack) != 0;
    const bool aEng = (pair.flags & kPairAEngaged) != 0, bEng = (pair.flags & kPairBEngaged) != 0;
    if (aEng && !bEng && !bPush) mode = kContactBDominates;
    if (bEng && !aEng && !aPush) mode = kContactADominates;
    if (aEng && bEng && !aPush && !bPush) mode = kContactEngaged;
    const bool aBig = (a.solveFlags & kSolveBig) != 0, bBig = (b.solveFlags & kSolveBig) != 0;
    // Two big creatures, or two that are not, keep the mode found so far.
    if (aBig != bBig) mode = aBig ? kContactADominates : kContactBDominates;
    return mode;
}

bool AddCreatureTouch(MotionSolveRecord* s, int32_t other, Vec4 vector, float radius) {
    // A pair can be found in several rounds, so a known partner is refreshed in place and keeps
    // its reference. False means a new partner met a full table and nothing was stored.
    for (int32_t k = 0; k < s->touchCount; ++k) {
        if (s->touchOther[k] != other) continue;
        s->touches[k].vector = vector;
        s->touches[k].radius = radius;
        return true;
    }
    if (s->touchCount >= kSolveCreatureTouches) return false;
    SolveCreatureTouch& t = s->touches[s->touchCount];
    t.vector = vector;
    t.reference = 0;
    t.radius = radius;
    s->touchOther[s->touchCount++] = other;
    return true;
}

// Returns the part of the correction that a takes; the caller gives b the remainder.
float MotionSolve_PushShare(const MotionSolveRecord& a, const MotionSolveRecord& b, int32_t mode,
                            const MotionCrowdTuning& t) {
    const float w = t.splitShare;
    if (t.splitEnabled) {
        // The dominant side stands still unless its own query allows a split. With w = 0.8, a
        // dominant a takes 0.2 if it has the flag and 0 if it does not.
        if (mode == kContactADominates) return (a.query.flags & kMotionQuerySplit) != 0 ? 1.0f - w : 0.0f;
        if (mode == kContactBDominates) return (b.query.flags & kMotionQuerySplit) != 0 ? w : 1.0f;
        return 0.5f;
    }
    const bool bigAndPlayer = ((a.solveFlags | b.solveFlags) & kSolveBig) != 0 &&
                              ((a.solveFlags | b.solveFlags) & kSolvePlayer) != 0;
    // A big creature and a player never share: the dominant one takes nothing and the other
    // everything.
    if (mode == kContactADominates) return bigAndPlayer ? 0.0f : 1.0f - w;
    if (mode == kContactBDominates) return bigAndPlayer ? 1.0f : w;
    return 0.5f;
}

void SplitNormalSpeeds(float alpha, float beta, float* outAlpha, float* outBeta) {
    *outAlpha = alpha;
    *outBeta = beta;
    // Both speeds are along the normal from a to b, and they come out equal, so the closing stops.
    // Speeds -1 and -4 give -1 and -1, 3 and 1 give 1 and 1, and 3 and -2 give 0 and 0.
    if (alpha <= 0.0f) {
        *outBeta = alpha;
    } else if (beta > 0.0f) {
        *outAlpha = beta;
    } else {
        *outAlpha = 0.0f;
        *outBeta = 0.0f;
    }
}

Vec4 ProjectTangential(Vec4 v, Vec4 n) {
    const Vec4 t = Vec4_Sub(v, Vec4_Scale(n, CrowdDot(v, n)));
    const float t2 = CrowdDot(t, t);
    // The result is a unit direction, not the tangential part of v. When hardly anything is left
    // across the normal it is returned unscaled, which avoids dividing by about zero.
    return t2 > 1e-30f ? Vec4_Scale(t, 1.0f / std::sqrt(t2)) : t;
}

void MotionSolve_PairVelocityResponse(const MotionCrowd& crowd, const CreaturePairHit& pair, int32_t mode, Vec4 n,
                                      Vec4* va, Vec4* vb) {
    const MotionSolveRecord& a = crowd.records[pair.a];
    const MotionSolveRecord& b = crowd.records[pair.b];
    const MotionCrowdTuning& t = crowd.tuning;
    const float c = CrowdDot(CrowdFlat(Vec4_Sub(*vb, *va)), n);
    // A pair already parting is left entirely alone, including the slide removal at the end.
    if (c >= 0.0f) return;
    const bool aEvade = (a.query.flags & kMotionQueryEvade) != 0, bEvade = (b.query.flags & kMotionQueryEvade) != 0;
    const float alpha = CrowdDot(*va, n), beta = CrowdDot(*vb, n);
    // Engaged creatures match speeds along the normal instead of sharing a push, unless either of
    // them evades.
    if (!aEvade && !bEvade && (pair.flags & (kPairAEngaged | kPairBEngaged)) != 0) {
        float na = alpha, nb = beta;
        if ((pair.flags & kPairAEngaged) != 0) {
            if ((b.query.flags & kMotionQueryPushBack) != 0 && mode == kContactBDominates) {
                // a gives way and takes over b's normal speed, while b keeps its own.
                na = beta;
            } else {
                SplitNormalSpeeds(alpha, beta, &na, &nb);
            }
        } else {
            // b engaged only: the same rule seen from b, on the negated normal speeds.
            if ((a.query.flags & kMotionQueryPushBack) != 0 && mode == kContactADominates) {
                nb = alpha;
            } else {
                float sb, sa;
                // Seen from b, the direction towards the other is -n, hence the swapped and
                // negated arguments. With alpha = -1 and beta = -3 the call gets 3 and 1, returns
                // 1 and 1, and both end at -1 along n.
                SplitNormalSpeeds(-beta, -alpha, &sb, &sa);
                nb = -sb;
                na = -sa;
            }
        }
        *va = Vec4_Add(*va, Vec4_Scale(n, na - alpha));
        *vb = Vec4_Add(*vb, Vec4_Scale(n, nb - beta));
    } else {
        float d = 0.5f;
        if (mode == kContactEqual) {
            d = t.equalShare;
        } else if (mode == kContactEngaged) {
            // Each side loses the closing speed it brought. With alpha = 3 and beta = -1, c = -4
            // and d = 0.75, so a loses 3, b gains 1 and both stop along the normal. A tiny c would
            // make the quotient unstable, so it falls back to half.
            d = std::fabs(c) > 0.001f ? std::clamp(alpha / -c, 0.0f, 1.0f) : 0.5f;
        } else {
            d = MotionSolve_PushShare(a, b, mode, t);
        }
        // db - da is exactly -c, so the closing speed is cancelled whatever d is. With d = 0.5 and
        // c = -4, a gets -2 and b gets +2 along n.
        const float da = d * c, db = (d - 1.0f) * c;
        Vec4 boostA = Vec4_Zero(), boostB = Vec4_Zero();
        if (aEvade || bEvade) {
            // A boost is given only where the correction works against the creature's own motion
            // along n. The speed lost there, scaled by evadeSlide, comes back sideways so that it
            // slips around the other. One evading creature is enough to enable this for both.
            if (da * CrowdDot(*va, n) < 0.0f)
                boostA = Vec4_Scale(ProjectTangential(*va, n), std::fabs(da) * t.evadeSlide);
            if (db * CrowdDot(*vb, n) < 0.0f)
                boostB = Vec4_Scale(ProjectTangential(*vb, n), std::fabs(db) * t.evadeSlide);
        }
        *va = Vec4_Add(Vec4_Add(*va, Vec4_Scale(n, da)), boostA);
        *vb = Vec4_Add(Vec4_Add(*vb, Vec4_Scale(n, db)), boostB);
    }
    if (t.noSlideRemoval) {
        // Keeps vertical speed and the part along n, and drops the sideways part. This relies on n
        // being horizontal, or the vertical speed would be counted twice.
        if ((pair.flags & kPairAEngaged) != 0 || a.noSlide[pair.b] != 0)
            *va = Vec4_Add(Vec4_Set(0, Vec4_GetY(*va), 0, 0), Vec4_Scale(n, CrowdDot(*va, n)));
        if ((pair.flags & kPairBEngaged) != 0 || b.noSlide[pair.a] != 0)
            *vb = Vec4_Add(Vec4_Set(0, Vec4_GetY(*vb), 0, 0), Vec4_Scale(n, CrowdDot(*vb, n)));
    }
}

float MaxFreeDistanceToContacts(Vec4 centre, float radius, Vec4 u, float time, const SolveWorldContactList& contacts) {
    // With no contact in the way the distance stays FLT_MAX, which means unlimited to the caller.
    float best = FLT_MAX;
    for (int32_t k = 0; k < contacts.count; ++k) {
        const SolveWorldContact& w = contacts.entries[k];
        // The contact's body carried on to the time at its point velocity.
        const Vec4 q = Vec4_Add(w.point, Vec4_Scale(w.velocity, time));
        const Vec4 kn = w.normal;
        const float facing = CrowdDot(kn, u);
        // Planes that the motion runs along or away from cannot limit it, and skipping them also
        // keeps the division below from nearing zero.
        if (facing >= -1e-4f) continue;
        // Clearance divided by approach rate: a centre 1.0 from the plane with radius 0.4 and
        // facing -0.5 can travel 0.6 / 0.5 = 1.2.
        const float d = (CrowdDot(Vec4_Sub(centre, q), kn) - radius) / -facing;
        if (d < 0.0f) return 0.0f;
        best = std::min(best, d);
    }
    return best;
}

float MotionSolve_SweepPushLimit(Vec4 p, float r, Vec4 u, float o, const MotionSolveRecord& s) {
    const Vec4 from = Vec4_Add(p, Vec4_Set(0, r, 0, 0));
    // The sweep runs r farther than the push, because its own radius is capped at 0.2 and the
    // body's front lies up to r ahead of the centre.
    const Vec4 to = Vec4_Add(from, Vec4_Scale(u, o + r));
    const float a[4] = {Vec4_GetX(from), Vec4_GetY(from), Vec4_GetZ(from), 1.0f};
    const float b[4] = {Vec4_GetX(to), Vec4_GetY(to), Vec4_GetZ(to), 1.0f};
    const float radius[4] = {std::min(r, 0.2f), 0, 0, 0};
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = ~0u;
    filter.CollidesWith = ~0u;
    // Without this exclusion the sweep, which starts inside the creature, could hit the creature's
    // own body.
    filter.ExcludeGameObject = const_cast<goGameObject*>(s.query.object);
    filter.excludeDescendants = 1;
    // A creature whose query has no layers is not limited by the world, so the full push is
    // allowed.
    if (s.query.layerMask == 0) return o;
    collision::QueryHit hit;
    hit.Clear();
    if (collision::CastFilteredSimple(a, b, radius, &filter, &hit) == 0) return o;
    const float t = std::clamp(hit.fraction, 0.0f, 1.0f);
    // Takes the extra r back off and keeps a gap of 0.01. With r = 0.5, o = 0.3 and a hit at 0.9,
    // the result is 0.72 - 0.5 - 0.01 = 0.21.
    return std::max(0.0f, t * (o + r) - r - 0.01f);
}

namespace {

// Input and result of one sweep. The struct lives on the stack of the function that starts the
// job, so that function must not return before the job is done.
struct PushLimitJob {
    Vec4 position, direction;
    float radius, overlap;
    const MotionSolveRecord* record;
    float result;
};

void RunPushLimit(tb::Scheduler::JobParams* p, uint64_t, uint64_t) {
    auto* job = static_cast<PushLimitJob*>(p->data);
    job->result = MotionSolve_SweepPushLimit(job->position, job->radius, job->direction, job->overlap, *job->record);
}

} // namespace

void MotionSolve_PushLimits(const MotionCrowd& crowd, float o, float T, int32_t ia, int32_t ib, Vec4 pa, Vec4 pb, Vec4 n,
                            float* la, float* lb) {
    const MotionSolveRecord& a = crowd.records[ia];
    const MotionSolveRecord& b = crowd.records[ib];
    const float ra = a.query.environmentRadius, rb = b.query.environmentRadius;
    // A small overlap later in the step can reuse the contacts the move has already gathered,
    // which saves both sweeps. With radii 0.6 and 0.4, an overlap of 0.25 exceeds half of 0.4 and
    // goes to the sweeps.
    if (T > 0.0f && o <= 0.5f * ra && o <= 0.5f * rb && !crowd.tuning.subStepping) {
        *la = MaxFreeDistanceToContacts(Vec4_Add(pa, Vec4_Set(0, ra, 0, 0)), ra, Vec4_Neg(n), T, a.move.contacts);
        *lb = MaxFreeDistanceToContacts(Vec4_Add(pb, Vec4_Set(0, rb, 0, 0)), rb, n, T, b.move.contacts);
        return;
    }
    PushLimitJob job{pa, Vec4_Neg(n), ra, o, &a, o};
    // Without a job group both sweeps run here one after the other, with the same results.
    if (crowd.jobs == nullptr) {
        *la = MotionSolve_SweepPushLimit(pa, ra, Vec4_Neg(n), o, a);
        *lb = MotionSolve_SweepPushLimit(pb, rb, n, o, b);
        return;
    }
    // The one wait of the solve that runs no other job: it holds the solve's thread briefly.
    tb::Scheduler::JobGroup& g = *crowd.jobs;
    g.Init(JobGroup_FrameMemory(), 30, 0, 1, false, "CreatureMotion");
    uint64_t entry = 0;
    JobEntry_Make(&entry, &RunPushLimit, 30);
    g.AddJobsStrided(&entry, 1, &job, int32_t(sizeof job), 0, 0, nullptr, 0);
    // Sweep a runs as the job while sweep b runs on this thread, so the wait covers only what is
    // left of a.
    g.Kick();
    *lb = MotionSolve_SweepPushLimit(pb, rb, n, o, b);
    g.Wait(false);
    *la = job.result;
}

bool MotionSolve_SeparatePair(const MotionCrowd& crowd, const CreaturePairHit& pair, Vec4 pa, Vec4 pb, float dist,
                              Vec4 n, int32_t mode, float T, MotionSolveState* outA, MotionSolveState* outB) {
    const MotionSolveRecord& a = crowd.records[pair.a];
    const MotionSolveRecord& b = crowd.records[pair.b];
    // Both outputs start at the unchanged positions, and these are what remain when the function
    // returns true to call the separation off.
    outA->position = crowd.states[pair.a].position;
    outB->position = crowd.states[pair.b].position;
    Vec4 A = pa, B = pb;
    auto snapDirection = [](Vec4 d) {
        d = CrowdFlat(d);
        const float l = CrowdLength(d);
        return l > 0.0f ? Vec4_Scale(d, 1.0f / l) : Vec4_Set(1, 0, 0, 0);
    };
    // An engaged creature with a partner is first placed at the current distance from the other
    // along the partner direction, keeping its own height. The placement is dropped if it would
    // move the creature by its environment radius or more, which prevents visible jumps. Only one
    // side is placed, and a is tried first.
    if ((pair.flags & kPairAEngaged) != 0 && (a.relationFlags & kSolveRelationPartner) != 0) {
        const Vec4 d = snapDirection(a.partnerDirection);
        Vec4 snapped = Vec4_Sub(B, Vec4_Scale(d, dist));
        snapped = Vec4_Set(Vec4_GetX(snapped), Vec4_GetY(A), Vec4_GetZ(snapped), 1.0f);
        const Vec4 m = Vec4_Sub(snapped, A);
        const float r = a.query.environmentRadius;
        if (CrowdDot(m, m) < r * r) A = snapped;
    } else if ((pair.flags & kPairBEngaged) != 0 && (b.relationFlags & kSolveRelationPartner) != 0) {
        const Vec4 d = snapDirection(b.partnerDirection);
        Vec4 snapped = Vec4_Sub(A, Vec4_Scale(d, dist));
        snapped = Vec4_Set(Vec4_GetX(snapped), Vec4_GetY(B), Vec4_GetZ(snapped), 1.0f);
        const Vec4 m = Vec4_Sub(snapped, B);
        const float r = b.query.environmentRadius;
        if (CrowdDot(m, m) < r * r) B = snapped;
    }
    const float overlap = std::max(0.0f, pair.radiusA + pair.radiusB - dist);
    // Nothing to push apart, but a partner placement made above is still kept.
    if (overlap == 0.0f) {
        outA->position = A;
        outB->position = B;
        return false;
    }
    const float m = (mode == kContactEqual || mode == kContactEngaged) ? crowd.tuning.separationShare
                                                                        : MotionSolve_PushShare(a, b, mode, crowd.tuning);
    float la = 0.0f, lb = 0.0f;
    MotionSolve_PushLimits(crowd, overlap, T, pair.a, pair.b, A, B, n, &la, &lb);
    float w = std::min(la, m * overlap);
    float x = overlap - w;
    // What b cannot take goes back to a, up to a's limit. With overlap 0.4, m = 0.5, la = 0.1 and
    // lb = 0.2: w = 0.1 and x = 0.3, then w stays 0.1 and x drops to 0.2, so 0.1 of overlap
    // remains.
    if (lb < x) {
        w = std::min(la, x - lb + w);
        x = lb;
    }
    // A held creature that dominates must not move more than its share just because the other is
    // blocked by the world, so the whole separation is called off.
    if (mode == kContactADominates && m * overlap < w && (a.relationFlags & kSolveRelationHeld) != 0) return true;
    if (mode == kContactBDominates && overlap - m * overlap < x && (b.relationFlags & kSolveRelationHeld) != 0)
        return true;
    outA->position = Vec4_WithW(Vec4_Sub(A, Vec4_Scale(n, w)), 1.0f);
    outB->position = Vec4_WithW(Vec4_Add(B, Vec4_Scale(n, x)), 1.0f);
    return false;
}

void MotionSolve_ResolvePairAt(const MotionCrowd& crowd, const CreaturePairHit& pair, float T, float h, int32_t mode,
                               bool immediate, MotionSolveState* outA, MotionSolveState* outB, bool* abort) {
    const MotionSolveState& sa = crowd.states[pair.a];
    const MotionSolveState& sb = crowd.states[pair.b];
    *abort = false;
    const Vec4 pa = Vec4_Add(sa.position, Vec4_Scale(sa.velocity, h));
    const Vec4 pb = Vec4_Add(sb.position, Vec4_Scale(sb.velocity, h));
    const Vec4 nv = CrowdFlat(Vec4_Sub(pb, pa));
    const float dist = CrowdLength(nv);
    // Creatures at the same spot have no direction between them; the x axis lets them still be
    // pushed apart.
    const Vec4 n = dist > 0.0f ? Vec4_Scale(nv, 1.0f / dist) : Vec4_Set(1, 0, 0, 0);
    outA->yaw = sa.yaw;
    outB->yaw = sb.yaw;
    // Otherwise the pair is only carried forward by h and answered through its velocities.
    if (immediate) {
        *abort = MotionSolve_SeparatePair(crowd, pair, pa, pb, dist, n, mode, T, outA, outB);
    } else {
        outA->position = pa;
        outB->position = pb;
    }
    Vec4 va = sa.velocity, vb = sb.velocity;
    MotionSolve_PairVelocityResponse(crowd, pair, mode, n, &va, &vb);
    outA->velocity = va;
    outB->velocity = vb;
}

void MotionSolve_ResolvePair(const MotionCrowd& crowd, const CreaturePairHit& pair, float T, float offset,
                             bool immediate, MotionSolveState* outA, MotionSolveState* outB) {
    const int32_t mode = ContactMode(crowd, pair);
    bool abort = false;
    MotionSolve_ResolvePairAt(crowd, pair, T, offset, mode, immediate, outA, outB, &abort);
    if (!abort) return;
    // A called-off separation puts both creatures back to the position, velocity and yaw in their
    // records, which also discards the velocity response just computed.
    const MotionSolveRecord& a = crowd.records[pair.a];
    const MotionSolveRecord& b = crowd.records[pair.b];
    *outA = MotionSolveState{a.position, a.velocity, a.yaw};
    *outB = MotionSolveState{b.position, b.velocity, b.yaw};
}

void MotionGroup_ShiftLeader(MotionCrowd* crowd, int32_t member, Vec4 displacement) {
    const MotionSolveRecord& s = crowd->records[member];
    // A leader moves through its own state, and ungrouped creatures have nobody to pass the shift
    // to, so both return here.
    if (!IsMember(s) || crowd->groups == nullptr || s.groupIndex < 0) return;
    MotionSolveState& leader = crowd->states[crowd->groups[s.groupIndex].leader];
    leader.position = Vec4_WithW(Vec4_Add(leader.position, displacement), 1.0f);
}

CreaturePairHit MotionSolve_ResolveOverlaps(MotionCrowd* crowd, float step, float passStart) {
    CreaturePairHit pair;
    for (int32_t k = 0; k < kMaxResolutions; ++k) {
        MotionSolve_FindEarliestContact(crowd->count, crowd->records, crowd->states, step, &pair);
        // A returned pair without kPairFound tells the caller that the rest of the step is free of
        // contacts.
        if ((pair.flags & kPairFound) == 0) return pair;
        MotionSolveRecord& a = crowd->records[pair.a];
        MotionSolveRecord& b = crowd->records[pair.b];
        const Vec4 pa = crowd->states[pair.a].position, pb = crowd->states[pair.b].position;
        // Recorded before the time test, so a contact later in the step is noted as well as one
        // resolved now. Each vector points from the record's owner to the other creature.
        const bool keptA = AddCreatureTouch(&a, pair.b, Vec4_WithW(Vec4_Sub(pb, pa), 0.0f), pair.radiusA);
        const bool keptB = AddCreatureTouch(&b, pair.a, Vec4_WithW(Vec4_Sub(pa, pb), 0.0f), pair.radiusB);
        if ((!keptA || !keptB) && !crowd->touchRefusalSaid) {
            crowd->touchRefusalSaid = true;
            tb::DebugPrintf("motion solve: a creature touches more than %d others; the rest are not recorded\n",
                            kSolveCreatureTouches);
        }
        // Contacts later in the step are handed back unresolved; only those at time 0 are
        // separated in this loop.
        if (pair.time > 0.0f) return pair;
        MotionSolveState outA, outB;
        MotionSolve_ResolvePair(*crowd, pair, passStart, 0.0f, true, &outA, &outB);
        // The shift is measured against the positions saved before resolving, so a leader follows
        // exactly the push its member received.
        MotionGroup_ShiftLeader(crowd, pair.a, Vec4_Sub(outA.position, pa));
        MotionGroup_ShiftLeader(crowd, pair.b, Vec4_Sub(outB.position, pb));
        crowd->states[pair.a] = outA;
        crowd->states[pair.b] = outB;
    }
    // Reached when ten rounds did not clear the overlaps. The returned pair is the last one
    // resolved and still has kPairFound set with time 0.
    if (!crowd->resolutionLimitSaid) {
        crowd->resolutionLimitSaid = true;
        tb::DebugPrintf("motion solve: %d overlaps resolved in one call; the rest wait for the next\n",
                        kMaxResolutions);
    }
    return pair;
}

void KeepMomentum(Vec4 before, Vec4* after, float T) {
    const float speed = CrowdLength(before);
    // Below this speed there is no reliable direction to preserve.
    if (speed <= 1e-4f) return;
    const Vec4 e = Vec4_Scale(before, 1.0f / speed);
    const float h = CrowdDot(*after, e), l = T * speed;
    // Raises the speed along the old direction to T times the old speed and leaves the sideways
    // part alone. With before = (4, 0, 0) and T = 0.5, after = (1, 0, 3) becomes (2, 0, 3). A
    // result that is already faster, or clearly turned back, is not touched.
    if (h > -0.001f && h < l) *after = Vec4_Add(Vec4_Sub(*after, Vec4_Scale(e, h)), Vec4_Scale(e, l));
}
