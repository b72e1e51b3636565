/*
 * Finds the hits of one attacking record on one victim record over an interval of the frame and
 * keeps the earliest in the attacker's slot for that victim. TestPair walks the client pairs,
 * CombatClient_SweepPair drops those whose bounds miss, CombatClient_TestHurtShapes pairs the
 * spheres, and CombatSweep turns a touching pair into a contact, for an attacking creature only if
 * CombatContact_Accept agrees. Spheres prepared by CombatClient_Prepare are used when they fit the
 * interval, else computed on the spot. Contacts live in the frame stack until TestPair copies one
 * out. A global proxy table tells which creature a registered object hits for.
 */
#include "gameobjects/creatures/combat/combat_pair.h"

#include "core/math/point_curve.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "engine/physics/rigid_body_client.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_internal.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/combat_window.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using combat_detail::Dot;
using combat_detail::SoldierOf;

namespace {

inline Vec4 LerpPoint(const float (&a)[4], const float (&b)[4], float t) {
    return Vec4_Set(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 1.0f);
}
inline Vec4 Lerp(Vec4 a, Vec4 b, float t) {
    return Vec4_Lerp(a, b, Vec4_Splat(t));
}
inline float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN to 0
}
inline Vec4 Rotate(Vec4 direction, const Mat44& m) {
    return Mat44_Transform(Vec4_WithW(direction, 0.0f), m);
}

Vec4 WorldPosition(const goGameObject* object) {
    Mat44 world;
    const_cast<goGameObject*>(object)->transform.GetWorldMatrix(&world);
    return Vec4_WithW(world.r[3], 1.0f);
}
// Forward is the negated third row of the world matrix. A missing creature or object gives the
// zero vector, whose dot product is 0, so the back-only test in CombatContact_Accept refuses it.
Vec4 Facing(const goSoldier* creature) {
    if (creature == nullptr || creature->gameObject == nullptr) return Vec4_Zero();
    Mat44 world;
    creature->gameObject->transform.GetWorldMatrix(&world);
    return Vec4_Neg(Vec4_WithW(world.r[2], 0.0f));
}

TypedHandle ControllerHandle(const goSoldier* creature) {
    TypedHandle handle = 0;
    if (creature != nullptr) creature->GetControllerHandle(&handle);
    return handle;
}

struct OwnerProxy {
    goGameObject* object;
    TypedHandle owner; // the owner creature's handle, resolved again at every use
};
OwnerProxy g_proxies[kCombatOwnerProxyCapacity];
int32_t g_proxyCount = 0;

/// Bounded walk up a damage-owner chain: a loop of owners ends here.
constexpr int32_t kDamageOwnerSteps = 8;

} // namespace

// Solves |d0 + s v| = radiusA + radiusB for s, with v the motion of B relative to A. Returns the
// first s in 0..1, 0 when the spheres already touch at the start, and -1 when they do not meet. A
// moving from x = 0 to 10 against a still B at 5, both of radius 1: c = 21, a = 100, b = -100,
// root = 40, so s = 60 * 0.005 = 0.3, where A is at 3.
float SweptSpheres_TimeOfImpact(Vec4 startA, Vec4 endA, Vec4 startB, Vec4 endB, float radiusA,
                                float radiusB) {
    const Vec4 d0 = Vec4_Sub(startB, startA);
    const Vec4 v = Vec4_Sub(Vec4_Sub(endB, startB), Vec4_Sub(endA, startA));
    const float r = radiusA + radiusB;
    const float c = Dot(d0, d0) - r * r;
    if (c <= 0.0f) return 0.0f;
    const float a = Dot(v, v);
    if (!(a > 0.0f)) return -1.0f;
    const float b = 2.0f * Dot(d0, v);
    const float disc = b * b - 4.0f * a * c;
    if (!(disc >= 0.0f)) return -1.0f;
    const float root = std::sqrt(disc);
    const float inv = 0.5f / a;
    // c is positive here, so both roots have the same sign and s0 is the smaller: the moment of
    // entering, not of leaving.
    const float s0 = (-b - root) * inv;
    if (s0 >= 0.0f && s0 <= 1.0f) return s0;
    const float s1 = (-b + root) * inv;
    if (s1 >= 0.0f && s1 <= 1.0f) return s1;
    return -1.0f;
}

// Owner proxies

void CombatOwnerProxies_Reset() {
    g_proxyCount = 0;
}
int32_t CombatOwnerProxies_Count() {
    return g_proxyCount;
}
// An owner that is no creature is stored as handle 0: the object is then registered, but without
// an owner. Existing entries are not searched, so adding an object twice takes two slots, and
// lookups stop at the first match.
bool CombatOwnerProxies_Add(goGameObject* object, goGameObject* owner) {
    if (object == nullptr) return false;
    if (g_proxyCount >= kCombatOwnerProxyCapacity) {
        tb::DebugPrintf("combat: the owner proxies hold %d objects; \"%s\" is not added\n",
                        kCombatOwnerProxyCapacity, object->GetName());
        return false;
    }
    goSoldier* creature = SoldierOf(owner);
    g_proxies[g_proxyCount++] = {object, ControllerHandle(creature)};
    return true;
}
bool CombatOwnerProxies_Remove(goGameObject* object) {
    for (int32_t i = 0; i < g_proxyCount; ++i) {
        if (g_proxies[i].object != object) continue;
        g_proxies[i] = g_proxies[--g_proxyCount];
        return true;
    }
    return false;
}
bool CombatOwnerProxies_Find(const goGameObject* object) {
    for (int32_t i = 0; i < g_proxyCount; ++i)
        if (g_proxies[i].object == object) return true;
    return false;
}
goGameObject* CombatOwnerProxies_FindOwner(const goGameObject* object) {
    for (int32_t i = 0; i < g_proxyCount; ++i)
        if (g_proxies[i].object == object) {
            goSoldier* owner = g_proxies[i].owner != 0 ? TypedHandle_GetSoldier(g_proxies[i].owner) : nullptr;
            return owner != nullptr ? owner->gameObject : nullptr;
        }
    return nullptr;
}

