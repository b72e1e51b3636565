/*
 * Drives one frame of the ragdoll through RagdollBehaviours_Run, which raises the pending timers,
 * builds the tuning blocks, lets RagdollBehaviours_Select turn contacts and ray casts into three
 * choices, and hands those to the roll, ground push and wall push in that order. The phases share
 * RagdollClientState: the timers, latches and contact flags written in one frame decide what the
 * next may start. Bodies are read and written directly in the physics world through the
 * RagdollBody accessors, so a velocity set by one behaviour is what the next one reads. The probes
 * are ray casts whose filter rejects the ragdoll's own bodies.
 */
#include "gameplay/movement/ragdoll/ragdoll_driver.h"

#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "gameplay/movement/ragdoll/ragdoll_math.h"

#include "core/math/quat.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace ragdoll_math;
using ragdoll_math::Cross;
using ragdoll_math::Dir;
using ragdoll_math::Dot3;
using ragdoll_math::Horizontal;
using ragdoll_math::Length3;
using ragdoll_math::Normalised;

// Drops w, so points and directions convert alike; the way back has to name the w it wants.
KnmFloat3 ToKnm(Vec4 v) {
    return {Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
}
// Pass w = 1 for a position and 0 for a velocity or direction, as the matrix and vector code here
// expects.
Vec4 FromKnm(const KnmFloat3& f, float w) {
    return Vec4_Set(f.x, f.y, f.z, w);
}
Vec4 FromHit(const float v[4], float w) {
    return Vec4_Set(v[0], v[1], v[2], w);
}

// Context that the filter callback receives through userData. It only borrows the client.
struct OwnBodies {
    const RagdollClient* client;
};
// The ragdoll's own bodies never block its probes.
int SkipOwnBodies(const collision::QueryFilter* filter, CollisionClient*, goGameObject* object,
                  const collision::QueryFilter*) {
    // The callback has no captures, so the client comes back out of the pointer ProbeFilter
    // stored.
    const auto* own = static_cast<const OwnBodies*>(filter->userData);
    for (int32_t i = 0; i < own->client->bodyCount; ++i)
        if (object != nullptr && own->client->bodies[i].object == object) return 1;
    // 0 keeps the object as a possible hit. A null object matches no body and so ends up here too.
    return 0;
}
// The filter keeps the pointer to `own`, so `own` must live as long as the filter is used; both
// probes hold the two side by side on the stack.
collision::QueryFilter ProbeFilter(const OwnBodies* own) {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    // Both masks have all bits set, which leaves the rejecting to the callback.
    filter.EntityType = ~0u;
    filter.CollidesWith = ~0u;
    filter.objectCallback = &SkipOwnBodies;
    // The cast only satisfies the field's type; SkipOwnBodies reads the data as const.
    filter.userData = const_cast<OwnBodies*>(own);
    return filter;
}
bool Ray(Vec4 from, Vec4 to, const collision::QueryFilter& filter, collision::QueryHit* hit) {
    const float a[4] = {Vec4_GetX(from), Vec4_GetY(from), Vec4_GetZ(from), 1.0f};
    const float b[4] = {Vec4_GetX(to), Vec4_GetY(to), Vec4_GetZ(to), 1.0f};
    // Clearing first lets a caller reuse one hit for several casts, as the limb probe does,
    // without an earlier result showing through.
    hit->Clear();
    return collision::RayCast(a, b, &filter, hit) != 0;
}

} // namespace

// One shared instance, built on the first call. The reference is writable, and Run reads the
// settings afresh each frame, so a change takes effect from the next frame.
RagdollGlobals& Ragdoll_Globals() {
    static RagdollGlobals globals;
    return globals;
}

// ---- Bodies ---------------------------------------------------------------------------------

