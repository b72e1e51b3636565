// The combat pass's pair test: the attack spheres of one participant's collision clients swept
// over the frame against the hurt spheres of another's, every accepted touch a CombatHit in the
// frame stack, and the earliest of them copied into the attacker's hit slot for the victim.
// Swings that turn more than 45 degrees between two frames are swept along a curve. Also the
// owner proxies: objects whose hits count as a creature's. Main thread.
//
//   CombatInterval interval{frameTime, 0.0f, 1.0f, frameTime == 0.0f};
//   if (attacker->CanHit(*victim)) CombatCollisionRecord::TestPair(attacker, victim, interval);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
class goSoldier;
class CollisionClient;
struct FrameStackAllocator;
struct HitDefinition;
namespace dc {
struct tCollision;
}

constexpr uint32_t kCombatMaxClients = 64;
/// Sub-shapes of a client the masks can name; an index of 64 or more is never an attack volume.
constexpr uint32_t kCombatMaxSubShapes = 64;
// Surface type flags of a sub-shape.
constexpr uint32_t kCombatSurfaceHurt = 0x201;
constexpr uint32_t kCombatSurfaceAttack = 0x100;
/// Volume flag of a sub-shape that can only be hit from behind.
constexpr uint32_t kCombatVolumeBackOnly = 0x4000;
/// Frames longer than this widen the broad phase and the attack windows.
constexpr float kCombatLongFrame = 0.0384615f;
constexpr float kCombatLongFrameInflation = 1.5f;
constexpr uint8_t kCombatPrimitiveSubShape = 255;
constexpr int32_t kCombatOwnerProxyCapacity = 16;

/// The earliest s in [0, 1] at which two spheres moving linearly from their start to their end
/// points touch: 0 when they overlap at the start, -1 when they never touch in the interval or
/// do not move against each other (and for NaN input).
float SweptSpheres_TimeOfImpact(Vec4 startA, Vec4 endA, Vec4 startB, Vec4 endB, float radiusA, float radiusB);

/// {frame time in seconds, t0, t1, paused}: what the pass hands every pair test.
struct CombatInterval {
    float frameTime;
    float t0;
    float t1;
    uint8_t paused;
};

/// A chain of extra attack points (a chained weapon's): previous and current world points with
/// the radius in w (0: an empty point).
struct CombatAttackPoints {
    const float (*previous)[4];
    const float (*current)[4];
    int32_t count;
    uint8_t id;
    const CombatAttackPoints* next;
};

/// What the pair test reads of one collision client: its damage spheres (local centre and
/// radius at the previous and the current frame) with the two body transforms they belong to,
/// the bounding sphere at both frames, per sub-shape its surface, the victim side's masks and
/// the attack side's reference directions. Built by CombatCollisionRecord::AddObject from a
/// CollisionClient, or filled directly.
struct CombatClient {
    goGameObject* object;
    const CollisionClient* source; // null for a client filled directly
    uint32_t collidableId;
    uint32_t shapeCount; // at most kCombatMaxSubShapes
    int32_t shapeKind;
    const float (*previousSpheres)[4];
    const float (*currentSpheres)[4];
    Mat44 previousTransform;
    Mat44 currentTransform;
    Vec4 previousBound; // local centre, radius in w
    Vec4 currentBound;
    const uint32_t* surfaceFlags;   // per sub-shape; 0 when it has no surface record
    const uint8_t* surfaceBytes;    // per sub-shape
    const uint64_t* surfaceIds;     // per sub-shape: the id the move system's spheres name
    const uint8_t* const* surfaces; // per sub-shape surface record, or null
    uint64_t activeMask;
    uint64_t hurtMask;
    Vec4* referenceDirections; // per sub-shape, in the client's frame; zero length: none
    const CombatAttackPoints* primitives;
    /// The pass's world spheres (CombatClient_Prepare), null until made: per sub-shape the start
    /// and end centres and the box the sphere sweeps, and the box of all hurt spheres.
    struct CombatClientFrame* frame;
};