// Tried in order: the object as a creature itself, its proxy entry, then the nearest creature up
// its parents. A registered object whose owner does not resolve stands for itself, without the
// parent walk. The result is not null for a non-null object, but it need not be a creature, so
// callers still check with SoldierOf.
goGameObject* CombatOwner_Resolve(goGameObject* object) {
    if (object == nullptr) return nullptr;
    if (SoldierOf(object) != nullptr) return object;
    if (CombatOwnerProxies_Find(object)) {
        goGameObject* owner = CombatOwnerProxies_FindOwner(object);
        if (SoldierOf(owner) != nullptr) return owner;
        return object;
    }
    // An object carried by a creature (its weapon) hits for the creature.
    for (goGameObject* p = object->Parent(); p != nullptr; p = p->Parent())
        if (SoldierOf(p) != nullptr) return p;
    return object;
}

void CombatParticipant_Init(CombatParticipant* out, const void* collidable, goGameObject* object,
                            const uint8_t* surface, uint8_t primitiveId) {
    *out = CombatParticipant{};
    out->collidable = collidable;
    out->object = object;
    out->owner = CombatOwner_Resolve(object);
    out->creature = SoldierOf(out->owner);
    out->surface = primitiveId == kCombatPrimitiveSubShape ? surface : nullptr;
}

// Hits

void* CombatFrame_Alloc(FrameStackAllocator* allocator, uint32_t size, uint32_t alignment) {
    if (allocator == nullptr) return nullptr;
    // The fit is checked here in 64 bits, so a request that is too large returns null instead of
    // reaching FrameStack_Alloc. alignment must be a power of two. With base on a multiple of 16,
    // offset 20 and alignment 16, the start is base + 32, and a capacity of 40 refuses a size of
    // 16.
    const uint64_t start = (allocator->base + uint64_t(uint32_t(allocator->offset)) + alignment - 1) &
                           ~(uint64_t(alignment) - 1);
    if (start + size - allocator->base > allocator->capacity) {
        static bool s_reported = false;
        if (!s_reported)
            tb::DebugPrintf("combat: the frame stack is full; contacts and records beyond are dropped\n");
        s_reported = true;
        return nullptr;
    }
    return FrameStack_Alloc(allocator, size, alignment);
}

// TestPair reads a pair's hits as one array from the first, so they must lie back to back: nothing
// else may allocate from this stack between two hits of a pair.
CombatHit* CombatHit_Allocate(FrameStackAllocator* allocator) {
    void* memory = CombatFrame_Alloc(allocator, sizeof(CombatHit), 16);
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, sizeof(CombatHit));
    return static_cast<CombatHit*>(memory);
}

// Entries with valid at 0 are passed over, so a contact filter can withdraw a contact by clearing
// it. The comparison is strict: of two equal times the earlier entry wins, and a NaN time is not
// chosen. Null when nothing is left.
CombatHit* CombatHit_FindClosest(CombatHit* hits, int32_t count) {
    CombatHit* best = nullptr;
    float time = 3.4028235e38f;
    for (int32_t i = 0; hits != nullptr && i < count; ++i)
        if (hits[i].valid != 0 && hits[i].contactTime < time) {
            time = hits[i].contactTime;
            best = &hits[i];
        }
    return best;
}

// Mind the crossed names: hitFlags takes the window's Flags, while the window's HitFlags goes to
// hitTypeMask. The .bits values are copied as they are, without conversion.
HitDefinition CombatHit_DefinitionOf(const dc::tCollision& collision) {
    HitDefinition d{};
    d.pauseTime = collision.HitPause.bits;
    d.blockedPauseTime = collision.BlockPause.bits;
    d.damage = collision.Damage.bits;
    d.stunAmount = collision.Stun.bits;
    d.effectKind = 1;
    d.hitFlags = collision.Flags;
    d.hitTypeMask = collision.HitFlags;
    d.countsAsHit = 1;
    d.allowsReaction = collision.AllowPlayHitReact;
    return d;
}