KnmRigidState& RagdollBody_State(const RagdollBody& b) {
    // A reference into the world's own state, so writes through it change the body at once. The
    // body needs a non-null world.
    return (*b.world)->RigidState(b.rigidId);
}
Vec4 RagdollBody_Position(const RagdollBody& b) {
    return FromKnm(RagdollBody_State(b).GetWorldPosition(), 1.0f);
}
Vec4 RagdollBody_Velocity(const RagdollBody& b) {
    return FromKnm(RagdollBody_State(b).m_linearVelocity, 0.0f);
}
Vec4 RagdollBody_AngularVelocity(const RagdollBody& b) {
    return FromKnm(RagdollBody_State(b).m_angularVelocity, 0.0f);
}
// Wakes the body after the write, so that a sleeping body takes part in the simulation with its
// new velocity.
void RagdollBody_SetVelocity(const RagdollBody& b, Vec4 v) {
    KnmRigidState& s = RagdollBody_State(b);
    s.m_linearVelocity = ToKnm(v);
    s.Wake();
}
void RagdollBody_SetAngularVelocity(const RagdollBody& b, Vec4 w) {
    KnmRigidState& s = RagdollBody_State(b);
    s.m_angularVelocity = ToKnm(w);
    s.Wake();
}
Mat44 RagdollBody_WorldMatrix(const RagdollBody& b) {
    const KnmRigidState& s = RagdollBody_State(b);
    Mat44 m = Mat44_FromQuat(Quat{{s.m_orientation.m}});
    // Row 3 holds the translation: matrices here are row-major with row vectors, so a product
    // reads left to right.
    m.r[3] = FromKnm(s.GetWorldPosition(), 1.0f);
    return m;
}

// Linear search in list order, so with several bodies of one kind the lowest index wins.
int32_t Ragdoll_FindBodyByKind(const RagdollClient& c, int32_t kind) {
    for (int32_t i = 0; i < c.bodyCount; ++i)
        if (c.bodies[i].kind == kind) return i;
    return -1;
}

// World is local times frame, so frame is inverse local times world. With no rotation, a root at
// local (0, 1, 0) and world (5, 3, 2) gives a frame origin of (5, 2, 2).
Mat44 Ragdoll_ReferenceFrame(const RagdollClient& c) {
    const RagdollBody& root = c.bodies[c.root];
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, root.local);
    Mat44 out;
    Mat44::Mul(inverse, out, RagdollBody_WorldMatrix(root));
    return out;
}

int32_t Ragdoll_Chain(const RagdollClient& c, int32_t* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    // A parent body that is missing, out of range or the root itself leaves nothing to walk.
    if (c.parentBody < 0 || c.parentBody >= c.bodyCount || c.parentBody == c.root) {
        out[0] = c.root;
        return 1;
    }
    int32_t n = 0;
    // One slot is held back for the root, and the bound on bodyCount ends the walk even if the
    // parent links form a loop. With root 0, parent body 2 and links 2 to 1 to 0, the result is 2,
    // 1, 0 and the count 3.
    for (int32_t i = c.parentBody; i >= 0 && i < c.bodyCount && n < capacity - 1 && n < c.bodyCount;
         i = c.bodies[i].parent) {
        if (i == c.root) break;
        out[n++] = i;
    }
    // The root is appended even when the links ran out before reaching it.
    out[n++] = c.root;
    return n;
}

void Ragdoll_ApplyChainVelocity(RagdollClient* c, Vec4 linear, Vec4 angular, uint8_t mode, bool apply,
                                float linearFactor, float chainWeight) {
    if (mode == 0 || !apply) return;
    // Sixteen entries at most; a longer chain loses bodies near the root, but Ragdoll_Chain still
    // keeps the root itself.
    int32_t chain[16];
    int32_t count = 1;
    chain[0] = c->root;
    if (mode != 2 && c->parentBody >= 0) count = Ragdoll_Chain(*c, chain, 16);
    // Dir clears w, so a vector passed with w = 1 can't leak into the velocities.
    const Vec4 dv = Vec4_Scale(Dir(linear), linearFactor);
    for (int32_t i = 0; i < count; ++i) {
        const RagdollBody& b = c->bodies[chain[i]];
        // With linear (2, 0, 0), linearFactor 0.5 and chainWeight 0.4, the root gains 1 along x
        // and the other bodies 0.4. The angular change takes this weight but not linearFactor.
        const float weight = chain[i] == c->root ? 1.0f : chainWeight;
        RagdollBody_SetVelocity(b, Vec4_Add(RagdollBody_Velocity(b), Vec4_Scale(dv, weight)));
        RagdollBody_SetAngularVelocity(
            b, Vec4_Add(RagdollBody_AngularVelocity(b), Vec4_Scale(Dir(angular), weight)));
    }
}