/// A sub-shape's sweep in world space over the pass's interval.
struct CombatSphereSweep {
    Vec4 start;
    Vec4 end;
    Vec4 lo; // the swept sphere's box
    Vec4 hi;
};
struct CombatClientFrame {
    float t0, t1;
    Vec4 hurtLo, hurtHi;       // every hurt sphere's swept box; empty (lo > hi) without one
    Vec4 boundStart, boundEnd; // the bounding sphere's world centre at t0 and t1
    float boundRadius;         // the larger of its two radii
    CombatSphereSweep* spheres;
};
/// Makes the client's world spheres for the interval from the frame stack (nothing when it is
/// full: the pair test then computes them per pair).
void CombatClient_Prepare(CombatClient* client, const struct CombatInterval& interval,
                          FrameStackAllocator* allocator);

/// One side of a contact.
struct CombatParticipant {
    const void* collidable; // the physics world's record of the collidable id, or null
    goGameObject* owner;    // whose hits this object's stand for (CombatOwner_Resolve)
    goGameObject* object;   // the collidable's object
    goSoldier* creature;    // the owner object's soldier, or null
    const uint8_t* surface; // the sub-shape's surface record (null for primitives)
    int32_t shapeKind;
    uint32_t volumeFlags; // the move system's flags for the surface (0x4000: back only)
};

/// The contact block a hit is applied from.
struct CombatContactBlock {
    Mat44 transform;
    uint64_t words[5];
    uint8_t one;
    goSoldier* victimCreature;     // a victim object linked to a creature, or a registered attacker's victim
    goGameObject* registeredOwner; // registered attackers only
    const HitDefinition* definition; // a definition given as it stands
    const dc::tCollision* collision; // the attack window, or a registered object's asset
    const void* definitionOwner;     // the running move (its snapshot) or the move system
    uint64_t word;
    int32_t definitionIndex; // -1 when none
    int32_t modifierOutcome;
};

struct alignas(16) CombatHit {
    CombatContactBlock contact;
    CombatParticipant attacker;
    CombatParticipant victim;
    Vec4 point;
    Vec4 normal; // from the victim towards the attacker
    Vec4 relativeVelocity;
    uint32_t victimShapeKind;
    uint32_t victimVolumeFlags;
    float contactTime;
    uint32_t attackerCollidable;
    uint32_t victimCollidable;
    uint8_t attackerSurfaceByte;
    uint8_t victimSurfaceByte;
    uint8_t valid;
    uint8_t used;
};

struct CombatRegistryEntry;

/// One participant of the frame's pass (creature, breakable or registered object).
struct CombatCollisionRecord {
    goSoldier* owner;
    CombatClient* clients[kCombatMaxClients];
    int32_t attackCounts[kCombatMaxClients];
    int32_t hurtCounts[kCombatMaxClients];
    uint64_t attackMasks[kCombatMaxClients];
    int32_t attackTotal;
    int32_t hurtTotal;
    int32_t clientCount;
    int32_t victimIndex; // among the hurtable records, -1 when it cannot be hit
    uint32_t attackKindMask;
    uint8_t hitsHostile;
    uint8_t hitsFriendly;
    uint8_t canAttack;
    uint8_t windowMatched;
    const CombatRegistryEntry* registryEntry;
    CombatHit* hitSlots; // one per hurtable record, by victim index
    int32_t hitSlotCount;
    uint8_t wantsHitSlots; // set while the participants are collected

    /// Zero-filled, hits hostile.
    void Start();
    /// Whether this attacker may hit the victim this frame: it has hit slots, the victim is
    /// hurtable and its slot is free, and the pair's sides allow it.
    bool CanHit(const CombatCollisionRecord& victim) const;
    /// Sweeps the attacker's attack spheres against the victim's hurt spheres; the earliest
    /// accepted contact goes into the attacker's slot for the victim. Contacts come from the
    /// calling thread's frame stack and are given back before it returns.
    static void TestPair(CombatCollisionRecord* attacker, const CombatCollisionRecord* victim,
                         const CombatInterval& interval);
};

/// What a registered object's record attacks with: the collision asset its registry entry named,
/// resolved again this frame (the registry itself may move its entries).
struct CombatRegistryEntry {
    const dc::tCollision* collision;
};