// The first window that passes wins, in the order of the running moves and then of each move's
// collision list. On success owner receives the running move's info and index the window's place
// in that move's list; on failure they hold null and -1. Either pointer may be null.
const dc::tCollision* goSoldier_FindHitDefinition(goSoldier* attacker, goSoldier* victim,
                                                  uint64_t victimHandle, uint32_t volumeFlags,
                                                  float contactTime, const void** owner, int32_t* index) {
    (void)contactTime;
    if (owner != nullptr) *owner = nullptr;
    if (index != nullptr) *index = -1;
    const ms::MoveSystem* moves = attacker != nullptr ? attacker->moveSystem : nullptr;
    if (moves == nullptr) return nullptr;
    const bool victimIsPlayer = victim != nullptr && victim->GetController() != nullptr &&
                                victim->GetController()->AsPlayer() != nullptr;
    const float delta = CombatWindow_PassDelta();
    for (int32_t m = 0; m < moves->activeList.count && m < ms::kMaxRunningMoves; ++m) {
        const ms::ActiveMoveInfo* info = moves->activeList.items[m];
        if (info == nullptr || info->move == nullptr) continue;
        const CombatMoveClock clock = CombatMoveClock_Of(*info, delta);
        const uint32_t count = info->move->CollisionList.Count();
        dc::tCollision* const* windows = info->move->CollisionList.Data();
        for (uint32_t w = 0; windows != nullptr && w < count; ++w) {
            const dc::tCollision* window = windows[w];
            if (window == nullptr || !CombatWindow_IsOpen(*window, clock, delta)) continue;
            // One common bit is enough: PartFlags 6 and volumeFlags 4 match, 6 and 1 do not. With
            // volumeFlags 0 no window matches.
            if ((window->PartFlags & volumeFlags) == 0) continue;
            const uint32_t flags = window->Flags;
            // A null victim counts as not being the player, so player-only windows are passed over
            // for it and AI-only ones stay eligible.
            if ((flags & kFOnlyHitPlayer) != 0 && !victimIsPlayer) continue;
            if ((flags & kFOnlyHitAI) != 0 && victimIsPlayer) continue;
            if ((flags & kFOnlyHitTarget) != 0 && victimHandle != moves->target.handle) continue;
            if (owner != nullptr) *owner = info;
            if (index != nullptr) *index = int32_t(w);
            return window;
        }
    }
    return nullptr;
}

namespace {

void ResetBlock(CombatContactBlock* block) {
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    block->transform = Mat44_Identity();
    block->one = 1;
    // 0 is a valid place in a collision list, so having no definition needs -1 after the memset.
    block->definitionIndex = -1;
}

} // namespace

// Decides whether a contact may become a hit and fills block for it. It climbs from the attacker
// to its damage owner, at most seven links, and takes the window from the moves of the creature at
// the top, but with the volume flags of the sphere that touched. block is written even when the
// answer is false, so the caller must then discard it.
bool CombatContact_Accept(goSoldier* attacker, uint32_t attackerVolumeFlags, const CombatParticipant& victim,
                          float contactTime, CombatContactBlock* block) {
    goSoldier* victimCreature = nullptr;
    for (int32_t step = 0;; ++step) {
        ResetBlock(block);
        // An object linked to another creature than its own (a prop it holds) takes that
        // creature's hits whenever the attacker has a definition for it.
        goSoldier* linked =
            victim.object != nullptr ? physics::ResolveFirstSoldierHandle(victim.object) : nullptr;
        // The definition alone decides this branch: hostility and invulnerability are not asked.
        // The linked creature is passed on only as a handle, which windows limited to the
        // attacker's target need.
        if (linked != nullptr && linked != victim.creature) {
            block->victimCreature = linked;
            const void* owner = nullptr;
            int32_t index = -1;
            block->collision = goSoldier_FindHitDefinition(attacker, nullptr, ControllerHandle(linked),
                                                           attackerVolumeFlags, contactTime, &owner, &index);
            block->definitionOwner = owner;
            block->definitionIndex = index;
            return block->collision != nullptr;
        }
        victimCreature = victim.creature;
        if (victimCreature == nullptr) return false;
        // Compares facings, not positions: looking the same way (dot 1) passes, while sideways (0)
        // and face to face (-1) are refused. It runs again for each creature up the damage-owner
        // chain.
        if ((victim.volumeFlags & kCombatVolumeBackOnly) != 0 &&
            !(Dot(Facing(victimCreature), Facing(attacker)) > 0.0f))
            return false;
        goCreature* damageOwner = attacker->GetDamageOwner();
        goSoldier* next = damageOwner != nullptr ? SoldierOf(damageOwner->gameObject) : nullptr;
        if (next == nullptr || next == attacker || step + 1 >= kDamageOwnerSteps) break;
        attacker = next;
    }
    const void* owner = nullptr;
    int32_t index = -1;
    const dc::tCollision* window =
        goSoldier_FindHitDefinition(attacker, victimCreature, ControllerHandle(victimCreature),
                                    attackerVolumeFlags, contactTime, &owner, &index);
    if (window == nullptr) return false;
    block->collision = window;
    block->definitionOwner = owner;
    block->definitionIndex = index;
    block->victimCreature = victimCreature;
    const uint32_t flags = window->Flags;
    uint8_t damage = 0, react = 0;
    Creature_ClassifyTarget(attacker, victimCreature, (flags & kFHitFriendly) != 0,
                            (flags & kFHitFriendlyForceDamage) != 0, (flags & kFIgnoreHostile) == 0, &damage,
                            &react);
    // Either answer is enough, so a contact that only causes a reaction passes without damage.
    if (damage == 0 && react == 0) return false;
    if ((flags & kFIgnoreInvulnerable) != 0) return true;
    return !victimCreature->IsInvulnerableTo(attacker);
}

// The sweep