// Mixes the contact stored in the client state with the root's position and velocity read live
// from the world, so call it again once a behaviour has moved the body.
RagdollContact Ragdoll_Contact(const RagdollClient& c) {
    const RagdollClientState& st = c.state;
    const RagdollBody& root = c.bodies[c.root];
    RagdollContact k;
    k.contactFlags = st.contactFlags;
    k.point = st.contactPoint;
    k.normal = st.contactNormal;
    k.velocity = st.contactVelocity;
    k.rootPosition = RagdollBody_Position(root);
    k.rootVelocity = RagdollBody_Velocity(root);
    return k;
}

Vec4 Ragdoll_GroundPoint(const RagdollClient& c) {
    const RagdollClientState& st = c.state;
    const Vec4 root = RagdollBody_Position(c.bodies[c.root]);
    if ((st.contactFlags & kRagdollGroundPointValid) != 0) return st.groundPoint;
    // The navigation point counts only while strictly below the root; one at the same height or
    // above falls through to the default.
    if ((st.contactFlags & kRagdollNavPointValid) != 0 && Vec4_GetY(st.navPoint) < Vec4_GetY(root))
        return st.navPoint;
    // Keeps the root's x and z: a root at height 2 gives a ground point at height -3.
    return Vec4_Sub(root, Vec4_Set(0, 5, 0, 0));
}

// ---- Wall probe -----------------------------------------------------------------------------