/// The working record of one sub-shape pair (on the stack).
struct CombatSweep {
    const CombatClient* victimClient;
    const CombatCollisionRecord* victimRecord;
    Vec4 victimStart, victimEnd;
    float victimRadius;
    uint32_t victimIndex;
    uint8_t victimSurfaceByte;
    const CombatClient* attackerClient;
    const CombatCollisionRecord* attackerRecord;
    Vec4 attackerStart, attackerEnd;
    float attackerRadius;
    uint32_t attackerIndex;
    uint8_t attackerSurfaceByte;
    uint8_t attackerBoxed; // attackerLo and attackerHi bound every path the sphere may take
    Vec4 attackerLo, attackerHi;
    CombatHit** head;
    const CombatInterval* interval;
    FrameStackAllocator* allocator;
    int32_t* counter;
    int32_t* budget; // sub-shape pairs the pair test may still sweep
    float stepStart;
    float stepLength;
    uint8_t primitiveId;

    /// One sub-shape pair, straight or along the swing's curve; true on a contact.
    bool Test();
    /// One straight step from the start to the end points; true on a contact (then recorded).
    bool TestStep();
};

/// The broad phase of two clients, then every attack sub-shape of `attackMask` and every point
/// of the attack chain against the victim's hurt sub-shapes; answers the contacts added.
int32_t CombatClient_SweepPair(const CombatClient* attacker, const CombatClient* victim,
                               const CombatCollisionRecord* attackerRecord,
                               const CombatCollisionRecord* victimRecord, const CombatInterval& interval,
                               CombatHit** head, FrameStackAllocator* allocator, uint64_t attackMask,
                               int32_t* counter, int32_t* budget = nullptr);
void CombatClient_TestHurtShapes(const CombatClient* victim, CombatSweep* sweep);

/// Sub-shape pairs one pair test sweeps at most (64 × 64 in four client pairs); the rest of an
/// oversized pair is skipped, logged once.
constexpr int32_t kCombatPairWorkBudget = 16384;
/// A piece of the frame stack, or null (logged once) when it has no room: never an overflow.
void* CombatFrame_Alloc(FrameStackAllocator* allocator, uint32_t size, uint32_t alignment);
/// A cleared hit from the frame stack (16-byte aligned); null when it is full.
CombatHit* CombatHit_Allocate(FrameStackAllocator* allocator);
/// The valid hit with the smallest contact time (the first on ties); null when none is valid.
CombatHit* CombatHit_FindClosest(CombatHit* hits, int32_t count);

/// Whether the contact of an attacking creature stands, the block filled for its hit.
bool CombatContact_Accept(goSoldier* attacker, uint32_t attackerVolumeFlags, const CombatParticipant& victim,
                          float contactTime, CombatContactBlock* block);
/// The attack window of the attacker's running moves that reaches the victim with these volume
/// flags this frame; null when none (then owner null and index -1).
const dc::tCollision* goSoldier_FindHitDefinition(goSoldier* attacker, goSoldier* victim,
                                                  uint64_t victimHandle, uint32_t volumeFlags,
                                                  float contactTime, const void** owner, int32_t* index);
/// The definition a creature's window hit is applied with (the window's four half floats, its
/// flags and hit types).
HitDefinition CombatHit_DefinitionOf(const dc::tCollision& collision);

// Owner proxies.
void CombatParticipant_Init(CombatParticipant* out, const void* collidable, goGameObject* object,
                            const uint8_t* surface, uint8_t primitiveId);
goGameObject* CombatOwner_Resolve(goGameObject* object);
/// False (logged) when the 16 places are taken.
bool CombatOwnerProxies_Add(goGameObject* object, goGameObject* owner);
bool CombatOwnerProxies_Remove(goGameObject* object);
bool CombatOwnerProxies_Find(const goGameObject* object);
/// The owner's object of a listed object, null when it is not listed or its owner is gone.
goGameObject* CombatOwnerProxies_FindOwner(const goGameObject* object);
void CombatOwnerProxies_Reset();
int32_t CombatOwnerProxies_Count();