bool CombatSweep::TestStep() {
    // Tests one straight piece of the motion. True is returned only when a hit was stored, which
    // keeps the caller's count equal to the number of hits behind *head; a refused contact or a
    // full stack gives false.
    const float s = SweptSpheres_TimeOfImpact(attackerStart, attackerEnd, victimStart, victimEnd,
                                              attackerRadius, victimRadius);
    if (!(s >= 0.0f && s <= 1.0f)) return false;
    const float g = Clamp01(s);
    const Vec4 a = Lerp(attackerStart, attackerEnd, g);
    const Vec4 b = Lerp(victimStart, victimEnd, g);
    // The normal points from the victim's centre to the attacker's, so going back along it by the
    // attacker's radius gives the spot on the attacker's sphere that faces the victim.
    const Vec4 n = Vec4_WithW(Vec4_Normalize3(Vec4_Sub(a, b)), 0.0f);
    const Vec4 point = Vec4_WithW(Vec4_Sub(a, Vec4_Scale(n, attackerRadius)), 1.0f);
    const float frameTime = interval->frameTime;
    const Vec4 displacement =
        Vec4_Sub(Vec4_Sub(attackerEnd, attackerStart), Vec4_Sub(victimEnd, victimStart));
    // A paused frame has no velocity (rather than a division by zero).
    const Vec4 velocity =
        frameTime > 0.0f ? Vec4_WithW(Vec4_Scale(displacement, 1.0f / frameTime), 0.0f) : Vec4_Zero();
    // s counts within this step, p within the interval and contactTime within the frame. Interval
    // 0.5 to 1, stepStart 0.25, stepLength 0.25 and s = 0.5 give p = 0.375 and contactTime =
    // 0.6875. This makes contacts of different steps comparable in CombatHit_FindClosest.
    const float p = stepStart + s * stepLength;
    const float contactTime = interval->t0 + (interval->t1 - interval->t0) * Clamp01(p);

    // attackerIndex is a sub-shape index only for this primitive id. For attack points it counts
    // within their node, so it must not index the client's arrays.
    const uint8_t* attackerSurface =
        primitiveId == kCombatPrimitiveSubShape && attackerClient->surfaces != nullptr
            ? attackerClient->surfaces[attackerIndex]
            : nullptr;
    const uint8_t* victimSurface =
        victimClient->surfaces != nullptr ? victimClient->surfaces[victimIndex] : nullptr;
    CombatParticipant pa, pv;
    CombatParticipant_Init(&pa, attackerClient->source, attackerClient->object, attackerSurface, primitiveId);
    CombatParticipant_Init(&pv, victimClient->source, victimClient->object, victimSurface,
                           kCombatPrimitiveSubShape);
    pa.shapeKind = attackerClient->shapeKind;
    pv.shapeKind = victimClient->shapeKind;
    if (pa.creature != nullptr && pa.creature->moveSystem != nullptr &&
        primitiveId == kCombatPrimitiveSubShape && attackerClient->surfaceIds != nullptr)
        pa.volumeFlags = pa.creature->moveSystem->GetCollisionSphereFlags(
            attackerClient->surfaceIds[attackerIndex], false);
    if (pv.creature != nullptr && pv.creature->moveSystem != nullptr && victimClient->surfaceIds != nullptr)
        pv.volumeFlags =
            pv.creature->moveSystem->GetCollisionSphereFlags(victimClient->surfaceIds[victimIndex], false);

    CombatContactBlock block;
    ResetBlock(&block);
    // A registry object skips CombatContact_Accept even when it resolves to a creature: its
    // collision comes from the registry entry, so no running move needs an open window.
    goSoldier* attackingCreature = attackerRecord->registryEntry != nullptr ? nullptr : pa.creature;
    if (attackingCreature == nullptr) {
        block.victimCreature = pv.owner != nullptr ? physics::ResolveFirstSoldierHandle(pv.owner) : nullptr;
        if (block.victimCreature == nullptr) block.victimCreature = pv.creature;
        if (attackerRecord->registryEntry != nullptr) {
            block.registeredOwner = pa.owner;
            block.collision = attackerRecord->registryEntry->collision;
        }
    } else if (!CombatContact_Accept(attackingCreature, pa.volumeFlags, pv, contactTime, &block)) {
        return false;
    }

    // Allocated only once the contact is accepted, so refused contacts leave no gap in the array
    // of hits.
    CombatHit* hit = CombatHit_Allocate(allocator);
    if (hit == nullptr) return false;
    hit->contact = block;
    hit->attacker = pa;
    hit->victim = pv;
    hit->point = point;
    hit->normal = n;
    hit->relativeVelocity = velocity;
    hit->victimShapeKind = uint32_t(pv.shapeKind);
    hit->victimVolumeFlags = pv.volumeFlags;
    hit->contactTime = contactTime;
    hit->attackerCollidable = attackerClient->collidableId;
    hit->victimCollidable = victimClient->collidableId;
    hit->attackerSurfaceByte = attackerSurfaceByte;
    hit->victimSurfaceByte = victimSurfaceByte;
    hit->valid = 1;
    hit->used = 1;
    if (*head == nullptr) *head = hit;
    return true;
}