bool RagdollWallPush_Probe(RagdollClient* c, const WallPushBlock& b, RagdollWallFrame* frame,
                           bool groundPushActive, uint8_t* code) {
    // Each exit goes through this helper, so the reason code is written whatever the result.
    auto give = [code](uint8_t value, bool result) {
        *code = value;
        return result;
    };
    RagdollClientState& st = c->state;
    if (b.enabled == 0) return give(kWallPushDisabled, false);
    if (groundPushActive) return give(kWallPushGroundPushActive, false);
    // A push that has run for more than 1 is refused here, before the latch further down could
    // carry it on.
    if (st.wallPush.active != 0 && st.wallPush.elapsed > 1.0f) return give(kWallPushTooLong, false);
    if (st.wallPush.blockTimer > 0.0f) return give(kWallPushBlocked, false);

    const RagdollBody& root = c->bodies[c->root];
    const Vec4 rootP = RagdollBody_Position(root);
    // Without a probe body the parent body sets the height; without either, the lift stays at
    // probeHeightMin.
    int32_t probe = c->probeBody >= 0 ? c->probeBody : c->parentBody;
    float lift = b.probeHeightMin;
    if (probe >= 0 && probe < c->bodyCount) {
        const float rise = Vec4_GetY(RagdollBody_Position(c->bodies[probe])) - Vec4_GetY(rootP);
        // With factor 0.5 and minimum 0.2, a body 0.6 above the root lifts the origin by 0.3. One
        // 0.4 below gives -0.2, which the minimum raises to 0.2.
        lift = std::max(b.probeHeightFactor * rise, b.probeHeightMin);
    }
    const Vec4 origin = Vec4_Add(rootP, Vec4_Set(0, lift, 0, 0));
    const OwnBodies own{c};
    const collision::QueryFilter filter = ProbeFilter(&own);
    Vec4 point = Vec4_Zero(), normal = Vec4_Zero(), velocity = Vec4_Zero();
    int32_t hits = 0;
    for (int32_t i = 0; i < 8; ++i) {
        // Steps of 45° cover the full circle: index 0 casts along +x, index 2 along +z.
        const float a = float(i) * (kPi / 4.0f);
        const Vec4 to = Vec4_Add(
            origin, Vec4_Scale(Vec4_Set(std::cos(a), 0, std::sin(a), 0), b.tuning.WallCheckDistance));
        collision::QueryHit hit;
        if (!Ray(origin, to, filter, &hit)) continue;
        const Vec4 n = FromHit(hit.normal, 0.0f);
        if (!RagdollWallPush_IsWall(n)) continue; // floors and ceilings
        const Vec4 p = FromHit(hit.position, 1.0f);
        // Beyond probeRadius the ray must meet the wall within 45° of head on. A ray along +x
        // keeps a wall with normal (-1, 0, 0), dot -1, but drops one with normal (-0.5, 0, 0.866),
        // whose dot of -0.5 lies above -0.707.
        const Vec4 away = Dir(Vec4_Sub(p, origin));
        // Far hits count only when the ray meets them head on.
        if (Length3(away) > b.probeRadius && Dot3(Normalised(away, Vec4_Zero()), n) > -kCos45) continue;
        // Stays zero for a hit without a client in a physics world, which then counts as a wall at
        // rest.
        Vec4 hv = Vec4_Zero();
        if (hit.client != nullptr && hit.client->InWorld()) {
            const KnmRigidState& s = (*hit.client->GetWorld())->RigidState(uint32_t(hit.client->BodyIndex()));
            const Vec4 arm = Dir(Vec4_Sub(p, FromKnm(s.GetWorldPosition(), 1.0f)));
            // Velocity of the hit point itself, v + w × r, so a turning door pushes back at its
            // edge. A spin of 2 about y with an arm of (1, 0, 0) adds (0, 0, -2).
            hv = Vec4_Add(FromKnm(s.m_linearVelocity, 0.0f), Cross(FromKnm(s.m_angularVelocity, 0.0f), arm));
        }
        // Summed without w; the mean gets its w of 1 back below.
        point = Vec4_Add(point, Dir(p));
        normal = Vec4_Add(normal, n);
        velocity = Vec4_Add(velocity, hv);
        ++hits;
    }
    if (hits > 0) {
        const float inv = 1.0f / float(hits);
        frame->point = Vec4_WithW(Vec4_Scale(point, inv), 1.0f);
        normal = Vec4_Scale(normal, inv);
        frame->velocity = Vec4_Scale(velocity, inv);
        // Tested on the mean before it is normalised, since hits that each pass as walls can still
        // average to a steep surface. The frame's point and velocity are already written when this
        // fails.
        if (std::fabs(Vec4_GetY(normal)) > b.contactSteepLimit) return give(kWallPushTooSteep, false);
        // Opposite walls cancel: (1, 0, 0) and (-1, 0, 0) average to zero and the fallback gives
        // straight up. Its horizontal part is zero, so the approach tests below then refuse to
        // start a push.
        frame->normal = Normalised(normal, Vec4_UnitY());
    } else if (st.wallLatch != 0 && st.wallPush.elapsed <= b.maxPushTime) {
        // A latched push that loses its wall for a moment carries on with the last stored one
        // until maxPushTime is over.
        frame->point = st.wallPush.point;
        frame->normal = st.wallPush.normal;
        frame->velocity = st.wallPush.wallVelocity;
    } else {
        return give(kWallPushNoWall, false);
    }
    // A latched push has already passed the approach tests and skips them; the body may have
    // stopped moving into the wall because of the push itself.
    if (st.wallLatch != 0) return give(kWallPushStartedLatched, true);
    // Motion relative to the wall, so a wall moving into a resting body counts too. Equal
    // velocities give the zero vector, which fails the next test.
    const Vec4 r = Normalised(Vec4_Sub(RagdollBody_Velocity(root), frame->velocity), Vec4_Zero());
    // The motion must point more than about 10° into the wall's plane; sliding along it isn't
    // enough.
    if (Dot3(r, frame->normal) >= kNotIntoWall) return give(kWallPushNotInto, false);
    // Catches falls onto a leaning wall. With normal (0.9, 0.436, 0) and motion (0, -1, 0) the
    // first dot is -0.436 and passes, but the horizontal one is 0 and refuses.
    if (Dot3(Normalised(Horizontal(frame->normal), Vec4_Zero()), r) >= 0.0f)
        return give(kWallPushNotIntoHorizontally, false);
    // Within 0.5 of known ground, the reference frame's third axis must lie within 45° of the
    // vertical, up or down. Higher up, or without a valid ground point, any attitude will do.
    if ((st.contactFlags & kRagdollGroundPointValid) != 0 &&
        Vec4_GetY(rootP) - Vec4_GetY(st.groundPoint) < 0.5f) {
        const Mat44 ref = Ragdoll_ReferenceFrame(*c);
        if (std::fabs(Vec4_GetY(ref.r[2])) <= kCos45) return give(kWallPushTilted, false);
    }
    return give(kWallPushStarted, true);
}