// Sweeps straight when the attack sphere's reference direction turned less than 45 degrees over
// the frame, else along a Bezier curve cut into straight steps, so that a wide swing also reaches
// what lies off its chord. c is the cosine of that turn. The curve needs a sub-shape, a reference
// direction and a matched window. A call stores at most one hit.
bool CombatSweep::Test() {
    Vec4 dPrev = Vec4_Zero(), dCur = Vec4_Zero();
    float c = 1.0f;
    bool turning = false;
    if (primitiveId == kCombatPrimitiveSubShape && attackerClient->referenceDirections != nullptr &&
        attackerRecord->windowMatched != 0) {
        const Vec4 d = attackerClient->referenceDirections[attackerIndex];
        if (Dot(d, d) > 1.1920929e-7f) {
            dPrev = Vec4_Normalize3ZeroW(Rotate(d, attackerClient->previousTransform));
            dCur = Vec4_Normalize3ZeroW(Rotate(d, attackerClient->currentTransform));
            c = Dot(dPrev, dCur);
            turning = true;
        }
    }
    if (!turning || !(c <= 0.70710677f)) return TestStep();

    const Vec4 start = attackerStart, end = attackerEnd;
    const Vec4 victimFrom = victimStart, victimTo = victimEnd;
    // More turn, more steps: c = 0.7 gives 2, c = 0 (90 degrees) gives 4 and c = -1 (a half turn)
    // gives 6. c may be overwritten below, so this has to come first.
    const float angleSteps = 2.0f - std::trunc(2.0f * c - 2.0f);
    // The curve leaves the start along the old direction and, as the second handle points
    // backwards, reaches the end along the new one.
    Vec4 p1 = dPrev, p2 = Vec4_Neg(dCur);
    const goSoldier* creature = attackerRecord->owner;
    if (c < 0.0f && creature != nullptr && creature->gameObject != nullptr) {
        const Vec4 centre = WorldPosition(creature->gameObject);
        const Vec4 hs = Vec4_MaskXZ(Vec4_Sub(start, centre)), he = Vec4_MaskXZ(Vec4_Sub(end, centre));
        // Seen from above, the ends lie on opposite sides of the creature. Both handles then take
        // the chord's horizontal perpendicular, turned to agree with the starting direction, so
        // the path arches to one side, and c = -1 gives the handles their greatest length.
        if (Dot(hs, he) < 0.0f) {
            const Vec4 chord = Vec4_MaskXZ(Vec4_Sub(end, start));
            Vec4 t = Vec4_Normalize3ZeroW(Vec4_Set(-Vec4_GetZ(chord), 0.0f, Vec4_GetX(chord), 0.0f));
            if (Dot(t, dPrev) < 0.0f) t = Vec4_Neg(t);
            p1 = p2 = t;
            c = -1.0f;
        }
    }
    const float chordLength = std::sqrt(std::max(Dot(Vec4_Sub(end, start), Vec4_Sub(end, start)), 0.0f));
    // Handles grow with the chord and the turn: for a chord of 2, c = 0 gives 0.6, while c = -1
    // gives 2.4, cut to 1.5. That limit is also the bulge CombatClient_SweepPair adds to the
    // attacker's boxes; raised here alone, the box test could throw away real contacts.
    const float u = std::min((std::max(-c, 0.0f) * 0.9f + 0.3f) * chordLength, 1.5f);
    const Vec4 c0 = start, c1 = Vec4_WithW(Vec4_Add(start, Vec4_Scale(p1, u)), 1.0f);
    const Vec4 c2 = Vec4_WithW(Vec4_Add(end, Vec4_Scale(p2, u)), 1.0f), c3 = end;
    const float length = Bezier_LengthEstimate(c0, c1, c2, c3);
    // The length's step count is capped before the conversion (a NaN or huge length).
    const float scaled = 4.0f * length;
    const float lengthSteps = 1.0f + (scaled > 0.0f ? std::trunc(scaled < 64.0f ? scaled : 64.0f) : 0.0f);
    const float bounded = angleSteps > 2.0f ? (angleSteps < 6.0f ? angleSteps : 6.0f) : 2.0f;
    // The smaller count wins and is at least 1, so e stays finite. A path of length 0.6 allows 1 +
    // trunc(2.4) = 3 steps even when a quarter turn asks for 4.
    const int32_t steps = int32_t(lengthSteps < bounded ? lengthSteps : bounded);
    const float e = 1.0f / float(steps);
    bool contact = false;
    Vec4 fromA = start, fromV = victimFrom;
    for (int32_t k = 1; k <= steps; ++k) {
        const float f = float(k) * e;
        const Vec4 toA = k == steps ? end : Bezier_Evaluate(c0, c1, c2, c3, f);
        const Vec4 toV = Lerp(victimFrom, victimTo, Clamp01(f));
        attackerStart = fromA;
        attackerEnd = toA;
        victimStart = fromV;
        victimEnd = toV;
        stepStart = f - e;
        stepLength = e;
        if (TestStep()) {
            contact = true;
            // Steps run in time order, so the first stored hit is the earliest. A contact refused
            // in one step does not stop the later ones.
            break;
        }
        fromA = toA;
        fromV = toV;
    }
    // CombatClient_TestHurtShapes goes on to the next hurt sphere without setting the attacker's
    // ends again, so they must be put back.
    attackerStart = start;
    attackerEnd = end;
    victimStart = victimFrom;
    victimEnd = victimTo;
    stepStart = 0.0f;
    stepLength = 1.0f;
    return contact;
}

namespace {

inline bool BoxesMeet(Vec4 loA, Vec4 hiA, Vec4 loB, Vec4 hiB) {
    // Lane-wise loA <= hiB and loB <= hiA over x, y, z (false for NaN).
    const __m128 a = _mm_cmple_ps(loA.m, hiB.m), b = _mm_cmple_ps(loB.m, hiA.m);
    return (_mm_movemask_ps(_mm_and_ps(a, b)) & 7) == 7;
}
inline CombatSphereSweep SweepOf(Vec4 start, Vec4 end, float radius) {
    const Vec4 r = Vec4_Set(radius, radius, radius, 0.0f);
    return {start, end, Vec4_Sub(Vec4_Min(start, end), r), Vec4_Add(Vec4_Max(start, end), r)};
}
// Prepared spheres count only for the interval they were made for; the times are plain copies, so
// testing floats for equality works. Null makes the caller compute the positions itself.
const CombatClientFrame* FrameFor(const CombatClient* client, const CombatInterval& interval) {
    const CombatClientFrame* f = client->frame;
    return f != nullptr && f->t0 == interval.t0 && f->t1 == interval.t1 ? f : nullptr;
}

} // namespace

// Works out once what every pair with this client would otherwise compute again for the interval.
// frame is cleared first and set last, so on a full stack it stays null and the sweeps do without
// it. The data sits in the frame stack and must not be read after the stack is rewound past it.
void CombatClient_Prepare(CombatClient* client, const CombatInterval& interval,
                          FrameStackAllocator* allocator) {
    client->frame = nullptr;
    const uint32_t count = std::min(client->shapeCount, kCombatMaxSubShapes);
    auto* f = static_cast<CombatClientFrame*>(CombatFrame_Alloc(allocator, sizeof(CombatClientFrame), 16));
    auto* spheres = static_cast<CombatSphereSweep*>(
        CombatFrame_Alloc(allocator, uint32_t(sizeof(CombatSphereSweep)) * (count > 0 ? count : 1), 16));
    if (f == nullptr || spheres == nullptr) return;
    f->t0 = interval.t0;
    f->t1 = interval.t1;
    f->spheres = spheres;
    // An inside-out box: without any hurt sphere it stays so and meets no finite box, which rules
    // out the whole client in one test.
    f->hurtLo = Vec4_Splat(3.4028235e38f);
    f->hurtHi = Vec4_Splat(-3.4028235e38f);
    const Vec4 b0 = Mat44_Transform(Vec4_WithW(client->previousBound, 1.0f), client->previousTransform);
    const Vec4 b1 = Mat44_Transform(Vec4_WithW(client->currentBound, 1.0f), client->currentTransform);
    f->boundStart = Lerp(b0, b1, interval.t0);
    f->boundEnd = Lerp(b0, b1, interval.t1);
    f->boundRadius = std::max(Vec4_GetW(client->previousBound), Vec4_GetW(client->currentBound));
    const float h0 = Clamp01(interval.t0), h1 = Clamp01(interval.t1);
    const uint64_t hurt = client->activeMask & client->hurtMask;
    for (uint32_t i = 0; i < count; ++i) {
        const float(&prev)[4] = client->previousSpheres[i];
        const float(&cur)[4] = client->currentSpheres[i];
        // These conditions must match those in CombatClient_TestHurtShapes: a hurt sphere missing
        // from hurtLo and hurtHi could be culled before that function sees it.
        const bool hurts = ((hurt >> i) & 1) != 0 && client->surfaceFlags != nullptr &&
                           (client->surfaceFlags[i] & kCombatSurfaceHurt) != 0;
        if (hurts) {
            // As the hurt side reads it: clamped times, the current radius.
            spheres[i] = SweepOf(Mat44_Transform(LerpPoint(prev, cur, h0), client->previousTransform),
                                 Mat44_Transform(LerpPoint(prev, cur, h1), client->currentTransform), cur[3]);
            f->hurtLo = Vec4_Min(f->hurtLo, spheres[i].lo);
            f->hurtHi = Vec4_Max(f->hurtHi, spheres[i].hi);
        } else {
            // As the attack side reads it: the radius at t1.
            spheres[i] =
                SweepOf(Mat44_Transform(LerpPoint(prev, cur, interval.t0), client->previousTransform),
                        Mat44_Transform(LerpPoint(prev, cur, interval.t1), client->currentTransform),
                        prev[3] + (cur[3] - prev[3]) * interval.t1);
        }
    }
    client->frame = f;
}

void CombatClient_TestHurtShapes(const CombatClient* victim, CombatSweep* sweep) {
    const uint32_t count = std::min(victim->shapeCount, kCombatMaxSubShapes);
    const uint64_t mask = victim->activeMask & victim->hurtMask;
    const float t0 = Clamp01(sweep->interval->t0), t1 = Clamp01(sweep->interval->t1);
    const CombatClientFrame* frame = FrameFor(victim, *sweep->interval);
    for (uint32_t i = 0; i < count; ++i) {
        if (((mask >> i) & 1) == 0 || victim->surfaceFlags == nullptr ||
            (victim->surfaceFlags[i] & kCombatSurfaceHurt) == 0)
            continue;
        if (frame != nullptr && sweep->attackerBoxed != 0 &&
            !BoxesMeet(sweep->attackerLo, sweep->attackerHi, frame->spheres[i].lo, frame->spheres[i].hi))
            continue;
        // Charged after the box test, so culled pairs cost nothing. A budget of N lets N sphere
        // pairs through. It is shared by all clients of the record pair and stays negative once
        // spent, so later calls stop at the first pair they would charge.
        if (sweep->budget != nullptr && --*sweep->budget < 0) {
            static bool s_reported = false;
            if (!s_reported)
                tb::DebugPrintf(
                    "combat: a pair of participants has more than %d sphere pairs; the rest are skipped\n",
                    kCombatPairWorkBudget);
            s_reported = true;
            return;
        }
        sweep->victimIndex = i;
        sweep->victimSurfaceByte = victim->surfaceBytes != nullptr ? victim->surfaceBytes[i] : 0;
        if (frame != nullptr) {
            sweep->victimStart = frame->spheres[i].start;
            sweep->victimEnd = frame->spheres[i].end;
        } else {
            sweep->victimStart =
                Mat44_Transform(LerpPoint(victim->previousSpheres[i], victim->currentSpheres[i], t0),
                                victim->previousTransform);
            sweep->victimEnd =
                Mat44_Transform(LerpPoint(victim->previousSpheres[i], victim->currentSpheres[i], t1),
                                victim->currentTransform);
        }
        sweep->victimRadius = victim->currentSpheres[i][3];
        sweep->stepStart = 0.0f;
        sweep->stepLength = 1.0f;
        if (sweep->Test()) ++*sweep->counter;
    }
}