// ---- Blocks and selection -------------------------------------------------------------------

void RagdollBehaviours_BuildBlocks(const RagdollClient& c, const dc::tRagdollParameters* tuning,
                                   GroundPushBlock* ground, RollBlock* roll, WallPushBlock* wall) {
    *ground = GroundPushBlock{};
    // A running push keeps the tuning stored with it, so a change of the creature's values can't
    // alter it halfway.
    if (c.state.groundPush.active != 0) {
        ground->tuning = c.state.groundPush.tuning;
    } else if (tuning != nullptr) {
        ground->tuning = tuning->GroundPush;
    }
    // Both blocks are copied, so the creature's tuning written over them leaves the shared
    // settings as they were.
    const RagdollGlobals& g = Ragdoll_Globals();
    *roll = g.roll;
    *wall = g.wall;
    if (roll->useGlobal == 0 && tuning != nullptr) roll->tuning = tuning->RollBehavior;
    if (wall->useGlobal == 0 && tuning != nullptr) wall->tuning = tuning->WallPush;
}

void RagdollBehaviours_Select(RagdollBehaviourChoice* choice, RagdollClient* c, const RollBlock& roll,
                              const WallPushBlock& wall, const GroundPushBlock& ground) {
    RagdollClientState& st = c->state;
    *choice = RagdollBehaviourChoice{};
    const RagdollContact contact = Ragdoll_Contact(*c);
    choice->groundPush =
        RagdollGroundPush_Decide(contact, ground, st.groundPush, st.wallLatch != 0, &c->groundCode);
    // The probe hears of a ground push already running, not of the one just chosen. Both choices
    // can therefore be true at this point, and ResolveSurfaces gets to settle them.
    choice->wallPush =
        RagdollWallPush_Probe(c, wall, &choice->wallFrame, st.groundPush.active != 0, &c->wallCode);
    // Speed relative to the surface touched, so riding a moving platform doesn't count as motion.
    const Vec4 v = Dir(Vec4_Sub(contact.rootVelocity, contact.velocity));
    RagdollBehaviours_ResolveSurfaces((st.contactFlags & kRagdollNavPointValid) != 0, st.navPoint,
                                      st.contactPoint, v, st.contactNormal, choice->wallFrame.normal,
                                      &choice->groundPush, &choice->wallPush);
    RollChoiceInput in;
    // Read after ResolveSurfaces, because the roll has to see the settled pushes rather than the
    // first proposals.
    in.groundPush = choice->groundPush;
    in.wallPush = choice->wallPush;
    in.enabled = roll.enabled != 0;
    in.groundContact = (st.contactFlags & kRagdollGroundContact) != 0;
    in.wasRolling = st.wasRolling != 0;
    in.onSlide = (st.contactFlags & kRagdollOnSlide) != 0;
    in.pushToNavMesh = roll.tuning.PushToNavMesh != 0;
    in.hasNavPoint = (st.contactFlags & kRagdollNavPointValid) != 0;
    // Computed even without a valid navigation point; hasNavPoint says whether the distance means
    // anything.
    in.navDistance = Length3(Horizontal(Vec4_Sub(st.navPoint, st.contactPoint)));
    in.maxNavDistance = roll.tuning.MaxDistanceToNavMesh;
    in.settleTimer = st.settleTimer;
    in.stateBit7 = (st.stateFlags & kRagdollFreeFall) != 0;
    in.wallLatch = st.wallLatch != 0;
    choice->roll = RagdollRoll_Choose(in);
}

// ---- Limb probe, turn-over, root matrix -----------------------------------------------------