// Returns the hits this client pair added, while the counter runs on over the whole record pair.
// When the bounding spheres miss, the attacker's primitives are skipped along with its sub-shapes.
int32_t CombatClient_SweepPair(const CombatClient* attacker, const CombatClient* victim,
                               const CombatCollisionRecord* attackerRecord,
                               const CombatCollisionRecord* victimRecord, const CombatInterval& interval,
                               CombatHit** head, FrameStackAllocator* allocator, uint64_t attackMask,
                               int32_t* counter, int32_t* budget) {
    const float t0 = interval.t0, t1 = interval.t1;
    const CombatClientFrame* frame = FrameFor(attacker, interval);
    const CombatClientFrame* victimFrame = FrameFor(victim, interval);
    // Broad phase: the two bounding spheres swept over the interval.
    Vec4 a0, a1, b0, b1;
    float rA, rB;
    if (frame != nullptr && victimFrame != nullptr) {
        a0 = frame->boundStart;
        a1 = frame->boundEnd;
        rA = frame->boundRadius;
        b0 = victimFrame->boundStart;
        b1 = victimFrame->boundEnd;
        rB = victimFrame->boundRadius;
    } else {
        const Vec4 ap =
            Mat44_Transform(Vec4_WithW(attacker->previousBound, 1.0f), attacker->previousTransform);
        const Vec4 ac = Mat44_Transform(Vec4_WithW(attacker->currentBound, 1.0f), attacker->currentTransform);
        const Vec4 vp = Mat44_Transform(Vec4_WithW(victim->previousBound, 1.0f), victim->previousTransform);
        const Vec4 vc = Mat44_Transform(Vec4_WithW(victim->currentBound, 1.0f), victim->currentTransform);
        a0 = Lerp(ap, ac, t0);
        a1 = Lerp(ap, ac, t1);
        b0 = Lerp(vp, vc, t0);
        b1 = Lerp(vp, vc, t1);
        rA = std::max(Vec4_GetW(attacker->previousBound), Vec4_GetW(attacker->currentBound));
        rB = std::max(Vec4_GetW(victim->previousBound), Vec4_GetW(victim->currentBound));
    }
    // A long frame widens only the attacker's bound in this first test; the sphere tests keep the
    // real radii.
    const float inflation = interval.frameTime > kCombatLongFrame ? kCombatLongFrameInflation : 1.0f;
    const float combined = inflation * rA + rB;
    const Vec4 d0 = Vec4_Sub(b0, a0);
    const Vec4 v = Vec4_Sub(Vec4_Sub(b1, b0), Vec4_Sub(a1, a0));
    const float c = Dot(d0, d0) - combined * combined;
    if (!(c <= 0.0f)) {
        const float a = Dot(v, v);
        if (!(a > 0.0f)) return 0;
        const float b = 2.0f * Dot(d0, v);
        const float disc = b * b - 4.0f * a * c;
        if (!(disc >= 0.0f)) return 0;
        const float root = std::sqrt(disc);
        const float s0 = (-b - root) * (0.5f / a), s1 = (-b + root) * (0.5f / a);
        if (!(s0 >= 0.0f && s0 <= 1.0f) && !(s1 >= 0.0f && s1 <= 1.0f)) return 0;
    }

    CombatSweep sweep{};
    sweep.victimClient = victim;
    sweep.victimRecord = victimRecord;
    sweep.attackerClient = attacker;
    sweep.attackerRecord = attackerRecord;
    sweep.head = head;
    sweep.interval = &interval;
    sweep.allocator = allocator;
    sweep.counter = counter;
    sweep.budget = budget;
    sweep.stepLength = 1.0f;
    const int32_t before = *counter;
    const uint32_t count = std::min(attacker->shapeCount, kCombatMaxSubShapes);
    // A swing that may follow its curve stays within the curve's tangent length of its ends.
    const bool mayCurve = attacker->referenceDirections != nullptr && attackerRecord->windowMatched != 0;
    // Must not be less than the handle limit in CombatSweep::Test. A Bezier curve stays within the
    // hull of its control points, so a box grown by that much contains it.
    const Vec4 bulge = mayCurve ? Vec4_Set(1.5f, 1.5f, 1.5f, 0.0f) : Vec4_Zero();
    for (uint32_t i = 0; i < count; ++i) {
        if (((attackMask >> i) & 1) == 0) continue;
        const float(&prev)[4] = attacker->previousSpheres[i];
        const float(&cur)[4] = attacker->currentSpheres[i];
        sweep.attackerRadius = prev[3] + (cur[3] - prev[3]) * t1;
        if (frame != nullptr) {
            const CombatSphereSweep& s = frame->spheres[i];
            sweep.attackerStart = s.start;
            sweep.attackerEnd = s.end;
            sweep.attackerLo = Vec4_Sub(s.lo, bulge);
            sweep.attackerHi = Vec4_Add(s.hi, bulge);
            sweep.attackerBoxed = 1;
            // Nothing of the victim's hurt spheres within reach: none of them is tested.
            if (victimFrame != nullptr &&
                !BoxesMeet(sweep.attackerLo, sweep.attackerHi, victimFrame->hurtLo, victimFrame->hurtHi))
                continue;
        } else {
            sweep.attackerStart = Mat44_Transform(LerpPoint(prev, cur, t0), attacker->previousTransform);
            sweep.attackerEnd = Mat44_Transform(LerpPoint(prev, cur, t1), attacker->currentTransform);
            sweep.attackerBoxed = 0;
        }
        sweep.attackerIndex = i;
        sweep.attackerSurfaceByte = attacker->surfaceBytes != nullptr ? attacker->surfaceBytes[i] : 0;
        sweep.primitiveId = kCombatPrimitiveSubShape;
        CombatClient_TestHurtShapes(victim, &sweep);
    }
    // Bounded: a chain longer than the clients' sub-shapes is cut.
    int32_t nodes = 0;
    for (const CombatAttackPoints* node = attacker->primitives;
         node != nullptr && nodes < int32_t(kCombatMaxSubShapes); node = node->next, ++nodes) {
        for (int32_t k = 0; k < node->count && k < 256; ++k) {
            if (node->current[k][3] == 0.0f) continue;
            // Unlike the sub-shapes, these points go through no transform, so they must already be
            // in world space. They get no box either: attackerLo and attackerHi may be left from a
            // sub-shape, hence attackerBoxed 0.
            sweep.attackerStart = LerpPoint(node->previous[k], node->current[k], t0);
            sweep.attackerEnd = LerpPoint(node->previous[k], node->current[k], t1);
            sweep.attackerRadius = node->current[k][3];
            sweep.attackerBoxed = 0;
            sweep.attackerIndex = uint32_t(k);
            sweep.attackerSurfaceByte = 0;
            sweep.primitiveId = node->id;
            CombatClient_TestHurtShapes(victim, &sweep);
        }
    }
    return *counter - before;
}

// The record

void CombatCollisionRecord::Start() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // 0 is a valid hit slot, so a record without one has to hold -1, which CanHit and TestPair
    // refuse.
    victimIndex = -1;
    hitsHostile = 1;
}

// The attacker has one slot per victim, indexed by victimIndex, and a used slot refuses further
// tests against that victim. Hostility is looked up only when one side alone may be hit and both
// records have an owner; without an owner on either side the hit is allowed.
bool CombatCollisionRecord::CanHit(const CombatCollisionRecord& victim) const {
    if (hitSlots == nullptr || victim.victimIndex < 0 || victim.victimIndex >= hitSlotCount ||
        hitSlots[victim.victimIndex].used != 0)
        return false;
    if (hitsHostile != 0 && hitsFriendly != 0) return true;
    if (owner != nullptr && victim.owner != nullptr)
        return Creature_IsHostileTo(owner, victim.owner) ? hitsHostile != 0 : hitsFriendly != 0;
    return true;
}

// Gathers all contacts of the pair above a bookmark and lets one survive. The copy into the slot
// must come before the restore, which gives the contacts' memory back, and hitSlots must have been
// allocated before the bookmark was taken.
void CombatCollisionRecord::TestPair(CombatCollisionRecord* attacker, const CombatCollisionRecord* victim,
                                     const CombatInterval& interval) {
    FrameStackAllocator* allocator = FrameStack_Current();
    if (allocator == nullptr) return;
    const FrameStackBookmark mark = FrameStackBookmark_Take(allocator);
    CombatHit* head = nullptr;
    int32_t total = 0;
    int32_t budget = kCombatPairWorkBudget;
    const int32_t attackers = std::min(attacker->clientCount, int32_t(kCombatMaxClients));
    const int32_t victims = std::min(victim->clientCount, int32_t(kCombatMaxClients));
    for (int32_t i = 0; i < attackers; ++i) {
        const CombatClient* a = attacker->clients[i];
        if (a == nullptr || (attacker->attackCounts[i] == 0 && a->primitives == nullptr)) continue;
        for (int32_t j = 0; j < victims; ++j) {
            const CombatClient* v = victim->clients[j];
            if (v == nullptr || victim->hurtCounts[j] == 0) continue;
            // Objects attached to one another, at any depth, are not tested, so a creature is not
            // hit by what it carries.
            if (a->object != nullptr && v->object != nullptr &&
                (a->object->IsDescendantOf(v->object) || v->object->IsDescendantOf(a->object)))
                continue;
            CombatClient_SweepPair(a, v, attacker, victim, interval, &head, allocator,
                                   attacker->attackMasks[i], &total, &budget);
        }
    }
    if (total > 0 && head != nullptr) {
        // The filters see all the contacts as one array before the choice is made, so they can
        // change which one is kept.
        if (attacker->owner != nullptr) CombatHitCallbacks_FilterContacts(attacker->owner, head, total);
        const CombatHit* closest = CombatHit_FindClosest(head, total);
        if (closest != nullptr && attacker->hitSlots != nullptr && victim->victimIndex >= 0 &&
            victim->victimIndex < attacker->hitSlotCount) {
            attacker->hitSlots[victim->victimIndex] = *closest;
            attacker->hitSlots[victim->victimIndex].used = 1;
        }
    }
    FrameStackBookmark_Restore(&mark);
}