void RagdollBehaviours_LimbProbe(const RagdollClient& c, uint8_t* scratch) {
    const OwnBodies own{&c};
    const collision::QueryFilter filter = ProbeFilter(&own);
    for (int32_t k = 0; k < c.bodyCount; ++k) {
        const int32_t kind = c.bodies[k].kind;
        const int32_t parent = c.bodies[k].parent;
        // Bodies passed over here keep whatever their scratch bytes held, so the caller has to set
        // those beforehand.
        if ((kind != 10 && kind != 13) || parent < 0 || parent >= c.bodyCount) continue;
        const Vec4 p = RagdollBody_Position(c.bodies[parent]);
        const Vec4 q = RagdollBody_Position(c.bodies[k]);
        const Vec4 seg = Dir(Vec4_Sub(q, p));
        collision::QueryHit hit;
        // Starts a little behind the parent: with the parent at x = 0 and the child at 0.3, the
        // cast runs from -0.03 to 0.6.
        const bool first =
            !Ray(Vec4_Sub(p, Vec4_Scale(seg, 0.1f)), Vec4_Add(p, Vec4_Scale(seg, 2.0f)), filter, &hit);
        scratch[parent] = first ? 1 : 0;
        // Cleared up front, so a blocked first cast leaves the child's byte at 0 and the second
        // cast is skipped.
        scratch[k] = 0;
        if (!first) continue;
        int32_t child = -1;
        for (int32_t i = 0; i < c.bodyCount && child < 0; ++i)
            if (c.bodies[i].parent == k) child = i;
        // The first body that names k as its parent gives the second direction; at the end of a
        // limb the first segment is used again.
        const Vec4 second = child >= 0 ? Dir(Vec4_Sub(RagdollBody_Position(c.bodies[child]), q)) : seg;
        scratch[k] = Ray(q, Vec4_Add(q, Vec4_Scale(second, 1.8f)), filter, &hit) ? 0 : 1;
    }
}

void RagdollBehaviours_TurnOver(RagdollClient* c, float dt, bool apply) {
    const RagdollGlobals& g = Ragdoll_Globals();
    const RagdollClientState& st = c->state;
    // Only a ragdoll that is at least a tenth animation is helped, and a step of zero or less does
    // nothing.
    if (c->parentBody < 0 || st.ragdollWeight > 0.9f || dt <= 0.0f) return;
    // Below a weight of 0.2 the help drops to a fifth: the default 100 becomes 20.
    const float strength = g.turnOverStrength * (st.ragdollWeight < 0.2f ? 0.2f : 1.0f);
    // Shared by both bodies: whichever turns first picks the direction and the other follows, so
    // root and parent don't twist against each other.
    float side = 0.0f;
    for (int32_t i : {c->root, c->parentBody}) {
        const RagdollBody& body = c->bodies[i];
        const Mat44 m = RagdollBody_WorldMatrix(body);
        const Vec4 axis = Dir(m.r[1]); // the body's reference axis
        const Vec4 down = Dir(m.r[2]); // the front: up once the body lies on its back
        // The axis that turns the front to straight up by the shorter way; its length is the sine
        // of the angle.
        const Vec4 arc = Cross(down, Vec4_UnitY());
        const float s = Length3(arc);
        const float angle = std::atan2(s, Dot3(down, Vec4_UnitY()));
        float turn = 0.0f;
        // A front pointing straight up or down gives no axis, and the division below would fail.
        if (s > 1e-6f) {
            // Turning about the body's own axis only helps when that lies within about 37° of the
            // needed one, or of its opposite.
            const float cosine = Dot3(Vec4_Scale(arc, 1.0f / s), axis);
            if (std::fabs(cosine) > 0.8f) {
                const float signedAngle = cosine > 0.0f ? angle : -angle;
                // With the default dead angle of about 22.5°, help comes only between 22.5° and
                // 157.5°.
                if (std::fabs(signedAngle) > g.turnOverDeadAngle &&
                    std::fabs(signedAngle) < kPi - g.turnOverDeadAngle) {
                    if (side == 0.0f) {
                        // An existing spin wins over the shorter way, so the torque never fights a
                        // roll in progress. At 90° with a spin of -1, side is -1 and the turn
                        // -1.57.
                        const float spin = Dot3(RagdollBody_AngularVelocity(body), axis);
                        side =
                            spin != 0.0f ? (spin > 0.0f ? 1.0f : -1.0f) : (signedAngle > 0.0f ? 1.0f : -1.0f);
                    }
                    turn = side * std::fabs(signedAngle);
                }
            }
        }
        if (!apply || turn == 0.0f) continue;
        KnmRigidState& rs = RagdollBody_State(body);
        rs.Wake();
        // No force, only a torque that grows with the angle left: 1.57 at strength 100 gives 157.
        rs.ApplyExternalForce((*body.world)->RigidBody(body.rigidId), {0, 0, 0},
                              ToKnm(Vec4_Scale(axis, turn * strength)), dt);
    }
}

void RagdollBehaviours_GetRootMatrix(Mat44* out, const RagdollClient& c) {
    *out = RagdollBody_WorldMatrix(c.bodies[c.root]);
    if (c.parentBody < 0 || c.parentBody >= c.bodyCount) return;
    // Saved because the orthonormalised axes overwrite the whole matrix, while the position must
    // stay the root's.
    const Vec4 position = out->r[3];
    Mat44 axes = RagdollBody_WorldMatrix(c.bodies[c.parentBody]);
    Mat44_Orthonormalize(out, axes);
    out->r[3] = position;
}

// ---- The frame ------------------------------------------------------------------------------

void RagdollBehaviours_Run(RagdollClient* c, const dc::tRagdollParameters* tuning, float dt, bool flag,
                           bool dying, RagdollOutput* out, uint8_t* limbScratch) {
    const RagdollGlobals& g = Ragdoll_Globals();
    // Without a usable root nothing runs, and `out` and the client stay untouched.
    if (c->bodies == nullptr || c->root < 0 || c->root >= c->bodyCount || c->bodies[c->root].world == nullptr)
        return;
    if (g.fixedStep != 0.0f) dt = g.fixedStep;
    RagdollClientState& st = c->state;
    // Predict-only frames work on a copy of the state and put the original back.
    const RagdollClientState saved = st;
    // Pending values only lengthen a timer: a cooldown of 0.2 rises to a pending 0.5, but a
    // pending 0.1 leaves it alone. This comes after the copy, so a predicted frame undoes it too.
    if (st.pendingCooldown > 0.0f && st.pendingCooldown > st.groundPush.cooldown)
        st.groundPush.cooldown = st.pendingCooldown;
    if (st.pendingWallTimer > 0.0f && st.pendingWallTimer > st.wallPush.blockTimer)
        st.wallPush.blockTimer = st.pendingWallTimer;
    if (st.pendingSettle > 0.0f && st.pendingSettle > st.settleTimer) st.settleTimer = st.pendingSettle;

    GroundPushBlock ground;
    RollBlock roll;
    WallPushBlock wall;
    RagdollBehaviours_BuildBlocks(*c, tuning, &ground, &roll, &wall);
    RagdollBehaviourChoice choice;
    RagdollBehaviours_Select(&choice, c, roll, wall, ground);
    if (g.limbProbe != 0 && st.ragdollWeight >= 0.3f && limbScratch != nullptr)
        RagdollBehaviours_LimbProbe(*c, limbScratch);

    // Raised by the pushes and read at the end: sigA picks the root's mass and sigB its inertia.
    bool sigA = false, sigB = false;
    RagdollRoll_Run(c, roll, choice.roll, dying, dt, flag, out);
    RagdollGroundPush_Run(c, ground, choice.groundPush, flag, dt, out, &sigA, &sigB);
    RagdollWallPush_Run(c, wall, choice.wallPush, choice.wallFrame, flag, dt, &sigA, &sigB, out);
    if (g.turnOver != 0) {
        RagdollBehaviours_TurnOver(c, dt, flag);
        out->assisted = 1;
    }
    if (!flag) {
        // The reason codes lie in the client outside its state, so they survive the restore.
        st = saved;
        return;
    }
    const RagdollBody& root = c->bodies[c->root];
    KnmRigidBody& body = (*root.world)->RigidBody(root.rigidId);
    // Written in each real frame, so the stored mass and tensor return by themselves once no push
    // signals.
    const float scalar = sigA ? wall.massValue : root.storedScalar;
    body.m_mass = scalar;
    // With sigB the root resists turning equally about all axes. A massValue of 50 with both
    // signals gives 50 on the diagonal; sigB alone puts the stored scalar there.
    body.m_inertia =
        sigB ? KnmMatrix3_FromColumns({scalar, 0, 0}, {0, scalar, 0}, {0, 0, scalar}) : root.storedTensor;
}
